// The R46 sub-port records and the microphones' group maps, made from fixture chains with each
// switch set both ways.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "R46SubPortsFixture.h"

namespace ox {
namespace r46_sub_ports_tests {

using corvail::FourCC;
using r46_fixture::Chain;
using r46_fixture::Chains;
using r46_fixture::FixtureChains;
using r46_fixture::FixtureInputs;
using r46_fixture::Make;

// Sub-port codes the checks expect. The omni code comes from the fixture, so these tests and the
// fixture's inputs share one value. Codes have four characters, which is why 'all ' carries a
// trailing space.
constexpr uint32_t kOmni = r46_fixture::kOmni;
constexpr uint32_t kAll = FourCC("all ");
constexpr uint32_t kBeam = FourCC("beam");
constexpr uint32_t kStereo = FourCC("ster");

// Looks at the first group of a mode only. Both lookups are checked, so a mode that is missing or
// has no group throws and fails the test instead of reading past the end. The result refers into
// the map, which must outlive it.
const SubPortConfigurationGroup& GroupOf(const SubPortConfigurationGroupsByMode& inMap, uint32_t inMode) {
  return inMap.at(inMode).at(0);
}

// Copies out the list of chain pointers, so comparing two results compares addresses: a match
// means the record uses the very chain object expected, not one with equal contents. Call it only
// where a list is expected; tests for an absent list look at mDSPList itself.
std::vector<const DSPChainConfig*> ChainsOf(const SubPortConfiguration* inRecord) {
  return inRecord->mDSPList.Value();
}

// The flag is tried both ways against all three built-in microphone maps. Only the sub-port ID of
// the default mode's group may change, 'all ' when set and the omni code when clear.
TEST(R46SubPortsTest, PlayAndRecordFlagPicksTheGeneralGroupsSubPortButKeepsItsEntries) {
  for (const bool allMics : {false, true}) {
    SCOPED_TRACE(allMics ? "all mics in play and record" : "omni in play and record");
    R46SubPortInputs inputs = FixtureInputs();
    inputs.mAllMicsInPlayAndRecord = allMics;
    const R46SubPortRecords& r = Make(inputs);
    for (const SubPortConfigurationGroupsByMode* map : {&r.mBuiltInMicRecordSubPortGroups,
                                                        &r.mBuiltInMicExternalOutputSubPortGroups,
                                                        &r.mBuiltInMicSubPortGroups}) {
      const SubPortConfigurationGroup& general = GroupOf(*map, kRoutingDefaultMode);
      EXPECT_EQ(general.mSubPortIDs, std::vector<uint32_t>{allMics ? kAll : kOmni});
      // The same three records in the same order are expected for both flag values, which
      // separates the choice of sub-port from the choice of configurations.
      const SubPortConfigurationList expected = {r.mOmniMicGeneralSubPortConfig, r.mBeamformedMicGeneralSubPortConfig,
                                                 r.mAllMicsGeneralSubPortConfig};
      EXPECT_EQ(general.mConfigurations, expected);
    }
  }
}

// Walks all four combinations of the two switches. Only true with true may produce the stereo
// record; with either one alone the record stays null and no list refers to it.
TEST(R46SubPortsTest, StereoPickupNeedsBothTheCapabilityAndTheInterface) {
  for (const bool supported : {false, true}) {
    for (const bool interface : {false, true}) {
      SCOPED_TRACE(std::string(supported ? "stereo" : "no stereo") + (interface ? ", interface" : ", no interface"));
      R46SubPortInputs inputs = FixtureInputs();
      // Stereo support also makes the stage take over the spatial graph, and a null graph stops
      // it, so every pass brings its own. It is made inside the loop because a pass with support
      // on leaves the pointer empty.
      std::unique_ptr<DSPChainConfig> spatial = std::make_unique<DSPChainConfig>(Chain("spatial"));
      inputs.mSpatialVideoRecording = &spatial;
      inputs.mStereoRecordingSupported = supported;
      inputs.mStereoCaptureInterface = interface;
      const R46SubPortRecords& r = Make(inputs);
      const SubPortConfigurationGroupsByMode& groups = r.mBuiltInMicSubPortGroups;
      const SubPortConfigurationList& general = GroupOf(groups, kRoutingDefaultMode).mConfigurations;
      const SubPortConfigurationList& video = GroupOf(groups, FourCC("imvr")).mConfigurations;
      // Without stereo both lists keep their three entries. The continue matters: the checks
      // further down dereference the stereo record, which is null here.
      if (!(supported && interface)) {
        EXPECT_EQ(r.mStereoRecordingSubPortConfig, nullptr);
        EXPECT_EQ(general.size(), 3u);
        EXPECT_EQ(video.size(), 3u);
        continue;
      }
      // Fatal on failure, because the following checks dereference the record. The size checks
      // below are fatal too where the list must be known to have its fourth entry.
      ASSERT_NE(r.mStereoRecordingSubPortConfig, nullptr);
      EXPECT_EQ(r.mStereoRecordingSubPortConfig->mSubPortID.Value(), kStereo);
      EXPECT_EQ(ChainsOf(r.mStereoRecordingSubPortConfig), DSPChainConfigVector{&Chains().stereo});
      ASSERT_EQ(general.size(), 4u);
      EXPECT_EQ(general.back(), r.mStereoRecordingSubPortConfig);
      ASSERT_EQ(video.size(), 4u);
      // Stereo is appended in both modes rather than put first: in video recording the beamformed
      // record still leads and stereo comes fourth.
      EXPECT_EQ(video.front(), r.mBeamformedMicVideoRecordingSubPortConfig);
      EXPECT_EQ(video.back(), r.mStereoRecordingSubPortConfig);
    }
  }
}

// Both switches move together here. When on, the stage moves each graph out of the caller's
// pointer and adds the 'spre' and 'mcam' modes to all three maps; when off, it makes neither
// record nor mode.
TEST(R46SubPortsTest, SpatialAndMulticamRecordsTakeOverTheirGraphsOnlyWithTheirSwitches) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "stereo recording and multicam" : "neither");
    R46SubPortInputs inputs = FixtureInputs();
    std::unique_ptr<DSPChainConfig> spatial = std::make_unique<DSPChainConfig>(Chain("spatial"));
    std::unique_ptr<DSPChainConfig> multicam = std::make_unique<DSPChainConfig>(Chain("multicam"));
    // The raw addresses are noted before the call, since the owning pointers are null afterwards
    // and could no longer show which graph went where.
    const DSPChainConfig* spatialGraph = spatial.get();
    const DSPChainConfig* multicamGraph = multicam.get();
    // The inputs hold the address of the caller's unique_ptr, which lets the stage empty it. Both
    // pointers must therefore stay alive until Make returns.
    inputs.mSpatialVideoRecording = &spatial;
    inputs.mMulticamRecording = &multicam;
    inputs.mStereoRecordingSupported = on;
    inputs.mMulticamEnabled = on;
    const R46SubPortRecords& r = Make(inputs);
    for (const SubPortConfigurationGroupsByMode* map : {&r.mBuiltInMicRecordSubPortGroups,
                                                        &r.mBuiltInMicExternalOutputSubPortGroups,
                                                        &r.mBuiltInMicSubPortGroups}) {
      EXPECT_EQ(map->count(FourCC("spre")), on ? 1u : 0u);
      EXPECT_EQ(map->count(FourCC("mcam")), on ? 1u : 0u);
    }
    if (!on) {
      EXPECT_EQ(r.mSpatialRecordingSubPortConfig, nullptr);
      EXPECT_EQ(r.mMulticamRecordingSubPortConfig, nullptr);
      EXPECT_NE(spatial, nullptr);  // left where it was
      continue;
    }
    // Null here proves that ownership left the caller. The next check finds the same spatial graph
    // in the records' own pointer, so the plain pointer in the record's chain list stays valid as
    // long as the records do.
    EXPECT_EQ(spatial, nullptr);
    EXPECT_EQ(multicam, nullptr);
    EXPECT_EQ(r.mSpatialRecordingChainConfig.get(), spatialGraph);
    EXPECT_EQ(ChainsOf(r.mSpatialRecordingSubPortConfig), DSPChainConfigVector{spatialGraph});
    EXPECT_EQ(ChainsOf(r.mMulticamRecordingSubPortConfig), DSPChainConfigVector{multicamGraph});
    const SubPortConfigurationGroup& group = GroupOf(r.mBuiltInMicRecordSubPortGroups, FourCC("spre"));
    EXPECT_EQ(group.mSubPortIDs, std::vector<uint32_t>{kAll});
    EXPECT_FALSE(r.mSpatialRecordingSubPortConfig->mDefaultVolume);
  }
}

