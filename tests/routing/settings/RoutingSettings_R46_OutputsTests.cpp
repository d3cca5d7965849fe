// The R46 frame and output side over records of each test's own, so the process's record stays
// the factory's: the values the frame reads from the options, the volume settings, and the speaker,
// protection and accessory chains on both configuration paths. ctest runs the Disabled* cases
// again with output processing switched off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "product/HardwareModelName.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"

#include <boost/optional/optional_io.hpp>

namespace ox {
namespace {

using corvail::FourCC;
namespace fs = std::filesystem;

// Compares four fields with the values a chain has before any builder writes to it, so the tests
// can tell an untouched record from a built one. A chain that has only a name, or only another
// device type, already counts as built.
bool IsDefaultChain(const DSPChainConfig& inConfig) {
  return inConfig.mBlocks.empty() && inConfig.mName.empty() && inConfig.mDeviceType == FourCC("dflt") &&
         inConfig.mSoftwareVolumeProperties.empty();
}

// Asks whether the fields are present, not what they hold. A minimum volume set to 0.0f therefore
// counts as filled, which separates a written zero from a record nobody wrote.
bool IsEmptyVolume(const ExtendedVolumeDescription& inDescription) {
  return !inDescription.SWVolumeMode && !inDescription.minVolume && !inDescription.maxVolume &&
         !inDescription.override;
}

// The graph file a graph chain's master block names, or "".
std::string GraphFileOf(const DSPChainConfig& inConfig) {
  // The outer list and its first inner list are both checked, because calling front() on an empty
  // vector is undefined behaviour.
  if (inConfig.mBlocks.empty() || inConfig.mBlocks.front().empty()) return "";
  const DSPBlockConfig& master = *inConfig.mBlocks.front().front();
  // The lookup goes two levels deep, first to the block's 'dprp' property and then to the 'dspg'
  // entry in that property's map. A chain lacking either gives "", and the accessory test uses
  // that to tell a strip chain from a graph chain.
  const auto properties = master.find(FourCC("dprp"));
  if (properties == master.end()) return "";
  const auto graph = properties->second.GetMap().find(FourCC("dspg"));
  if (graph == properties->second.GetMap().end()) return "";
  // Only the last path component is returned, so expected values such as "_speaker_raw.dspg" hold
  // whatever directory the graphs sit in.
  return fs::path(TL::QB::StringToStdString(graph->second.GetQBString())).filename().string();
}

// A graph configuration entry whose chain is named after its key.
DSPGraphConfigData NamedPreset(const std::string& inName) {
  // Since graph and name are both the key, a test can read a built chain's mName and know which
  // map entry was picked for it.
  DSPGraphConfigData preset;
  preset.graph = inName;
  preset.name = inName;
  preset.chainType = FourCC("dflt");
  return preset;
}

ChainPresetMap NamedPresets(std::initializer_list<const char*> inNames) {
  ChainPresetMap map;
  for (const char* name : inNames) map.emplace(name, NamedPreset(name));
  return map;
}

// A feature flag as the test wants it, as it was again afterwards.
class OrvexFeature {
 public:
  // The initializer list reads the current flag before the body overwrites it. Reversing the two
  // would save the test's value and leave it set for later tests.
  OrvexFeature(const char* inName, bool inEnabled)
      : mName(inName), mSaved(tellix::IsFeatureEnabled("Orvex", inName)) {
    tellix::SetFeatureFlag("Orvex", mName, inEnabled);
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT or an
  // exception. Copying is deleted because a copy would restore the flag a second time, at the
  // wrong moment.
  ~OrvexFeature() { tellix::SetFeatureFlag("Orvex", mName, mSaved); }
  OrvexFeature(const OrvexFeature&) = delete;
  OrvexFeature& operator=(const OrvexFeature&) = delete;

 private:
  // Holds the caller's pointer, not a copy of the text, so the name must outlive the object. The
  // tests pass string literals, which do.
  const char* mName;
  bool mSaved;
};

// Gives each test its own options, build and output records, plus opt-in helpers that redirect the
// tuning root and the preference folder. The helpers only record what they changed, and the
// destructor undoes it, so a test needs no cleanup code for either.
class R46OutputsTest : public testing::Test {
 protected:
  R46OutputsTest() {
    InitializeLogging();
    // The default options leave this value absent and BeginR46Build throws without it. A test that
    // makes a further R46Build has to set it again on that object, as the constructor reaches only
    // mBuild.
    mBuild.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
  }
  ~R46OutputsTest() override {
    // An empty path means the matching helper was never called, so neither the environment nor the
    // disk is touched. The variable is put back before its directory is deleted, so it does not
    // name a removed directory.
    if (!mTuningRoot.empty()) {
      ::setenv("ORVEX_TUNING_ROOT", mSavedTuningRoot.c_str(), 1);
      fs::remove_all(mTuningRoot);
    }
    if (mPreferences.empty()) return;
    // The redirection is lifted before the folder is removed, so that preferences stop pointing at
    // it first.
    QBPreferencesSetDirectoryForTesting(nullptr);
    fs::remove_all(mPreferences);
  }

