// The Q23 input side on the reference phone (stereo recording, barge-in, phone class, no webcam
// answer): its chains, sub-ports and the mode maps of their groups. Each test but the first runs
// the phase over a record of its own, so the process's record stays the factory's.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using corvail::FourCC;

// A mode the map lacks makes at() throw, so a wrong mode code shows up as an exception in the
// calling test instead of quietly adding an entry. The tests look at the first group filed for a
// mode.
const SubPortConfigurationGroup& GroupOf(const SubPortConfigurationGroupsByMode& map, uint32_t mode) {
  return map.at(mode).at(0);
}

// The default of a mode is the single sub-port ID its group carries. A second ID would fail the
// expectation here, while the first is still returned for the caller's own comparison.
uint32_t DefaultOf(const SubPortConfigurationGroupsByMode& map, uint32_t mode) {
  const SubPortConfigurationGroup& group = GroupOf(map, mode);
  EXPECT_EQ(group.mSubPortIDs.size(), 1u);
  return group.mSubPortIDs.front();
}

// Compares addresses, not contents: a copy of the record with equal fields does not count as
// listed. The tests rely on this to show that groups point at the sub-ports the record owns.
bool Lists(const SubPortConfigurationGroup& group, const SubPortConfiguration* record) {
  for (const SubPortConfiguration* entry : group.mConfigurations) {
    if (entry == record) return true;
  }
  return false;
}

// All three conditions must hold. A chain that has a name but no blocks is not an empty default,
// so this tells a looked-up preset from a missing one.
bool IsEmptyDefault(const DSPChainConfig& config) {
  return config.mBlocks.empty() && config.mName.empty() && config.mDeviceType == FourCC("dflt");
}

// GoogleTest makes a new fixture object for each test, so the build and the records start unfilled
// every time and nothing a test changes in them reaches the next one.
class Q23MicrophonesTest : public testing::Test {
 protected:
  Q23MicrophonesTest() : mBuild(RoutingSettingsOptions(), mDatabase) {}

  // Graph mode over a table that names each of the graphs after itself.
  void UseGraphTable(std::initializer_list<const char*> names) {
    // Both the mode flag and the table are set by hand here, without going through options, so the
    // tests decide exactly which graph names can be found.
    mBuild.mGraphMode = true;
    mBuild.mGraphConfiguration = DSPGraphConfigCommonData{"p_", "/nowhere/OXT", "/nowhere/MR"};
    DSPGraphConfigData preset;
    preset.graph = "mic";
    preset.busChannelCounts = {{4, 1}};
    // One preset object serves every name: its name is overwritten on each pass and emplace stores
    // a copy, so every entry differs from the others in its key and name alone.
    for (const char* name : names) {
      preset.name = name;
      mBuild.mGraphConfigurationTable.emplace(name, preset);
    }
  }

  // Must stay declared before mBuild. Members are constructed in declaration order, and mBuild's
  // constructor is handed this database.
  RoutingDatabase mDatabase;
  Q23Build mBuild;
  Q23MicrophoneRecords mRecords;
};