// Each pass turns on exactly one switch, so the failure can be laid to that switch's graph.
TEST(R46SubPortsTest, MissingSpatialOrMulticamGraphStopsTheStage) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo recording without its graph" : "multicam without its graph");
    R46SubPortInputs inputs = FixtureInputs();
    // The inputs point at an existing but empty unique_ptr, so what is missing is the graph
    // itself, not the place to take it from.
    std::unique_ptr<DSPChainConfig> none;
    inputs.mSpatialVideoRecording = &none;
    inputs.mMulticamRecording = &none;
    inputs.mStereoRecordingSupported = stereo;
    inputs.mMulticamEnabled = !stereo;
    // The stage is called directly on records obtained beforehand, because after a throw there is
    // no return value through which to inspect them.
    R46SubPortRecords& records = r46_fixture::NewKeptRecords();  // what it made before the failure stays
    try {
      MakeR46SubPortRecords(records, inputs);
      ADD_FAILURE() << "no precondition failure";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Precondition failure.");
    }
    // The made mark must stay false after a stage that stopped halfway, so partly filled records
    // can be told from finished ones.
    EXPECT_FALSE(records.mMade);
  }
}

// Each input set lacks one option and is otherwise the fixture's, so each option is shown to be
// required by itself. An empty option must throw, not fall back to a default.
TEST(R46SubPortsTest, RequiredOptionsAreRead) {
  R46SubPortInputs noOmni = FixtureInputs();
  noOmni.mOmniMicSubPortType = Option<uint32_t>();
  R46SubPortInputs noVoiceProcessingChoice = FixtureInputs();
  noVoiceProcessingChoice.mVPOutputAllMicsSubPort = Option<bool>();
  for (const R46SubPortInputs* inputs : {&noOmni, &noVoiceProcessingChoice}) {
    EXPECT_THROW(MakeR46SubPortRecords(r46_fixture::NewKeptRecords(), *inputs), std::logic_error);
  }
}

