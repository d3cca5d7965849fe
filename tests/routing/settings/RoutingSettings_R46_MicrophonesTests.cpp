// The R46 input side over records of each test's own, so the process's record stays the
// factory's. Most cases need a product: ctest runs them again on product 77 (stereo, five
// voice-processing microphones) and on product 167, whose input processing is always off.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "corvail/FourCC.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_R46_Microphones.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

using corvail::FourCC;

// Runs the R46 input-chain builder over a build object and records of the test's own, then checks
// the chains by name, by graph channel pairs and by the channel selector among their properties.
// The fixtures prepare the build in three ways: with default options, with a graph configuration
// map, and with the options the built-in configurations need. The spatial and multicam chains are
// stored in the build object, the others read here in the records. The process's product type
// decides which product-bound tests run. The stereo answer and feature flag are process-wide, so
// tests must put them back.
bool IsEmptyInputChain(const DSPChainConfig& config) {
  return config.mBlocks.empty() && config.mName.empty() && config.mDeviceType == FourCC("dflt");
}

// The stereo capability as the test wants it, the profile's answer again afterwards.
class R46StereoAnswer {
 public:
  // The earlier answer is copied in the initializer list, before the body replaces it.
  explicit R46StereoAnswer(bool inStereo) : mSaved(tellix::CopyAnswer(kQuestion)) {
    tellix::SetAnswer(kQuestion, tellix::Answer(inStereo));
  }
  // Guards that overlap are undone in reverse order: where a test sets true and later false, the
  // second guard puts back true and the first one the profile's answer.
  ~R46StereoAnswer() { tellix::SetAnswer(kQuestion, mSaved); }
  // A copy would restore the saved answer a second time, at a moment when another guard may have
  // set its own.
  R46StereoAnswer(const R46StereoAnswer&) = delete;
  R46StereoAnswer& operator=(const R46StereoAnswer&) = delete;

 private:
  static constexpr const char* kQuestion = "DeviceSupportsStereoAudioRecording";
  tellix::Answer mSaved;
};

class R46InputChainsTest : public oxtest::ChainSettingsTest {
 protected:
  // mDatabase is declared before mBuild because the build is constructed with it.
  R46InputChainsTest() : mBuild(RoutingSettingsOptions(), mDatabase) {
    mBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
  }

  RoutingDatabase mDatabase;
  R46Build mBuild;
  R46InputRecords mRecords;
};

// The graph channel pairs of a chain's first processor, or nothing when it is not a DSP graph.
const VariType* InputGraphBuses(const DSPChainConfig& inChain) {
  // A chain can have no blocks, or a first block without processors; both count as not being a
  // graph and keep front() off an empty list.
  if (inChain.mBlocks.empty() || inChain.mBlocks.front().empty()) return nullptr;
  const DSPBlockConfig& master = *inChain.mBlocks.front().front();
  // Every processor is expected to have this entry; its value tells a DSP graph from the others.
  if (master.at(FourCC("dprt")).GetUInt32() != FourCC("dspg")) return nullptr;
  return oxtest::Find(master, FourCC("dpio"));
}

// The graph's channel selector map among its graph properties, or null.
const void* InputGraphChannelSelector(const DSPChainConfig& inChain) {
  // A chain that is no graph also gives null, so a null answer alone does not prove that a graph
  // lacks a selector.
  if (InputGraphBuses(inChain) == nullptr) return nullptr;
  const VariTypeMap properties = oxtest::Properties(*inChain.mBlocks.front().front());
  const auto list = properties.find(FourCC("grpr"));
  if (list == properties.end()) return nullptr;
  for (const VariType& item : list->second.GetList()) {
    // The same code is used twice: it keys the list among the processor's properties and, inside
    // each list item, that property's dictionary.
    const auto property = item.GetMap().find(FourCC("grpr"));
    if (property == item.GetMap().end()) continue;
    const QBDictionaryRef dictionary = property->second.GetQBDictionary();
    if (TL::QB::ConvertToInt32(TL::QB::FindValue(dictionary, "ID")) == static_cast<int32_t>(FourCC("chsl"))) {
      // Meant only for a test against null, as the property map it was found in is a local of this
      // function.
      return dictionary;
    }
  }
  return nullptr;
}

