// The categories and volume tables the R47 and Q125 builders leave in the routing database, over
// route lists of the test's own: which category carries which mode settings, and which modes the
// volume tables and the codec wind filter cover.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "FreshProcess.h"
#include "corvail/FourCC.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {
namespace {

using corvail::FourCC;

// Fifteen codes, one for each route list the fixture fills. 'cemm' is left out on purpose because
// it reuses the list of 'cema', which is how sixteen categories come from fifteen lists.
const std::vector<uint32_t>& R47CategoryCodes() {
  static const std::vector<uint32_t> codes = {
      FourCC("csav"), FourCC("crng"), FourCC("crnp"), FourCC("calm"), FourCC("cema"), FourCC("cfmp"),
      FourCC("cfma"), FourCC("cmul"), FourCC("cvm "), FourCC("crec"), FourCC("cpar"), FourCC("cspr"),
      FourCC("ciso"), FourCC("cmus"), FourCC("clrx")};
  return codes;
}

// The parameter is the family: false for R47, true for Q125. Each test gets a new fixture object
// and so starts from an empty database; it must call BuildCategories before reading anything from
// it.
class R47CategoriesTest : public ::testing::TestWithParam<bool> {
 protected:
  // Every category list holds one route of its own ('cemm' plays 'cema's), then the phases run.
  void BuildCategories() {
    mOptions.mTuningModelCode = std::string("m1");
    // Q125 stops with a precondition failure when the microphone limits are absent, so both are
    // set even though R47 can do without them.
    AssignOption(mOptions.mMicInputVolumeMinimumDB, 4.0f);
    AssignOption(mOptions.mMicInputVolumeMaximumDB, 32.0f);
    R47Build build(mOptions, mDatabase, GetParam());
    // Every list is given a route before the category phase runs, so the categories have routes
    // without the real route builders. The build object is local; what the tests read afterwards
    // is what the phases left in mDatabase.
    for (const uint32_t category : R47CategoryCodes()) {
      build.mRouteLists[category] = AddDefaultAbstractRoutePlma();
    }
    BuildR47CategoryEntries(build);
    BuildR47VolumeSettings(build);
  }

  const CategoryModeSettingsMap& ModeSettings(uint32_t inCategory) const {
    return mDatabase.mCategories.at(inCategory).mModeSettings;
  }

