// The frame steps of the R47 and Q125 builders around the phases: the extra speaker chain switch,
// the choice of alternate virtual device types and the finished database's product-wide sets.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include <boost/optional/optional_io.hpp>

#include "corvail/FourCC.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {
namespace {

using corvail::FourCC;

// The third constructor argument picks the builder: true is Q125, false is R47. The options leave
// the switch empty, so the Q125 build passes only because it never asks for the value.
TEST(R47FrameTest, OnlyR47ReadsTheExtraSpeakerChainSwitchAndItMustBePresent) {
  RoutingDatabase database;
  RoutingSettingsOptions options;
  R47Build q125(options, database, true);
  EXPECT_NO_THROW(ReadR47ExtraSpeakerChainEntries(q125));
  EXPECT_FALSE(q125.mExtraSpeakerChainEntries);

  R47Build empty(options, database, false);
  // A try block is used because the message is compared as well as the throw. ADD_FAILURE is
  // reached only when the read returns normally.
  try {
    ReadR47ExtraSpeakerChainEntries(empty);
    ADD_FAILURE() << "an empty switch was read";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Precondition failure.");
  }
  AssignOption(options.mSecondTabletFamilySwitch, true);
  R47Build set(options, database, false);
  ReadR47ExtraSpeakerChainEntries(set);
  EXPECT_TRUE(set.mExtraSpeakerChainEntries);
}

TEST(R47FrameTest, R47HandsItsDeviceOptionsToTheAlternateTypesAndQ125None) {
  RoutingDatabase database;
  RoutingSettingsOptions options;
  // This flag serves as the marker: finding it in the build shows that the product's own device
  // options were handed over, not a default set.
  options.deviceOptions.mEnableKrenn = true;
  R47Build r47(options, database, false);
  SelectR47AlternateDeviceTypes(r47);
  ASSERT_TRUE(r47.mAlternateDeviceOptions.has_value());
  EXPECT_EQ(r47.mAlternateDeviceOptions->mEnableKrenn, boost::optional<bool>(true));
  EXPECT_NE(r47.mRow, nullptr);

  R47Build q125(options, database, true);
  SelectR47AlternateDeviceTypes(q125);
  EXPECT_FALSE(q125.mAlternateDeviceOptions.has_value());
  EXPECT_NE(q125.mRow, nullptr);
}

TEST(R47FrameTest, TheFinishedDatabaseHoldsTheVoiceProcessingModesAndKeepsTheSpeakerOffWhileDark) {
  RoutingDatabase database;
  R47Build build(RoutingSettingsOptions(), database, false);
  // No phase runs before this call, so whatever the database holds afterwards comes from the
  // finishing step alone.
  FinishR47Build(build);
  EXPECT_EQ(database.mVoiceProcessingModes, GetVoiceProcessingModes());
  // The comparison above would still pass if the shared list lost a mode, so the count is pinned
  // separately.
  EXPECT_EQ(database.mVoiceProcessingModes.size(), 12u);
  EXPECT_EQ(database.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
}

}  // namespace
}  // namespace ox