bool SameInputChain(const DSPChainConfig& inFirst, const DSPChainConfig& inSecond) {
  return inFirst.mName == inSecond.mName && inFirst.mDeviceType == inSecond.mDeviceType &&
         inFirst.mBlocks == inSecond.mBlocks;
}

TEST_F(R46InputChainsTest, TheSoftwareVolumeOptionsMustBePresentWhateverThePath) {
  // The default options hold a value here, so an empty option has to be put in its place.
  mBuild.mOptions.mMicInputVolumeMaximumDB = Option<float>();
  EXPECT_THROW(BuildR46InputChains(mBuild, mRecords), std::logic_error);
  // The records are attached to the build before the options are read, so the pointer is set even
  // though the build threw.
  EXPECT_EQ(mBuild.mInputs, &mRecords);
}

// Product 167 never processes its microphones.
TEST_F(R46InputChainsTest, WithoutInputProcessingTheCaptureSubPortsStillGetTheirEmptyChains) {
  if (PlatformUtilities_Kelvane::GetProductType() != 167) GTEST_SKIP() << "runs on product 167";
  const R46StereoAnswer stereo(true);
  mBuild.mOptions.mMicInputVolumeEnabled = Option<bool>(true);
  mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(true);
  ASSERT_NO_THROW(BuildR46InputChains(mBuild, mRecords));
  const R46InputSwitches& switches = mRecords.mSwitches;
  EXPECT_TRUE(switches.mInputProcessingDisabled);
  EXPECT_TRUE(Logged("Input processing disabled"));
  // The later stages read the switches on this path too.
  EXPECT_TRUE(switches.mMicrophoneSoftwareVolume);
  // The test turns on only the switch; the range of -6 to 32 dB comes from the default options.
  EXPECT_EQ(switches.mMicrophoneSoftwareVolumeMinimumDB, -6.0);
  EXPECT_EQ(switches.mMicrophoneSoftwareVolumeMaximumDB, 32.0);
  EXPECT_TRUE(switches.mStereoRecording);
  EXPECT_TRUE(switches.mMulticam);
  EXPECT_TRUE(IsEmptyInputChain(mRecords.mOmniMicGeneralChainConfig));
  EXPECT_TRUE(IsEmptyInputChain(mRecords.mHeadsetMicVoiceMessagesChainConfig));
  // Being present and having content are separate: the capture exists because the capability is
  // there, and its chain is empty because nothing is processed.
  ASSERT_TRUE(mBuild.mSpatialVideoRecordingChainConfig);
  EXPECT_TRUE(IsEmptyInputChain(*mBuild.mSpatialVideoRecordingChainConfig));
  ASSERT_TRUE(mBuild.mMulticamRecordingChainConfig);
  EXPECT_TRUE(IsEmptyInputChain(*mBuild.mMulticamRecordingChainConfig));

  R46InputRecords plain;
  // A second build with untouched options, so the multicam switch set above does not carry over.
  R46Build build(RoutingSettingsOptions(), mDatabase);
  const R46StereoAnswer mono(false);
  BuildR46InputChains(build, plain);
  EXPECT_FALSE(build.mSpatialVideoRecordingChainConfig) << "no stereo capability, no spatial capture";
  EXPECT_FALSE(build.mMulticamRecordingChainConfig) << "the default options record from one camera";
}

// The product's graph configuration map names each configuration; a name it lacks gives the default.
class R46InputChainsByNameTest : public R46InputChainsTest {
 protected:
  R46InputChainsByNameTest() {
    mBuild.mGraphConfigurationPresent = true;
    // The directories need not exist for these tests: the configurations are given in the map, and
    // the build must not throw over the paths.
    mBuild.mGraphConfigurationPaths = DSPGraphConfigCommonData{"p_", "/nowhere/OXT", "/nowhere/MR"};
    DSPGraphConfigData preset;
    preset.graph = "mic";
    preset.busChannelCounts = {{4, 1}};
    // beamformed_mic_general is left out on purpose, so that one lookup misses and shows the
    // default chain.
    for (const char* name : {"omni_mic_general", "beamformed_mic_voice_recognition", "nembra_barge_in",
                             "spatial_video_recording", "stereo_recording", "multicam_recording"}) {
      // emplace copies the preset as it stands, so the name has to be changed before each
      // insertion.
      preset.name = name;
      mBuild.mGraphConfigurationMap.emplace(name, preset);
    }
    mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(false);
  }