  // A tuning root of the test's own holding these unit strips (paths below the root): a graph is
  // built only beside its strip.
  void UseTuningRootWithStrips(const std::vector<std::string>& inStrips) {
    // The process id and the test name together keep the directory distinct when ctest runs
    // several of these tests at once.
    mTuningRoot = fs::temp_directory_path() / ("r46-tunings-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const std::string& strip : inStrips) {
      // A strip name may contain directories, such as "Generic/OXT/kestrin_voicemail", so its
      // parents are created first; an ofstream does not create them and would fail without a word.
      fs::create_directories((mTuningRoot / strip).parent_path());
      std::ofstream(mTuningRoot / (strip + ".mrstrip")) << "";
    }
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the variable.
    if (const char* saved = std::getenv("ORVEX_TUNING_ROOT")) mSavedTuningRoot = saved;
    ::setenv("ORVEX_TUNING_ROOT", mTuningRoot.c_str(), 1);
  }

  // The run-time defaults this test sets never reach the program's preference folder.
  void UseOwnPreferences() {
    // Has to run before the first SetIntegerDefault of a test, as the redirection affects only
    // what is written after it.
    mPreferences = fs::temp_directory_path() / ("r46-outputs-" + std::to_string(::getpid()));
    fs::create_directories(mPreferences);
    QBPreferencesSetDirectoryForTesting(mPreferences.c_str());
  }

  // Writes one key in the application's preference domain. A null inValue passes a null number on,
  // which is how the tests clear a key again after use.
  static void SetIntegerDefault(const char* inKey, const int32_t* inValue) {
    const TL::QB::StringRef key = TL::QB::MakeString(inKey);
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.audio.orvex");
    QBNumberRef number = inValue != nullptr ? QBNumberCreate(nullptr, kQBNumberSInt32Type, inValue) : nullptr;
    QBPreferencesSetAppValue(key.get(), number, domain.get());
    // The number from the Create call belongs to this function, so it is released once the
    // preference has been set. The null case has nothing to release.
    if (number != nullptr) QBRelease(number);
  }

  // Options of a product with built-in speaker graphs (chain type 36) and every value they read.
  void UseBuiltInSpeakerGraphs() {
    // Fills the options that the built-in path reads without a fallback. The tests call it before
    // BeginR46Build, and leaving out the chain types makes the speaker build throw, as the
    // withoutTypes case shows.
    RoutingSettingsOptions& options = mBuild.mOptions;
    options.mSpeakerProcessingSubType = Option<uint32_t>(FourCC("mstk"));
    options.mSpeakerGraphInputChannels = Option<uint32_t>(2u);
    options.mSpeakerGraphOutputChannels = Option<uint32_t>(4u);
    options.mSpeakerGraphTelemetryChannels = Option<uint32_t>(0u);
    options.mSpeakerGeneralChainType = 36u;
    options.mSpeakerMeasurementChainType = 36u;
    options.mSpeakerRawChainType = 36u;
    options.mSpeakerVPChainType = 36u;
  }

  // Matches the end of each message, so a prefix added by the logger does not matter, while "type
  // is 31" would not count for "type is 3". The count covers the whole test so far, not just the
  // latest call.
  size_t CountLogged(const std::string& inLine) const {
    size_t count = 0;
    for (const logging::Record& record : mLog.InCategory("ox_rtutil")) {
      // The size test comes first because the subtraction below is unsigned and would wrap round
      // for a message shorter than inLine.
      if (record.message.size() >= inLine.size() &&
          record.message.compare(record.message.size() - inLine.size(), inLine.size(), inLine) == 0) {
        ++count;
      }
    }
    return count;
  }

