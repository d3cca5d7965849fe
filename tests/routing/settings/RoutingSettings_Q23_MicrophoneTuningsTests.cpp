// The Q23 microphone chains from tuning files on the reference phone (stereo recording and
// barge-in; its transducer database describes no capsule yet), the microphone graph builders'
// refusals and the internal microphone resolution they rely on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;

// (inputs, outputs) per bus, in bus order, of a graph chain's one processor.
std::vector<ChannelPair> Buses(const DSPChainConfig& chain) {
  // An ordered map keyed by bus number, so the result is in bus order whatever order the property
  // map is walked in.
  std::map<uint32_t, ChannelPair> byBus;
  // A chain that was left empty gives no buses; without this check, front() would be called on an
  // empty block list.
  if (chain.mBlocks.empty()) return {};
  for (const auto& bus : chain.mBlocks.front().front()->at(FourCC("dpio")).GetMap()) {
    const VariTypeList& counts = bus.second.GetList();
    // The first number of a bus is its inputs and the last its outputs, so a list of 4 and 2
    // becomes {4, 2}. A list with a single number would give that number for both.
    byBus[bus.first] = ChannelPair(counts.front().GetUInt32(), counts.back().GetUInt32());
  }
  std::vector<ChannelPair> buses;
  for (const auto& bus : byBus) buses.push_back(bus.second);
  return buses;
}

