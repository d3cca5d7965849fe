// The output side of the R47 and Q125 builders over the fixture tuning tree: the speaker maxima
// and wired-headphone levels, the playback volume descriptions and which lookup fills each chain.
// Each test fills records of its own. The output-disabled cases run in a process of their own
// (ctest's routing_settings_r47_no_output_processing), since the switch is read once per process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/optional/optional_io.hpp>

#include "ChainSettingsFixture.h"
#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
namespace fs = std::filesystem;

// The smallest set for the open-loop path: a model code for the strip names and the protection
// switch turned on. The remaining options keep their defaults.
RoutingSettingsOptions R47OpenLoopOptions() {
  RoutingSettingsOptions options;
  options.mTuningModelCode = std::string("m1");
  AssignOption(options.mUseSpeakerProtectionUnit2, true);
  return options;
}

// The switch must hold an explicit false, since an empty one fails the build. The chain type and
// the processing subtype are added because the closed-loop path reads both and fails without them.
RoutingSettingsOptions R47ClosedLoopOptions() {
  RoutingSettingsOptions options = R47OpenLoopOptions();
  options.mUseSpeakerProtectionUnit2 = Option<bool>(false);
  options.mSpeakerGeneralChainType = 0u;
  AssignOption(options.mSpeakerProcessingSubType, FourCC("mdp2"));
  return options;
}

// Owns one set of playback records and one build at a time. Tests use Build for the full output
// side, or Begin when they need to change or inspect the build between the entry step and the
// chains.
class R47PlaybackChainsTest : public oxtest::ChainSettingsTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests need no check of their
    // own.
    if (RunTimeDefaults::DisableOutputProcessing()) GTEST_SKIP() << "output processing is disabled here";
  }

  // Both objects are replaced on each call, so references to an earlier build or its records must
  // not be used afterwards. The records have to be attached before BeginR47Build.
  R47Build& Begin(const RoutingSettingsOptions& inOptions, bool inQ125) {
    mRecords = std::make_unique<R47PlaybackRecords>(inQ125);
    mBuild = std::make_unique<R47Build>(inOptions, mDatabase, inQ125);
    mBuild->mPlayback = mRecords.get();
    BeginR47Build(*mBuild);
    return *mBuild;
  }
  R47Build& Build(const RoutingSettingsOptions& inOptions, bool inQ125) {
    R47Build& build = Begin(inOptions, inQ125);
    BuildR47PlaybackChains(build);
    return build;
  }

  RoutingDatabase mDatabase;
  std::unique_ptr<R47PlaybackRecords> mRecords;
  std::unique_ptr<R47Build> mBuild;
};

// The run-time defaults of one test, in a preference folder of its own.
class R47PlaybackDefaults {
 public:
  // The process ID in the folder name keeps test processes running side by side from seeing each
  // other's defaults. The directory setting applies to the whole process, so it has to be undone
  // by the destructor.
  R47PlaybackDefaults() : mFolder(fs::temp_directory_path() / ("r47-playback-" + std::to_string(::getpid()))) {
    fs::create_directories(mFolder);
    QBPreferencesSetDirectoryForTesting(mFolder.c_str());
  }
  ~R47PlaybackDefaults() {
    // Lookups are pointed away from the folder before it is deleted.
    QBPreferencesSetDirectoryForTesting(nullptr);
    fs::remove_all(mFolder);
  }
  void SetInteger(const char* inKey, int32_t inValue) {
    QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &inValue);
    const TL::QB::StringRef key = TL::QB::MakeString(inKey);
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.audio.orvex");
    QBPreferencesSetAppValue(key.get(), number, domain.get());
    // The number was created here and is released by hand once the preference is set; the two
    // strings are released by their wrappers.
    QBRelease(number);
  }

 private:
  fs::path mFolder;
};

// Names, device types and blocks are compared in full, but the two volume property lists by length
// only, so a difference inside an entry would not show.
void ExpectSameChain(const DSPChainConfig& inActual, const DSPChainConfig& inExpected) {
  EXPECT_EQ(inActual.mName, inExpected.mName);
  EXPECT_EQ(inActual.mDeviceType, inExpected.mDeviceType);
  EXPECT_EQ(inActual.mBlocks, inExpected.mBlocks);
  EXPECT_EQ(inActual.mSoftwareVolumeProperties.size(), inExpected.mSoftwareVolumeProperties.size());
  EXPECT_EQ(inActual.mThermalVolumeProperties.size(), inExpected.mThermalVolumeProperties.size());
}

