// The product's routing database is built once; a product without routing handlers is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "log/CaptureSink.h"
#include "routing/settings/RoutingSettingsFactory.h"

namespace ox {
namespace {

TEST(RoutingSettingsFactoryTest, TheDatabaseIsBuiltOnce) {
  RoutingSettingsFactory::InitializeRoutingDatabase();
  const RoutingDatabase* first = &RoutingSettingsFactory::GetRoutingDatabase();
  RoutingSettingsFactory::InitializeRoutingDatabase();
  EXPECT_EQ(&RoutingSettingsFactory::GetRoutingDatabase(), first);
}

TEST(RoutingSettingsFactoryTest, AProductWithoutHandlersIsRefused) {
  const struct {
    uint32_t product;
    bool unknownLine;
  } cases[] = {{0, true}, {17, false}};
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    try {
      (void)GetRoutingHandlerList(c.product, false);
      ADD_FAILURE() << "product " << c.product << " has handlers";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "routing handler list is empty");
    }
    EXPECT_EQ(sink.FindContaining("Product 0 will load the unknown routing handlers").has_value(), c.unknownLine)
        << c.product;
  }
}

}  // namespace
}  // namespace ox
