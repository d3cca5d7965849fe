// The output sub-port records of the R47 and Q125 builders: the speaker range the build chose,
// the ringtone records and their chains, the raw speaker's processing switch, bounds that break a
// record's invariant, and the headset slot sets' voice-chat range and last maximum.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "log/CaptureSink.h"
#include "KeptRecords.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_SubPorts.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

// Runs BuildR47SubPortConfigurations with chosen bounds and switches and checks the volume range
// and first chain of the records it leaves in mSubPorts. A test calls Make, overwrites fields of
// the returned build and only then runs the builder, so an edit made after that run has no effect
// on the records. Chains are compared by address with those in mPlayback, which Make renews each
// time. mSubPorts stays the same for a whole test, so a second run replaces the records of the
// first.
class R47OutputSubPortsTest : public ::testing::Test {
 protected:
  R47OutputSubPortsTest() { InitializeLogging(); }

  // Only prepares the build; the caller still has to run the builder. The returned reference
  // points into mBuild and ends with the next call of Make.
  R47Build& Make(const RoutingSettingsOptions& inOptions, bool inQ125) {
    mPlayback = &oxtest::NewKeptRecord<R47PlaybackRecords>(inQ125);
    mBuild = std::make_unique<R47Build>(inOptions, mDatabase, inQ125);
    mBuild->mPlayback = mPlayback;
    mBuild->mSubPorts = &mSubPorts;
    return *mBuild;
  }

  RoutingDatabase mDatabase;
  R47PlaybackRecords* mPlayback = nullptr;
  // Each test gets a new fixture and with it new records, which is why a null entry after a failed
  // build shows that the build never stored it.
  R47SubPortRecords& mSubPorts = oxtest::NewKeptRecord<R47SubPortRecords>();
  std::unique_ptr<R47Build> mBuild;
};

// A record without a chain list gives null, the same as a list whose first entry is null. Later
// entries are not looked at, and the record itself must not be null.
const DSPChainConfig* ChainOf(const SubPortConfiguration* inRecord) {
  return inRecord->mDSPList ? inRecord->mDSPList.Value().at(0) : nullptr;
}

// With the switch on, the two records take different chains: the ringtone chain for the first, the
// general speaker chain for the alternate. The minimum of -58 is there either way.
TEST_F(R47OutputSubPortsTest, TheRingtoneRecordsCarryTheExtraChainsOnlyWhenTheOptionsAskForThem) {
  for (const bool extra : {false, true}) {
    R47Build& build = Make(RoutingSettingsOptions(), false);
    build.mExtraSpeakerChainEntries = extra;
    BuildR47SubPortConfigurations(build);
    const R47SubPortRecords& r = mSubPorts;
    EXPECT_EQ(ChainOf(r.sRingtoneSpeakerSubPortConfiguration), extra ? &mPlayback->sSpeakerRingtoneChain : nullptr);
    EXPECT_EQ(ChainOf(r.sAlternateRingtoneSpeakerSubPortConfiguration),
              extra ? &mPlayback->sSpeakerGeneralChain : nullptr);
    EXPECT_EQ(r.sRingtoneSpeakerSubPortConfiguration->mMinimumVolume.Value(), -58.0f);
  }
}

TEST_F(R47OutputSubPortsTest, Q125sRingtoneRecordHasNoChainAndNoMinimum) {
  R47Build& build = Make(RoutingSettingsOptions(), true);
  // Two different values show which maximum a record took: -3 arrives in the general record and -4
  // in the chat record, while the ringtone record stays at 0 and follows neither.
  build.mMaxSpeakerVolumeDecibels = Option<float>(-3.0f);
  build.mMaxSpeakerVolumeDecibelsAlt = Option<float>(-4.0f);
  build.mExtraSpeakerChainEntries = true;  // not Q125's
  BuildR47SubPortConfigurations(build);
  const R47SubPortRecords& r = mSubPorts;
  EXPECT_EQ(ChainOf(r.sRingtoneSpeakerSubPortConfiguration), nullptr);
  EXPECT_FALSE(r.sRingtoneSpeakerSubPortConfiguration->mMinimumVolume);
  EXPECT_EQ(r.sRingtoneSpeakerSubPortConfiguration->mMaximumVolume.Value(), 0.0f);
  // Q125 makes no alternate ringtone record at all, so this entry is null and not a record without
  // bounds.
  EXPECT_EQ(r.sAlternateRingtoneSpeakerSubPortConfiguration, nullptr);
  EXPECT_EQ(r.sSpeakerGeneralSubPortConfiguration->mMaximumVolume.Value(), -3.0f);
  EXPECT_EQ(r.sSpeakerChatSubPortConfiguration->mMaximumVolume.Value(), -4.0f);
  EXPECT_EQ(ChainOf(r.sSpeakerChatSubPortConfiguration), &mPlayback->sSpeakerMeasurementCopyChain);
  EXPECT_EQ(ChainOf(r.sSpeakerVoiceProcessingSubPortConfiguration), nullptr);
  // No headset limit was assigned to the options here, yet Q125's last slot has a maximum of -18;
  // R47 takes that value from the options.
  EXPECT_EQ(r.sHeadsetConfigurationSet[39]->mMaximumVolume.Value(), -18.0f);
}