// With barge-in the chat beam is the voice messages record itself, shared by pointer. Without it,
// chat has its own 'beam' record at 25.0 on the beam voice recognition chain, and the voice
// recognition modes use that one as well.
TEST(R46SubPortsTest, BargeInDecidesTheVoiceRecognitionAndChatBeam) {
  for (const bool bargeIn : {false, true}) {
    SCOPED_TRACE(bargeIn ? "barge-in" : "no barge-in");
    R46SubPortInputs inputs = FixtureInputs();
    inputs.mNembraBargeInSupported = bargeIn;
    const R46SubPortRecords& r = Make(inputs);
    const SubPortConfiguration* chatBeam = r.mBeamformedMicChatSubPortConfig;
    if (bargeIn) {
      EXPECT_EQ(chatBeam, r.mBeamformedMicVoiceMessagesSubPortConfig);
    } else {
      EXPECT_EQ(chatBeam->mSubPortID.Value(), kBeam);
      EXPECT_EQ(chatBeam->mDefaultVolume.Value(), 25.0f);
      EXPECT_EQ(ChainsOf(chatBeam), DSPChainConfigVector{&Chains().beamVoiceRecognition});
    }
    // The four voice recognition modes have a single entry, and its record depends on the switch:
    // the dedicated voice recognition record with barge-in, the chat beam without. The group's
    // sub-port is 'beam' either way.
    const SubPortConfiguration* voiceRecognition = bargeIn ? r.mMicVoiceRecognitionSubPortConfig : chatBeam;
    for (const uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")}) {
      const SubPortConfigurationGroup& group = GroupOf(r.mBuiltInMicRecordSubPortGroups, mode);
      EXPECT_EQ(group.mConfigurations, SubPortConfigurationList{voiceRecognition});
      EXPECT_EQ(group.mSubPortIDs, std::vector<uint32_t>{kBeam});
    }
    // In 'imvc' the chat beam sits second in the list whichever record it turned out to be.
    EXPECT_EQ(GroupOf(r.mBuiltInMicSubPortGroups, FourCC("imvc")).mConfigurations.at(1), chatBeam);
  }
}

// The option moves one mode in one map: 'vpvo' among the general built-in microphone groups.
TEST(R46SubPortsTest, VoiceProcessingOutputTakesAllMicsOrTheOmniMicrophone) {
  for (const bool allMics : {false, true}) {
    SCOPED_TRACE(allMics ? "all mics" : "omni");
    R46SubPortInputs inputs = FixtureInputs();
    inputs.mVPOutputAllMicsSubPort = Option<bool>(allMics);
    const R46SubPortRecords& r = Make(inputs);
    EXPECT_EQ(GroupOf(r.mBuiltInMicSubPortGroups, FourCC("vpvo")).mSubPortIDs,
              std::vector<uint32_t>{allMics ? kAll : kOmni});
    // The other voice-processing modes and the external-output map do not follow the option.
    EXPECT_EQ(GroupOf(r.mBuiltInMicSubPortGroups, FourCC("vpvi")).mSubPortIDs, std::vector<uint32_t>{kAll});
    EXPECT_EQ(GroupOf(r.mBuiltInMicExternalOutputSubPortGroups, FourCC("vpvo")).mSubPortIDs,
              std::vector<uint32_t>{kOmni});
  }
}

