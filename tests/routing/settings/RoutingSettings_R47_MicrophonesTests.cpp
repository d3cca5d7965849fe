// The input side of the R47 and Q125 builders: which options the chains need, how they are
// named, the general beam kept twice, and the microphone sub-port records and their groups per
// mode. Each test fills records of its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "corvail/FourCC.h"
#include "KeptRecords.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_MicrophoneChains.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_SubPorts.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using corvail::FourCC;

// Options that let the whole R47 input side build. Names come from the model code followed by a
// strip suffix, so "m1" and "_side_mic_general" give "m1_side_mic_general". Fields set through
// AssignOption are of the Option type, while the directly assigned chain types and suffixes are
// boost optionals; the two report an empty value with different errors.
RoutingSettingsOptions R47MicrophoneOptions() {
  RoutingSettingsOptions options;
  options.mTuningModelCode = std::string("m1");
  AssignOption(options.mOmniMicDataSource, FourCC("top1"));
  options.mOmniMicGeneralChainType = 0u;
  options.mBeamformedMicGeneralChainType = 0u;
  options.mOmniMicVideoRecordingChainType = 8u;
  options.mBeamformedMicVoiceRecognitionChainType = 9u;
  options.mBeamformedMicVoiceMessagesChainType = 20u;
  options.mOmniMicGeneralStripSuffix = std::string("_side_mic_general");
  options.mOmniMicMeasurementStripSuffix = std::string("_side_mic_measurement");
  options.mOmniMicHearingAccessibilityStripSuffix = std::string("_side_mic_hearing_accessibility");
  return options;
}

// The Q125 counterpart sets no strip suffixes and no internal microphone, because that builder
// names its chains without them. It does need the OCNS value, which the R47 set leaves alone.
RoutingSettingsOptions Q125MicrophoneOptions() {
  RoutingSettingsOptions options;
  options.mTuningModelCode = std::string("m1");
  AssignOption(options.mMicOcnsDbocValue, 1u);
  options.mBeamformedMicGeneralChainType = 31u;
  // Q125 reads this beamformed option for its single-microphone measurement chain; clearing it
  // stops the build, as the table of empty options below shows.
  options.mBeamformedMicMeasurementChainType = 4u;
  options.mOmniMicVideoRecordingChainType = 18u;
  options.mBeamformedMicVoiceRecognitionChainType = 10u;
  options.mBeamformedMicVoiceMessagesChainType = 21u;
  return options;
}

// Holds the records that a build writes into. GoogleTest constructs a new fixture for each test,
// so records start fresh per test, but several builds within one test share the same microphone
// and sub-port records.
class R47MicrophonesTest : public oxtest::ChainSettingsTest {
 protected:
  // Replaces the previous build, so a reference returned by an earlier call is dead after the next
  // one. The records stay, with whatever the earlier build left in them. This much is enough for
  // BuildR47SubPortGroups, which needs neither playback records nor the entry step.
  R47Build& Make(const RoutingSettingsOptions& inOptions, bool inQ125) {
    mBuild = std::make_unique<R47Build>(inOptions, mDatabase, inQ125);
    mBuild->mMicrophones = &mMicrophones;
    mBuild->mSubPorts = &mSubPorts;
    return *mBuild;
  }
  // Runs the input side in its required order: the playback records are attached first, then the
  // entry step runs, then the chains are built. The playback records are created anew on each call
  // because their constructor depends on the Q125 flag.
  R47Build& Chains(const RoutingSettingsOptions& inOptions, bool inQ125) {
    R47Build& build = Make(inOptions, inQ125);
    mPlayback = &oxtest::NewKeptRecord<R47PlaybackRecords>(inQ125);
    build.mPlayback = mPlayback;
    BeginR47Build(build);
    BuildR47MicrophoneChains(build);
    return build;
  }

  // Members are destroyed in reverse order, so the build goes before the database it was
  // constructed with.
  RoutingDatabase mDatabase;
  R47PlaybackRecords* mPlayback = nullptr;
  R47MicrophoneRecords& mMicrophones = oxtest::NewKeptRecord<R47MicrophoneRecords>();
  R47SubPortRecords& mSubPorts = oxtest::NewKeptRecord<R47SubPortRecords>();
  std::unique_ptr<R47Build> mBuild;
};