  bool Q125() const { return GetParam(); }

  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
};

// Sixteen is the fifteen listed codes plus 'cemm'. The two alert categories have route lists of
// equal size and differ in whether they obey the ringer switch.
TEST_P(R47CategoriesTest, EveryCategoryIsRegisteredAndTheEmergencyAlertsShareOneList) {
  BuildCategories();
  EXPECT_EQ(mDatabase.mCategories.size(), 16u);
  const CategoryInfo& alert = mDatabase.mCategories.at(FourCC("cema"));
  const CategoryInfo& muted = mDatabase.mCategories.at(FourCC("cemm"));
  EXPECT_FALSE(alert.mObeysRingerSwitch);
  EXPECT_TRUE(muted.mObeysRingerSwitch);
  EXPECT_EQ(alert.mRoutes.size(), muted.mRoutes.size());
  const CategoryInfo& record = mDatabase.mCategories.at(FourCC("crec"));
  EXPECT_EQ(record.mFlags, 1u);  // input only
  for (const uint32_t hidden : {FourCC("cspr"), FourCC("ciso"), FourCC("cmus"), FourCC("clrx")}) {
    EXPECT_TRUE(mDatabase.mCategories.at(hidden).mHidden) << FourCCToString(hidden);
  }
  EXPECT_FALSE(mDatabase.mCategories.at(FourCC("cpar")).mHidden);
}

TEST_P(R47CategoriesTest, OnlyR47SpeechAddsTheSplitterToPlayAndRecordSettings) {
  BuildCategories();
  const CategoryModeSettingsMap& playAndRecord = ModeSettings(FourCC("cpar"));
  const CategoryModeSettingsMap& speech = ModeSettings(FourCC("cspr"));
  EXPECT_FALSE(playAndRecord.at(kRoutingDefaultMode).mSplitterAllowed.HasValue());
  // Presence of the splitter setting is the whole difference under test: R47 speech has it in the
  // default mode, while Q125 speech and play and record in both families do not.
  EXPECT_EQ(speech.at(kRoutingDefaultMode).mSplitterAllowed.HasValue(), !Q125());
  // Nothing else differs, and no mode record pulls in the previous playback mode.
  for (const auto& [mode, settings] : speech) {
    EXPECT_FALSE(settings.mFlagF.HasValue()) << FourCCToString(mode);
    ASSERT_TRUE(playAndRecord.count(mode)) << FourCCToString(mode);
  }
  // Each speech mode was found in play and record above, so equal sizes mean the two maps cover
  // exactly the same modes, with none extra on either side.
  EXPECT_EQ(speech.size(), playAndRecord.size());
}

// For Q125 the test ends once the record category is seen to have no mode settings. For R47,
// record and play and record must give the same answers: off for 'spre', on for 'imvc'.
TEST_P(R47CategoriesTest, OnlyR47RecordsAndPlayAndRecordsWithBeamFormerFlags) {
  BuildCategories();
  EXPECT_EQ(ModeSettings(FourCC("crec")).empty(), Q125());
  if (Q125()) return;
  for (const uint32_t category : {FourCC("crec"), FourCC("cpar")}) {
    const CategoryModeSettingsMap& settings = ModeSettings(category);
    EXPECT_FALSE(FindModeSettingsWithDefaultFallback(settings, FourCC("spre")).Value()) << FourCCToString(category);
    EXPECT_TRUE(FindModeSettingsWithDefaultFallback(settings, FourCC("imvc")).Value()) << FourCCToString(category);
    // The five-mode chat set of the other families, less 'fdra': it keeps the default mode's flag.
    EXPECT_FALSE(FindFlagAForModeOrDefault(settings, FourCC("vpvo")).Value()) << FourCCToString(category);
    EXPECT_TRUE(FindFlagAForModeOrDefault(settings, FourCC("fdra")).Value()) << FourCCToString(category);
  }
}

// 'mcam' is where the families part: Q125 gives it the four capture port types, R47 the two-type
// set. 'spre' gets the capture set in both.
TEST_P(R47CategoriesTest, CameraCaptureHasItsOwnPortTypesOnlyInQ125) {
  BuildCategories();
  const std::set<uint32_t> capture = {FourCC("psti"), FourCC("psto"), FourCC("plei"), FourCC("pleo")};
  const std::set<uint32_t> fallback = {FourCC("plma"), FourCC("phpB")};
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(ModeSettings(FourCC("cpar")), FourCC("mcam")).Value(), Q125() ? capture : fallback);
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(ModeSettings(FourCC("cpar")), FourCC("spre")).Value(), capture);
  // Flagged Bluetooth ports are refused in the default mode and voice messages only, with no fallback.
  for (const uint32_t category : {FourCC("cpar"), FourCC("cspr")}) {
    const CategoryModeSettingsMap& settings = ModeSettings(category);
    EXPECT_TRUE(settings.at(kRoutingDefaultMode).mFlagE.HasValue()) << FourCCToString(category);
    EXPECT_TRUE(settings.at(FourCC("vmsg")).mFlagE.HasValue()) << FourCCToString(category);
    // 'imvc' may have no entry of its own or an entry without the flag; both pass. The end test
    // comes first so that a missing entry is never dereferenced.
    const auto chat = settings.find(FourCC("imvc"));
    EXPECT_TRUE(chat == settings.end() || !chat->second.mFlagE.HasValue()) << FourCCToString(category);
  }
}