  fs::path mPreferences;
  fs::path mTuningRoot;
  std::string mSavedTuningRoot;
  logging::CaptureSink mLog;
  // Declared before mBuild because mBuild's initializer uses it, and members are constructed in
  // the order of declaration.
  RoutingDatabase mDatabase;
  R46Build mBuild{RoutingSettingsOptions(), mDatabase};
  R46OutputRecords mRecords;
};

// --- The frame -------------------------------------------------------------------------------

TEST_F(R46OutputsTest, TheFrameNeedsTheVariableEQSwitchAndTheRelativeReferenceButNotTheUnusedMaximum) {
  // Undoes the fixture's setting to get back to the absent value of the default options.
  mBuild.mOptions.mUseMixedVolumeOverride = Option<bool>();
  EXPECT_THROW(BeginR46Build(mBuild, mRecords), std::logic_error) << "the default record leaves it absent";

  R46Build build(RoutingSettingsOptions(), mDatabase);
  build.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
  build.mOptions.mInputMixedVolumeMaximumDB = Option<float>();  // not read without relative volumes
  ASSERT_NO_THROW(BeginR46Build(build, mRecords));
  // The build keeps the address of the records it was begun with, so those records must live as
  // long as the build is used.
  EXPECT_EQ(build.mOutputs, &mRecords);
  // Both volume settings are made on request only. Here the override is false and the relative
  // volumes are not enabled, so the two references stay null.
  EXPECT_EQ(mRecords.mVariableEQVolumeSettingsRef, nullptr);
  EXPECT_EQ(mRecords.mRelativeVolumeSettingsRef, nullptr);
  EXPECT_NE(build.mTunings, nullptr);
  EXPECT_EQ(build.mMaxSpeakerVolumeA, Option<float>(0.0f));
  EXPECT_EQ(build.mMaxSpeakerVolumeB, Option<float>(0.0f));

  R46Build noReference(RoutingSettingsOptions(), mDatabase);
  noReference.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
  noReference.mOptions.mInputMixedVolumeOffsetDB = Option<float>();
  EXPECT_THROW(BeginR46Build(noReference, mRecords), std::logic_error) << "R is read whatever the switch";
}

// Switches on both requested settings and checks their ranges with a reference of 6 dB and a
// maximum of 12 dB, values that differ from each other so that a mix-up would show.
TEST_F(R46OutputsTest, TheRequestedVolumeSettingsSpanTheirRanges) {
  mBuild.mOptions.mUseMixedVolumeOverride = Option<bool>(true);
  mBuild.mOptions.mInputMixedVolumeEnabled = Option<bool>(true);
  mBuild.mOptions.mInputMixedVolumeOffsetDB = Option<float>(6.0f);
  mBuild.mOptions.mInputMixedVolumeMaximumDB = Option<float>(12.0f);
  BeginR46Build(mBuild, mRecords);
  EXPECT_FLOAT_EQ(mBuild.mRelativeVolumeReferenceDB, 6.0f);

  ASSERT_NE(mRecords.mVariableEQVolumeSettingsRef, nullptr);
  const ExtendedVolumeDescription& variableEQ = *mRecords.mVariableEQVolumeSettingsRef;
  EXPECT_EQ(variableEQ.SWVolumeMode, boost::optional<uint32_t>(1u));
  EXPECT_EQ(variableEQ.minVolume, boost::optional<float>(0.0f));
  EXPECT_EQ(variableEQ.maxVolume, boost::optional<float>(0.0f));
  ASSERT_TRUE(variableEQ.override);
  EXPECT_EQ(*variableEQ.override, std::make_pair(-6.0, 32.0));

  ASSERT_NE(mRecords.mRelativeVolumeSettingsRef, nullptr);
  const ExtendedVolumeDescription& relative = *mRecords.mRelativeVolumeSettingsRef;
  EXPECT_EQ(relative.SWVolumeMode, boost::optional<uint32_t>(1u));
  EXPECT_EQ(relative.minVolume, boost::optional<float>(0.0f));
  // This is mInputMixedVolumeMaximumDB, which is read once the relative volumes are enabled. The
  // variable EQ settings above keep 0 as their maximum with the same options.
  EXPECT_EQ(relative.maxVolume, boost::optional<float>(12.0f));
  ASSERT_TRUE(relative.override);
  // With the reference at 6 dB, this pair is the variable EQ pair moved up by 6: -6 + 6 = 0 and 32
  // + 6 = 38.
  EXPECT_EQ(*relative.override, std::make_pair(0.0, 38.0));
}

TEST_F(R46OutputsTest, TheGraphPathsNotTheMapDecideTheConfigurationAndTheVoiceStrip) {
  mBuild.mOptions.mChainPresets = NamedPresets({"speaker_general", "speaker_vp"});
  BeginR46Build(mBuild, mRecords);
  EXPECT_FALSE(mBuild.mGraphConfigurationPresent) << "a map without paths is no configuration";
  // The map is still carried over with its two entries, so its size says nothing about whether a
  // configuration is present. Code has to ask mGraphConfigurationPresent.
  EXPECT_EQ(mBuild.mGraphConfigurationMap.size(), 2u);
  EXPECT_TRUE(mBuild.mGraphConfigurationPaths.tuningFilePrefix.empty());
  EXPECT_EQ(fs::path(mBuild.mGraphConfigurationPaths.tuningPath).filename(), "OXT");
  EXPECT_EQ(fs::path(mBuild.mGraphConfigurationPaths.presetPath).filename(), "MR");
  EXPECT_TRUE(mBuild.mSpeakerVPAvailable) << "the options' switch, true by default";

  // The first two rows set the switch to the opposite of the expected result: with paths present,
  // only a "speaker_vp" entry in the map decides. In the last row there are no paths, so the
  // switch wins although the map has the entry.
  struct Case {
    const char* name;
    bool paths;
    std::initializer_list<const char*> presets;
    bool switchValue;
    bool available;
  } cases[] = {
      {"paths, no voice strip", true, {"speaker_general"}, true, false},
      {"paths, voice strip", true, {"speaker_vp"}, false, true},
      {"no paths, switch off", false, {"speaker_vp"}, false, false},
  };
  for (const Case& c : cases) {
    R46Build build(RoutingSettingsOptions(), mDatabase);
    build.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
    if (c.paths) build.mOptions.mChainPresetLocation = DSPGraphConfigCommonData{"p_", "/graphs", "/presets"};
    build.mOptions.mChainPresets = NamedPresets(c.presets);
    build.mOptions.mUseSpeakerVPChain = Option<bool>(c.switchValue);
    BeginR46Build(build, mRecords);
    EXPECT_EQ(build.mGraphConfigurationPresent, c.paths) << c.name;
    EXPECT_EQ(build.mSpeakerVPAvailable, c.available) << c.name;
  }
}

// The option has three states. Absent turns both flags off, false turns on the first alone, and
// true turns on both, so absent and false must not be treated alike.
TEST_F(R46OutputsTest, TheVoiceRecognitionSwitchGivesBothMicrophoneGraphFlags) {
  struct Case {
    Option<bool> value;
    bool flag1Off, flag2Off;
  } cases[] = {{Option<bool>(), true, true}, {Option<bool>(false), false, true}, {Option<bool>(true), false, false}};
  for (const Case& c : cases) {
    R46Build build(RoutingSettingsOptions(), mDatabase);
    build.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
    build.mOptions.mSuppressVoiceRecognitionSwitch = c.value;
    build.mOptions.mVoiceRecognitionChannels = Option<uint32_t>(6u);
    BeginR46Build(build, mRecords);
    EXPECT_EQ(build.mMicGraphFlag1Off, c.flag1Off);
    EXPECT_EQ(build.mMicGraphFlag2Off, c.flag2Off);
    EXPECT_EQ(build.mMicGraphValue, 0u) << "absent counts as 0";
    EXPECT_EQ(build.mVoiceRecognitionGraphValue1, 6u);
  }
}

// No build is begun here. The chain is already in the records when they are constructed,
// independent of any options.
TEST_F(R46OutputsTest, TheVariableEQChainIsOneBlockDrivenOverMinusSixToThirtyTwoDecibels) {
  const DSPChainConfig& chain = mRecords.mVariableEQVolumeChainConfig;
  ASSERT_EQ(chain.mBlocks.size(), 1u);
  EXPECT_EQ(chain.mBlocks.front().front()->at(FourCC("dprt")).GetUInt32(), FourCC("vrq2"));
  ASSERT_EQ(chain.mSoftwareVolumeProperties.size(), 1u);
  EXPECT_EQ(chain.mSoftwareVolumeProperties.front().mOccurrence, 0u);
  // The cast gives null for any other kind of volume property, and the assertion below stops the
  // test before the pointer is used.
  const auto* property =
      dynamic_cast<const CurveVariableEQVolumeProperty*>(chain.mSoftwareVolumeProperties.front().mProperty.get());
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->GetMinimumDB(), -6.0);
  EXPECT_EQ(property->GetMaximumDB(), 32.0);
  // Every record shares the one control.
  R46OutputRecords other;
  // Compares the pointers, not the contents: a second set of records refers to the same control
  // object, so a change made through one set is seen through the others.
  EXPECT_EQ(other.mVariableEQVolumeChainConfig.mSoftwareVolumeProperties.front().mProperty,
            chain.mSoftwareVolumeProperties.front().mProperty);
}

// --- Volumes ---------------------------------------------------------------------------------

TEST_F(R46OutputsTest, TheOutputSideFillsTheVolumeSettingsAndRunTimeDefaultsReplaceBothSpeakerMaxima) {
  // This test and the one for disabled processing complement each other. A single run skips one of
  // the two, so both runs are needed to cover both sides.
  if (RunTimeDefaults::DisableOutputProcessing()) GTEST_SKIP() << "runs with output processing";
  // The two maxima differ so that the checks below can tell which option feeds which field: -3
  // goes to A and -5 to B.
  mBuild.mOptions.mSpeakerMaximumVolumeDB = Option<float>(-3.0f);
  mBuild.mOptions.mSpeakerVPMaximumVolumeDB = Option<float>(-5.0f);
  mBuild.mOptions.mMixedVolumeMaximumDB = Option<float>();
  mBuild.mOptions.mMixedVolumeOverrideEnabled = Option<bool>(true);
  BeginR46Build(mBuild, mRecords);
  ASSERT_TRUE(SetUpR46OutputVolumes(mBuild, mRecords));
  EXPECT_EQ(mBuild.mMaxSpeakerVolumeA, Option<float>(-3.0f));
  EXPECT_EQ(mBuild.mMaxSpeakerVolumeB, Option<float>(-5.0f));
  EXPECT_EQ(mBuild.mWiredHeadphonesVoiceChatMaximumDB, -2.0f);
  EXPECT_EQ(mBuild.mWiredHeadphonesVoiceChatMinimumDB, -58.0f);
  EXPECT_EQ(mRecords.mHardwareReadOnlyVolumeSettings.SWVolumeMode, boost::optional<uint32_t>(3u));
  EXPECT_EQ(mRecords.mHardwareReadOnlyVolumeSettings.minVolume, boost::optional<float>(-96.0f));
  EXPECT_FALSE(mRecords.mHardwareReadOnlyVolumeSettings.override);
  EXPECT_EQ(mRecords.mSoftwareMixUnityVolumeSettingsRef->maxVolume, boost::optional<float>(0.0f));
  const ExtendedVolumeDescription& mixed = *mRecords.mMixedVolumeSettingsRef;
  EXPECT_EQ(mixed.minVolume, boost::optional<float>(-30.0f));
  EXPECT_FALSE(mixed.maxVolume) << "an absent maximum stays absent";
  ASSERT_TRUE(mixed.override);
  EXPECT_EQ(*mixed.override, std::make_pair(-76.0, 2.0));
  EXPECT_EQ(mRecords.mHardwareReadOnlyModeVolumeSettingsRef->SWVolumeMode, boost::optional<uint32_t>(3u));
  EXPECT_TRUE(IsEmptyVolume(mRecords.mEmptyVolumeSettings));

  const int32_t six = 6;
  const int32_t chat = -10;
  // Comes after the first build has been checked, so the values set from here on affect only the
  // second one.
  UseOwnPreferences();
  SetIntegerDefault("MaxSpeakerVolumeDecibels", &six);
  SetIntegerDefault("MinWiredHeadphonesVoiceChatVolumeDecibels", &chat);
  R46Build build(RoutingSettingsOptions(), mDatabase);
  build.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
  BeginR46Build(build, mRecords);
  SetUpR46OutputVolumes(build, mRecords);
  // The build already holds the values it read, so the keys can be cleared before the checks
  // without changing their outcome.
  SetIntegerDefault("MaxSpeakerVolumeDecibels", nullptr);
  SetIntegerDefault("MinWiredHeadphonesVoiceChatVolumeDecibels", nullptr);
  EXPECT_EQ(build.mMaxSpeakerVolumeA, Option<float>(6.0f));
  // A single key replaces both maxima. The value 6 lands in A and B alike, whereas the options
  // above could set them apart.
  EXPECT_EQ(build.mMaxSpeakerVolumeB, Option<float>(6.0f));
  EXPECT_EQ(build.mWiredHeadphonesVoiceChatMinimumDB, -10.0f);
  EXPECT_EQ(CountLogged("Using maximum speaker volume of 6.000000 dB"), 1u);
  // The same records held an override after the first setup. Its absence now shows that a repeated
  // setup clears the old value instead of leaving it behind.
  EXPECT_FALSE(mRecords.mMixedVolumeSettingsRef->override) << "the override follows its switch";
}

TEST_F(R46OutputsTest, DisabledOutputProcessingLeavesEveryOutputRecordAsMade) {
  if (!RunTimeDefaults::DisableOutputProcessing()) GTEST_SKIP() << "runs with output processing disabled";
  // Supplies everything the built-in graphs need, so the untouched chains below are due to the
  // switch and not to missing options.
  UseBuiltInSpeakerGraphs();
  BeginR46Build(mBuild, mRecords);
  BuildR46OutputChains(mBuild, mRecords);
  EXPECT_EQ(CountLogged("Output processing disabled"), 1u);
  // Whatever the run-time defaults of this run say.
  EXPECT_EQ(mBuild.mWiredHeadphonesVoiceChatMaximumDB, 0.0f);
  EXPECT_EQ(mBuild.mWiredHeadphonesVoiceChatMinimumDB, -58.0f);
  // These are the values left by BeginR46Build, since the volume step does not replace them when
  // output processing is off.
  EXPECT_EQ(mBuild.mMaxSpeakerVolumeA, Option<float>(0.0f));
  EXPECT_EQ(mBuild.mMaxSpeakerVolumeB, Option<float>(0.0f));
  EXPECT_TRUE(IsEmptyVolume(mRecords.mHardwareReadOnlyVolumeSettings));
  EXPECT_TRUE(IsEmptyVolume(*mRecords.mSoftwareMixUnityVolumeSettingsRef));
  EXPECT_TRUE(IsEmptyVolume(*mRecords.mMixedVolumeSettingsRef));
  EXPECT_TRUE(IsEmptyVolume(*mRecords.mHardwareReadOnlyModeVolumeSettingsRef));
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerGeneralChainConfigs[0]));
  EXPECT_TRUE(IsDefaultChain(mRecords.mKestrinVoicemailChainConfig));
  EXPECT_TRUE(IsDefaultChain(mRecords.mHeadsetPlaybackChainConfigs.mVolumeOnly));
}