// Turns a run into its error text so that success and failure can be compared in one expectation.
// Only exceptions derived from std::exception are caught; others reach GoogleTest.
std::string ErrorOf(const std::function<void()>& inRun) {
  try {
    inRun();
  } catch (const std::exception& e) {
    return e.what();
  }
  // An empty text means nothing was thrown, which is what the table below expects for options that
  // are not read while input processing is off.
  return "";
}

TEST_F(R47MicrophonesTest, R47ChainsAreNamedAfterTheModelAndTheGeneralBeamIsKeptTwiceApart) {
  if (RunTimeDefaults::DisableInputProcessing()) GTEST_SKIP() << "input processing is disabled here";
  Chains(R47MicrophoneOptions(), false);
  const R47MicrophoneRecords& c = mMicrophones;
  EXPECT_EQ(c.sMicGeneralChain.mName, "m1_side_mic_general");
  // The video recording chain has type 8 where the general one has type 0, yet both carry the
  // general suffix, so equal names do not mean equal chains.
  EXPECT_EQ(c.sMicVideoRecordingChain.mName, "m1_side_mic_general");
  EXPECT_EQ(c.sMicMeasurementChain.mName, "m1_side_mic_measurement");
  EXPECT_EQ(c.sMicHearingAccessibilityChain.mName, "m1_side_mic_hearing_accessibility");
  EXPECT_EQ(c.sBeamMicVoiceRecognitionChain.mName, "m1_beam_mic_voice_recognition");
  EXPECT_EQ(c.sBeamMicVoiceMessagesChain.mName, "m1_beam_mic_voice_messages");
  EXPECT_EQ(c.sHeadsetMicVoiceMessagesChain.mName, "headset_mic_voice_messages");
  EXPECT_EQ(c.sBeamMicGeneralChain.mName, "m1_beam_mic_general");
  EXPECT_EQ(c.sBeamMicVideoRecordingChain.mName, c.sBeamMicGeneralChain.mName);
  EXPECT_EQ(c.sBeamMicVideoRecordingChain.mBlocks.size(), c.sBeamMicGeneralChain.mBlocks.size());
  // The two must be separate objects because sub-port records refer to their chains by address.
  EXPECT_NE(&c.sBeamMicVideoRecordingChain, &c.sBeamMicGeneralChain);
  // Q125's own chains stay empty in an R47 build.
  EXPECT_TRUE(c.sMicVoiceMessagesChain.mName.empty());
  EXPECT_TRUE(c.sMicVoiceRecognitionChain.mName.empty());
}

TEST_F(R47MicrophonesTest, Q125ChainsAreSingleMicrophoneOnesAndTheHeadsetChainHasNoModelPrefix) {
  if (RunTimeDefaults::DisableInputProcessing()) GTEST_SKIP() << "input processing is disabled here";
  Chains(Q125MicrophoneOptions(), true);
  const R47MicrophoneRecords& c = mMicrophones;
  EXPECT_EQ(c.sMicGeneralChain.mName, "m1_mic_general");
  EXPECT_EQ(c.sMicMeasurementChain.mName, "m1_mic_measurement");
  EXPECT_EQ(c.sMicVideoRecordingChain.mName, "m1_mic_video_recording");
  EXPECT_EQ(c.sMicVoiceRecognitionChain.mName, "m1_mic_voice_recognition");
  EXPECT_EQ(c.sMicVoiceMessagesChain.mName, "m1_mic_voice_messages");
  EXPECT_EQ(c.sHeadsetMicVoiceMessagesChain.mName, "headset_mic_voice_messages");
  // Several beamformed options are set for Q125, but they feed its single-microphone chains, so
  // the beam chain itself is never named.
  EXPECT_TRUE(c.sBeamMicGeneralChain.mName.empty());
}