  // A skip in SetUp() keeps the test body from running, so the tests of this fixture need no
  // product check of their own.
  void SetUp() override {
    if (IsMicrophoneInputProcessingDisabled()) GTEST_SKIP() << "input processing is off on this product";
  }
  // A failed assertion returns from this helper only; the test body goes on, with the failure
  // already recorded.
  void Build() { ASSERT_NO_THROW(BuildR46InputChains(mBuild, mRecords)); }
};

TEST_F(R46InputChainsByNameTest, BargeInLeavesTheVoiceRecognitionBeamAndTheStereoFlagLeavesTheStereoGraphDefault) {
  const R46StereoAnswer stereo(true);
  tellix::SetFeatureFlag("Orvex", "stereo_capture_interface", false);
  mBuild.mBargeInSupported = true;
  Build();
  EXPECT_EQ(mRecords.mOmniMicGeneralChainConfig.mName, "omni_mic_general");
  EXPECT_TRUE(IsEmptyInputChain(mRecords.mBeamformedMicGeneralChainConfig)) << "the map has no such entry";
  // The map holds entries for both voice recognition chains, so it is the barge-in switch, not a
  // missing name, that leaves the beam's chain empty.
  EXPECT_EQ(mRecords.mMicVoiceRecognitionChainConfig.mName, "nembra_barge_in");
  EXPECT_TRUE(IsEmptyInputChain(mRecords.mBeamformedMicVoiceRecognitionChainConfig));
  ASSERT_TRUE(mBuild.mSpatialVideoRecordingChainConfig);
  EXPECT_EQ(mBuild.mSpatialVideoRecordingChainConfig->mName, "spatial_video_recording");
  // Spatial recording needs only the stereo capability, but stereo recording needs the feature
  // flag as well. The map has an entry of this name, so the empty chain is due to the flag.
  EXPECT_TRUE(IsEmptyInputChain(mRecords.mStereoRecordingChainConfig));
  EXPECT_FALSE(mBuild.mMulticamRecordingChainConfig) << "a multicam option that is present but false";
  // The headset graphs come from the generic tunings, whatever the map holds.
  EXPECT_EQ(mRecords.mBrennockMicGeneralChainConfig.mName, "brennock_mic_general");
  EXPECT_EQ(mRecords.mHeadsetMicVoiceMessagesChainConfig.mName, "headset_mic_voice_messages");
}

TEST_F(R46InputChainsByNameTest, WithoutBargeInTheBeamListensAndEveryCaptureTheProductHasIsMade) {
  const R46StereoAnswer stereo(true);
  // No guard object covers the feature flag, so the test has to turn it off again by hand.
  tellix::SetFeatureFlag("Orvex", "stereo_capture_interface", true);
  mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(true);
  Build();
  // Reached even when the build throws, as Build() records the failure and returns here. Later
  // tests in the process therefore find the flag off.
  tellix::SetFeatureFlag("Orvex", "stereo_capture_interface", false);
  EXPECT_EQ(mRecords.mBeamformedMicVoiceRecognitionChainConfig.mName, "beamformed_mic_voice_recognition");
  EXPECT_EQ(mRecords.mMicVoiceRecognitionChainConfig.mName, "nembra_barge_in") << "looked up with or without barge-in";
  EXPECT_EQ(mRecords.mStereoRecordingChainConfig.mName, "stereo_recording");
  ASSERT_TRUE(mBuild.mMulticamRecordingChainConfig);
  EXPECT_EQ(mBuild.mMulticamRecordingChainConfig->mName, "multicam_recording");

  // Without the stereo capability neither spatial nor stereo recording exists, flag or not.
  R46InputRecords records;
  // Copies the options with the multicam switch on; the graph map is not part of them and is
  // handed over separately.
  R46Build build(mBuild.mOptions, mDatabase);
  build.mGraphConfigurationPresent = true;
  build.mGraphConfigurationMap = mBuild.mGraphConfigurationMap;
  // The outer guard is still alive and takes over again when this one ends.
  const R46StereoAnswer mono(false);
  BuildR46InputChains(build, records);
  EXPECT_FALSE(build.mSpatialVideoRecordingChainConfig);
  EXPECT_TRUE(IsEmptyInputChain(records.mStereoRecordingChainConfig));
}