TEST(Q23MicrophonesPhoneTest, TheFactorysBuildFilesEachModeIntoTheMapsOfItsRouteKinds) {
  RoutingSettingsFactory::InitializeRoutingDatabase();
  const Q23MicrophoneRecords& records = GetQ23MicrophoneRecords();
  // These two are assertions because the expectations below hold only for a phone with both
  // switches on; going on without them would give a row of misleading failures.
  ASSERT_TRUE(records.mSwitches.mStereoRecording);
  ASSERT_TRUE(records.mSwitches.mBargeIn);
  // With barge-in, voice recognition defaults to the barge-in source except with the receiver.
  EXPECT_EQ(DefaultOf(records.mSpeakerGroups, FourCC("vrcg")), FourCC("vcrg"));
  EXPECT_EQ(DefaultOf(records.mRecordingGroups, FourCC("vrom")), FourCC("vcrg"));
  // The receiver's counterpart of the speaker check above: the same mode 'vrcg' gives 'btm1' here
  // and 'vcrg' there.
  EXPECT_EQ(DefaultOf(records.mReceiverGroups, FourCC("vrcg")), FourCC("btm1"));
  // 'vrom' belongs to the recording map, where it was just found, and must not appear in the
  // speaker map as well.
  EXPECT_EQ(records.mSpeakerGroups.count(FourCC("vrom")), 0u);
  // Spatial capture exists with the stereo capability, but never with the receiver.
  EXPECT_EQ(records.mSpeakerGroups.count(FourCC("spre")), 1u);
  EXPECT_EQ(records.mReceiverGroups.count(FourCC("spre")), 0u);
  EXPECT_EQ(records.mReceiverGroups.count(FourCC("mcam")), 0u);
  EXPECT_EQ(records.mSpeakerGroups.count(FourCC("webc")), 0u) << "no webcam answer on the phone";
  // Every chat mode, 'fdra' too, answers any request with the ID-less record.
  for (const uint32_t mode : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")}) {
    const SubPortConfigurationGroup& group = GroupOf(records.mSpeakerGroups, mode);
    // Stops the test before front() is called on a list that does not hold exactly one record.
    ASSERT_EQ(group.mConfigurations.size(), 1u);
    EXPECT_FALSE(group.mConfigurations.front()->mSubPortID);
    // Chat modes are absent from the recording map, while the noise-cancellation chat map files
    // each of them with 'aanc' as its default.
    EXPECT_EQ(records.mRecordingGroups.count(mode), 0u);
    EXPECT_EQ(DefaultOf(records.mNoiseCancellationChatGroups, mode), FourCC("aanc"));
  }
  // The voice-processing list holds the voice-recognition beam itself.
  EXPECT_TRUE(Lists(GroupOf(records.mSpeakerGroups, FourCC("imoc")), records.mSubPorts.mBeamVoiceRecognition.get()));
  // Pointer equality again: the voice-processing set refers to the same object the record owns, so
  // a change to that beam is seen through both.
  EXPECT_EQ(records.mSubPorts.mVoiceProcessing.mBeam, records.mSubPorts.mBeamVoiceRecognition.get());
  // The stereo pair is offered with the stereo interface flag, in general and video use.
  EXPECT_TRUE(Lists(GroupOf(records.mSpeakerGroups, FourCC("imdf")), records.mSubPorts.mStereo.get()));
  EXPECT_TRUE(Lists(GroupOf(records.mSpeakerGroups, FourCC("imvr")), records.mSubPorts.mStereo.get()));
  for (const auto* uplink : {&records.mReceiverUplinkGroups, &records.mSpeakerUplinkGroups,
                             &records.mWiredHeadsetUplinkGroups, &records.mAccessoryUplinkGroups}) {
    // Size 1 together with count 1 for 'imdf' means the uplink maps hold that mode and nothing
    // else.
    EXPECT_EQ(uplink->size(), 1u);
    EXPECT_EQ(uplink->count(FourCC("imdf")), 1u);
  }
}

TEST_F(Q23MicrophonesTest, TheGraphTableGivesNamedChainsAndEmptyDefaultsForMissingNames) {
  UseGraphTable({"front_mic_general", "bottom_mic_general", "back_mic_general", "spatial_video_recording",
                 "stereo_recording"});
  ASSERT_NO_THROW(BuildQ23InputSide(mBuild, mRecords));
  const Q23MicrophoneChains& chains = mRecords.mChains;
  EXPECT_EQ(chains.mFrontGeneral.mName, "front_mic_general");
  // The table was given five names and this chain's is not among them. A missing name yields an
  // unnamed 'dflt' chain without blocks, and the build does not throw.
  EXPECT_TRUE(IsEmptyDefault(chains.mBeamformedGeneral));
  EXPECT_TRUE(IsEmptyDefault(chains.mBottom2General)) << "looked up whatever the second-bottom flag says";
  // Video recording runs copies of the single capsules' general chains.
  for (const auto& pair : {std::make_pair(&chains.mFrontVideoRecording, &chains.mFrontGeneral),
                           std::make_pair(&chains.mBottomVideoRecording, &chains.mBottomGeneral),
                           std::make_pair(&chains.mBackVideoRecording, &chains.mBackGeneral)}) {
    // The two chains are separate objects, so equality is checked field by field: name, device
    // type and blocks.
    EXPECT_EQ(pair.first->mName, pair.second->mName);
    EXPECT_EQ(pair.first->mDeviceType, pair.second->mDeviceType);
    EXPECT_EQ(pair.first->mBlocks, pair.second->mBlocks);
  }
  // Stereo recording: the spatial graph for its sub-port, and the stereo pair with the interface flag.
  ASSERT_TRUE(mRecords.mSubPorts.mSpatialRecording);
  // The sub-port's list holds the address of the chain in the record, not a copy of it. The chain
  // therefore has to live at least as long as the sub-port.
  EXPECT_EQ(mRecords.mSubPorts.mSpatialRecording->mDSPList.Value().front(), mRecords.mSpatialRecordingChain.get());
  EXPECT_EQ(mRecords.mSpatialRecordingChain->mName, "spatial_video_recording");
  EXPECT_EQ(chains.mStereoRecording.mName, "stereo_recording");
  EXPECT_FALSE(mRecords.mSubPorts.mMulticamRecording) << "the default options have no multicamera flag";
  EXPECT_FALSE(mRecords.mMulticamRecordingChain);
}

