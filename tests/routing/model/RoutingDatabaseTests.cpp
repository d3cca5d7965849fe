/*
 * Fills the stores of category and mode settings, volume tables, system sound caps and categories
 * through their insert functions, then checks what the lookups answer and what gets logged.
 * Lookups by mode try the requested mode first and then the default mode 'imdf', logging a line
 * when they fall back. The stores differ in how they take a second value: set-once fields throw,
 * related categories and categories keep the first in silence, and sound caps append a duplicate.
 * Log lines are part of the expected behaviour, so the tests open a capture sink just before the
 * calls they count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"

namespace {

using corvail::FourCC;
using namespace ox;

const char* const kFallbackLine = "Did not find entry for current mode: %s, looking in default mode instead.";

// The result is cut to the buffer if too long. With a four-letter mode the text has 75 characters
// plus the terminator, well within 128.
std::string FallbackLine(const char* mode) {
  char text[128];
  std::snprintf(text, sizeof(text), kFallbackLine, mode);
  return text;
}

// Accepts any callable, here lambdas and std::function objects. A missing exception is reported
// without leaving the caller, so later cases still run; an exception that is not a logic_error
// passes through and fails the test.
template <class Operation>
void ExpectPreconditionFailure(Operation operation) {
  try {
    operation();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
}

TEST(CategoryModeSettingsTest, LookupsFallBackToDefaultModeFieldByField) {
  CategoryModeSettingsPair pair;
  CategoryModeSettings::InsertBoolA(pair, FourCC("imdf"), true);
  // This creates a record for 'vpvi' that holds flag B alone. Lookups of other fields for 'vpvi'
  // must then go on to 'imdf', because the fallback is decided for each field and not for the
  // record as a whole.
  CategoryModeSettings::InsertBoolB(pair, FourCC("vpvi"), false);  // 'vpvi' has a record without flag A
  CategoryModeSettings::InsertPortTypeSet(pair, FourCC("imdf"), {FourCC("pspk")});
  CategoryModeSettings::InsertDefaultModeValue(pair, {FourCC("phpw")});
  CategoryModeSettings::InsertRelatedCategory(pair, {FourCC("plma")});
  const CategoryModeSettingsMap& map = pair.first;
  CategoryModeSettingsMap empty;

  // Each row gives the lookup, whether a value is found and how many fallback lines are logged.
  // Asking for flag A in 'vpvi' finds the record but no field, logs one line and takes the value
  // from 'imdf'. Asking in 'imdf' itself logs nothing, even without a result, since there is no
  // further mode to try. The empty map logs its one line and still finds nothing.
  const struct {
    const char* name;
    std::function<bool()> lookup;  // answers whether a value was found
    const char* mode;
    bool found;
    size_t fallbackLines;
  } cases[] = {
      {"record without the field", [&] { return FindFlagAForModeOrDefault(map, FourCC("vpvi")).HasValue(); }, "vpvi",
       true, 1},
      {"no record", [&] { return FindFlagAForModeOrDefault(map, FourCC("movp")).HasValue(); }, "movp", true, 1},
      {"own field", [&] { return FindModeSettingsWithDefaultFallback(map, FourCC("vpvi")).HasValue(); }, "vpvi", true,
       0},
      {"default mode finds nothing", [&] { return FindDisallowBluetoothForModeOrDefault(map, FourCC("imdf")).HasValue(); },
       "imdf", false, 0},
      {"neither mode has a record", [&] { return FindFlagAForModeOrDefault(empty, FourCC("vpvi")).HasValue(); }, "vpvi",
       false, 1},
      {"port type set", [&] { return FindPortTypeSetForModeOrDefault(map, FourCC("vpvi")).HasValue(); }, "vpvi", true, 1},
      {"excluded port types", [&] { return FindExcludedPortTypesForModeOrDefault(map, FourCC("vpvi")).HasValue(); },
       "vpvi", true, 1},
      {"splitter", [&] { return FindFlagForModeOrDefault(map, FourCC("vpvi")).HasValue(); }, "vpvi", false, 1},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    EXPECT_EQ(c.lookup(), c.found) << c.name;
    EXPECT_EQ(oxtest::CountLines(sink, FallbackLine(c.mode)), c.fallbackLines) << c.name;
    // Together with the count above this shows that nothing but fallback lines was logged.
    EXPECT_EQ(sink.Count(), c.fallbackLines) << c.name;
  }
  // Only 'imdf' was given flag A, so the true read here must come from the default mode.
  EXPECT_TRUE(FindFlagAForModeOrDefault(map, FourCC("vpvi")).Value());
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(map, FourCC("vpvi")).Value(), std::set<uint32_t>{FourCC("pspk")});

  logging::CaptureSink sink;
  // The keyed lookup logs its own wording, with mode and key in parentheses and a capital
  // 'Looking', so the shared helper cannot build the expected line.
  EXPECT_EQ(FindKeyedPortTypeSetForModeOrDefault(map, FourCC("vpvi")).Value(), std::set<uint32_t>{FourCC("plma")});
  EXPECT_EQ(oxtest::CountLines(sink, "Did not find entry for current mode: (vpvi, rlco), Looking in default mode instead."),
            1u);
}

// For each field a first value is stored, then a different one is tried. The second attempt must
// throw, log one line and leave the first value in place.
TEST(CategoryModeSettingsTest, SetOnceFieldsRefuseASecondValueAndKeepTheFirst) {
  CategoryModeSettingsPair pair;
  const uint32_t vpvi = FourCC("vpvi");
  // The lambdas hold references and run only in the loop, after the first values were inserted
  // below the table. Each second value differs visibly from the first: false against true, or an
  // empty set against one element, so an overwrite would be noticed.
  const struct {
    const char* name;
    std::function<void()> insertAgain;
    std::function<bool()> firstKept;
  } cases[] = {
      {"flag A", [&] { CategoryModeSettings::InsertBoolA(pair, vpvi, false); },
       [&] { return pair.first[vpvi].mFlagA.Value(); }},
      {"flag B", [&] { CategoryModeSettings::InsertBoolB(pair, vpvi, false); },
       [&] { return pair.first[vpvi].mBeamFormerPreferencesAllowed.Value(); }},
      {"flag C", [&] { CategoryModeSettings::InsertDefaultModeBoolC(pair, false); },
       [&] { return pair.first[FourCC("imdf")].mSplitterAllowed.Value(); }},
      {"port types", [&] { CategoryModeSettings::InsertPortTypeSet(pair, vpvi, {}); },
       [&] { return pair.first[vpvi].mSupportedPortTypes.Value().size() == 1; }},
      {"excluded", [&] { CategoryModeSettings::InsertDefaultModeValue(pair, {}); },
       [&] { return pair.first[FourCC("imdf")].mExcludedPortTypes.Value().size() == 1; }},
      {"code sets", [&] { CategoryModeSettings::Assign(pair, {}); }, [&] { return pair.second.size() == 1; }},
  };
  CategoryModeSettings::InsertBoolA(pair, vpvi, true);
  CategoryModeSettings::InsertBoolB(pair, vpvi, true);
  CategoryModeSettings::InsertDefaultModeBoolC(pair, true);
  CategoryModeSettings::InsertPortTypeSet(pair, vpvi, {FourCC("pspk")});
  CategoryModeSettings::InsertDefaultModeValue(pair, {FourCC("pspk")});
  CategoryModeSettings::Assign(pair, {{FourCC("pspk"), {FourCC("phpw")}}});
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    ExpectPreconditionFailure(c.insertAgain);
    EXPECT_EQ(oxtest::CountLines(sink, "PRECONDITION FAILURE (std::logic_error)."), 1u) << c.name;
    EXPECT_TRUE(c.firstKept()) << c.name;
  }

  // Related categories follow another rule: the second insertion neither throws nor replaces
  // anything, so the lookup still gives the first set, {'plma'}.
  CategoryModeSettings::InsertRelatedCategory(pair, {FourCC("plma")});
  CategoryModeSettings::InsertRelatedCategory(pair, {FourCC("pspk")});
  EXPECT_EQ(FindKeyedPortTypeSetForModeOrDefault(pair.first, FourCC("imdf")).Value(),
            std::set<uint32_t>{FourCC("plma")});
}

TEST(ModeVolumeSettingsTest, TablesAreReferencedFallBackAndAreSetOnce) {
  // The settings store the addresses of these tables and not copies, as the pointer comparisons
  // below show. Static storage lets the tables outlive any settings object that refers to them.
  static const PortTypeToDecibelsMap sMaximum{{FourCC("pspk"), -3.0f}};
  static const PortTypeToDecibelsMap sOther{{FourCC("pspk"), -6.0f}};
  static const PortTypeToUInt32Map sCurves{{FourCC("pspk"), 4}};
  VolumeSettings settings;
  ModeVolumeSettings::InsertDefaultModeMaximumVolumes(settings.mModeVolumeSettings, &sMaximum);
  // Gives 'vpvi' a record with curves but no maximum volumes, so the lookup of the maximum below
  // has to fall back to 'imdf' and log one line.
  ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings.mModeVolumeSettings, FourCC("vpvi"), &sCurves);

  logging::CaptureSink sink;
  EXPECT_EQ(FindMaximumVolumesForModeOrDefault(settings, FourCC("vpvi")).Value(), &sMaximum);
  EXPECT_EQ(oxtest::CountLines(sink, FallbackLine("vpvi")), 1u);
  EXPECT_EQ(FindExtendedVolumeDescriptionsForModeOrDefault(settings, FourCC("vpvi")).Value(), &sCurves);
  // Fallback goes one way only: curves stored for 'vpvi' are not found when the default mode is
  // asked.
  EXPECT_FALSE(FindExtendedVolumeDescriptionsForModeOrDefault(settings, FourCC("imdf")).HasValue());
  EXPECT_FALSE(FindMinimumVolumesForModeOrDefault(settings, FourCC("imdf")).HasValue());

  ExpectPreconditionFailure([&] { ModeVolumeSettings::InsertDefaultModeMaximumVolumes(settings.mModeVolumeSettings, &sOther); });
  // No minimum volumes were stored before, as the lookup above shows, so it is the null table that
  // is refused here and not a second insertion.
  ExpectPreconditionFailure([&] { ModeVolumeSettings::InsertDefaultModeMinimumVolumes(settings.mModeVolumeSettings, nullptr); });
  // The refused insertion of the other table left the first pointer in place.
  EXPECT_EQ(FindMaximumVolumesForModeOrDefault(settings, FourCC("imdf")).Value(), &sMaximum);
}

TEST(ModeVolumeSettingsTest, CodecWindFilterNeedsTheProductsPermission) {
  static const CodecWindFilterMap sTable{{FourCC("rcrd"), 3}};
  const char* const kRefused = "Codec wind filter usage not allowed on this device. Ignoring request.";
  // Without permission the insertion is ignored with a log line and no exception, and the later
  // lookup finds nothing. With permission it logs no refusal and the table is used.
  for (const bool allowed : {false, true}) {
    VolumeSettings settings;
    logging::CaptureSink sink;
    ModeVolumeSettings::InsertCodecWindFilter(settings.mModeVolumeSettings, FourCC("imdf"), &sTable, allowed);
    EXPECT_EQ(oxtest::CountLines(sink, kRefused), allowed ? 0u : 1u);
    // Stored for 'imdf' but asked for 'vpvi', so the setting is reached through the default mode:
    // 'rcrd' gives 3.
    const Option<uint8_t> setting = ModeVolumeSettings::GetCodecWindFilterSetting(settings, FourCC("vpvi"), FourCC("rcrd"));
    EXPECT_EQ(setting.HasValue(), allowed);
    if (allowed) {
      EXPECT_EQ(setting.Value(), 3);
      // The table exists but has no entry for 'plyb', which must give no value instead of 0.
      EXPECT_FALSE(ModeVolumeSettings::GetCodecWindFilterSetting(settings, FourCC("imdf"), FourCC("plyb")).HasValue());
      // Even the identical table is refused the second time, so it is the presence of a table that
      // counts and not a difference in content.
      ExpectPreconditionFailure(
          [&] { ModeVolumeSettings::InsertCodecWindFilter(settings.mModeVolumeSettings, FourCC("imdf"), &sTable, true); });
    }
  }
}

TEST(RoutingDatabaseTest, SystemSoundCapsKeepDuplicatesAndAnswerTheFirst) {
  RoutingDatabase database;
  database.InsertDefaultSystemSoundVolumeCaps();
  logging::CaptureSink sink;
  // This type already has a default cap of -18 dB. The log line names that existing value and not
  // the new -30, and the entry is appended all the same, which brings the list to six.
  database.InsertSystemSoundVolumeCap(FourCC("phpw"), 0, -30.0f);
  EXPECT_EQ(oxtest::CountLines(sink, "SystemSoundVolumeCap entry already exists for this port type phpw : -18.000000 dB"), 1u);
  EXPECT_EQ(database.mVolumeSettings.mSystemSoundVolumeCaps.size(), 6u);
  // Inserted after the size check, so that the count of six holds. Its sub-type 0 makes it the
  // answer for 'phpb' sub-types without an entry of their own.
  database.InsertSystemSoundVolumeCap(FourCC("phpb"), 0, -20.0f);  // a later any-sub-type entry

  // An exact match of type and sub-type wins and the first such entry counts, so 'phpw' gives -18
  // and not -30. Without an exact match the last entry with sub-type 0 answers: 'phpb' with 'aa2d'
  // gives -20. That entry does not affect 'phpB', which stays at -12.
  const struct {
    uint32_t portType;
    uint32_t subType;
    bool found;
    float cap;
  } cases[] = {
      {FourCC("phpw"), 0, true, -18.0f},                 // the first of two duplicates
      {FourCC("phpb"), FourCC("ahfp"), true, -12.0f},    // exact entry
      {FourCC("phpb"), FourCC("aa2d"), true, -20.0f},    // no exact entry: the last (type, 0)
      {FourCC("phpB"), FourCC("aa2d"), true, -12.0f},
      {FourCC("pspk"), 0, false, 0.0f},
  };
  for (const auto& c : cases) {
    // A type without any entry gives a null pointer, so the cap may be read only after the check.
    const SystemSoundVolumeCap* cap = database.FindSystemSoundVolumeCap(c.portType, c.subType);
    ASSERT_EQ(cap != nullptr, c.found) << c.portType;
    if (cap != nullptr) {
      EXPECT_EQ(cap->mCap, c.cap) << c.portType;
    }
  }
}

TEST(RoutingDatabaseTest, CategoriesKeepTheirFirstRecordAndConstructorFlags) {
  RoutingDatabase database;
  database.InsertCategory(FourCC("cpar"), CategoryInfo(AddDefaultAbstractRoutePapw(), FourCC("cstd"), 0, 0, 1, 1, 0, 1));
  // Same key with another type, no routes and other flags. None of it may replace the first
  // record, so the checks below see 'cstd' and one route.
  database.InsertCategory(FourCC("cpar"), CategoryInfo({}, FourCC("cbrd"), 1, 1, 1, 0, 1, 1));
  const CategoryInfo& info = database.mCategories.at(FourCC("cpar"));
  EXPECT_EQ(info.mType, FourCC("cstd"));
  EXPECT_EQ(info.mRoutes.size(), 1u);
  EXPECT_EQ(info.mFlags, 0x2);
  EXPECT_TRUE(info.mPolicyMuteAllowed);
  EXPECT_TRUE(info.mHidden);

  // The fourth flag is set only by the value 1; the others by any nonzero value.
  const CategoryInfo other({}, FourCC("cbrd"), 2, 5, 0, 0, 7, 2);
  EXPECT_EQ(other.mFlags, 0x1);
  EXPECT_TRUE(other.mObeysRingerSwitch);
  EXPECT_TRUE(other.mAlwaysVoiceProcessing);
  EXPECT_FALSE(other.mHidden);
  EXPECT_TRUE(other.IsBroadcast());
}

// The dump walks categories and their routes in order and ends at the first empty one, so the
// categories after it are missing from the expected lines.
TEST(RoutingDatabaseTest, DumpStopsAtTheFirstEmptyRouteListOrRoute) {
  AbstractRoute emptyRoute;
  PrioritizedRouteList withEmptyRoute = AddDefaultAbstractRoutePlma();
  // Appended behind a filled route, so the dump first prints route #0 with its connection and then
  // meets the empty one as #1.
  withEmptyRoute.push_back(emptyRoute);
  // In both cases 'cply' comes last and is well filled, yet it appears in neither list of expected
  // lines: the whole dump ends at the empty entry, not just the category that holds it.
  const struct {
    const char* name;
    CategoryMap categories;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty list",
       {{FourCC("cpar"), CategoryInfo(AddDefaultAbstractRoutePapw(), FourCC("cstd"), 1, 0, 0, 0, 0, 0)},
        {FourCC("cpla"), CategoryInfo({}, FourCC("cbrd"), 0, 0, 0, 0, 0, 0)},
        {FourCC("cply"), CategoryInfo(AddDefaultAbstractRoutePapw(), FourCC("cstd"), 0, 0, 0, 0, 0, 0)}},
       {"Located Category for category 'cpar'.", "Category type: 'cstd'.", "Category 'cpar' obeys the ringer switch.",
        "--> Searching AbstractRoute #0 of the PrioritizedRouteList for category 'cpar'.",
        "----> AbstractRoute #0 contains Connection ('pap ' / 'papw')", "Located Category for category 'cpla'.",
        "Category type: 'cbrd'.", "Category 'cpla' does not obey the ringer switch.",
        "!!!!! Category 'cpla' has an empty PrioritizedRouteList !!!!!"}},
      {"empty route",
       {{FourCC("cpar"), CategoryInfo(withEmptyRoute, FourCC("cstd"), 0, 0, 0, 0, 0, 0)},
        {FourCC("cply"), CategoryInfo(AddDefaultAbstractRoutePapw(), FourCC("cstd"), 0, 0, 0, 0, 0, 0)}},
       {"Located Category for category 'cpar'.", "Category type: 'cstd'.",
        "Category 'cpar' does not obey the ringer switch.",
        "--> Searching AbstractRoute #0 of the PrioritizedRouteList for category 'cpar'.",
        "----> AbstractRoute #0 contains Connection ('pap ' / 'plma')",
        "--> Searching AbstractRoute #1 of the PrioritizedRouteList for category 'cpar'.",
        "!!!!! AbstractRoute #1 of the PrioritizedRouteList for category 'cpar' is empty !!!!!"}},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    RoutingDatabase::Dump(c.categories);
    // The complete list of lines is compared, so output after the '!!!!!' line would fail the test
    // as well.
    EXPECT_EQ(oxtest::Lines(sink), c.expected) << c.name;
    const std::vector<logging::Record> records = sink.Records();
    // Guards the access to the last record below, which is undefined for an empty vector.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().type, logging::Type::Error) << c.name;
    EXPECT_EQ(records.back().category, "ox_rtutil") << c.name;
    // The raw message of the closing error also names a source file, which the expected line texts
    // above do not contain, so it is checked here separately.
    EXPECT_NE(records.back().message.find("RoutingTypes.h:"), std::string::npos) << c.name;
  }
}

}  // namespace
