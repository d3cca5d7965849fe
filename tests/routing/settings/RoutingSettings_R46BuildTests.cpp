// The whole R46 build on an R46 product: once through the routing database factory, once by the
// builder over the product's filled options record, each in a process of its own (ctest's
// routing_settings_r46_build_* cases); the finished database's categories answer routes through
// the routing engine. On any other product the cases are skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../engine/RoutingWaysFixture.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

bool IsR46Product(uint32_t inProduct) {
  const RoutingDatabaseDispatchRow* row = RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(inProduct);
  return row != nullptr && row->mFamily == RoutingModelFamily::kR46;
}

#define OX_SKIP_UNLESS_R46_PRODUCT()                                                   \
  if (!IsR46Product(PlatformUtilities_Kelvane::GetProductType()))                      \
  GTEST_SKIP() << "runs on an R46 product profile (ctest's routing_settings_r46_build_*)"

// The record the factory hands the builder for the process's product.
RoutingSettingsOptions R46ProductRecord() {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(product);
  const uint32_t modelCodeProduct = RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(product)->mModelCodeProduct;
  if (modelCodeProduct != 0) options.mTuningModelCode = GetModelCodeForProductID(modelCodeProduct);
  return options;
}

// Every category of the family; 'cbrv' only where the options enable it.
std::set<uint32_t> R46ExpectedCategories(bool inCbrv) {
  std::set<uint32_t> categories = {FourCC("csav"), FourCC("crng"), FourCC("crnp"), FourCC("calm"), FourCC("cema"),
                                   FourCC("cemm"), FourCC("cfmp"), FourCC("cfma"), FourCC("cmul"), FourCC("cvm "),
                                   FourCC("crec"), FourCC("cpar"), FourCC("cspr"), FourCC("ciso"), FourCC("cmus"),
                                   FourCC("clrx"), FourCC("clqd")};
  if (inCbrv) categories.insert(FourCC("cbrv"));
  return categories;
}

// What every finished database holds besides its categories.
void ExpectFinishedR46Database(const RoutingDatabase& inDatabase, const RoutingSettingsOptions& inOptions) {
  std::set<uint32_t> categories;
  for (const auto& [category, info] : inDatabase.mCategories) {
    categories.insert(category);
    EXPECT_FALSE(info.mRoutes.empty()) << FourCCToString(category);
  }
  EXPECT_EQ(categories, R46ExpectedCategories(inOptions.mEnableExtraRouteConfiguration.Value()));
  EXPECT_EQ(inDatabase.mVoiceProcessingModes, GetVoiceProcessingModes());
  EXPECT_EQ(inDatabase.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
  EXPECT_EQ(inDatabase.mVolumeSettings.mSystemSoundVolumeCaps.size(), 5u);
}

TEST(R46FactoryBuildTest, TheFactoryBuildsEveryCategoryWithRoutesAndDumpsThem) {
  OX_SKIP_UNLESS_R46_PRODUCT();
  InitializeLogging();
  logging::CaptureSink sink;
  ASSERT_NO_THROW(RoutingSettingsFactory::InitializeRoutingDatabase());
  ExpectFinishedR46Database(RoutingSettingsFactory::GetRoutingDatabase(), R46ProductRecord());
  EXPECT_FALSE(sink.FindContaining("!!!!!").has_value());
}

TEST(R46RecordBuildTest, TheBuilderFillsAFreshDatabaseFromTheProductsRecord) {
  OX_SKIP_UNLESS_R46_PRODUCT();
  const RoutingSettingsOptions options = R46ProductRecord();
  RoutingDatabase database;
  ASSERT_NO_THROW(RoutingSettings_R46::BuildRoutingDatabase(options, database));
  ExpectFinishedR46Database(database, options);
  // The wired microphone starts 23 dB above the product's relative volume reference.
  EXPECT_FLOAT_EQ(FindDefaultVolumesForModeOrDefault(database.mVolumeSettings, FourCC("vpvo")).Value()->at(FourCC("pmwi")),
                  options.mInputMixedVolumeOffsetDB.Value() + 23.0f);
}

// The routing engine over the factory's categories, with the virtual device's side and a few
// outputs and the built-in microphone connected; the categories the engine activates in the
// normal way.
class R46FactoryRouteTest : public oxtest::WaysFixture {
 protected:
  void SetUp() override {
    OX_SKIP_UNLESS_R46_PRODUCT();
    Connect(mApp);
    for (const char* output : {"pspk", "papw", "plma"}) {
      mOutputs.push_back(oxtest::Output(oxtest::Code(output), nullptr, output));
      Connect(mOutputs.back());
    }
    Connect(mBuiltInMicrophone);
    mDatabase.mCategories = RoutingSettingsFactory::GetRoutingDatabase().mCategories;
  }

  // The destinations of the route the engine builds for the category, empty when it fails.
  std::vector<uint32_t> Destinations(const char* inCategory) {
    oxtest::RoutingLock lock;
    mHandler->mRoutes.clear();
    ActivateConcreteRoutesCommand command(&Manager(), Request(inCategory), {});
    if (Manager().ActivateForNormal(Category(inCategory), command).mStatus != 0 || mHandler->mRoutes.empty()) return {};
    return DestinationTypes(mHandler->mRoutes.back());
  }

  std::shared_ptr<oxtest::WayPort> mApp = std::make_shared<oxtest::WayPort>(kOrvexPortTypeAP, 0);
  std::vector<std::shared_ptr<oxtest::WayPort>> mOutputs;
  std::shared_ptr<oxtest::WayPort> mBuiltInMicrophone = oxtest::Input(oxtest::Code("pmbi"), nullptr, "pmbi");
};

TEST_F(R46FactoryRouteTest, TheCategoriesAnswerRoutesToTheConnectedOutputs) {
  const struct {
    const char* category;
    std::vector<uint32_t> destinations;
  } cases[] = {
      {"csav", {FourCC("pspk")}},
      {"cpar", {FourCC("pspk"), kOrvexPortTypeAP}},
      {"cvm ", {FourCC("pspk")}},
      {"ciso", {FourCC("pspk")}},  // no isolated, A2DP or wired output is connected
      {"cmus", {FourCC("papw")}},
      {"clrx", {FourCC("plma")}},
  };
  for (const auto& c : cases) {
    if (mDatabase.mCategories.count(oxtest::Code(c.category)) == 0) {
      ADD_FAILURE() << c.category << " is not in the database";
      continue;
    }
    EXPECT_EQ(Destinations(c.category), c.destinations) << c.category;
  }
}

}  // namespace
}  // namespace ox