// --- Speaker chains --------------------------------------------------------------------------

TEST_F(R46OutputsTest, TheGraphConfigurationNamesEverySpeakerUseAndTheHostProtectionStage) {
  UseTuningRootWithStrips({"Generic/OXT/kestrin_spoken_audio", "Generic/OXT/external_speaker_latenight_general",
                           "Generic/OXT/external_speaker_latenight_movie"});
  mBuild.mOptions.mChainPresetLocation = DSPGraphConfigCommonData{"", "/graphs", "/presets"};
  mBuild.mOptions.mChainPresets =
      NamedPresets({"speaker_general", "speaker_latenight_general", "speaker_movie", "speaker_latenight_movie",
                 "speaker_measurement", "speaker_raw", "speaker_ringtone", "speaker_nembra"});
  BeginR46Build(mBuild, mRecords);
  // Both values are set after BeginR46Build so that nothing it does can replace them before the
  // chains are built.
  mBuild.mDuckingForSpeaker = false;
  mBuild.mSpeakerProtectionType = 3;
  // The protection stage needs its paths first, then its map; the speaker uses are made before.
  EXPECT_THROW(BuildR46SpeakerChains(mBuild, mRecords), std::logic_error);
  EXPECT_EQ(mRecords.mSpeakerGeneralChainConfigs[0].mName, "speaker_general");
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerProtectionChainConfig));
  mBuild.mSpeakerProtectionGraphConfigurationPaths = DSPGraphConfigCommonData{"", "/hal", "/presets"};
  // With the paths in place the call gets one step further and now fails on the map, which has no
  // "speaker_protection" entry yet.
  EXPECT_THROW(BuildR46SpeakerChains(mBuild, mRecords), std::logic_error);
  mBuild.mSpeakerProtectionGraphConfigurationMap = NamedPresets({"speaker_protection"});

  BuildR46SpeakerChains(mBuild, mRecords);
  // Three calls have been made, two of which threw. The count of three shows that the line is
  // logged before the protection stage can fail.
  EXPECT_EQ(CountLogged("Speaker Protection type is 3"), 3u);
  EXPECT_EQ(mRecords.mSpeakerProtectionChainConfig.mName, "speaker_protection");
  EXPECT_EQ(mRecords.mSpeakerRawChainConfigs[0].mName, "speaker_raw");
  EXPECT_EQ(mRecords.mSpeakerMeasurementCopyChainConfigs[0].mName, "speaker_measurement");
  // The map does have a "speaker_nembra" entry, but it is used only when speaker ducking is on.
  // Otherwise this use takes the general chain.
  EXPECT_EQ(mRecords.mSpeakerNembraChainConfigs[0].mName, "speaker_general") << "no speaker ducking here";
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerVPChainConfigs[0])) << "the map has no voice strip";
  // The one protection chain becomes the second stage of each pair listed here. The voice pair is
  // left out and checked separately below, as its second stage stays default.
  for (const R46SpeakerChainPair* pair :
       {&mRecords.mSpeakerGeneralChainConfigs, &mRecords.mSpeakerLateNightGeneralChainConfigs,
        &mRecords.mSpeakerMovieChainConfigs, &mRecords.mSpeakerLateNightMovieChainConfigs,
        &mRecords.mSpeakerMeasurementChainConfigs, &mRecords.mSpeakerRawChainConfigs,
        &mRecords.mSpeakerMeasurementCopyChainConfigs, &mRecords.mSpeakerRingtoneChainConfigs,
        &mRecords.mSpeakerNembraChainConfigs}) {
    EXPECT_EQ((*pair)[1].mName, "speaker_protection") << (*pair)[0].mName;
  }
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerVPChainConfigs[1]));
  // The accessories are graphs on this path, the cars with their channel pair.
  EXPECT_EQ(mRecords.mKestrinVoicemailChainConfig.mName, "kestrin_voicemail");
  EXPECT_EQ(GraphFileOf(mRecords.mKestrinSpokenAudioChainConfig), "kestrin_spoken_audio.dspg");
  // Graph and strip names need not match: the strip provided above is
  // "external_speaker_latenight_movie", while the graph file drops the last part.
  EXPECT_EQ(GraphFileOf(mRecords.mExternalSpeakerLateNightMovieChainConfig), "external_speaker_latenight.dspg");

  mBuild.mDuckingForSpeaker = true;
  // Building again into the same records replaces the earlier chains, so the change of
  // mDuckingForSpeaker shows without fresh records.
  BuildR46SpeakerChains(mBuild, mRecords);
  EXPECT_EQ(mRecords.mSpeakerNembraChainConfigs[0].mName, "speaker_nembra");
}

