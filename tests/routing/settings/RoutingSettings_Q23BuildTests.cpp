// The whole Q23 build as the routing database factory runs it for the reference phone (product 17,
// family Q23): once per process, every phase in order, into the process's database.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../engine/RoutingWaysFixture.h"
#include "corvail/FourCC.h"
#include "routing/model/RoutingDatabase.h"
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

TEST(Q23BuildTest, ThePlaybackRecordAndCallCategoriesHaveTheirTypesAndDirections) {
  const RoutingDatabase& database = PhoneDatabase();
  const struct {
    uint32_t category;
    uint32_t type;
    uint8_t flags;  // bit 0 input, bit 1 output
    bool obeysRingerSwitch;
  } cases[] = {
      {FourCC("csav"), FourCC("cstd"), 0x2, false}, {FourCC("cpar"), FourCC("cstd"), 0x3, false},
      {FourCC("crec"), FourCC("cstd"), 0x1, false}, {FourCC("crng"), FourCC("cbrd"), 0x2, true},
      {FourCC("cmul"), FourCC("comn"), 0x3, false}, {FourCC("ctty"), FourCC("cstd"), 0x3, false},
  };
  for (const auto& c : cases) {
    const auto entry = database.mCategories.find(c.category);
    ASSERT_NE(entry, database.mCategories.end()) << FourCCToString(c.category);
    EXPECT_EQ(entry->second.mType, c.type) << FourCCToString(c.category);
    EXPECT_EQ(entry->second.mFlags, c.flags) << FourCCToString(c.category);
    EXPECT_EQ(entry->second.mObeysRingerSwitch, c.obeysRingerSwitch) << FourCCToString(c.category);
  }
  // The play-and-record entry copies its mode settings; the plain playback one its splitter flag.
  const CategoryInfo& playAndRecord = database.mCategories.at(FourCC("cpar"));
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(playAndRecord.mModeSettings, FourCC("vrcg")).Value(),
            std::set<uint32_t>{FourCC("plma")});
  EXPECT_TRUE(FindFlagForModeOrDefault(database.mCategories.at(FourCC("csav")).mModeSettings, FourCC("imdf")).Value());
}

// The routing engine over the phone's playback category, with the speaker as the only output.
class Q23PlaybackRouteTest : public oxtest::WaysFixture {
 protected:
  Q23PlaybackRouteTest() {
    Connect(mApp);
    Connect(mSpeaker);
  }

  std::shared_ptr<oxtest::WayPort> mApp = std::make_shared<oxtest::WayPort>(kOrvexPortTypeAP, 0);
  std::shared_ptr<oxtest::WayPort> mSpeaker = oxtest::Output(FourCC("pspk"));
};

TEST_F(Q23PlaybackRouteTest, TheEnginePicksASpeakerRouteForPlayback) {
  mDatabase.mCategories = PhoneDatabase().mCategories;  // the engine looks further categories up
  ASSERT_EQ(mDatabase.mCategories.count(FourCC("csav")), 1u);
  oxtest::RoutingLock lock;
  ActivateConcreteRoutesCommand command(&Manager(), Request("csav"), {});
  EXPECT_EQ(Manager().ActivateForNormal(Category("csav"), command).mStatus, 0);
  ASSERT_FALSE(mHandler->mRoutes.empty());
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes.back()), std::vector<uint32_t>{FourCC("pspk")});
}

}  // namespace
}  // namespace ox