TEST_F(R47PlaybackChainsTest, TheOpenLoopSpeakerChainsTakeTheModelCodeAndTheAccessoryChainsDoNot) {
  Build(R47OpenLoopOptions(), false);
  const R47PlaybackRecords& r = *mRecords;
  EXPECT_EQ(r.sSpeakerGeneralChain.mName, "m1_speaker_general");
  EXPECT_EQ(r.sSpeakerLateNightMovieChain.mName, "m1_speaker_latenight_movie");
  EXPECT_EQ(r.sSpeakerRingtoneChain.mName, "m1_speaker_ringtone");
  // The open-loop path gives these chains the "sprt" device type directly, without the speaker
  // policy lookup used by the closed loop.
  for (const DSPChainConfig* chain : {&r.sSpeakerGeneralChain, &r.sSpeakerMeasurementChain, &r.sSpeakerRingtoneChain}) {
    EXPECT_EQ(chain->mDeviceType, FourCC("sprt")) << chain->mName;
  }
  // The raw chain runs over the measurement strip; the copy is the measurement chain as built.
  EXPECT_EQ(r.sSpeakerMeasurementChain.mName, "m1_speaker_measurement");
  EXPECT_EQ(r.sSpeakerRawChain.mName, "m1_speaker_measurement");
  ExpectSameChain(r.sSpeakerMeasurementCopyChain, r.sSpeakerMeasurementChain);
  EXPECT_EQ(r.sExternalSpeakerLateNightGeneralChain.mName, "external_speaker_latenight_general");
  EXPECT_EQ(r.sKestrinVoicemailChain.mName, "kestrin_voicemail");
  EXPECT_EQ(r.sKestrinSpokenAudioChain.mName, "kestrin_spoken_audio");
}

TEST_F(R47PlaybackChainsTest, TheOpenLoopRingtoneHasNoVolumeStageOfItsOwn) {
  Build(R47OpenLoopOptions(), false);
  EXPECT_TRUE(mRecords->sSpeakerRingtoneChain.mSoftwareVolumeProperties.empty());
  // The general and measurement chains serve as the contrast: an empty ringtone list then cannot
  // come from volume stages missing everywhere.
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mSoftwareVolumeProperties.size(), 1u);
  EXPECT_EQ(mRecords->sSpeakerMeasurementChain.mSoftwareVolumeProperties.size(), 1u);
}

TEST_F(R47PlaybackChainsTest, ClosedLoopChainsFollowTheSpeakerPolicyAndQ125PassesProtectionTypeOne) {
  Build(R47ClosedLoopOptions(), false);
  const uint32_t policyType = GetSpeakerPolicyDatabase().speakerProtectionType;
  // The position in this array is the policy's protection type: 0 gives "dflt", 1 "sprt", 2 "clsp"
  // and 3 "clhs". The expected value is worked out this way because the policy depends on where
  // the test runs.
  const uint32_t expected[] = {FourCC("dflt"), FourCC("sprt"), FourCC("clsp"), FourCC("clhs")};
  // Types of 4 and above lie outside the array and fall back to "dflt".
  const uint32_t r47Type = policyType < 4 ? expected[policyType] : FourCC("dflt");
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mDeviceType, r47Type);
  EXPECT_EQ(mRecords->sSpeakerRawChain.mDeviceType, r47Type);
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mName, "m1_speaker_general");

  RoutingSettingsOptions q125;
  q125.mTuningModelCode = std::string("m1");
  Build(q125, true);
  // Q125 gets "sprt", the entry for type 1, whatever type the policy reports. The records read
  // here are the new ones, because Build has replaced those of the R47 build.
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mDeviceType, FourCC("sprt"));
  EXPECT_EQ(mRecords->sSpeakerRingtoneChain.mDeviceType, FourCC("sprt"));
  EXPECT_EQ(mRecords->sSpeakerMeasurementChain.mName, "m1_speaker_measurement");
}