TEST_F(R46OutputsTest, WithoutProtectionInTheHostThePairsKeepTheirDefaultStage) {
  mBuild.mOptions.mChainPresetLocation = DSPGraphConfigCommonData{"", "/graphs", "/presets"};
  mBuild.mOptions.mChainPresets = NamedPresets({"speaker_general"});
  BeginR46Build(mBuild, mRecords);
  // Type 2 asks for no protection stage in the host, so the build succeeds without protection
  // paths or map, where type 3 throws.
  mBuild.mSpeakerProtectionType = 2;
  BuildR46SpeakerChains(mBuild, mRecords);
  EXPECT_EQ(CountLogged("Speaker Protection type is 2"), 1u);
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerGeneralChainConfigs[1]));
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerProtectionChainConfig));
}

TEST_F(R46OutputsTest, TheBuiltInSpeakerGraphsAreNamedByTheModelCode) {
  const std::string model = GetHardwareModelName() + "/OXT/";
  // Only four strips exist below the model's directory, yet seven uses are checked. The others
  // have to borrow one of these strips.
  UseTuningRootWithStrips({model + "_speaker_general", model + "_speaker_latenight_movie", model + "_speaker_measurement",
                           model + "_speaker_ringtone"});
  UseBuiltInSpeakerGraphs();
  BeginR46Build(mBuild, mRecords);
  mBuild.mDuckingForSpeaker = false;
  mBuild.mSpeakerProtectionType = 2;
  BuildR46SpeakerChains(mBuild, mRecords);
  // The type is logged on the graph configuration path but not on this one.
  EXPECT_EQ(CountLogged("Speaker Protection type is 2"), 0u);
  // Strip and graph are chosen separately. Raw use, for example, pairs the "_speaker_measurement"
  // strip with "_speaker_raw.dspg", and late night movie pairs its own strip with the general
  // graph. The voice use shares strip and graph with general but keeps the device type 'dflt'.
  struct Case {
    const R46SpeakerChainPair* pair;
    const char* strip;
    const char* graph;
    uint32_t deviceType;
  } cases[] = {
      {&mRecords.mSpeakerGeneralChainConfigs, "_speaker_general", "_speaker_general.dspg", FourCC("clsp")},
      {&mRecords.mSpeakerLateNightMovieChainConfigs, "_speaker_latenight_movie", "_speaker_general.dspg",
       FourCC("clsp")},
      {&mRecords.mSpeakerRawChainConfigs, "_speaker_measurement", "_speaker_raw.dspg", FourCC("clsp")},
      {&mRecords.mSpeakerMeasurementCopyChainConfigs, "_speaker_measurement", "_speaker_measurement.dspg",
       FourCC("clsp")},
      {&mRecords.mSpeakerVPChainConfigs, "_speaker_general", "_speaker_general.dspg", FourCC("dflt")},
      {&mRecords.mSpeakerRingtoneChainConfigs, "_speaker_ringtone", "_speaker_general.dspg", FourCC("clsp")},
      {&mRecords.mSpeakerNembraChainConfigs, "_speaker_general", "_speaker_general.dspg", FourCC("clsp")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((*c.pair)[0].mName, c.strip);
    EXPECT_EQ(GraphFileOf((*c.pair)[0]), c.graph) << c.strip;
    EXPECT_EQ((*c.pair)[0].mDeviceType, c.deviceType) << c.strip;
    EXPECT_TRUE(IsDefaultChain((*c.pair)[1])) << "the second pass adds a host protection stage only";
  }

  // Repeats the settings of UseBuiltInSpeakerGraphs except for the four chain types, so their
  // absence is the only difference.
  R46Build withoutTypes(RoutingSettingsOptions(), mDatabase);
  withoutTypes.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
  withoutTypes.mOptions.mSpeakerProcessingSubType = Option<uint32_t>(FourCC("mstk"));
  withoutTypes.mOptions.mSpeakerGraphInputChannels = Option<uint32_t>(2u);
  withoutTypes.mOptions.mSpeakerGraphOutputChannels = Option<uint32_t>(4u);
  withoutTypes.mOptions.mSpeakerGraphTelemetryChannels = Option<uint32_t>(0u);
  BeginR46Build(withoutTypes, mRecords);
  // Fresh records are needed because mRecords still holds the chains built above, which would hide
  // whether this call wrote anything.
  R46OutputRecords untouched;
  // A try block is used in place of EXPECT_THROW so that the message can be checked too. It shows
  // that the exception comes from reading an absent option and not from another logic_error.
  try {
    BuildR46SpeakerChains(withoutTypes, untouched);
    ADD_FAILURE() << "no chain types";
  } catch (const std::logic_error& error) {
    EXPECT_EQ(std::string(error.what()), "Attempted to access the value of an uninitialized optional object.");
  }
  EXPECT_TRUE(IsDefaultChain(untouched.mSpeakerGeneralChainConfigs[0])) << "read before any graph is built";
}

// --- The second pass -------------------------------------------------------------------------

TEST_F(R46OutputsTest, TheHostProtectionGraphNeedsSpeakerDuckingOrItsFeature) {
  UseBuiltInSpeakerGraphs();
  BeginR46Build(mBuild, mRecords);
  mBuild.mSpeakerProtectionType = 3;
  // Forces the flag off for the rest of the test, whatever the run started with. The assertion
  // below confirms that the ducking query follows it.
  const OrvexFeature noDucking("nembra_ducking_for_speaker", false);
  ASSERT_FALSE(IsNembraDuckingForSpeakerEnabled());
  EXPECT_THROW(BuildR46AccessoryChains(mBuild, mRecords), std::logic_error);
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerProtectionChainConfig));
  // The headset limit chain belongs to the same pass, so its default state shows that the check
  // comes before any chain is written.
  EXPECT_TRUE(IsDefaultChain(mRecords.mHeadsetVolumeLimitChainConfigSet.mConfigs[0])) << "nothing of the pass ran";

  // Ducking is still off here because noDucking remains in scope, so this feature alone is enough
  // to let the pass succeed.
  const OrvexFeature hostGraph("spp_hal_graph", true);
  BuildR46AccessoryChains(mBuild, mRecords);
  EXPECT_EQ(mRecords.mSpeakerProtectionChainConfig.mName, "speaker_hal");
  EXPECT_EQ(mRecords.mSpeakerProtectionChainConfig.mDeviceType, FourCC("clhs"));
  // Index 1 is the protection stage of a pair. It carries the device type of the host protection
  // chain, not that of the speaker chain at index 0.
  EXPECT_EQ(mRecords.mSpeakerNembraChainConfigs[1].mDeviceType, FourCC("clhs"));
  EXPECT_EQ(mRecords.mSpeakerMeasurementCopyChainConfigs[1].mName, "speaker_hal");
  EXPECT_TRUE(IsDefaultChain(mRecords.mSpeakerVPChainConfigs[1]));
}

