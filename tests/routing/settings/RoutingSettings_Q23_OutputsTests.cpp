// The Q23 builder's entry and output side on the reference phone: tuning directory and mode,
// sidetone presets, volume limits, the speaker chains per protection type and the accessory chains.
// Each test fills records of its own; the full builds run in a child process of their own, since
// the builder runs once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "ChainSettingsFixture.h"
#include "product/HardwareModelName.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
namespace fs = std::filesystem;

// A null value is used to take a default out again, as the volume test does after each case. The
// two string references are held in locals so that the raw pointers stay valid through the call.
void SetDefault(const char* key, QBPropertyListRef value) {
  const TL::QB::StringRef name = TL::QB::MakeString(key);
  const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.audio.orvex");
  QBPreferencesSetAppValue(name.get(), value, domain.get());
}

// The Create call hands over a reference that this function owns, so it is released once the
// default has been set.
void SetIntegerDefault(const char* key, int32_t value) {
  QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &value);
  SetDefault(key, number);
  QBRelease(number);
}

// The body goes inside the plist element, so it must be one complete value such as a dict or an
// array. The stream is a temporary, so the file is flushed and closed before the function returns
// and can be loaded at once.
void WritePlist(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" << body << "</plist>\n";
}

// Options that name every speaker chain type; the phone's own options name none.
RoutingSettingsOptions OptionsWithSpeakerChainTypes() {
  RoutingSettingsOptions options;
  // The code becomes the prefix of the strip names: "X9" leads to "X9_speaker_general" in the
  // tests below.
  options.mTuningModelCode = std::string("X9");
  // Zero is a present value here and differs from an absent one: with these five set the speaker
  // chains are built, and without them the builder logs "no speaker chain types".
  options.mSpeakerGeneralChainType = 0u;
  options.mSpeakerMovieChainType = 0u;
  options.mSpeakerMeasurementChainType = 0u;
  options.mSpeakerRawChainType = 0u;
  options.mSpeakerRingtoneChainType = 0u;
  return options;
}