// Each option that a chain needs fails the build when it is empty, with the accessor's error.
TEST_F(R47PlaybackChainsTest, AnEmptyRequiredOptionFailsTheBuildWithItsAccessorsError) {
  struct Case {
    const char* name;
    void (*empty)(RoutingSettingsOptions&);
    bool q125;
    const char* error;
  };
  const Case cases[] = {
      {"open loop", [](RoutingSettingsOptions& o) { o.mUseSpeakerProtectionUnit2 = Option<bool>(); }, false,
       "Precondition failure."},
      {"chain type", [](RoutingSettingsOptions& o) { o.mSpeakerGeneralChainType = boost::none; }, false,
       "Attempted to access the value of an uninitialized optional object."},
      {"volume unit", [](RoutingSettingsOptions& o) { o.mSpeakerProcessingSubType = Option<uint32_t>(); }, false,
       "Precondition failure."},
      {"Q125 speaker maximum", [](RoutingSettingsOptions& o) { o.mSpeakerMaximumVolumeDB = Option<float>(); }, true,
       "Precondition failure."},
      {"Q125 alternate maximum", [](RoutingSettingsOptions& o) { o.mSpeakerVPMaximumVolumeDB = Option<float>(); },
       true, "Precondition failure."},
  };
  for (const Case& c : cases) {
    // The closed-loop set is the base because it is the path that reads the chain type and the
    // processing subtype.
    RoutingSettingsOptions options = R47ClosedLoopOptions();
    c.empty(options);
    // The entry step stays outside the try block, so a throw there fails the test instead of
    // passing for the expected error.
    R47Build& build = Begin(options, c.q125);
    try {
      BuildR47PlaybackChains(build);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), c.error) << c.name;
    }
    // The general chain still has its initial empty name and "dflt" type, which shows that the
    // missing option was noticed before that chain was filled.
    EXPECT_TRUE(mRecords->sSpeakerGeneralChain.mName.empty()) << c.name;
    EXPECT_EQ(mRecords->sSpeakerGeneralChain.mDeviceType, FourCC("dflt")) << c.name;
  }
}

TEST_F(R47PlaybackChainsTest, AnEmptyModelCodeFailsAtTheEntry) {
  RoutingSettingsOptions options = R47OpenLoopOptions();
  options.mTuningModelCode = boost::none;
  R47Build build(options, mDatabase, false);
  R47PlaybackRecords records(false);
  // The records are attached so that the model code is the one thing the entry step lacks.
  build.mPlayback = &records;
  EXPECT_THROW(BeginR47Build(build), std::logic_error);
}

TEST_F(R47PlaybackChainsTest, TheOpenLoopSwitchIsReadRightAfterTheLevels) {
  RoutingSettingsOptions options = R47OpenLoopOptions();
  options.mUseSpeakerProtectionUnit2 = Option<bool>();
  R47Build& build = Begin(options, false);
  // The value 7 is a marker that no default produces. Finding -2 after the throw proves that the
  // level was written before the empty switch was read; had the switch come first, 7 would remain.
  build.mMaxWiredHeadphonesVoiceChatVolumeDecibels = 7.0f;
  EXPECT_THROW(BuildR47PlaybackChains(build), std::logic_error);
  EXPECT_EQ(build.mMaxWiredHeadphonesVoiceChatVolumeDecibels, -2.0f);
  EXPECT_EQ(build.mMinWiredHeadphonesVoiceChatVolumeDecibels, -58.0f);
  // The speaker's volume description is filled before the switch is read too.
  EXPECT_EQ(mRecords->sSpeakerVolumeDescription->SWVolumeMode, boost::optional<uint32_t>(1u));
}

TEST_F(R47PlaybackChainsTest, R47KeepsEmptySpeakerMaximaAndQ125CopiesEngagedOnes) {
  RoutingSettingsOptions options = R47OpenLoopOptions();
  options.mSpeakerMaximumVolumeDB = Option<float>();
  options.mSpeakerVPMaximumVolumeDB = Option<float>(-3.0f);
  const R47Build& r47 = Build(options, false);
  // R47 passes the empty maximum on unchanged, whereas Q125 would fail on it, so the option is
  // given a value before the second build.
  EXPECT_FALSE(r47.mMaxSpeakerVolumeDecibels.HasValue());
  EXPECT_EQ(r47.mMaxSpeakerVolumeDecibelsAlt.Value(), -3.0f);

  options.mSpeakerMaximumVolumeDB = Option<float>(-1.0f);
  // This call destroys the build that r47 refers to, which is why its values are checked
  // beforehand.
  const R47Build& q125 = Build(options, true);
  EXPECT_EQ(q125.mMaxSpeakerVolumeDecibels.Value(), -1.0f);
  EXPECT_EQ(q125.mMaxSpeakerVolumeDecibelsAlt.Value(), -3.0f);
}