// A build after one that threw refills the record; the sub-ports made by the first still run the
// record's graphs, which take the second build's content.
TEST_F(Q23MicrophonesTest, ASecondBuildKeepsTheGraphsTheSubPortsRunOn) {
  // One name is enough for the build to succeed; the other chains become empty defaults.
  UseGraphTable({"spatial_video_recording"});
  ASSERT_NO_THROW(BuildQ23InputSide(mBuild, mRecords));
  const DSPChainConfig* first = mRecords.mSpatialRecordingChain.get();
  ASSERT_NE(first, nullptr);

  // The key stays and only the preset's name changes, so the second build finds the same entry but
  // leaves a visible trace in the chain.
  mBuild.mGraphConfigurationTable["spatial_video_recording"].name = "spatial_again";
  ASSERT_NO_THROW(BuildQ23InputSide(mBuild, mRecords));
  // The chain is refilled in place. If the second build allocated a new one, the pointer kept in
  // the sub-port's list would refer to a destroyed chain.
  EXPECT_EQ(mRecords.mSpatialRecordingChain.get(), first);
  EXPECT_EQ(mRecords.mSubPorts.mSpatialRecording->mDSPList.Value().front(), first);
  EXPECT_EQ(first->mName, "spatial_again");
}

TEST_F(Q23MicrophonesTest, AVoiceRecognitionPresetWithoutADefaultVolumeLeavesItEmpty) {
  // An Option without a value replaces whatever the options hold by default, while the other gain
  // is set to -3, so one build shows both the absent and the present case.
  mBuild.mOptions.mMicVoiceRecognitionGainDB = Option<float>();
  mBuild.mOptions.mMicHearingAccessibilityGainDB = Option<float>(-3.0f);
  BuildQ23InputSide(mBuild, mRecords);
  const Q23MicrophoneSubPorts& s = mRecords.mSubPorts;
  EXPECT_FALSE(s.mBottomVoiceRecognition->mDefaultVolume);
  EXPECT_FALSE(s.mBeamVoiceRecognition->mDefaultVolume);
  EXPECT_EQ(s.mHearingAccessibility->mDefaultVolume.Value(), -3.0f);
}

TEST_F(Q23MicrophonesTest, ASecondGroupForAFiledModeIsRefused) {
  BuildQ23InputSide(mBuild, mRecords);
  const SubPortConfigurationGroup group(std::vector<uint32_t>{FourCC("btm1")},
                                        SubPortConfigurationList{mRecords.mSubPorts.mGeneral.mBottom.get()});
  // The build has already filed 'imdf' in the receiver map, and a different group for the same
  // mode is an error rather than a replacement.
  EXPECT_THROW(InsertSubPortConfigurationGroup(mRecords.mReceiverGroups, FourCC("imdf"), &group), std::logic_error);
  const SubPortConfigurationList entries{mRecords.mSubPorts.mDefault.get()};
  // Entries without any default sub-port ID are refused by the group's constructor, before a map
  // is involved.
  EXPECT_THROW(SubPortConfigurationGroup(std::vector<uint32_t>{}, entries), std::logic_error);
  // A second pass over the same record files nothing twice.
  EXPECT_NO_THROW(BuildQ23InputSide(mBuild, mRecords));
}

TEST_F(Q23MicrophonesTest, AModeWithoutAGroupOfItsOwnFallsBackToTheDefaultModesGroup) {
  BuildQ23InputSide(mBuild, mRecords);
  const ConnectionPropertiesMap recording(&mRecords.mRecordingGroups);
  // Asks the map as a routing query would: a source-side key for the mode, then the first chain of
  // the list it returns. Comparing that address with a chain in the record shows which group
  // answered.
  const auto chainFor = [&](uint32_t mode) {
    const PortConfigurationKey key(kPortConfigurationSide_Source, mode, 0);
    return recording.GetDSPListVector(key).Value().front();
  };
  // Establishes the premise: without its own entry, 'hacc' must get the same chain as 'imdf'.
  // 'msmt' has an entry and so keeps its measurement chain.
  ASSERT_EQ(mRecords.mRecordingGroups.count(FourCC("hacc")), 0u);
  EXPECT_EQ(chainFor(FourCC("hacc")), &mRecords.mChains.mBottomGeneral);
  EXPECT_EQ(chainFor(FourCC("imdf")), &mRecords.mChains.mBottomGeneral);
  EXPECT_EQ(chainFor(FourCC("msmt")), &mRecords.mChains.mBottomMeasurement);
}