// An option the input side needs and the product left empty stops the build, with the message
// of the accessor it was read through.
TEST_F(R47MicrophonesTest, AnEmptyNeededOptionStopsTheInputSide) {
  // One row empties one option of an otherwise complete set. The function pointer accepts the
  // lambdas below because they capture nothing.
  struct Case {
    const char* mName;
    bool mQ125;
    bool mReadFirst;  // read before the input processing switch
    void (*mEmpty)(RoutingSettingsOptions&);
    const char* mError;
  };
  // The first text comes from reading an empty Option, the second from reading an empty boost
  // optional, so the message also tells which kind of field was missing.
  const char* const kPrecondition = "Precondition failure.";
  const char* const kOptional = "Attempted to access the value of an uninitialized optional object.";
  const Case cases[] = {
      {"volume override switch", false, true, [](RoutingSettingsOptions& o) { o.mMicInputVolumeEnabled = Option<bool>(); },
       kPrecondition},
      {"override maximum", false, true, [](RoutingSettingsOptions& o) { o.mMicInputVolumeMaximumDB = Option<float>(); },
       kPrecondition},
      {"internal microphone", false, false, [](RoutingSettingsOptions& o) { o.mOmniMicDataSource = Option<uint32_t>(); },
       kPrecondition},
      {"single general type", false, false, [](RoutingSettingsOptions& o) { o.mOmniMicGeneralChainType = boost::none; },
       kOptional},
      {"measurement suffix", false, false, [](RoutingSettingsOptions& o) { o.mOmniMicMeasurementStripSuffix = boost::none; },
       kOptional},
      {"ocns value", true, false, [](RoutingSettingsOptions& o) { o.mMicOcnsDbocValue = Option<uint32_t>(); },
       kPrecondition},
      {"measurement type", true, false,
       [](RoutingSettingsOptions& o) { o.mBeamformedMicMeasurementChainType = boost::none; }, kOptional},
  };
  const bool disabled = RunTimeDefaults::DisableInputProcessing();
  for (const Case& c : cases) {
    // The options are made anew for each row, so an option emptied by one row cannot cause the
    // failure of the next.
    RoutingSettingsOptions options = c.mQ125 ? Q125MicrophoneOptions() : R47MicrophoneOptions();
    c.mEmpty(options);
    const std::string error = ErrorOf([&] { Chains(options, c.mQ125); });
    // The condition groups as (!disabled || mReadFirst). With input processing off, "override
    // maximum" still expects the precondition text, while "internal microphone" expects an empty
    // string because the build never gets that far.
    EXPECT_EQ(error, !disabled || c.mReadFirst ? c.mError : "") << c.mName;
  }
}