TEST_F(R47PlaybackChainsTest, TheRunTimeSpeakerMaximumReplacesBothAndTheLevelsTheirDefaults) {
  R47PlaybackDefaults defaults;
  // The defaults must be set before Build, since the levels are worked out while the playback
  // chains are built.
  defaults.SetInteger("MaxSpeakerVolumeDecibels", -6);
  defaults.SetInteger("MinWiredHeadphonesVoiceChatVolumeDecibels", -40);
  RoutingSettingsOptions options = R47OpenLoopOptions();
  options.mSpeakerMaximumVolumeDB = Option<float>();
  const R47Build& build = Build(options, false);
  EXPECT_EQ(build.mMaxSpeakerVolumeDecibels.Value(), -6.0f);
  // The alternate maximum has no default of its own here; the single -6 fills both, including the
  // one whose option is empty.
  EXPECT_EQ(build.mMaxSpeakerVolumeDecibelsAlt.Value(), -6.0f);
  // No default was set for this level, so it keeps its built-in -2, while the minimum moves from
  // -58 to -40.
  EXPECT_EQ(build.mMaxWiredHeadphonesVoiceChatVolumeDecibels, -2.0f);
  EXPECT_EQ(build.mMinWiredHeadphonesVoiceChatVolumeDecibels, -40.0f);
  EXPECT_TRUE(Logged("Using maximum speaker volume of -6.000000 dB"));
  EXPECT_TRUE(Logged("Using minimum wired headphones voice chat volume of -40.000000 dB"));
  // Levels are logged when a run-time default supplies them, so the untouched -2 leaves no line.
  EXPECT_FALSE(Logged("Using maximum wired headphones voice chat volume of -2.000000 dB"));
}

TEST_F(R47PlaybackChainsTest, ThePlaybackDescriptionsAreFilledAndTheConstantOnesSetAtTheEntry) {
  Build(R47OpenLoopOptions(), false);
  const R47PlaybackRecords& r = *mRecords;
  // Comparing the text forms covers the whole description at once, unset fields included.
  EXPECT_EQ(ExtendedVolumeDescriptionToString(*r.sSpeakerVolumeDescription),
            ExtendedVolumeDescriptionToString(r.sMixedVolumeDescription));
  EXPECT_EQ(r.sHeadphonesVolumeDescription->SWVolumeMode, boost::optional<uint32_t>(1u));
  EXPECT_EQ(r.sHeadphonesVolumeDescription->minVolume, boost::optional<float>(-30.0f));
  EXPECT_EQ(r.sHeadphonesVolumeDescription->maxVolume, boost::optional<float>(2.0f));
  EXPECT_EQ(ExtendedVolumeDescriptionToString(*r.sHeadphonesReadOnlyModeDescription),
            ExtendedVolumeDescriptionToString(r.sReadOnlyHardwareModeDescription));
  EXPECT_EQ(r.sReadOnlyHardwareVolumeDescription.minVolume, boost::optional<float>(-96.0f));
  EXPECT_EQ(r.sReadOnlyHardwareVolumeDescription.SWVolumeMode, boost::optional<uint32_t>(3u));
  EXPECT_FALSE(r.sEmptyVolumeDescription.SWVolumeMode.has_value());
  EXPECT_EQ(r.sSpeakerEmptyVolumeDescription, nullptr);
  // Constructing the records with the Q125 flag is enough to get this description; no build has
  // run on them.
  const R47PlaybackRecords q125(true);
  ASSERT_NE(q125.sSpeakerEmptyVolumeDescription, nullptr);
  EXPECT_FALSE(q125.sSpeakerEmptyVolumeDescription->SWVolumeMode.has_value());
}