// Gives each test a private tuning tree, preference folder and set of records. The constructor
// redirects the process-wide settings to them and the destructor undoes that, so tests can write
// presets and defaults without affecting one another.
class Q23OutputsTest : public ::testing::Test {
 protected:
  Q23OutputsTest() {
    InitializeLogging();
    // Process ID plus test name keeps the folders of tests running in parallel apart. Anything
    // left there under the same name is removed first, so an old preset file cannot satisfy a
    // check.
    mRoot = fs::temp_directory_path() / ("q23-outputs-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "Generic" / "OXT");
    // The value is copied into a string before setenv runs, since the pointer from getenv may not
    // survive a change to the environment.
    const char* saved = std::getenv("ORVEX_TUNING_ROOT");
    if (saved != nullptr) mSavedRoot = saved;
    ::setenv("ORVEX_TUNING_ROOT", mRoot.c_str(), 1);
    // The defaults these tests set never reach the program's preference folder.
    fs::create_directories(mRoot / "preferences");
    QBPreferencesSetDirectoryForTesting((mRoot / "preferences").c_str());
    // Fresh records whose heap descriptions are this test's.
    mRecords.mReadOnlyFullRangeVolume = &mDescriptions[0];
    // Each description pointer gets an array element of its own, so a value written through one
    // cannot show up in another.
    mRecords.mSpeakerMixedVolume = &mDescriptions[1];
    mRecords.mHeadsetVoiceChatVolume = &mDescriptions[2];
    mRecords.mHeadsetReadOnlyVolume = &mDescriptions[3];
    mRecords.mStereoRecordingReceiverVolume = &mDescriptions[4];
  }
  // The preference folder and the environment variable are put back before the tree is deleted, so
  // neither refers to a folder that is gone.
  ~Q23OutputsTest() override {
    QBPreferencesSetDirectoryForTesting(nullptr);
    // An empty saved string stands for a variable that was not set before the test, so it is unset
    // rather than set to an empty path.
    if (mSavedRoot.empty()) {
      ::unsetenv("ORVEX_TUNING_ROOT");
    } else {
      ::setenv("ORVEX_TUNING_ROOT", mSavedRoot.c_str(), 1);
    }
    fs::remove_all(mRoot);
  }

  // The builder's entry over the given options.
  Q23Build& Begin(const RoutingSettingsOptions& options) {
    // Replaces the previous build, which destroys it: a reference returned by an earlier call must
    // not be used after this one. All builds of a test share the fixture's database.
    mBuild = std::make_unique<Q23Build>(options, mDatabase);
    BeginQ23Build(*mBuild);
    return *mBuild;
  }

  // Searches everything captured since the fixture was made, not just the last call. A test that
  // loops over cases therefore needs a different text for each case.
  bool LoggedContaining(const std::string& text) const {
    for (const logging::Record& record : mLog.InCategory("ox_rtutil")) {
      if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  fs::path mRoot;
  std::string mSavedRoot;
  logging::CaptureSink mLog;
  RoutingDatabase mDatabase;
  std::unique_ptr<Q23Build> mBuild;
  // Declared before mRecords, which holds raw pointers into it, so the descriptions are destroyed
  // after the records.
  std::array<ExtendedVolumeDescription, 5> mDescriptions{};
  Q23OutputRecords mRecords;
};

TEST_F(Q23OutputsTest, TheGraphConfigurationChoosesTheTuningDirectoryAndTheMode) {
  // No preset location is given, so the build is in strip mode and takes its tuning directory from
  // the hardware model name.
  const Q23Build& strip = Begin(RoutingSettingsOptions());
  EXPECT_FALSE(strip.mGraphMode);
  EXPECT_EQ(strip.mTuningDirectory, GetHardwareModelName());
  EXPECT_EQ(strip.mTuningDirectory, "OX17");
  EXPECT_TRUE(strip.mModelCode.empty());
  ASSERT_NE(strip.mTunings, nullptr);

  RoutingSettingsOptions options;
  // Giving a preset location is what switches the build to graph mode, and the tuning directory
  // then comes from the acoustic ID instead.
  options.mChainPresetLocation = DSPGraphConfigCommonData{"p_", "/graphs", "/presets"};
  const Q23Build& graph = Begin(options);
  EXPECT_TRUE(graph.mGraphMode);
  EXPECT_EQ(graph.mTuningDirectory, TL::QB::StringToStdString(PlatformUtilities_Kelvane::GetAcousticID().get()));
}

TEST_F(Q23OutputsTest, ASidetoneRateWithoutItsPresetFileIsLeftOutOfItsMap) {
  // No sidetone file exists yet, so the first load leaves the maps empty and does not fail.
  Q23Build& build = Begin(RoutingSettingsOptions());
  LoadQ23SidetonePresets(build, mRecords);
  EXPECT_TRUE(mRecords.mReceiverSidetonePresets.empty());
  EXPECT_TRUE(mRecords.mHeadsetSidetonePresets.empty());

  WritePlist(mRoot / build.mTuningDirectory / "Sidetone" / "sidetone_receiver_16000Hz.mrpreset",
             "<dict><key>id</key><string>rx16</string></dict>");
  // This file exists and parses, but its top-level value is an array. It has to be treated like a
  // missing file, so its rate gets no entry.
  WritePlist(mRoot / "Generic" / "Sidetone" / "sidetone_zm05_8000Hz.mrpreset", "<array/>");  // not a dictionary
  // A new build and new records, so that what is found below comes from this load alone. The
  // earlier build reference ends here, which is why the load uses *mBuild.
  Begin(RoutingSettingsOptions());
  Q23OutputRecords records;
  LoadQ23SidetonePresets(*mBuild, records);
  ASSERT_EQ(records.mReceiverSidetonePresets.size(), 1u);
  // The map's key is the sample rate in the file name: "sidetone_receiver_16000Hz" is found under
  // 16000. No other receiver rate has a file, hence the size of 1.
  const VariType& preset = records.mReceiverSidetonePresets.at(16000);
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(preset.GetQBDictionary(), "id")), "rx16");
  EXPECT_TRUE(records.mZm05SidetonePresets.empty());
  EXPECT_TRUE(records.mHeadsetSidetonePresets.empty());
}

TEST_F(Q23OutputsTest, RunTimeDefaultsReplaceAWholeGroupOfMaximaAndTheVoiceChatRange) {
  RoutingSettingsOptions options;
  // Two options are set so that the table can tell option values from built-in ones: -3 appears as
  // the first receiver maximum and -7 as the third hearing-aid maximum.
  options.mReceiverMaximumVolumeDB = Option<float>(-3.0f);
  options.mHearingAidSecondaryMaximumVolumeDB = Option<float>(-7.0f);
  // Each row names one default and the full result expected from it. With
  // "MaxReceiverVolumeDecibels" at -12 the receiver maxima go from {-3, 0, -9} to {-12, -12, -12},
  // so the option's -3 is overridden too, while the speaker and hearing-aid groups stay as in the
  // first row. The two voice chat limits are replaced one at a time.
  struct Case {
    const char* name;
    const char* key;  // null: no default set
    int32_t value;
    std::array<float, 3> speaker, receiver, hearingAid;
    float chatMaximum, chatMinimum;
  } cases[] = {
      {"none", nullptr, 0, {0.0f, 0.0f, 0.0f}, {-3.0f, 0.0f, -9.0f}, {-9.0f, 0.0f, -7.0f}, -2.0f, -58.0f},
      {"receiver", "MaxReceiverVolumeDecibels", -12, {0.0f, 0.0f, 0.0f}, {-12.0f, -12.0f, -12.0f}, {-9.0f, 0.0f, -7.0f},
       -2.0f, -58.0f},
      {"hac", "MaxHearingAidComplianceVolumeDecibels", -4, {0.0f, 0.0f, 0.0f}, {-3.0f, 0.0f, -9.0f},
       {-4.0f, -4.0f, -4.0f}, -2.0f, -58.0f},
      {"speaker", "MaxSpeakerVolumeDecibels", -6, {-6.0f, -6.0f, -6.0f}, {-3.0f, 0.0f, -9.0f}, {-9.0f, 0.0f, -7.0f},
       -2.0f, -58.0f},
      {"chat max", "MaxWiredHeadphonesVoiceChatVolumeDecibels", -10, {0.0f, 0.0f, 0.0f}, {-3.0f, 0.0f, -9.0f},
       {-9.0f, 0.0f, -7.0f}, -10.0f, -58.0f},
      {"chat min", "MinWiredHeadphonesVoiceChatVolumeDecibels", -40, {0.0f, 0.0f, 0.0f}, {-3.0f, 0.0f, -9.0f},
       {-9.0f, 0.0f, -7.0f}, -2.0f, -40.0f},
  };
  for (const Case& c : cases) {
    if (c.key != nullptr) SetIntegerDefault(c.key, c.value);
    // Built after the default has been set, so the build and both calls below run while it is in
    // force.
    Q23Build& build = Begin(options);
    SetUpQ23OutputConfiguration(build, mRecords);
    SetQ23VolumeLimits(mRecords);
    // Removed as soon as the limits have been computed, so the next row starts from the options
    // alone.
    if (c.key != nullptr) SetDefault(c.key, nullptr);
    // Exact comparison of floats is fine here because all the limits are whole numbers, which a
    // float holds exactly.
    EXPECT_EQ(mRecords.mSpeakerMaximumVolumeDB, c.speaker) << c.name;
    EXPECT_EQ(mRecords.mReceiverMaximumVolumeDB, c.receiver) << c.name;
    EXPECT_EQ(mRecords.mHearingAidMaximumVolumeDB, c.hearingAid) << c.name;
    EXPECT_EQ(mRecords.mVoiceChatMaximumVolumeDB, c.chatMaximum) << c.name;
    EXPECT_EQ(mRecords.mVoiceChatMinimumVolumeDB, c.chatMinimum) << c.name;
  }
  // The line comes from the receiver row of the loop. It is still found because the sink keeps the
  // messages of all rows.
  EXPECT_TRUE(LoggedContaining("Using maximum receiver volume of -12.000000 dB for all routes"));

  // The descriptions the connection properties point at.
  EXPECT_EQ(mRecords.mReadOnlyFullRangeVolume->SWVolumeMode.value_or(0), 3u);
  // The fallback 0 differs from the expected -96, so a missing value fails the check just as a
  // wrong one does.
  EXPECT_EQ(mRecords.mReadOnlyFullRangeVolume->minVolume.value_or(0.0f), -96.0f);
  EXPECT_EQ(mRecords.mHeadsetVoiceChatVolume->maxVolume.value_or(0.0f), 2.0f);
  // Guards the dereference on the next line. The override's second number, 2, is the same as the
  // maximum volume checked above.
  ASSERT_TRUE(mRecords.mHeadsetVoiceChatVolume->override);
  EXPECT_EQ(*mRecords.mHeadsetVoiceChatVolume->override, std::make_pair(-76.0, 2.0));
  EXPECT_FALSE(mRecords.mHeadsetReadOnlyVolume->minVolume);
  EXPECT_FALSE(mRecords.mStereoRecordingReceiverVolume->SWVolumeMode) << "the port phase fills it";
}

TEST_F(Q23OutputsTest, AMissingVolumePresetFailsTheBuildBeforeAnyDatabaseEntry) {
  RoutingSettingsOptions options;
  // An empty Option takes away the preset that the options would otherwise supply.
  options.mReceiverSecondaryMaximumVolumeDB = Option<float>();
  RoutingDatabase database;
  try {
    RoutingSettings_Q23::BuildRoutingDatabase(options, database);
    // Reached only if nothing was thrown. An exception of another type is not caught here and
    // fails the test through GoogleTest.
    ADD_FAILURE() << "the build went through";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Precondition failure.");
  }
  EXPECT_TRUE(database.mCategories.empty());
  // Looks at the process-wide records, which the real entry point fills, and not at the fixture's
  // mRecords.
  EXPECT_TRUE(GetQ23OutputRecords().mReceiverSidetonePresets.empty()) << "the build's values end with it";
}

// The two policy inputs the speaker tests vary: the protection type decides whether the second
// chain of a pair is filled, and the alarm value decides whether the alarm has a chain of its own.
struct Policy {
  uint32_t protection;
  uint32_t alarm;
};
SpeakerPolicyDatabase MakePolicy(Policy policy) {
  SpeakerPolicyDatabase database;
  database.speakerProtectionType = policy.protection;
  // The alarm value travels in the speakerLayout field. With 1 the alarm gets a copy of the
  // general chain, as in the open-loop test; with 2 it gets "X9_speaker_alarm".
  database.speakerLayout = policy.alarm;
  return database;
}

TEST_F(Q23OutputsTest, OpenLoopStripsCopyTheGeneralChainForAlarmAndVoiceAssistant) {
  Q23Build& build = Begin(OptionsWithSpeakerChainTypes());
  BuildQ23SpeakerChains(build, MakePolicy({kOpenLoop, 1}), mRecords);
  // Element 0 of a pair is the main chain and element 1 the protection chain. Alarm and voice
  // assistant repeat the general name, and the raw chain and the measurement copy both carry the
  // measurement name, so five names here come from two strips.
  EXPECT_EQ(mRecords.mSpeakerGeneral[0].mName, "X9_speaker_general");
  EXPECT_EQ(mRecords.mSpeakerGeneral[0].mDeviceType, FourCC("sprt"));
  EXPECT_EQ(mRecords.mSpeakerAlarm[0].mName, "X9_speaker_general");
  EXPECT_EQ(mRecords.mSpeakerVoiceAssistant[0].mName, "X9_speaker_general");
  EXPECT_EQ(mRecords.mSpeakerRaw[0].mName, "X9_speaker_measurement");
  EXPECT_EQ(mRecords.mSpeakerMeasurementCopy[0].mName, "X9_speaker_measurement");
  EXPECT_EQ(mRecords.mSpeakerRingtone[0].mName, "X9_speaker_ringtone");
  EXPECT_EQ(mRecords.mSpeakerGeneral[1].mDeviceType, FourCC("dflt")) << "open loop has no protection chain";
  EXPECT_TRUE(mRecords.mSpeakerGeneral[1].mBlocks.empty());
}

TEST_F(Q23OutputsTest, HostProtectionGoesIntoEveryPairAndDuckingGivesTheVoiceAssistantItsStrip) {
  Q23Build& build = Begin(OptionsWithSpeakerChainTypes());
  // Checked first because the voice assistant's strip below depends on ducking.
  ASSERT_TRUE(build.mDuckingForSpeaker) << "the phone ducks for its speaker";
  BuildQ23SpeakerChains(build, MakePolicy({kSpeakerProtectionType_ClosedLoopHost, 2}), mRecords);
  using R = Q23OutputRecords;
  // Walks the pairs through pointers to data members, so one loop body checks the same rule for
  // each of them. A pair added to the records has to be added to this list to be covered.
  for (Q23SpeakerChainPair R::*pair : {&R::mSpeakerGeneral, &R::mSpeakerLateNightGeneral, &R::mSpeakerMovie,
                                       &R::mSpeakerLateNightMovie, &R::mSpeakerAlarm, &R::mSpeakerMeasurement,
                                       &R::mSpeakerRaw, &R::mSpeakerMeasurementCopy, &R::mSpeakerRingtone,
                                       &R::mSpeakerVoiceAssistant}) {
    EXPECT_EQ((mRecords.*pair)[1].mName, "speaker_hal");
    EXPECT_EQ((mRecords.*pair)[1].mDeviceType, FourCC("clhs"));
  }
  // The same phone gave a copy of the general chain under open loop. With host protection and
  // ducking the voice assistant gets a strip of its own.
  EXPECT_EQ(mRecords.mSpeakerVoiceAssistant[0].mName, "X9_speaker_nembra");
  EXPECT_EQ(mRecords.mSpeakerAlarm[0].mName, "X9_speaker_alarm") << "alarm value 2: a chain of its own";
  EXPECT_EQ(mRecords.mSpeakerLateNightMovie[0].mName, "X9_speaker_latenight_movie");
}

TEST_F(Q23OutputsTest, StripModeWithoutAUsableProtectionTypeOrChainTypesLeavesThePairsEmpty) {
  // Each row has its own log text because the sink is shared by all three. The last row pairs a
  // usable protection type with options that name no chain types, so the missing types alone leave
  // the chains empty.
  const struct {
    const char* name;
    uint32_t protection;
    bool chainTypes;
    const char* line;
  } cases[] = {
      {"no protection", kSpeakerProtectionType_Default, true, "Unexpected speaker protection type: 0"},
      {"unknown", 7, true, "Unexpected speaker protection type: 7"},
      {"no chain types", kOpenLoop, false, "no speaker chain types"},
  };
  for (const auto& c : cases) {
    // New records for each row, so chains from an earlier row cannot hide a pair that was left
    // unfilled.
    Q23OutputRecords records;
    Q23Build& build = Begin(c.chainTypes ? OptionsWithSpeakerChainTypes() : RoutingSettingsOptions());
    // These inputs are reported in the log and the build goes on; they do not raise an exception.
    EXPECT_NO_THROW(BuildQ23SpeakerChains(build, MakePolicy({c.protection, 1}), records)) << c.name;
    EXPECT_TRUE(records.mSpeakerGeneral[0].mName.empty()) << c.name;
    EXPECT_EQ(records.mSpeakerRingtone[0].mDeviceType, FourCC("dflt")) << c.name;
    EXPECT_TRUE(LoggedContaining(c.line)) << c.name;
  }
}

TEST_F(Q23OutputsTest, GraphModeTakesTheChainsFromTheTableAndNeedsTheProtectionTableForHostProtection) {
  RoutingSettingsOptions options;
  options.mChainPresetLocation = DSPGraphConfigCommonData{"", (mRoot / "graphs").string(), (mRoot / "presets").string()};
  // The preset's name differs on purpose from its key: the table is searched for
  // "speaker_general", and the chain then carries "speaker general graph". Its chain type 'clsp'
  // becomes the chain's device type.
  DSPGraphConfigData general;
  general.graph = "speaker";
  general.name = "speaker general graph";
  general.chainType = FourCC("clsp");
  options.mChainPresets = ChainPresetMap{{"speaker_general", general}};
  Q23Build& build = Begin(options);
  SetUpQ23OutputConfiguration(build, mRecords);
  BuildQ23SpeakerChains(build, MakePolicy({kSpeakerProtectionType_ClosedLoop, 1}), mRecords);
  EXPECT_EQ(mRecords.mSpeakerGeneral[0].mName, "speaker general graph");
  EXPECT_EQ(mRecords.mSpeakerGeneral[0].mDeviceType, FourCC("clsp"));
  // With ducking the voice assistant looks for a graph of its own, which this table lacks, so its
  // name is empty. Without ducking it takes the general chain.
  EXPECT_EQ(mRecords.mSpeakerVoiceAssistant[0].mName, build.mDuckingForSpeaker ? "" : "speaker general graph");
  EXPECT_TRUE(mRecords.mSpeakerMovie[0].mBlocks.empty()) << "a name the table lacks gives an empty chain";
  // The closed-loop type without a host leaves the second chain of the pair and the separate
  // protection chain empty, so no protection table is needed for it.
  EXPECT_TRUE(mRecords.mSpeakerGeneral[1].mBlocks.empty());
  EXPECT_TRUE(mRecords.mSpeakerProtection.mName.empty());

  Q23OutputRecords records;
  // The same build and table, with only the protection type changed. Host protection has no table
  // to take its chain from, and that is an error rather than an empty chain.
  EXPECT_THROW(BuildQ23SpeakerChains(build, MakePolicy({kSpeakerProtectionType_ClosedLoopHost, 1}), records),
               std::logic_error);
}

TEST_F(Q23OutputsTest, TheAccessoryFlagChoosesGraphsForTheCarAndVolumeOnlyChains) {
  // A graph is built only beside its unit strip.
  std::ofstream(mRoot / "Generic" / "OXT" / "kestrin_voicemail.mrstrip") << "";
  // Both values of the flag run against the same files, so a difference between the two passes
  // comes from the flag alone.
  for (const bool graphs : {false, true}) {
    RoutingSettingsOptions options;
    options.mUseDSPGraphs = Option<bool>(graphs);
    Q23OutputRecords records;
    Q23Build& build = Begin(options);
    SetUpQ23OutputConfiguration(build, records);
    BuildQ23AccessoryChains(build, records);
    const std::vector<std::string> car = oxtest::Types(records.mCarVoicemail.mBlocks);
    // Chain names do not depend on the form: strips and graphs give the same ones. What separates
    // the two is the block types checked further down.
    EXPECT_EQ(records.mCarVoicemail.mName, "kestrin_voicemail");
    EXPECT_EQ(records.mCarSpokenAudio.mName, "kestrin_spoken_audio");
    EXPECT_EQ(records.mHeadsetPlaybackChains.mChains.mConfigs[0].mDeviceType, FourCC("dflt"));
    // The sub-type goes to dosimetry, which only the strip form's meter reports.
    EXPECT_EQ(records.mHeadsetPlaybackChains.mChains.mConfigs[0].mDosimetryDeviceCode, graphs ? 0u : FourCC("wdef"));
    EXPECT_EQ(records.mHeadsetVolumeLimitChains.mConfigs[1].mName, "headset_general_volumelimit");
    if (graphs) {
      // An assertion, since the next check indexes block [0][0] and needs the chain to hold
      // exactly one 'dspg' block.
      ASSERT_EQ(car, std::vector<std::string>{"dspg"});
      EXPECT_EQ(oxtest::Find(*records.mCarVoicemail.mBlocks[0][0], FourCC("dpio"))->GetMap().size(), 1u)
          << "the two values 2 and 2 make one channel pair";
      EXPECT_EQ(records.mVolumeOnly.mName, "volume only");
      EXPECT_EQ(oxtest::Types(records.mVolumeOnly.mBlocks), std::vector<std::string>{"dspg"});
    } else {
      // The strip form must not collapse into a single graph block; which units it holds instead
      // is not fixed here.
      EXPECT_NE(car, std::vector<std::string>{"dspg"});
    }
  }
}

TEST_F(Q23OutputsTest, GraphModeTakesTheExternalSpeakerFromGraphsAndTheCarFromStripsWithoutTheAccessoryFlag) {
  RoutingSettingsOptions options;
  // Giving the location puts the build in graph mode, while mUseDSPGraphs is left alone. The test
  // shows that the two settings are separate: the first moves the external speaker to graphs, the
  // second the car and volume-only chains.
  options.mChainPresetLocation = DSPGraphConfigCommonData{"", (mRoot / "graphs").string(), (mRoot / "presets").string()};
  // Empty files are enough, as their presence is what lets the graphs be built.
  for (const char* strip : {"external_speaker_latenight_general", "external_speaker_latenight_movie"}) {
    std::ofstream(mRoot / "Generic" / "OXT" / (std::string(strip) + ".mrstrip")) << "";
  }
  Q23Build& build = Begin(options);
  SetUpQ23OutputConfiguration(build, mRecords);
  BuildQ23AccessoryChains(build, mRecords);
  EXPECT_EQ(oxtest::Types(mRecords.mExternalSpeakerGeneral.mBlocks), std::vector<std::string>{"dspg"});
  EXPECT_EQ(oxtest::Types(mRecords.mExternalSpeakerMovie.mBlocks), std::vector<std::string>{"dspg"});
  EXPECT_NE(oxtest::Types(mRecords.mCarSpokenAudio.mBlocks), std::vector<std::string>{"dspg"});
  // Without the accessory flag the volume-only chain consists of the two units 'vrq2' and 'cfrk',
  // where the flag would give one 'dspg' block.
  EXPECT_EQ(oxtest::Types(mRecords.mVolumeOnly.mBlocks), (std::vector<std::string>{"vrq2", "cfrk"}));
}

TEST_F(Q23OutputsTest, RemappedMovieBuildsBothExternalSpeakerChainsFromTheGeneralStrip) {
  // The feature flag belongs to the process, so its value is kept here and put back after the loop
  // for the tests that follow.
  const bool saved = tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general");
  for (const bool remapped : {false, true}) {
    tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", remapped);
    Q23OutputRecords records;
    // The flag is changed before Begin on each pass, so the build and the chains both see the new
    // value.
    BuildQ23AccessoryChains(Begin(RoutingSettingsOptions()), records);
    // The general chain has the same name in both passes; remapping changes the movie chain alone,
    // which then takes the general strip's name.
    EXPECT_EQ(records.mExternalSpeakerGeneral.mName, "external_speaker_latenight_general") << remapped;
    EXPECT_EQ(records.mExternalSpeakerMovie.mName,
              remapped ? "external_speaker_latenight_general" : "external_speaker_latenight_movie");
  }
  tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", saved);
}

// Whole builds, each in a process of its own.
class Q23OutputsBuildTest : public Q23OutputsTest {
 protected:
  // The "threadsafe" style starts the test program again for the child instead of just forking it,
  // so the builder runs in a process where it has not run before. It is set in the constructor,
  // ahead of any EXPECT_EXIT in the test body.
  Q23OutputsBuildTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// With output processing disabled, run-time defaults do not touch the maxima: the receiver default
// of -12 is set, yet the first receiver maximum stays at -9, while the speaker option of -1 is
// used. Volume descriptions stay unfilled and chains stay empty, but the database still gets its
// categories.
TEST_F(Q23OutputsBuildTest, WithOutputProcessingDisabledThePhoneBuildsWithEmptyChainsAndOptionMaxima) {
  // The child joins all its conditions in one bool and reports through the exit code, because a
  // failed expectation inside the child would not reach the parent. Code 0 means that every
  // condition held.
  EXPECT_EXIT(
      {
        const TL::QB::NumberRef one = TL::QB::MakeUInt32Number(1);
        SetDefault("DisableOutputProcessing", one.get());
        SetIntegerDefault("MaxReceiverVolumeDecibels", -12);
        RoutingSettingsOptions options = OptionsWithSpeakerChainTypes();
        options.mSpeakerMaximumVolumeDB = Option<float>(-1.0f);
        RoutingDatabase database;
        RoutingSettings_Q23::BuildRoutingDatabase(options, database);
        const Q23OutputRecords& records = GetQ23OutputRecords();
        const bool ok = !database.mCategories.empty() && !records.mSpeakerMixedVolume->SWVolumeMode &&
                        !records.mHeadsetVoiceChatVolume->minVolume &&
                        records.mSpeakerGeneral[0].mDeviceType == FourCC("dflt") &&
                        records.mSpeakerGeneral[0].mName.empty() && records.mExternalSpeakerGeneral.mBlocks.empty() &&
                        records.mCarVoicemail.mBlocks.empty() && records.mVolumeOnly.mBlocks.empty() &&
                        records.mSpeakerMaximumVolumeDB[0] == -1.0f && records.mReceiverMaximumVolumeDB[0] == -9.0f &&
                        records.mVoiceChatMaximumVolumeDB == -2.0f && records.mVoiceChatMinimumVolumeDB == -58.0f;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The counterpart of the build above with output processing left on: the same chain types now give
// a named general chain, and the mixed speaker volume has its mode set to 1 where the other build
// leaves it absent.
TEST_F(Q23OutputsBuildTest, ThePhoneWithSpeakerChainTypesBuildsItsStripChains) {
  EXPECT_EXIT(
      {
        RoutingDatabase database;
        RoutingSettings_Q23::BuildRoutingDatabase(OptionsWithSpeakerChainTypes(), database);
        const Q23OutputRecords& records = GetQ23OutputRecords();
        const bool ok = records.mSpeakerGeneral[0].mName == "X9_speaker_general" &&
                        records.mSpeakerMixedVolume->SWVolumeMode == 1u && !database.mCategories.empty();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ox