// Gains are offsets added to a reference R. With R = -4.5 the general record is at 18.5, voice
// recognition at 16.5, chat and voice messages at 1.5; with R = 0 they are 23, 21 and 6. These
// values are exact in a float, so plain equality is enough.
TEST(R46SubPortsTest, WiredMicrophoneVolumesFollowTheRelativeReference) {
  struct Case {
    bool mRelative;
    float mReference;
  };
  // The middle case has the relative switch on but R at zero, so its volumes equal the absolute
  // ones and only the chains differ. That tells the effect of the switch from that of the
  // reference.
  for (const Case& c : {Case{false, 0.0f}, Case{true, 0.0f}, Case{true, -4.5f}}) {
    SCOPED_TRACE(std::string(c.mRelative ? "relative, R = " : "absolute, R = ") + std::to_string(c.mReference));
    R46SubPortInputs inputs = FixtureInputs();
    inputs.mUseRelativeVolumeSettings = c.mRelative;
    inputs.mRelativeVolumeReferenceDecibels = c.mReference;
    const R46SubPortRecords& r = Make(inputs);
    // The unity gain record ignores the reference and stays at 0.0 even when R is -4.5.
    EXPECT_EQ(r.mWiredMicUnityGainSubPortConfig->mDefaultVolume.Value(), 0.0f);
    EXPECT_EQ(r.mWiredMicGeneralSubPortConfig->mDefaultVolume.Value(), c.mReference + 23.0f);
    EXPECT_EQ(r.mWiredMicChatSubPortConfig->mDefaultVolume.Value(), c.mReference + 6.0f);
    EXPECT_EQ(r.mWiredMicVoiceRecognitionSubPortConfig->mDefaultVolume.Value(), c.mReference + 21.0f);
    EXPECT_EQ(r.mWiredMicVoiceMessagesSubPortConfig->mDefaultVolume.Value(), c.mReference + 6.0f);
    for (const SubPortConfiguration* record : {r.mWiredMicGeneralSubPortConfig, r.mWiredMicChatSubPortConfig,
                                               r.mWiredMicVoiceRecognitionSubPortConfig}) {
      EXPECT_FALSE(record->mSubPortID);
      // Relative volumes bring in a chain that these three records share; in absolute mode they
      // have no list at all, which is not the same as an empty one. Voice messages has a chain in
      // both modes, and only which one changes.
      if (c.mRelative) {
        EXPECT_EQ(ChainsOf(record), DSPChainConfigVector{&Chains().brennockGeneral});
      } else {
        EXPECT_FALSE(record->mDSPList);
      }
    }
    const DSPChainConfig* voiceMessages =
        c.mRelative ? &Chains().brennockVoiceMessages : &Chains().headsetVoiceMessages;
    EXPECT_EQ(ChainsOf(r.mWiredMicVoiceMessagesSubPortConfig), DSPChainConfigVector{voiceMessages});
    // One-entry groups without a sub-port; recording keeps 'vrom', the other map the chat modes.
    const SubPortConfigurationGroup& general = GroupOf(r.mWiredMicSubPortGroups, kRoutingDefaultMode);
    EXPECT_TRUE(general.mSubPortIDs.empty());
    EXPECT_EQ(general.mConfigurations, SubPortConfigurationList{r.mWiredMicGeneralSubPortConfig});
    EXPECT_EQ(r.mWiredMicRecordSubPortGroups.count(FourCC("vrom")), 1u);
    EXPECT_EQ(r.mWiredMicSubPortGroups.count(FourCC("vrom")), 0u);
    EXPECT_EQ(r.mWiredMicRecordSubPortGroups.count(FourCC("vpvo")), 0u);
    EXPECT_EQ(GroupOf(r.mWiredMicSubPortGroups, FourCC("fdra")).mConfigurations.front(), r.mWiredMicChatSubPortConfig);
  }
}

