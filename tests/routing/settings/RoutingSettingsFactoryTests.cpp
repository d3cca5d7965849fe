// The product's routing database is built once from its dispatch row; an empty routing handler
// list is refused; model codes and the acoustic identifier.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "product/ProductIdentification.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

// Compares addresses and not contents: a reference handed out before a repeated initialization
// must still name the live database afterwards.
TEST(RoutingSettingsFactoryTest, TheDatabaseIsBuiltOnce) {
  RoutingSettingsFactory::InitializeRoutingDatabase();
  const RoutingDatabase* first = &RoutingSettingsFactory::GetRoutingDatabase();
  RoutingSettingsFactory::InitializeRoutingDatabase();
  EXPECT_EQ(&RoutingSettingsFactory::GetRoutingDatabase(), first);
}

TEST(RoutingSettingsFactoryTest, AnEmptyHandlerListIsRefused) {
  // The sink has to exist before the dispatcher is constructed, since the refusal is expected
  // twice: as a log line and as a thrown std::logic_error with the same text.
  logging::CaptureSink sink;
  try {
    RoutingHandlerDispatcher dispatcher{RoutingHandlerList()};
    ADD_FAILURE() << "a dispatcher without handlers";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "routing handler list is empty");
  }
  EXPECT_TRUE(sink.FindContaining("routing handler list is empty").has_value());
}

// Each row ties a product to the product whose model code it uses and to its family. Product 13
// borrows from 8, 44 uses its own, and 9 has none, written as 0.
TEST(RoutingSettingsFactoryTest, ProductsShareModelCodesAndFamiliesByTheirRows) {
  using F = RoutingModelFamily;
  const struct {
    uint32_t product;
    uint32_t modelCodeProduct;  // 0: none
    F family;
  } cases[] = {{13, 8, F::kQ23},   {20, 15, F::kQ23},  {21, 16, F::kQ23},  {19, 14, F::kQ23}, {55, 54, F::kR46},
               {57, 54, F::kR46},  {61, 60, F::kR46},  {42, 39, F::kR47},  {44, 44, F::kR47}, {9, 0, F::kQ23},
               {10, 0, F::kQ23},   {155, 0, F::kQ23},  {35, 0, F::kQ23},   {31, 31, F::kQ23}, {111, 111, F::kQ125},
               {167, 167, F::kR46}, {166, 166, F::kQ23}};
  for (const auto& c : cases) {
    const RoutingDatabaseDispatchRow* row = RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(c.product);
    // The row is dereferenced just below, so a product without one must end the test here.
    ASSERT_NE(row, nullptr) << c.product;
    EXPECT_EQ(row->mModelCodeProduct, c.modelCodeProduct) << c.product;
    EXPECT_EQ(row->mFamily, c.family) << c.product;
  }
  // 5 and 168 lie just outside the range of products that have rows, while 7, 110 and 165 are gaps
  // within it, so a plain range check could not pass. The last value is the largest a uint32_t
  // holds.
  for (const uint32_t unknown : {0u, 5u, 7u, 110u, 165u, 168u, 4294967295u}) {
    EXPECT_EQ(RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(unknown), nullptr) << unknown;
  }
  uint32_t known = 0;
  // Of the 162 identifiers from 6 to 167, 69 have a row. Adding or removing a dispatch row within
  // that range means changing the total below.
  for (uint32_t product = 6; product <= 167; ++product) {
    known += RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(product) != nullptr ? 1 : 0;
  }
  EXPECT_EQ(known, 69u);
}

// Every product gets its family's tables ('clrx' is one the fallback lacks). The R46 family's
// build is tested with its own program, the R47 and Q125 families' with theirs.
TEST(RoutingSettingsFactoryTest, AKnownProductsDatabaseCarriesNoFallbackContent) {
  for (const uint32_t product : {6u, 13u, 111u}) {
    // A new sink for each product keeps a message logged for one from counting against the next.
    logging::CaptureSink sink;
    const auto database = RoutingSettingsFactory::BuildRoutingDatabaseForProduct(product);
    EXPECT_EQ(database->mCategories.count(corvail::FourCC("clrx")), 1u) << product;
    EXPECT_FALSE(sink.FindContaining("Unknown product ID").has_value()) << product;
  }
}

// A code is one lowercase letter, two to four digits and at most one lowercase letter more. For a
// code shaped like "a123b" the scan stops at index 4, giving three digits and one variant letter.
TEST(ProductIdentificationTest, ModelCodesAreDistinctLettersAndDigits) {
  EXPECT_EQ(GetModelCodeForProductID(0), "");
  EXPECT_EQ(GetModelCodeForProductID(168), "");
  std::set<std::string> codes;
  std::set<char> firstLetters;
  int withVariant = 0;
  for (uint32_t product = 1; product <= 167; ++product) {
    const std::string code = GetModelCodeForProductID(product);
    // Three characters are the least a letter and two digits need. The test stops here on a
    // shorter code because code[0] is read next.
    ASSERT_GE(code.size(), 3u) << product;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(code[0]))) << code;
    // This is an index that starts after the first letter and ends one past the last digit, so
    // digits - 1 is the number of digits.
    size_t digits = 1;
    while (digits < code.size() && std::isdigit(static_cast<unsigned char>(code[digits]))) ++digits;
    EXPECT_GE(digits - 1, 2u) << code;
    EXPECT_LE(digits - 1, 4u) << code;
    EXPECT_LE(code.size() - digits, 1u) << code;
    if (digits < code.size()) {
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(code[digits]))) << code;
      ++withVariant;
    }
    codes.insert(code);
    firstLetters.insert(code[0]);
  }
  // The set drops duplicates, so a size of 167 for products 1 to 167 proves that no two share a
  // code.
  EXPECT_EQ(codes.size(), 167u);
  EXPECT_EQ(withVariant, 53);
  EXPECT_EQ(firstLetters.size(), 8u);
}

// Both ways of asking for the identifier must agree. An empty answer reads as 0, and a negative
// number keeps its sign, as in "AID-1".
TEST(ProductIdentificationTest, TheAcousticIDFollowsTheCapabilityAnswer) {
  const tellix::Answer saved = tellix::CopyAnswer("AcousticID");
  const struct {
    tellix::Answer answer;
    const char* expected;
  } cases[] = {{tellix::Answer(std::int64_t{12345}), "AID12345"},
               {tellix::Answer(), "AID0"},
               {tellix::Answer(std::int64_t{-1}), "AID-1"}};
  for (const auto& c : cases) {
    // The answer changes between passes within one process, so the identifier has to follow the
    // current answer and not the first one read.
    tellix::SetAnswer("AcousticID", c.answer);
    EXPECT_EQ(QBStringToStdString(PlatformUtilities_Kelvane::GetAcousticID().get()), c.expected);
    EXPECT_EQ(GetAcousticIDString(), c.expected);
  }
  // The answer belongs to the whole process, so the saved one is put back for the tests that run
  // after this.
  tellix::SetAnswer("AcousticID", saved);
}

}  // namespace
}  // namespace ox