// R47 keeps the options' maxima as they are: without one the speaker records have only a minimum.
TEST_F(R47OutputSubPortsTest, AnR47BuildWithoutASpeakerMaximumLeavesTheSpeakerRecordsUnbounded) {
  R47Build& build = Make(RoutingSettingsOptions(), false);
  // Emptied after construction, so the result does not depend on what the constructor put there.
  build.mMaxSpeakerVolumeDecibels = Option<float>();
  BuildR47SubPortConfigurations(build);
  for (const SubPortConfiguration* record :
       {mSubPorts.sSpeakerGeneralSubPortConfiguration, mSubPorts.sSpeakerLateNightMovieSubPortConfiguration,
        mSubPorts.sSpeakerRawSubPortConfiguration}) {
    EXPECT_EQ(record->mMinimumVolume.Value(), -58.0f);
    EXPECT_FALSE(record->mMaximumVolume);
    EXPECT_FALSE(record->mSubPortID);
    EXPECT_FALSE(record->mDefaultVolume);
  }
  // The expected chain follows the same run-time default that is asked here, so the check holds
  // with the default on or off.
  EXPECT_EQ(ChainOf(mSubPorts.sSpeakerRawSubPortConfiguration),
            RunTimeDefaults::RawModeDisablesSpeakerProcessing() ? nullptr : &mPlayback->sSpeakerRawChain);
}

TEST_F(R47OutputSubPortsTest, TheHeadsetSetsTakeTheVoiceChatRangeAndR47sLastMaximumFromTheOptions) {
  RoutingSettingsOptions options;
  AssignOption(options.mHeadsetLimitedMaximumVolumeDB, -18.0f);
  R47Build& build = Make(options, false);
  build.mMaxWiredHeadphonesVoiceChatVolumeDecibels = -2.0f;
  build.mMinWiredHeadphonesVoiceChatVolumeDecibels = -58.0f;
  BuildR47SubPortConfigurations(build);
  const R47SubPortRecords& r = mSubPorts;
  // Slot 9 of both sets and slot 36 of the second share the voice-chat range of -58 to -2, while
  // slot 39 below keeps its own maximum of -18.
  for (const SubPortConfiguration* slot : {r.sHeadsetBaseConfigurationSet[9], r.sHeadsetConfigurationSet[9],
                                           r.sHeadsetConfigurationSet[36]}) {
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->mMinimumVolume.Value(), -58.0f);
    EXPECT_EQ(slot->mMaximumVolume.Value(), -2.0f);
  }
  EXPECT_EQ(r.sHeadsetConfigurationSet[39]->mMaximumVolume.Value(), -18.0f);
  // Slot and chain numbers differ: slot 1 uses entry 20. The two headset sets also take that entry
  // from different chain sets, so the same slot number does not mean the same chain.
  EXPECT_EQ(ChainOf(r.sHeadsetConfigurationSet[1]), &mPlayback->sWirelessHeadsetPlaybackChainSet.mChains.mConfigs[20]);
  EXPECT_EQ(ChainOf(r.sHeadsetBaseConfigurationSet[1]), &mPlayback->sHeadsetVolumeLimitChainSet.mConfigs[20]);
  for (const SubPortConfiguration* slot : r.sHeadsetConfigurationSet) EXPECT_NE(slot, nullptr);

  // With the option emptied and everything built again, slot 39 loses its maximum, so the -18
  // above did come from the option.
  options.mHeadsetLimitedMaximumVolumeDB = Option<float>();
  BuildR47SubPortConfigurations(Make(options, false));
  EXPECT_FALSE(mSubPorts.sHeadsetConfigurationSet[39]->mMaximumVolume);
}

// A maximum below its minimum makes no record: the build stops at the first one it would break.
TEST_F(R47OutputSubPortsTest, BoundsThatBreakARecordStopTheBuildBeforeItIsKept) {
  logging::CaptureSink sink;
  R47Build& build = Make(RoutingSettingsOptions(), false);
  // -60 lies below the speaker minimum of -58, so the range would be upside down.
  build.mMaxSpeakerVolumeDecibels = Option<float>(-60.0f);
  try {
    BuildR47SubPortConfigurations(build);
    FAIL() << "no invariant failure";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Invariant failure.");
  }
  // The failure comes before the pointer is stored, so no half-made record can be found here.
  EXPECT_EQ(mSubPorts.sSpeakerGeneralSubPortConfiguration, nullptr);

  R47Build& headsets = Make(RoutingSettingsOptions(), true);
  // Valid speaker maxima let this build get past the speaker records, so that the voice-chat
  // maximum of -60 is what stops it.
  headsets.mMaxSpeakerVolumeDecibels = Option<float>(0.0f);
  headsets.mMaxSpeakerVolumeDecibelsAlt = Option<float>(0.0f);
  headsets.mMaxWiredHeadphonesVoiceChatVolumeDecibels = -60.0f;
  EXPECT_THROW(BuildR47SubPortConfigurations(headsets), std::logic_error);
  // Records finished before the failure stay in place; the builder does not take them back when it
  // throws.
  EXPECT_NE(mSubPorts.sBluetoothVoiceProcessingSubPortConfiguration, nullptr);  // Q125 makes it before the sets
}

}  // namespace
}  // namespace ox