// Gives each case a tuning directory of its own and a build whose options name the model q9.
// mBuild takes mDatabase when it is constructed, so the database has to stay declared before it.
class Q23MicrophoneTuningsTest : public testing::Test {
 protected:
  Q23MicrophoneTuningsTest() : mBuild(RoutingSettingsOptions(), mDatabase) {
    // A tuning root of the test's own, holding the barge-in graph's unit strip.
    mRoot = std::filesystem::temp_directory_path() /
            ("q23-microphones-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The process id and the case name in the path keep cases that run at the same time out of
    // each other's directories.
    std::filesystem::create_directories(mRoot / "OXT");
    // The strip is an empty file: these cases need it to exist, not to hold anything. The
    // temporary stream closes at the end of the statement, so the file is on disk before the build
    // looks for it.
    std::ofstream(mRoot / "OXT" / "q9_mic_voice_recognition.mrstrip") << "";
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // the setenv below.
    if (const char* saved = std::getenv("ORVEX_TUNING_ROOT")) mSavedRoot = saved;
    ::setenv("ORVEX_TUNING_ROOT", mRoot.c_str(), 1);
    // Made only after the strip file and the environment variable are in place, so nothing it
    // looks up can predate the root of this case.
    mBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
    mBuild.mOptions.mTuningModelCode = std::string("q9");
    mBuild.mOptions.mBeamformedMicGeneralChainType = 4u;
    mBuild.mOptions.mVoiceRecognitionMicChannels = Option<uint32_t>(4u);
    mBuild.mOptions.mVoiceRecognitionChannels = Option<uint32_t>(2u);
    mBuild.mOptions.mVoiceRecognitionReferenceChannels = Option<uint32_t>(8u);
    mBuild.mOptions.mSpareOption4 = Option<uint32_t>(3u);
  }

  ~Q23MicrophoneTuningsTest() override {
    ::setenv("ORVEX_TUNING_ROOT", mSavedRoot.c_str(), 1);
    // The variable is changed first, so it no longer names this directory when the tree is
    // deleted.
    std::filesystem::remove_all(mRoot);
  }

  void Build() {
    if (RunTimeDefaults::DisableInputProcessing()) GTEST_SKIP() << "input processing is disabled";
    BuildQ23InputSide(mBuild, mRecords);
  }

  std::filesystem::path mRoot;
  std::string mSavedRoot;
  RoutingDatabase mDatabase;
  Q23Build mBuild;
  Q23MicrophoneRecords mRecords;
};

TEST_F(Q23MicrophoneTuningsTest, TheStripFormNamesItsChainsAfterTheModelAndLeavesChainsWithoutATypeEmpty) {
  Build();
  const Q23MicrophoneChains& c = mRecords.mChains;
  // The prefix is the model code set in the fixture. The headset chain further down carries no
  // model prefix, so its name does not change with that option.
  EXPECT_EQ(c.mBeamformedGeneral.mName, "q9_beam_mic_general");
  EXPECT_EQ(c.mBeamformedVideoRecording.mName, "q9_beam_mic_video_recording");
  EXPECT_EQ(c.mBeamformedMeasurement.mName, "q9_beam_mic_measurement");
  EXPECT_TRUE(c.mBeamformedVoiceRecognition.mName.empty()) << "no voice-recognition chain type in the options";
  EXPECT_TRUE(c.mBottom2General.mName.empty());
  EXPECT_EQ(c.mHeadsetVoiceMessages.mName, "headset_mic_voice_messages");
  // Barge-in is a graph in both forms, over the options' bus values.
  EXPECT_EQ(c.mBargeIn.mName, "q9_mic_voice_recognition");
  // The fixture's options give these numbers: 4 microphone channels in and 2 channels out on the
  // first bus, then 8 reference channels in and nothing out on the second.
  EXPECT_EQ(Buses(c.mBargeIn), (std::vector<ChannelPair>{{4, 2}, {8, 0}}));
}

TEST_F(Q23MicrophoneTuningsTest, TheStereoPhoneGetsTheSpatialAndStereoGraphsButNoMulticamGraph) {
  Build();
  ASSERT_TRUE(mRecords.mSpatialRecordingChain);
  // Named after their strip: the stereo graph runs over the spatial graph's.
  EXPECT_EQ(mRecords.mSpatialRecordingChain->mName, "q9_mic_spatial");
  // Both graphs carry the strip's name, so a name alone cannot tell the two chains apart.
  EXPECT_EQ(mRecords.mChains.mStereoRecording.mName, "q9_mic_spatial");
  EXPECT_FALSE(mRecords.mMulticamRecordingChain);
  ASSERT_TRUE(mRecords.mSubPorts.mSpatialRecording);
  // The sub-port refers to the chain by plain address, so the chain held in the records must live
  // as long as the sub-port is used.
  EXPECT_EQ(mRecords.mSubPorts.mSpatialRecording->mDSPList.Value().front(), mRecords.mSpatialRecordingChain.get());
}

TEST_F(Q23MicrophoneTuningsTest, TheGraphFormNeedsBothChannelListsForTheMulticamGraph) {
  mBuild.mGraphBasedAccessories = true;
  mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(true);
  if (RunTimeDefaults::DisableInputProcessing()) GTEST_SKIP() << "input processing is disabled";
  // Multicam is switched on while neither channel list is filled, which the build refuses with an
  // exception instead of leaving the graph out.
  EXPECT_THROW(BuildQ23InputSide(mBuild, mRecords), std::logic_error);

  // A second set of records, because the build that threw may have filled part of the first one
  // before it stopped.
  Q23MicrophoneRecords records;
  mBuild.mOptions.mOmniMicNumbers = {4};
  mBuild.mOptions.mBeamformerMicNumbers = {2, 3};
  ASSERT_NO_THROW(BuildQ23InputSide(mBuild, records));
  ASSERT_TRUE(records.mMulticamRecordingChain);
  EXPECT_EQ(records.mMulticamRecordingChain->mName, "q9_multicam");
  ASSERT_TRUE(records.mSubPorts.mMulticamRecording);
  EXPECT_EQ(records.mSpeakerGroups.count(FourCC("mcam")), 1u);
  EXPECT_EQ(records.mReceiverGroups.count(FourCC("mcam")), 0u);
}

TEST_F(Q23MicrophoneTuningsTest, TheWebcamGraphNeedsATuningDirectory) {
  // The directory has not been set yet, so the call throws, and the next line checks that no
  // half-made chain is left in the records.
  EXPECT_THROW(MakeQ23WebcamChain(mBuild, mRecords), std::runtime_error);
  EXPECT_FALSE(mRecords.mWebcamChain);
  mBuild.mTuningDirectory = "OX17";
  MakeQ23WebcamChain(mBuild, mRecords);
  ASSERT_TRUE(mRecords.mWebcamChain);
  EXPECT_EQ(mRecords.mWebcamChain->mName, "_mic_peripheral");
  EXPECT_EQ(mRecords.mWebcamChain->mDeviceType, FourCC("dflt"));
}

TEST(Q23MicrophoneGraphTest, MeasurementAndHearingGraphsRefuseASoftwareVolume) {
  // Keeps a reference to the string for the whole case, since the lambda passes only the plain
  // pointer from get().
  const TL::QB::StringRef folder = TL::QB::MakeString("none");
  const TuningNameMap names{{FourCC("firf"), "fir"}};
  // Everything except the type and the software volume is fixed, so a different outcome between
  // two calls can only come from those two.
  const auto graph = [&](uint32_t type, bool softwareVolume) {
    return GetMicrophoneDSPGraph(type, "g", "g", folder.get(), nullptr, 0, names, nullptr, softwareVolume, {1, 1}, {},
                                 {}, 0, -6.0, 32.0, 0.0f);
  };
  // Each type is tried both ways: the call without a software volume must succeed, which rules out
  // some other argument as the cause of the exception.
  for (const uint32_t type : {2u, 24u, 36u, 37u, 38u, 39u}) {
    EXPECT_THROW(graph(type, true), std::logic_error) << type;
    EXPECT_NO_THROW(graph(type, false)) << type;
  }
  EXPECT_NO_THROW(graph(5, true)) << "a beam type takes the software volume";
}

TEST(Q23MicrophoneResolutionTest, AnInternalMicrophoneResolvesToItsOneDataSourcesPosition) {
  // The order of this list decides the answer: smic is at position 0 and imic at 1, so btm1, whose
  // one source is imic, resolves to 1.
  TransducerDatabase database({FourCC("smic"), FourCC("imic")});
  const SubPortDescription bottom(FourCC("mc01"), FourCC("mcbt"), 0,
                                  {PolarPatternConfig(FourCC("btm1"), {FourCC("imic")})});
  const SubPortDescription pair(FourCC("mc02"), FourCC("mcbk"), 0,
                                {PolarPatternConfig(FourCC("beam"), {FourCC("imic"), FourCC("smic")}),
                                 PolarPatternConfig(FourCC("bak1"), {FourCC("xmic")})});
  database.mBuiltInMicSubPorts = {&bottom, &pair};
  EXPECT_EQ(DeviceSettingsFactory::ResolveInternalMicID(database, FourCC("btm1")), 1u);
  // Three separate reasons to refuse: no pattern is called fnt1, beam has two data sources, and
  // the one source of bak1, xmic, is not in the database.
  for (const uint32_t refused : {FourCC("fnt1"), FourCC("beam"), FourCC("bak1")}) {
    EXPECT_THROW(DeviceSettingsFactory::ResolveInternalMicID(database, refused), std::logic_error)
        << FourCCToString(refused);
  }
  // Listing the same sub-port twice makes btm1 match twice, and the lookup throws instead of
  // taking the first match.
  database.mBuiltInMicSubPorts = {&bottom, &bottom};
  EXPECT_THROW(DeviceSettingsFactory::ResolveInternalMicID(database, FourCC("btm1")), std::logic_error);
}

}  // namespace
}  // namespace ox