// The built-in configurations on product 77: every option they need, two microphones.
class R46InputChainsBuiltInTest : public R46InputChainsTest {
 protected:
  R46InputChainsBuiltInTest() {
    RoutingSettingsOptions& o = mBuild.mOptions;
    o.mOmniMicGeneralChainType = 20u;
    o.mOmniMicMeasurementChainType = 2u;
    o.mOmniMicHearingAccessibilityChainType = 24u;
    o.mOmniMicVideoRecordingChainType = 22u;
    o.mBeamformedMicGeneralChainType = 39u;
    o.mBeamformedMicVoiceMessagesChainType = 20u;
    o.mBeamformedMicMeasurementChainType = 5u;
    o.mBeamformedMicVoiceRecognitionChainType = 14u;
    o.mOmniMicGeneralStripSuffix = std::string("_mic_general");
    o.mOmniMicMeasurementStripSuffix = std::string("_mic_measurement");
    o.mOmniMicHearingAccessibilityStripSuffix = std::string("_mic_hearing");
    o.mMicFIRFilterElement = Option<uint32_t>(3u);
    o.mMicrophoneCount = Option<uint32_t>(2u);
    // The two lists hold the same microphones in different order, so a mix-up between them would
    // change the channels selected.
    o.mOmniMicNumbers = {1, 2};
    o.mBeamformerMicNumbers = {2, 1};
    // Lets the omnidirectional graphs select channels from these lists. The multicam graph selects
    // its channels with or without it.
    o.mUseMicNumberLists = true;
    // The model code goes in front of the strip suffix to name a graph: "t7" and "_mic_general"
    // give "t7_mic_general".
    mBuild.mModelCode = "t7";
    mBuild.mHardwareModelName = "R46T";  // the fixture tree's strips of model t7
  }

  void SetUp() override {
    if (PlatformUtilities_Kelvane::GetProductType() != 77) GTEST_SKIP() << "runs on product 77";
  }
  void Build() { ASSERT_NO_THROW(BuildR46InputChains(mBuild, mRecords)); }
};

TEST_F(R46InputChainsBuiltInTest, TheGraphFormNamesEachGraphAfterTheModelAndSizesTheCapturesByTheTransducerDatabase) {
  const R46StereoAnswer stereo(true);
  tellix::SetFeatureFlag("Orvex", "stereo_capture_interface", true);
  mBuild.mUseDSPGraphs = true;
  mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(true);
  Build();
  tellix::SetFeatureFlag("Orvex", "stereo_capture_interface", false);
  const R46InputRecords& r = mRecords;
  // General and video recording share the general graph, each with its own type.
  EXPECT_EQ(r.mOmniMicGeneralChainConfig.mName, "t7_mic_general");
  EXPECT_EQ(r.mOmniMicVideoRecordingChainConfig.mName, "t7_mic_general");
  EXPECT_EQ(r.mOmniMicMeasurementChainConfig.mName, "t7_mic_measurement");
  EXPECT_EQ(r.mOmniMicHearingAccessibilityChainConfig.mName, "t7_mic_hearing");
  EXPECT_EQ(r.mBeamformedMicVoiceMessagesChainConfig.mName, "t7_beam_mic_voice_messages");
  // Equal names would not be enough here: device type and blocks are compared as well, as both
  // beams must be the same chain.
  EXPECT_TRUE(SameInputChain(r.mBeamformedMicVideoRecordingChainConfig, r.mBeamformedMicGeneralChainConfig));
  // Checked first because the next line dereferences the result, which is null for a chain that is
  // no graph.
  ASSERT_NE(InputGraphBuses(r.mBeamformedMicVoiceRecognitionChainConfig), nullptr);
  // The pair starts with the two microphones from the options and ends in one output channel. The
  // captures further down take their input count from the product.
  EXPECT_EQ(*InputGraphBuses(r.mBeamformedMicVoiceRecognitionChainConfig), oxtest::ChannelPairs({{2, 1}}));
  EXPECT_TRUE(IsEmptyInputChain(r.mMicVoiceRecognitionChainConfig)) << "no barge-in";
  // The omnidirectional graphs select their channels; a beam of two microphones does not.
  EXPECT_NE(InputGraphChannelSelector(r.mOmniMicGeneralChainConfig), nullptr);
  EXPECT_EQ(InputGraphChannelSelector(r.mBeamformedMicGeneralChainConfig), nullptr);
  // Product 77 has five voice-processing microphones, whatever the microphone count says.
  ASSERT_TRUE(mBuild.mSpatialVideoRecordingChainConfig);
  EXPECT_EQ(mBuild.mSpatialVideoRecordingChainConfig->mName, "t7_mic_spatial") << "named after its strip";
  // Five microphones go in and two channels come out, although the options speak of two
  // microphones; the multicam graph below has three outputs from the same five.
  EXPECT_EQ(*InputGraphBuses(*mBuild.mSpatialVideoRecordingChainConfig), oxtest::ChannelPairs({{5, 2}, {0, 0}}));
  // Stereo recording is named after the same strip as spatial recording.
  EXPECT_EQ(r.mStereoRecordingChainConfig.mName, "t7_mic_spatial");
  ASSERT_TRUE(mBuild.mMulticamRecordingChainConfig);
  EXPECT_EQ(*InputGraphBuses(*mBuild.mMulticamRecordingChainConfig), oxtest::ChannelPairs({{5, 3}, {0, 0}}));

  // Without the product's say-so the ordinary graphs select no channels; the multicam graph still does.
  R46InputRecords records;
  R46Build build(mBuild.mOptions, mDatabase);
  build.mOptions.mUseMicNumberLists = false;
  // The tunings, the graph switch and the model names are not part of the copied options, so the
  // second build needs them set again.
  build.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
  build.mUseDSPGraphs = true;
  build.mModelCode = mBuild.mModelCode;
  build.mHardwareModelName = mBuild.mHardwareModelName;
  BuildR46InputChains(build, records);
  EXPECT_EQ(InputGraphChannelSelector(records.mOmniMicGeneralChainConfig), nullptr);
  ASSERT_TRUE(build.mMulticamRecordingChainConfig);
  EXPECT_NE(InputGraphChannelSelector(*build.mMulticamRecordingChainConfig), nullptr);
}

