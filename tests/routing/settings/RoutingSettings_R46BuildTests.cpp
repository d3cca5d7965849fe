// The whole R46 build: the builder over a filled options record, every stage in order, and the
// finished database's categories answering routes through the routing engine.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../RoutingWaysFixture.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/RoutingDatabase.h"
#include "routing/settings/DSPChainConfig.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

// What a product of the family sets beyond the defaults, as far as the stages read it.
RoutingSettingsOptions FilledR46Options() {
  RoutingSettingsOptions options;
  options.mEnableExtraRouteConfiguration = Option<bool>(true);
  options.mUseMixedVolumeOverride = Option<bool>(false);
  return options;
}

// One build per test program: the builder's statics are made once per process.
const RoutingDatabase& R46BuiltDatabase() {
  static const RoutingDatabase* database = [] {
    auto* built = new RoutingDatabase();
    RoutingSettings_R46::BuildRoutingDatabase(FilledR46Options(), *built);
    return built;
  }();
  return *database;
}

// The categories the stages built so far.
const std::set<uint32_t>& R46ExpectedCategories() {
  static const std::set<uint32_t> categories = {FourCC("cmus"), FourCC("clrx")};
  return categories;
}

TEST(R46BuildTest, TheBuildFillsEveryCategoryWithRoutesAndDumpsIt) {
  InitializeLogging();
  logging::CaptureSink sink;
  const RoutingDatabase& database = R46BuiltDatabase();

  std::set<uint32_t> categories;
  for (const auto& [category, info] : database.mCategories) {
    categories.insert(category);
    EXPECT_FALSE(info.mRoutes.empty()) << FourCCToString(category);
  }
  EXPECT_EQ(categories, R46ExpectedCategories());
  EXPECT_EQ(database.mVoiceProcessingModes, GetVoiceProcessingModes());
  EXPECT_EQ(database.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
  EXPECT_EQ(database.mVolumeSettings.mSystemSoundVolumeCaps.size(), 5u);
  EXPECT_FALSE(sink.FindContaining("!!!!!").has_value());
}

// The routing engine over the built categories, with the virtual device's side and the given
// outputs connected.
class R46RouteTest : public oxtest::WaysFixture {
 protected:
  R46RouteTest() {
    Connect(mApp);
    for (const char* output : {"pspk", "papw", "plma"}) {
      mOutputs.push_back(oxtest::Output(oxtest::Code(output), nullptr, output));
      Connect(mOutputs.back());
    }
    mDatabase.mCategories = R46BuiltDatabase().mCategories;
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
};

TEST_F(R46RouteTest, TheBuiltCategoriesAnswerRoutesToTheConnectedOutputs) {
  const struct {
    const char* category;
    std::vector<uint32_t> destinations;
  } cases[] = {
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
