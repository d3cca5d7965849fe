// The whole Q23 build as the routing database factory runs it for the reference phone (product 17,
// family Q23): once per process, every phase in order, into the process's database.
#include <gtest/gtest.h>

#include <cstdint>

#include "corvail/FourCC.h"
#include "routing/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace ox {
namespace {

using corvail::FourCC;

const RoutingDatabase& PhoneDatabase() {
  EXPECT_EQ(PlatformUtilities_Kelvane::GetProductType(), 17u) << "the Q23 tests run on products/phone.json";
  RoutingSettingsFactory::InitializeRoutingDatabase();
  return RoutingSettingsFactory::GetRoutingDatabase();
}

// The routing engine requires routes of every category it finds.
TEST(Q23BuildTest, TheFactoryBuildsThePhonesDatabaseWithRoutesInEveryCategory) {
  EXPECT_NO_THROW(RoutingSettingsFactory::InitializeRoutingDatabase());
  const RoutingDatabase& database = PhoneDatabase();
  EXPECT_EQ(database.mCategories.count(FourCC("clrx")), 1u);
  for (const auto& [category, info] : database.mCategories) EXPECT_FALSE(info.mRoutes.empty()) << FourCCToString(category);
  EXPECT_EQ(database.mPortTypes.count(FourCC("pspk")), 1u);
  EXPECT_FALSE(database.mVolumeSettings.mModeVolumeSettings.empty());
}

}  // namespace
}  // namespace ox