TEST_P(R47CategoriesTest, HeadphonesTakeTheirVolumeTypeByModeAndOnlyQ125LimitsTheBuiltInMicrophone) {
  BuildCategories();
  const VolumeSettings& volumes = mDatabase.mVolumeSettings;
  // Reads the headphones' type through the default-mode fallback, so a mode without a table of its
  // own reports the default's. The at call throws if the table found has no 'phpw'.
  const auto headphonesType = [&](uint32_t inMode) {
    return FindExtendedVolumeDescriptionsForModeOrDefault(volumes, inMode).Value()->at(FourCC("phpw"));
  };
  EXPECT_EQ(headphonesType(FourCC("imdf")), 4u);
  EXPECT_EQ(headphonesType(FourCC("imvr")), 4u);
  EXPECT_EQ(headphonesType(FourCC("vpvo")), 0u);
  // 'fdra' has type 0 in Q125, like 'vpvo', but type 4 in R47, like the default mode.
  EXPECT_EQ(headphonesType(FourCC("fdra")), Q125() ? 0u : 4u);
  const PortTypeToDecibelsMap& minimum = *FindMinimumVolumesForModeOrDefault(volumes, FourCC("vpvo")).Value();
  const PortTypeToDecibelsMap& maximum = *FindMaximumVolumesForModeOrDefault(volumes, kRoutingDefaultMode).Value();
  // This minimum is expected at -6.0 although the fixture sets the microphone option's minimum to
  // 4.0, so the option does not set the lower limit for 'pmwi'.
  EXPECT_EQ(minimum.at(FourCC("pmwi")), -6.0f);
  EXPECT_EQ(maximum.at(FourCC("pmwi")), 32.0f);
  EXPECT_EQ(minimum.count(FourCC("pmbi")), Q125() ? 1u : 0u);
  EXPECT_EQ(maximum.count(FourCC("pmbi")), Q125() ? 1u : 0u);
  EXPECT_EQ(FindDefaultVolumesForModeOrDefault(volumes, kRoutingDefaultMode).Value()->at(FourCC("pmwi")), 23.0f);
  EXPECT_EQ(volumes.mSystemSoundVolumeCaps.size(), 5u);
}

// Six modes are common to both families. Q125 adds 'fdra' for seven in all; R47 adds three others
// for nine.
TEST_P(R47CategoriesTest, TheCodecWindFilterCoversEachFamilysModes) {
  BuildCategories();
  std::set<uint32_t> expected = {FourCC("msmt"), FourCC("raw "), FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                 FourCC("rmvc")};
  if (Q125()) {
    expected.insert(FourCC("fdra"));
  } else {
    expected.insert({FourCC("imvr"), FourCC("imlp"), FourCC("vmsg")});
  }
  // Whether the filter is allowed depends on the device settings in force, not on the family.
  // Where it is not allowed, no mode may carry it, so the expected set becomes empty.
  if (!DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) expected.clear();
  std::set<uint32_t> filtered;
  for (const auto& [mode, settings] : mDatabase.mVolumeSettings.mModeVolumeSettings) {
    if (settings.mCodecWindFilter.HasValue()) filtered.insert(mode);
  }
  EXPECT_EQ(filtered, expected);
}

// The microphone tables are made once per process: checked where none is made yet.
TEST(R47VolumeOptionsTest, OnlyQ125NeedsTheBuiltInMicrophoneLimits) {
  // Running in a new process keeps tables made by earlier tests from answering in place of the
  // options set here.
  oxtest::ExpectInAFreshProcess([] {
    RoutingSettingsOptions options;
    // R47 gets no minimum and must still build its volume tables.
    options.mMicInputVolumeMinimumDB = Option<float>();
    RoutingDatabase r47Database;
    R47Build r47(options, r47Database, false);
    EXPECT_NO_THROW(BuildR47VolumeSettings(r47));

    // The same options object is used again, so Q125 now meets both limits missing and must stop.
    options.mMicInputVolumeMaximumDB = Option<float>();
    RoutingDatabase q125Database;
    R47Build q125(options, q125Database, true);
    try {
      BuildR47VolumeSettings(q125);
      ADD_FAILURE() << "Q125 built its volume tables without the microphone limits";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Precondition failure.");
    }
  });
}

// Bool() runs every test once per family, and the name function labels the runs R47 and Q125
// instead of by index.
INSTANTIATE_TEST_SUITE_P(BothFamilies, R47CategoriesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& inInfo) { return inInfo.param ? "Q125" : "R47"; });

}  // namespace
}  // namespace ox