TEST_F(R47PlaybackChainsTest, RemappingMovieToGeneralGivesTheExternalMovieChainTheGeneralStrip) {
  // The flag belongs to the process, not to the build, so its value is saved here and put back at
  // the end for the tests that follow.
  const bool saved = tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general");
  for (const bool remapped : {true, false}) {
    // The flag is set before each Build, which picks the strip. Only the movie chain's name
    // follows it; the general chain keeps the same name in both passes.
    tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", remapped);
    Build(R47OpenLoopOptions(), false);
    EXPECT_EQ(mRecords->sExternalSpeakerLateNightMovieChain.mName,
              remapped ? "external_speaker_latenight_general" : "external_speaker_latenight_movie");
    EXPECT_EQ(mRecords->sExternalSpeakerLateNightGeneralChain.mName, "external_speaker_latenight_general");
  }
  tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", saved);
}

// The family record every R47 product starts from names what the output side and the frame need;
// 44 turns on the second tablet family's speaker entries.
TEST_F(R47PlaybackChainsTest, EachR47ProductsRecordBuildsTheOpenLoopChains) {
  for (const uint32_t product : {39u, 41u, 42u, 44u}) {
    RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(product);
    // The model code is replaced so that the lookups find their strips in the fixture's tuning
    // tree.
    options.mTuningModelCode = std::string("m1");
    R47Build& build = Begin(options, false);
    ASSERT_NO_THROW(BuildR47PlaybackChains(build)) << product;
    EXPECT_EQ(mRecords->sSpeakerGeneralChain.mDeviceType, FourCC("sprt")) << product;
    // This read throws on an empty switch, so it also shows that each of the four records gives
    // the switch a value, false for 39, 41 and 42.
    ASSERT_NO_THROW(ReadR47ExtraSpeakerChainEntries(build)) << product;
    EXPECT_EQ(build.mExtraSpeakerChainEntries, product == 44) << product << ": only 44 is of the second family";
  }
}

// In the process whose defaults disable output processing.
class R47OutputDisabledTest : public R47PlaybackChainsTest {
 protected:
  // The inherited SetUp is deliberately not called, as it would skip the test in the very process
  // this class is meant for.
  void SetUp() override {
    if (!RunTimeDefaults::DisableOutputProcessing()) GTEST_SKIP() << "runs with DisableOutputProcessing set";
  }
};

TEST_F(R47OutputDisabledTest, NothingIsBuiltAndTheLevelsAreFixed) {
  RoutingSettingsOptions options = R47OpenLoopOptions();
  // With output processing on, this empty switch and, for Q125, the empty maximum below would each
  // throw, so a build that finishes proves neither was read.
  options.mUseSpeakerProtectionUnit2 = Option<bool>();  // never read
  options.mSpeakerMaximumVolumeDB = Option<float>();    // Q125 needs none either
  for (const bool q125 : {false, true}) {
    const R47Build& build = Build(options, q125);
    EXPECT_FALSE(build.mOutputProcessing);
    EXPECT_EQ(build.mMaxSpeakerVolumeDecibels.Value(), 0.0f);
    EXPECT_EQ(build.mMaxSpeakerVolumeDecibelsAlt.Value(), 0.0f);
    // The headphone maximum is 0 here instead of the usual -2, while the minimum is -58 in both
    // cases.
    EXPECT_EQ(build.mMaxWiredHeadphonesVoiceChatVolumeDecibels, 0.0f);
    EXPECT_EQ(build.mMinWiredHeadphonesVoiceChatVolumeDecibels, -58.0f);
    for (const DSPChainConfig* chain : {&mRecords->sSpeakerGeneralChain, &mRecords->sSpeakerRawChain,
                                        &mRecords->sExternalSpeakerLateNightMovieChain,
                                        &mRecords->sKestrinSpokenAudioChain}) {
      EXPECT_TRUE(chain->mName.empty());
      EXPECT_EQ(chain->mDeviceType, FourCC("dflt"));
    }
    for (const ExtendedVolumeDescription* description :
         {mRecords->sSpeakerVolumeDescription, mRecords->sHeadphonesVolumeDescription,
          mRecords->sHeadphonesReadOnlyModeDescription}) {
      // The description objects exist even now, but their fields were never assigned, and the text
      // form says so.
      EXPECT_NE(ExtendedVolumeDescriptionToString(*description).find("no value assigned"), std::string::npos);
      EXPECT_FALSE(description->minVolume.has_value());
    }
  }
  EXPECT_TRUE(Logged("Output processing disabled"));
  // The fixed 0 dB maximum is not reported as a run-time default would be.
  EXPECT_FALSE(Logged("Using maximum speaker volume of 0.000000 dB"));
}

}  // namespace
}  // namespace ox