TEST_F(R47MicrophonesTest, R47GroupsOfferTheInternalMicrophoneTheBeamAndAllMicrophones) {
  // The groups carry the options' internal microphone, whatever it is.
  RoutingSettingsOptions options = R47MicrophoneOptions();
  // This differs from the "top1" of the shared options, so a builder that used a fixed microphone
  // would fail the checks below.
  AssignOption(options.mOmniMicDataSource, FourCC("sid1"));
  // The chains have not been built here. The groups store only the addresses of the chain records,
  // so they can be filed regardless, and the checks below compare pointers rather than chain
  // contents.
  BuildR47SubPortGroups(Make(options, false));
  const R47SubPortRecords& r = mSubPorts;
  const uint32_t sid1 = FourCC("sid1");
  EXPECT_EQ(r.sMicGeneralSubPortConfiguration->mSubPortID.Value(), sid1);
  EXPECT_EQ(r.sBeamMicGeneralSubPortConfiguration->mSubPortID.Value(), FourCC("beam"));
  EXPECT_EQ(r.sAllMicsRawSubPortConfiguration->mSubPortID.Value(), FourCC("all "));
  EXPECT_EQ(r.sMicGeneralSubPortConfiguration->mDSPList.Value().front(), &mMicrophones.sMicGeneralChain);
  EXPECT_FALSE(r.sAllMicsGeneralSubPortConfiguration->mDSPList);
  // The chat beam is the voice-recognition record: its level and its chain.
  ASSERT_EQ(r.sBeamMicChatSubPortConfiguration, r.sBeamMicVoiceRecognitionSubPortConfiguration);
  EXPECT_EQ(r.sBeamMicChatSubPortConfiguration->mDefaultVolume.Value(), 25.0f);
  EXPECT_EQ(r.sBeamMicChatSubPortConfiguration->mDSPList.Value().front(), &mMicrophones.sBeamMicVoiceRecognitionChain);
  // The volume override switch is not turned on in these options, so no description is made; the
  // override test further down covers the other case.
  EXPECT_EQ(r.sBuiltInMicrophoneVolumeDescription, nullptr);

  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.size(), 15u);
  EXPECT_EQ(r.sBuiltInMicrophoneAltSubPortGroups.size(), 15u);
  EXPECT_EQ(r.sBuiltInMicrophoneRecordingSubPortGroups.size(), 9u);
  EXPECT_EQ(r.sWiredMicrophoneSubPortGroups.size(), 10u);
  EXPECT_EQ(r.sWiredMicrophoneRecordingSubPortGroups.size(), 5u);
  // Both at() calls throw for an absent mode or group, which fails the test instead of reading
  // past the end. The lambda returns a copy of the group, but the configurations in it are
  // pointers to the shared records.
  const auto group = [](const SubPortConfigurationGroupsByMode& inMap, uint32_t inMode) {
    return inMap.at(inMode).at(0);
  };
  // The alternate map differs only where voice input takes all microphones.
  for (const auto& [mode, groups] : r.sBuiltInMicrophoneSubPortGroups) {
    const SubPortConfigurationGroup& main = groups.at(0);
    const SubPortConfigurationGroup& alt = r.sBuiltInMicrophoneAltSubPortGroups.at(mode).at(0);
    // The two flags name disjoint sets of modes, so a mode takes all microphones in the alternate
    // map, or the beam in both maps, or the internal microphone in both.
    const bool allMics = mode == FourCC("vpvi") || mode == FourCC("vpgc");
    const bool beam = mode == FourCC("imvr") || mode == FourCC("imlp") || mode == FourCC("vrcg") ||
                      mode == FourCC("vmsg");
    // Both maps offer the same records in the same order; only the sub-port IDs may differ.
    EXPECT_EQ(main.mConfigurations, alt.mConfigurations);
    EXPECT_EQ(main.mSubPortIDs, std::vector<uint32_t>{beam ? FourCC("beam") : sid1});
    // For "vpvi" the main map holds {sid1} and the alternate one {"all "}. For "imvr" both hold
    // {"beam"}, and for "imdf" both hold {sid1}.
    EXPECT_EQ(alt.mSubPortIDs, std::vector<uint32_t>{allMics ? FourCC("all ") : main.mSubPortIDs.front()});
  }
  // The first record offered for this mode is the all-microphones one, although the main map's
  // sub-port ID is still the internal microphone. The record order and the ID list are therefore
  // separate choices.
  EXPECT_EQ(group(r.sBuiltInMicrophoneSubPortGroups, FourCC("vpvi")).mConfigurations.front(),
            r.sAllMicsVoiceProcessingSubPortConfiguration);
  EXPECT_EQ(group(r.sBuiltInMicrophoneSubPortGroups, FourCC("imvr")).mConfigurations.front(),
            r.sBeamMicVideoRecordingSubPortConfiguration);
  EXPECT_EQ(group(r.sBuiltInMicrophoneSubPortGroups, FourCC("hacc")).mConfigurations,
            SubPortConfigurationList{r.sMicHearingAccessibilitySubPortConfiguration});
  // Hearing accessibility exists in the main map only, and "fdra" is a mode that Q125 files and
  // R47 does not.
  EXPECT_EQ(r.sBuiltInMicrophoneRecordingSubPortGroups.count(FourCC("hacc")), 0u);
  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.count(FourCC("fdra")), 0u);
  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.count(FourCC("vrom")), 0u);
  // A request for the internal microphone finds exactly its record.
  const Option<SubPortConfigurationList> found =
      GetSubPortConfigurations(group(r.sBuiltInMicrophoneSubPortGroups, FourCC("imdf")), {sid1});
  // The fatal form stops the test before Value() is called on an empty result.
  ASSERT_TRUE(found);
  EXPECT_EQ(found.Value(), SubPortConfigurationList{r.sMicGeneralSubPortConfiguration});
  EXPECT_EQ(group(r.sWiredMicrophoneSubPortGroups, FourCC("imdf")).mConfigurations.front()->mDefaultVolume.Value(), 23.0f);
  EXPECT_EQ(group(r.sWiredMicrophoneSubPortGroups, FourCC("vmsg")).mConfigurations.front()->mDSPList.Value().front(),
            &mMicrophones.sHeadsetMicVoiceMessagesChain);
}