TEST_F(R46InputChainsBuiltInTest, TheChainFormKeepsTheVoiceRecognitionBeamAGraphWhileBothGraphFlagsAreOn) {
  const R46StereoAnswer mono(false);
  // The names say off, so false turns a flag on. Both have to be on for the voice recognition beam
  // to become a graph in the chain form.
  mBuild.mMicGraphFlag1Off = mBuild.mMicGraphFlag2Off = false;
  Build();
  const DSPChainConfig& beam = mRecords.mBeamformedMicVoiceRecognitionChainConfig;
  ASSERT_NE(InputGraphBuses(beam), nullptr);
  // The options give two microphones, yet the first number is 4: this graph does not follow the
  // count as it does in the graph form, where the pair is {2, 1}.
  EXPECT_EQ(*InputGraphBuses(beam), oxtest::ChannelPairs({{4, 1}})) << "four microphones whatever the count";
  EXPECT_EQ(InputGraphBuses(mRecords.mBeamformedMicGeneralChainConfig), nullptr) << "every other beam is a chain";
  EXPECT_EQ(InputGraphBuses(mRecords.mOmniMicGeneralChainConfig), nullptr);
  EXPECT_EQ(mRecords.mBrennockMicGeneralChainConfig.mName, "brennock_mic_general");
  EXPECT_EQ(InputGraphBuses(mRecords.mHeadsetMicVoiceMessagesChainConfig), nullptr);
  EXPECT_FALSE(mBuild.mSpatialVideoRecordingChainConfig);

  R46InputRecords records;
  R46Build build(mBuild.mOptions, mDatabase);
  build.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
  // The model code is not copied and stays empty, and the name expected at the end depends on
  // that.
  build.mHardwareModelName = mBuild.mHardwareModelName;
  build.mMicGraphFlag1Off = false;
  build.mMicGraphFlag2Off = true;
  BuildR46InputChains(build, records);
  EXPECT_EQ(InputGraphBuses(records.mBeamformedMicVoiceRecognitionChainConfig), nullptr) << "one flag off: a chain";
  EXPECT_EQ(records.mBeamformedMicVoiceRecognitionChainConfig.mName, "_beam_mic_voice_recognition")
      << "an empty model code leaves the suffix alone";
}