// Sets unusual speaker strips and turns processing off, then checks that each record's chain list
// follows its own strip or switch. Keep three outcomes apart: a shortened list, a list that is
// present but empty, and no list.
TEST(R46SubPortsTest, SpeakerChainListsFollowTheirStripsAndSwitches) {
  R46SubPortInputs inputs = FixtureInputs();
  const FixtureChains& c = Chains();
  inputs.mSpeakerGeneral = &c.unprotectedSpeaker;
  inputs.mSpeakerMovie = &c.emptySpeaker;
  inputs.mRawModeDisablesSpeakerProcessing = true;
  inputs.mSpeakerVPAvailable = false;
  const R46SubPortRecords& r = Make(inputs);
  // A protection stage without blocks is left out; a strip without blocks leaves an empty list.
  EXPECT_EQ(ChainsOf(r.mSpeakerGeneralSubPortConfig), DSPChainConfigVector{&c.unprotectedSpeaker[0]});
  EXPECT_EQ(ChainsOf(r.mSpeakerAlertGeneralSubPortConfig), DSPChainConfigVector{&c.unprotectedSpeaker[0]});
  EXPECT_TRUE(ChainsOf(r.mSpeakerMovieSubPortConfig).empty());
  // Measurement still lists both stages of the fixture's standard speaker strip, so neither the
  // replaced general and movie strips nor the raw mode switch reaches it.
  EXPECT_EQ(ChainsOf(r.mSpeakerMeasurementSubPortConfig), (DSPChainConfigVector{&c.speaker[0], &c.speaker[1]}));
  // Raw mode without processing and a speaker without the VP strip have no list at all.
  EXPECT_FALSE(r.mSpeakerRawSubPortConfig->mDSPList);
  EXPECT_FALSE(r.mSpeakerVPSubPortConfig->mDSPList);
  // Ranges: A with the first minimum, B with the second, the alert range for ringtone and alert.
  EXPECT_EQ(r.mSpeakerRawSubPortConfig->mMaximumVolume.Value(), 0.0f);
  EXPECT_EQ(r.mSpeakerVPSubPortConfig->mMaximumVolume.Value(), -6.0f);
  EXPECT_EQ(r.mSpeakerRingtoneSubPortConfig->mMinimumVolume.Value(), -40.0f);
  EXPECT_EQ(r.mNembraSpeakerSubPortConfig.Value().mMaximumVolume.Value(), 0.0f);
  EXPECT_FALSE(r.mSpeakerGeneralSubPortConfig->mSubPortID);
  EXPECT_FALSE(r.mSpeakerGeneralSubPortConfig->mDefaultVolume);
}

// An absent bound must come through as absent, not as 0.0, which would be a real limit. The other
// end of the same range is unaffected: the measurement copy loses its maximum but keeps its
// minimum of -58.0.
TEST(R46SubPortsTest, AnAbsentSpeakerBoundStaysAbsent) {
  R46SubPortInputs inputs = FixtureInputs();
  inputs.mAlertMinSpeakerVolumeDecibels = Option<float>();
  inputs.mMaxSpeakerVolumeB = Option<float>();
  const R46SubPortRecords& r = Make(inputs);
  EXPECT_FALSE(r.mSpeakerRingtoneSubPortConfig->mMinimumVolume);
  EXPECT_FALSE(r.mSpeakerMeasurementCopySubPortConfig->mMaximumVolume);
  EXPECT_EQ(r.mSpeakerMeasurementCopySubPortConfig->mMinimumVolume.Value(), -58.0f);
}

TEST(R46SubPortsTest, HeadsetSlotsTakeTheVoiceChatRangeAndTheBroadcastMaximum) {
  R46SubPortInputs inputs = FixtureInputs();
  inputs.mWiredHeadphonesVoiceChatMaximum = -4.0f;
  inputs.mWiredHeadphonesVoiceChatMinimum = -50.0f;
  inputs.mBroadcastHeadphonesMaxVolumeDecibels = Option<float>(-18.0f);
  const R46SubPortRecords& r = Make(inputs);
  // Every slot in both arrays must be filled before single ones are dereferenced by index; a null
  // slot ends the test here.
  for (const SubPortConfiguration* slot : r.mHeadsetVolumeLimitSubPortConfigs) ASSERT_NE(slot, nullptr);
  for (const SubPortConfiguration* slot : r.mHeadsetSubPortConfigs) ASSERT_NE(slot, nullptr);
  EXPECT_EQ(r.mHeadsetVolumeLimitSubPortConfigs[9]->mMaximumVolume.Value(), -4.0f);
  EXPECT_EQ(r.mHeadsetVolumeLimitSubPortConfigs[9]->mMinimumVolume.Value(), -50.0f);
  EXPECT_EQ(r.mHeadsetSubPortConfigs[36]->mMaximumVolume.Value(), -4.0f);
  EXPECT_EQ(r.mHeadsetSubPortConfigs[39]->mMaximumVolume.Value(), -18.0f);
  EXPECT_FALSE(r.mHeadsetSubPortConfigs[36]->mVolumeControlSettings);
}

}  // namespace r46_sub_ports_tests
}  // namespace ox