TEST_F(R46OutputsTest, TheAccessoriesAreGraphsOrStripsAndTheMovieChainFollowsTheRemap) {
  // One strip is enough, as the voicemail chain is the only one whose graph file is examined
  // below.
  UseTuningRootWithStrips({"Generic/OXT/kestrin_voicemail"});
  // Covers the four combinations of two independent switches: remap changes only the name of the
  // movie chain, and graphs changes only whether the voicemail chain is a graph.
  struct Case {
    bool graphs;
    bool remap;
    const char* movie;
    bool carPair;
  } cases[] = {
      {false, false, "external_speaker_latenight_movie", false},
      {false, true, "external_speaker_latenight_general", false},
      {true, false, "external_speaker_latenight_movie", true},
      {true, true, "external_speaker_latenight_general", true},
  };
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so the flag is back at its saved value before the next case
    // reads it.
    const OrvexFeature remap("remap_movie_mode_to_general", c.remap);
    R46Build build(RoutingSettingsOptions(), mDatabase);
    build.mOptions.mUseMixedVolumeOverride = Option<bool>(false);
    build.mOptions.mUseDSPGraphs = Option<bool>(c.graphs);
    BeginR46Build(build, mRecords);
    // New records for each case, so that a name left by an earlier case cannot satisfy a check.
    R46OutputRecords records;
    BuildR46AccessoryChains(build, records);
    EXPECT_EQ(records.mExternalSpeakerLateNightMovieChainConfig.mName, c.movie);
    EXPECT_EQ(records.mExternalSpeakerLateNightGeneralChainConfig.mName, "external_speaker_latenight_general");
    EXPECT_EQ(records.mKestrinVoicemailChainConfig.mName, "kestrin_voicemail");
    const bool graph = !GraphFileOf(records.mKestrinVoicemailChainConfig).empty();
    EXPECT_EQ(graph, c.graphs);
    if (graph) {
      // Reaching into the first block needs no further check, since GraphFileOf gives a name only
      // when both lists have an element.
      const DSPBlockConfig& master = *records.mKestrinVoicemailChainConfig.mBlocks.front().front();
      EXPECT_EQ(master.at(FourCC("dpio")).GetMap().size(), 1u) << "the cars' channel pair (2, 2)";
    }
    EXPECT_EQ(records.mHeadsetPlaybackChainConfigs.mVoiceAssistantOutput.mName, "nembra_output");
    EXPECT_FALSE(records.mHeadsetVolumeLimitChainConfigSet.mConfigs[0].mName.empty());
  }
}

}  // namespace
}  // namespace ox