TEST(Q23InputSwitchesTest, TheSwitchesFollowTheCapabilitiesAndOptions) {
  // The same options object is changed step by step, so each later query also sees the settings
  // made before it.
  RoutingSettingsOptions options;
  EXPECT_FALSE(AskQ23InputSwitches(options).mWebcam) << "the phone gives no webcam answer";
  EXPECT_FALSE(AskQ23InputSwitches(options).mMulticamera);
  // A present false has the same effect as an absent value.
  options.mSupportsMulticamRecording = Option<bool>(false);
  EXPECT_FALSE(AskQ23InputSwitches(options).mMulticamera);
  options.mInputSwitchA = Option<bool>(true);
  options.mInputSwitchB = Option<bool>(true);
  options.mVoiceRecognitionChannels = Option<uint32_t>(6u);
  const Q23InputSwitches switches = AskQ23InputSwitches(options);
  EXPECT_TRUE(switches.mSecondBottomMicrophone);
  EXPECT_TRUE(switches.mBottomDefault);
  EXPECT_EQ(switches.mBargeInBusOutputs, 6u);
  EXPECT_EQ(switches.mBargeInBusInputs, 0u) << "an absent bus value counts as 0";

  const char* const kWebcamAnswer = "#8a308ae41589ce8a";
  tellix::SetAnswer(kWebcamAnswer, tellix::Answer(true));
  EXPECT_TRUE(AskQ23InputSwitches(options).mWebcam) << "a phone-class device with the webcam answer";
  // The webcam answer is still true at this point, so the device class alone turns the switch off.
  tellix::SetAnswer("DeviceClassNumber", tellix::Answer(std::int64_t{3}));
  EXPECT_FALSE(AskQ23InputSwitches(options).mWebcam);
  // Answers outlive the test body. Class 1 is set again and the webcam answer removed so that
  // later tests in the process see the phone.
  tellix::SetAnswer("DeviceClassNumber", tellix::Answer(std::int64_t{1}));
  tellix::RemoveAnswer(kWebcamAnswer);
}

TEST_F(Q23MicrophonesTest, ASubPortWhoseSwitchHoldsNeedsItsChain) {
  // Sets the switch by hand and calls the sub-port step directly, so no earlier step has made the
  // multicamera chain.
  mRecords.mSwitches.mMulticamera = true;
  EXPECT_THROW(MakeQ23MicrophoneSubPorts(mBuild.mOptions, mRecords), std::logic_error);
  // A default-constructed chain satisfies the check: what matters is that the pointer is not null,
  // not what the chain contains.
  mRecords.mMulticamRecordingChain = std::make_unique<DSPChainConfig>();
  EXPECT_NO_THROW(MakeQ23MicrophoneSubPorts(mBuild.mOptions, mRecords));
  EXPECT_TRUE(mRecords.mSubPorts.mMulticamRecording);
}

// Run by its own ctest case with "DisableInputProcessing" set.
TEST_F(Q23MicrophonesTest, DisabledInputProcessingLeavesEveryChainEmptyButKeepsEverySubPort) {
  if (!RunTimeDefaults::DisableInputProcessing()) GTEST_SKIP() << "input processing is enabled";
  mBuild.mGraphMode = true;
  // The front chain has an entry in the table, yet it must come out empty: disabling input
  // processing takes precedence over a preset that could be found.
  mBuild.mGraphConfigurationTable.emplace("front_mic_general", DSPGraphConfigData());
  ASSERT_NO_THROW(BuildQ23InputSide(mBuild, mRecords));
  EXPECT_TRUE(mRecords.mSwitches.mInputProcessingDisabled);
  EXPECT_TRUE(IsEmptyDefault(mRecords.mChains.mFrontGeneral));
  EXPECT_TRUE(IsEmptyDefault(mRecords.mChains.mHeadsetVoiceMessages));
  ASSERT_TRUE(mRecords.mSubPorts.mSpatialRecording) << "the phone records in stereo";
  EXPECT_TRUE(IsEmptyDefault(*mRecords.mSpatialRecordingChain));
  // The mode maps depend on the switches and sub-ports, not on chain content, so 'spre' is still
  // filed although its chain is empty.
  EXPECT_EQ(mRecords.mSpeakerGroups.count(FourCC("spre")), 1u);
}

}  // namespace
}  // namespace ox
