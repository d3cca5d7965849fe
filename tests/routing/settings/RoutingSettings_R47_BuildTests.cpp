// The whole R47 and Q125 builds on the test program's R47 product: through the routing database
// factory, and by each family's builder over its product's filled options record. The finished
// database has every category with routes, its product-wide sets and a dump without empty lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

// The record the factory hands the builder for the product.
RoutingSettingsOptions R47BuildProductRecord(uint32_t inProduct) {
  RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(inProduct);
  const uint32_t modelCodeProduct = RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(inProduct)->mModelCodeProduct;
  if (modelCodeProduct != 0) options.mTuningModelCode = GetModelCodeForProductID(modelCodeProduct);
  return options;
}

void ExpectFinishedR47Database(const RoutingDatabase& inDatabase) {
  const std::set<uint32_t> expected = {FourCC("csav"), FourCC("crng"), FourCC("crnp"), FourCC("calm"),
                                       FourCC("cema"), FourCC("cemm"), FourCC("cfmp"), FourCC("cfma"),
                                       FourCC("cmul"), FourCC("cvm "), FourCC("crec"), FourCC("cpar"),
                                       FourCC("cspr"), FourCC("ciso"), FourCC("cmus"), FourCC("clrx")};
  std::set<uint32_t> categories;
  for (const auto& [category, info] : inDatabase.mCategories) {
    categories.insert(category);
    EXPECT_FALSE(info.mRoutes.empty()) << FourCCToString(category);
  }
  EXPECT_EQ(categories, expected);
  EXPECT_EQ(inDatabase.mVoiceProcessingModes, GetVoiceProcessingModes());
  EXPECT_EQ(inDatabase.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
  EXPECT_EQ(inDatabase.mVolumeSettings.mSystemSoundVolumeCaps.size(), 5u);
}

TEST(R47WholeBuildTest, TheFactoryBuildsTheProductsFamilyWithRoutesInEveryCategory) {
  InitializeLogging();
  logging::CaptureSink sink;
  ASSERT_NO_THROW(RoutingSettingsFactory::InitializeRoutingDatabase());
  ExpectFinishedR47Database(RoutingSettingsFactory::GetRoutingDatabase());
  EXPECT_FALSE(sink.FindContaining("!!!!!").has_value());
  EXPECT_FALSE(sink.FindContaining("is left out of the routing database").has_value());
}

TEST(R47WholeBuildTest, EachFamilysBuilderFillsAFreshDatabaseFromItsProductsRecord) {
  for (const bool q125 : {false, true}) {
    SCOPED_TRACE(q125 ? "Q125" : "R47");
    logging::CaptureSink sink;
    RoutingDatabase database;
    const RoutingSettingsOptions options = R47BuildProductRecord(q125 ? 111 : 39);
    if (q125) {
      ASSERT_NO_THROW(RoutingSettings_Q125::BuildRoutingDatabase(options, database));
    } else {
      ASSERT_NO_THROW(RoutingSettings_R47::BuildRoutingDatabase(options, database));
    }
    ExpectFinishedR47Database(database);
    EXPECT_FALSE(sink.FindContaining("!!!!!").has_value());
    // Only Q125 limits the built-in microphone through the volume tables.
    const PortTypeToDecibelsMap& maximum =
        *FindMaximumVolumesForModeOrDefault(database.mVolumeSettings, FourCC("imdf")).Value();
    EXPECT_EQ(maximum.count(FourCC("pmbi")), q125 ? 1u : 0u);
    // The speech list ends with the speaker or, tethered, the display.
    const AbstractRoute& last = database.mCategories.at(FourCC("cspr")).mRoutes.back();
    EXPECT_TRUE(last.mConnections.at(0).mDestinationPortType == FourCC("pspk") ||
                last.mConnections.at(0).mDestinationPortType == FourCC("phdm"));
  }
}

}  // namespace
}  // namespace ox