TEST_F(R47MicrophonesTest, Q125GroupsHoldOneRecordEachWithoutSubPorts) {
  R47Build& build = Make(Q125MicrophoneOptions(), true);
  BuildR47SubPortGroups(build);
  const R47SubPortRecords& r = mSubPorts;
  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.size(), 18u);
  EXPECT_TRUE(r.sBuiltInMicrophoneAltSubPortGroups.empty());
  EXPECT_EQ(r.sBuiltInMicrophoneRecordingSubPortGroups.size(), 9u);
  EXPECT_EQ(r.sWiredMicrophoneSubPortGroups.size(), 12u);
  EXPECT_EQ(r.sWiredMicrophoneRecordingSubPortGroups.size(), 4u);
  // A wired microphone has no entry for this mode on Q125, and the matching general record is
  // never made, so code shared by both builders has to cope with a null pointer here.
  EXPECT_EQ(r.sWiredMicrophoneSubPortGroups.count(FourCC("imdf")), 0u);
  EXPECT_EQ(r.sWiredMicGeneralSubPortConfiguration, nullptr);
  EXPECT_EQ(r.sBeamMicGeneralSubPortConfiguration, nullptr);
  // The alternate map is left out because it is empty for Q125, as checked above.
  for (const SubPortConfigurationGroupsByMode* map :
       {&r.sBuiltInMicrophoneSubPortGroups, &r.sBuiltInMicrophoneRecordingSubPortGroups,
        &r.sWiredMicrophoneSubPortGroups, &r.sWiredMicrophoneRecordingSubPortGroups}) {
    for (const auto& entry : *map) {
      const SubPortConfigurationGroup& group = entry.second.at(0);
      EXPECT_TRUE(group.mSubPortIDs.empty());
      // The size has to be confirmed with the fatal form first, since front() on an empty vector
      // is undefined.
      ASSERT_EQ(group.mConfigurations.size(), 1u);
      EXPECT_FALSE(group.mConfigurations.front()->mSubPortID);
    }
  }
  // Q125 reuses its general record for hearing accessibility, where R47 has a record made for that
  // mode.
  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.at(FourCC("hacc")).at(0).mConfigurations.front(),
            r.sMicGeneralSubPortConfiguration);
  EXPECT_EQ(r.sBuiltInMicrophoneSubPortGroups.at(FourCC("fdra")).at(0).mConfigurations.front(),
            r.sMicVoiceProcessingSubPortConfiguration);
}

TEST_F(R47MicrophonesTest, TheVolumeOverrideDescriptionCarriesTheOptionsRange) {
  RoutingSettingsOptions options = R47MicrophoneOptions();
  AssignOption(options.mMicInputVolumeEnabled, true);
  options.mMicGeneralGainDB = Option<float>();  // an empty level is no error
  BuildR47SubPortGroups(Make(options, false));
  const ExtendedVolumeDescription* volume = mSubPorts.sBuiltInMicrophoneVolumeDescription;
  ASSERT_NE(volume, nullptr);
  // The plain minimum and maximum both stay at zero; the usable range is in the override pair,
  // lowest level first. Only the switch was assigned here, so -6 to 32 is what the options hold by
  // default.
  EXPECT_EQ(volume->SWVolumeMode, 1u);
  EXPECT_EQ(volume->minVolume, 0.0f);
  EXPECT_EQ(volume->maxVolume, 0.0f);
  ASSERT_TRUE(volume->override);
  EXPECT_EQ(volume->override->first, -6.0);
  EXPECT_EQ(volume->override->second, 32.0);
  // The emptied general gain carries through as a record without a default volume.
  EXPECT_FALSE(mSubPorts.sMicGeneralSubPortConfiguration->mDefaultVolume);
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// A build that threw part-way leaves its maps filled; the next one starts them afresh instead of
// refusing every mode it files again.
TEST_F(R47MicrophonesTest, ASecondBuildFilesItsGroupsAfresh) {
  RoutingSettingsOptions options = R47MicrophoneOptions();
  AssignOption(options.mMicInputVolumeEnabled, true);
  BuildR47SubPortGroups(Make(options, false));
  ASSERT_NE(mSubPorts.sBuiltInMicrophoneVolumeDescription, nullptr);
  // Turning the switch off between builds checks more than the maps: the description pointer left
  // by the first build has to return to null, or the records would keep an override that the
  // options no longer ask for.
  AssignOption(options.mMicInputVolumeEnabled, false);
  ASSERT_NO_THROW(BuildR47SubPortGroups(Make(options, false)));
  EXPECT_EQ(mSubPorts.sBuiltInMicrophoneSubPortGroups.size(), 15u);
  EXPECT_EQ(mSubPorts.sWiredMicrophoneSubPortGroups.size(), 10u);
  EXPECT_EQ(mSubPorts.sBuiltInMicrophoneVolumeDescription, nullptr);
}

}  // namespace
}  // namespace ox