TEST_F(R46InputChainsBuiltInTest, AMissingOptionStopsTheBuildButAnUnreadOneDoesNot) {
  const R46StereoAnswer mono(false);
  // Works for an option of whatever type: decltype gives a reference here, decay_t strips it, and
  // a default-made value replaces the old one.
  const auto clear = [](auto& ioField) { ioField = std::decay_t<decltype(ioField)>(); };
  // Each case changes one thing in an otherwise complete build. The failures are all
  // std::logic_error, so only the message tells an empty option that was read from a failed
  // precondition.
  const struct {
    const char* name;
    std::function<void(R46Build&)> change;
    const char* error;  // null: no failure
  } cases[] = {
      {"video recording chain type", [&](R46Build& b) { clear(b.mOptions.mOmniMicVideoRecordingChainType); },
       "Attempted to access the value of an uninitialized optional object."},
      {"hearing suffix", [&](R46Build& b) { clear(b.mOptions.mOmniMicHearingAccessibilityStripSuffix); },
       "Attempted to access the value of an uninitialized optional object."},
      {"FIR value", [&](R46Build& b) { clear(b.mOptions.mMicFIRFilterElement); }, "Precondition failure."},
      {"voice recognition type", [&](R46Build& b) { clear(b.mOptions.mBeamformedMicVoiceRecognitionChainType); },
       "Attempted to access the value of an uninitialized optional object."},
      {"voice recognition type with barge-in",
       [&](R46Build& b) {
         clear(b.mOptions.mBeamformedMicVoiceRecognitionChainType);
         // With barge-in the beam for voice recognition is not built, so its missing type is never
         // read and the same gap causes no failure.
         b.mBargeInSupported = true;
       },
       nullptr},
      {"headset chain type", [&](R46Build& b) { clear(b.mOptions.mExternalMicGeneralChainType); }, nullptr},
      {"multicam without channel lists",
       [&](R46Build& b) {
         b.mOptions.mSupportsMulticamRecording = Option<bool>(true);
         // Multicam has to be switched on for this case, as the multicam graph needs the channel
         // list even where the other chains do without it.
         b.mOptions.mBeamformerMicNumbers.clear();
       },
       "Precondition failure."},
  };
  for (const auto& c : cases) {
    R46InputRecords records;
    // Starting again from the fixture's full options keeps one case's gap out of the next.
    R46Build build(mBuild.mOptions, mDatabase);
    build.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
    c.change(build);
    if (c.error == nullptr) {
      EXPECT_NO_THROW(BuildR46InputChains(build, records)) << c.name;
      continue;
    }
    // Only std::logic_error is caught; an exception of another kind leaves the test body and fails
    // the test.
    try {
      BuildR46InputChains(build, records);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), c.error) << c.name;
    }
  }
}

// The generic device's product 0 has no data-source order; the map of a graph-configured product never asks it.
TEST_F(R46InputChainsTest, AProductWithoutADataSourceOrderCannotBuildItsOwnConfigurations) {
  if (PlatformUtilities_Kelvane::GetProductType() != 0) GTEST_SKIP() << "runs on product 0";
  RoutingSettingsOptions& o = mBuild.mOptions;
  // Types and suffixes are all filled in so that the build gets as far as the data-source order
  // and does not stop earlier at an empty option.
  o.mOmniMicGeneralChainType = o.mOmniMicMeasurementChainType = o.mOmniMicHearingAccessibilityChainType = 20u;
  o.mOmniMicVideoRecordingChainType = o.mBeamformedMicGeneralChainType = 20u;
  o.mBeamformedMicVoiceMessagesChainType = o.mBeamformedMicMeasurementChainType = 20u;
  o.mOmniMicGeneralStripSuffix = o.mOmniMicMeasurementStripSuffix = o.mOmniMicHearingAccessibilityStripSuffix =
      std::string("_mic");
  try {
    BuildR46InputChains(mBuild, mRecords);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    // A missing option would be a std::logic_error, so the exception type and the text together
    // show that it was the data-source order that stopped the build.
    EXPECT_STREQ(error.what(), "Data source order is not supported for this device.");
  }
  // The map itself stays empty, so the names looked up are missing and give default chains. That
  // is enough to succeed, because this path does not ask for the order.
  mBuild.mGraphConfigurationPresent = true;
  EXPECT_NO_THROW(BuildR46InputChains(mBuild, mRecords));
}

}  // namespace
}  // namespace ox
