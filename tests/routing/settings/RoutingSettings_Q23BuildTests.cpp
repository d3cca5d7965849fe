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

TEST(Q23BuildTest, TheFactoryBuildsThePhonesDatabaseWithEveryCategory) {
  EXPECT_NO_THROW(RoutingSettingsFactory::InitializeRoutingDatabase());
  const RoutingDatabase& database = PhoneDatabase();
  EXPECT_EQ(database.mCategories.size(), 22u);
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

}  // namespace
}  // namespace ox
