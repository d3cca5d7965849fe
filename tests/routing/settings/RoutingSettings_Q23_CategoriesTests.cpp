// The Q23 builder's last phase over a database of its own: the category entries from the route
// lists the rows left, the mode settings they copy, the volume tables and the product-wide sets.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Categories.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

// The 22 categories the phase must produce, in no particular order; the dump case sorts them
// before comparing. A category added to the phase has to be added here as well, or the size check
// and the dump comparison fail.
const uint32_t kCategories[] = {FourCC("csav"), FourCC("crng"), FourCC("crnp"), FourCC("calm"), FourCC("cema"),
                                FourCC("cemm"), FourCC("cfmp"), FourCC("cfma"), FourCC("cmul"), FourCC("cvm "),
                                FourCC("cvmg"), FourCC("cvcl"), FourCC("ctty"), FourCC("crec"), FourCC("cpar"),
                                FourCC("cbkg"), FourCC("cspr"), FourCC("cbrv"), FourCC("clqd"), FourCC("ciso"),
                                FourCC("cmus"), FourCC("clrx")};

// One route with one connection to the given port type, as a row would leave it.
PrioritizedRouteList OneRoute(uint32_t inDestination) {
  AbstractRoute route;
  AbstractRouteRow::Reset(route);
  route.mConnections.emplace_back(kOrvexPortTypeAP, inDestination, false, kEmptyConnectionPropertiesMap());
  // The list holds a copy of the local route, so each call gives its category an independent list.
  return {route};
}

// Each case gets an empty database and a build of its own, so entries from one case cannot satisfy
// another. mBuild is initialised from mOptions and mDatabase and must stay declared after them.
class Q23CategoriesTest : public ::testing::Test {
 protected:
  // Builds the phase with a one-route list for each category the rows fill.
  void BuildWithEveryRowList() {
    for (uint32_t category : kCategories) {
      // These three get their routes inside the phase: cemm takes the list of cema, while cmus and
      // clrx each get a default route. The other 19 categories depend on a list being here.
      if (category == FourCC("cemm") || category == FourCC("cmus") || category == FourCC("clrx")) continue;  // no list of their own
      mBuild.mRouteLists[category] = OneRoute(FourCC("pspk"));
    }
    // Replaces the pspk list that the loop gave cema. With a destination no other list has, a case
    // can tell that the routes of cemm came from cema.
    mBuild.mRouteLists[FourCC("cema")] = OneRoute(FourCC("phpb"));
    // Runs last, because the phase reads the route lists when it makes the entries.
    BuildQ23CategoryEntries(mBuild);
  }

  // Uses at(), so a category that was left out throws and fails the case instead of being created
  // empty by the lookup.
  const CategoryInfo& Category(uint32_t inCategory) const { return mDatabase.mCategories.at(inCategory); }

  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  Q23Build mBuild{mOptions, mDatabase};
};

TEST_F(Q23CategoriesTest, EveryCategoryGetsItsEntryAndTheDumpNamesThemInCodeOrder) {
  InitializeLogging();
  // Before anything runs: a case skipped is one of which nothing ran.
  if (!IsLogLevelEnabled(kLogLevel_Minutiae, ChooseLogScope(kLogArea_RoutingUtilities))) {
    GTEST_SKIP() << "the routing-utilities trace is off (ctest turns it on)";
  }
  // The sink has to exist before the build, since the dump is written while the phase runs.
  logging::CaptureSink sink;
  BuildWithEveryRowList();

  ASSERT_EQ(mDatabase.mCategories.size(), 22u);
  std::vector<std::string> dumped;
  const std::string prefix = "Located Category for category '";
  for (const std::string& message : sink.Messages()) {
    const size_t at = message.find(prefix);
    // Takes the four characters after the opening quote, so a message with "category 'csav'"
    // yields csav. Messages without the prefix are passed over.
    if (at != std::string::npos) dumped.push_back(message.substr(at + prefix.size(), 4));
  }
  std::vector<std::string> sorted;
  // The set orders the codes by numeric value. Comparing whole vectors then also catches a
  // category that is dumped twice or not at all.
  for (uint32_t category : std::set<uint32_t>(std::begin(kCategories), std::end(kCategories))) {
    sorted.push_back(FourCCToString(category));
  }
  EXPECT_EQ(dumped, sorted);
  EXPECT_FALSE(sink.FindContaining("!!!!!").has_value());
}

TEST_F(Q23CategoriesTest, BothEmergencyAlertCategoriesHoldTheAlertListButOnlyOneObeysTheRinger) {
  BuildWithEveryRowList();
  for (uint32_t category : {FourCC("cema"), FourCC("cemm")}) {
    const CategoryInfo& info = Category(category);
    // Guards the indexing below: with an empty list, mRoutes[0] would be undefined behaviour.
    ASSERT_EQ(info.mRoutes.size(), 1u) << category;
    EXPECT_EQ(info.mRoutes[0].mConnections[0].mDestinationPortType, FourCC("phpb")) << category;
    EXPECT_TRUE(info.IsBroadcast()) << category;
    EXPECT_TRUE(info.mModeSettings.empty()) << category;
  }
  EXPECT_NE(&Category(FourCC("cema")).mRoutes, &Category(FourCC("cemm")).mRoutes) << "each entry holds its own copy";
  EXPECT_TRUE(Category(FourCC("cemm")).mObeysRingerSwitch);
  EXPECT_FALSE(Category(FourCC("cema")).mObeysRingerSwitch);
}

TEST_F(Q23CategoriesTest, OnlyRecordAndBrovikLackTheOutputFlag) {
  BuildWithEveryRowList();
  for (uint32_t category : kCategories) {
    // The two record-only categories must be exactly 0x1. For the others the expected value is
    // their own flags with bit 1 added, which matches only if that bit was already set: 0x3 stays
    // 0x3 and passes, while 0x1 would become 0x3 and fail. Their input bit is not checked here.
    const bool recordsOnly = category == FourCC("crec") || category == FourCC("cbrv");
    EXPECT_EQ(Category(category).mFlags, recordsOnly ? 0x1 : (Category(category).mFlags | 0x2))
        << FourCCToString(category);
  }
}

TEST_F(Q23CategoriesTest, TwoCategoriesPlayThroughOneDefaultRouteAndCategoriesWithoutRoutesAreLeftOut) {
  logging::CaptureSink sink;
  // The subscript alone creates an empty list, so cpar has a list without routes while the other
  // categories have no list at all. Both must end in the same way, with no entry.
  mBuild.mRouteLists[FourCC("cpar")];  // rows that all failed their conditions
  BuildQ23CategoryEntries(mBuild);      // and no row has filled any other list
  const struct {
    uint32_t category;
    uint32_t destination;
  } defaults[] = {{FourCC("cmus"), FourCC("papw")}, {FourCC("clrx"), FourCC("plma")}};
  for (const auto& d : defaults) {
    const PrioritizedRouteList& routes = Category(d.category).mRoutes;
    ASSERT_EQ(routes.size(), 1u) << FourCCToString(d.category);
    ASSERT_EQ(routes[0].mConnections.size(), 1u) << FourCCToString(d.category);
    EXPECT_EQ(routes[0].mConnections[0].mSourcePortType, kOrvexPortTypeAP) << FourCCToString(d.category);
    EXPECT_EQ(routes[0].mConnections[0].mDestinationPortType, d.destination) << FourCCToString(d.category);
    EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(routes[0].mModes, FourCC("vpvo"))) << FourCCToString(d.category);
  }
  // Just cmus and clrx remain, because their default routes do not depend on any row.
  EXPECT_EQ(mDatabase.mCategories.size(), 2u);
  // One category for each way of having no routes: csav has no list, cpar has an empty one, and
  // cemm finds nothing to take because cema was not filled.
  for (const char* category : {"'csav'", "'cpar'", "'cemm'"}) {
    EXPECT_TRUE(sink.FindContaining(std::string("Category ") + category + " has no routes; it is left out"))
        << category;
  }
}

TEST_F(Q23CategoriesTest, TheDatabaseSetsAreTheVoiceProcessingModesAndTheSpeaker) {
  BuildQ23CategoryEntries(mBuild);
  // The comparison shows that the phase stores the shared set unchanged; the loops below pin some
  // members and non-members, so a change to the shared set itself is noticed too.
  EXPECT_EQ(mDatabase.mVoiceProcessingModes, GetVoiceProcessingModes());
  for (uint32_t mode : {FourCC("mcam"), FourCC("msmt"), FourCC("raw ")}) {
    EXPECT_EQ(mDatabase.mVoiceProcessingModes.count(mode), 1u) << FourCCToString(mode);
  }
  for (uint32_t mode : {FourCC("imdf"), FourCC("imvr"), FourCC("vrcg")}) {
    EXPECT_EQ(mDatabase.mVoiceProcessingModes.count(mode), 0u) << FourCCToString(mode);
  }
  // The set is not gathered from the routes: this build has default routes to papw and plma, yet
  // the speaker is the only member.
  EXPECT_EQ(mDatabase.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
}

// Flag D of the input modes reaches play-and-record, its background and speech-recognition
// copies, never the record settings; a mode with no other field still gets its record.
TEST(Q23CategoryModeSettingsTest, FlagDMarksTheInputModesOfThePlayAndRecordCopiesOnly) {
  // A mode the settings have no other field for, so its record can only come from the input mode
  // set.
  const uint32_t lonely = FourCC("zinp");
  const std::set<uint32_t> inputModes = {FourCC("imdf"), FourCC("vrcg"), lonely};
  const Q23CategoryModeSettings settings = MakeQ23CategoryModeSettings(inputModes);

  ASSERT_EQ(settings.mRecord.first.count(lonely), 1u);
  // Walks every mode of the record settings, including the one added for the input set, so a flag
  // D that leaked back from a copy would be found.
  for (const auto& [mode, record] : settings.mRecord.first) EXPECT_FALSE(record.mFlagD.HasValue()) << FourCCToString(mode);
  const CategoryModeSettings& emptyRecord = settings.mRecord.first.at(lonely);
  EXPECT_FALSE(emptyRecord.mFlagA.HasValue() || emptyRecord.mBeamFormerPreferencesAllowed.HasValue() ||
               emptyRecord.mSupportedPortTypes.HasValue());

  for (const CategoryModeSettingsPair* copy : {&settings.mPlayAndRecord, &settings.mSpeechRecognition}) {
    for (uint32_t mode : inputModes) {
      ASSERT_EQ(copy->first.count(mode), 1u) << FourCCToString(mode);
      EXPECT_TRUE(copy->first.at(mode).mFlagD.Value()) << FourCCToString(mode);
    }
    // vpvo is not among the input modes, so its flag D must be unset, which is different from
    // being false.
    EXPECT_FALSE(copy->first.at(FourCC("vpvo")).mFlagD.HasValue());
    // Here the flag does hold a value, and the value is false. An unset option would mean that the
    // copy lost the field.
    EXPECT_FALSE(copy->first.at(FourCC("vpvo")).mFlagA.Value()) << "the record settings' fields are copied";
  }
}

TEST(Q23CategoryModeSettingsTest, AnEmptyInputModeSetLeavesFlagDOutAndTheOtherFieldsAlone) {
  const Q23CategoryModeSettings none = MakeQ23CategoryModeSettings({});
  const Q23CategoryModeSettings some = MakeQ23CategoryModeSettings({FourCC("imdf")});
  for (const CategoryModeSettingsPair* settings : {&none.mRecord, &none.mPlayAndRecord, &none.mSpeechRecognition}) {
    for (const auto& [mode, record] : settings->first) EXPECT_FALSE(record.mFlagD.HasValue()) << FourCCToString(mode);
  }
  // The two results differ only in the input modes passed in, so comparing the default mode's
  // record field by field shows that flag D is the only thing the input set changes there.
  const CategoryModeSettings& without = none.mPlayAndRecord.first.at(kRoutingDefaultMode);
  const CategoryModeSettings& with = some.mPlayAndRecord.first.at(kRoutingDefaultMode);
  EXPECT_EQ(without.mSupportedPortTypes, with.mSupportedPortTypes);
  EXPECT_EQ(without.mFlagA, with.mFlagA);
  EXPECT_EQ(without.mFlagE, with.mFlagE);
  EXPECT_EQ(without.mKeyedPortTypeSets, with.mKeyedPortTypeSets);
}

TEST(Q23CategoryModeSettingsTest, SpeechRecognitionKeepsThePlayAndRecordPortTypesAndAddsItsOwnFlags) {
  const Q23CategoryModeSettings settings = MakeQ23CategoryModeSettings({});
  const CategoryModeSettingsMap& playAndRecord = settings.mPlayAndRecord.first;
  const CategoryModeSettingsMap& speech = settings.mSpeechRecognition.first;
  // The port types are compared with those of play-and-record and not with fixed sets, so a change
  // to the source settings has to show up in the speech-recognition copy too.
  for (uint32_t mode : {FourCC("imdf"), FourCC("imlp"), FourCC("imvr"), FourCC("spre"), FourCC("mcam"), FourCC("vrcg"),
                        FourCC("vhst")}) {
    EXPECT_EQ(speech.at(mode).mSupportedPortTypes.Value(), playAndRecord.at(mode).mSupportedPortTypes.Value())
        << FourCCToString(mode);
  }
  EXPECT_EQ(FindKeyedPortTypeSetForModeOrDefault(speech, FourCC("vrcg")).Value(),
            (std::set<uint32_t>{FourCC("prec"), FourCC("plma"), FourCC("papw"), FourCC("phac")}));
  EXPECT_TRUE(FindFlagForModeOrDefault(speech, FourCC("vrcg")).Value());
  // Play-and-record leaves this flag unset, so the true value above was added after the copy was
  // taken and did not come from the source.
  EXPECT_FALSE(FindFlagForModeOrDefault(playAndRecord, FourCC("vrcg")).HasValue());
  EXPECT_TRUE(speech.at(FourCC("vrcg")).mFlagF.Value());
  EXPECT_FALSE(playAndRecord.at(FourCC("vrcg")).mFlagF.HasValue());
  // The isolated settings hold an explicit false, unlike the unset flag of play-and-record above.
  EXPECT_FALSE(FindFlagForModeOrDefault(settings.mIsolated.first, FourCC("imdf")).Value());
  EXPECT_TRUE(FindDisallowBluetoothForModeOrDefault(settings.mVoiceMessages.first, FourCC("vpvo")).Value());
  // The second half of a settings pair is keyed by port type, not by mode: plou maps to the set
  // holding phpw.
  EXPECT_EQ(settings.mMultiRoute.second.at(FourCC("plou")), std::set<uint32_t>{FourCC("phpw")});
}

TEST_F(Q23CategoriesTest, TheVoiceChatModesGetTheirOwnVolumeDescriptionsAndTheOtherChatModesNone) {
  BuildQ23CategoryEntries(mBuild);
  const VolumeSettings& volumes = mDatabase.mVolumeSettings;
  const ModeVolumeSettingsMap& modes = volumes.mModeVolumeSettings;
  // The same port has a different description in each mode, 4 for imdf and 0 for vpvi, so a
  // description table shared between the two would fail one of these lines.
  EXPECT_EQ(modes.at(FourCC("imdf")).mExtendedVolumeDescriptions.Value()->at(FourCC("phpw")), 4u);
  EXPECT_EQ(modes.at(FourCC("vpvi")).mExtendedVolumeDescriptions.Value()->at(FourCC("phpw")), 0u);
  EXPECT_EQ(modes.at(FourCC("fdra")).mExtendedVolumeDescriptions.Value()->at(FourCC("prec")), 6u);
  for (uint32_t mode : {FourCC("imvc"), FourCC("imoc"), FourCC("gmct")}) {
    // The mode has no entry at all, which is stricter than an entry with empty fields.
    EXPECT_EQ(modes.count(mode), 0u) << FourCCToString(mode);
  }

  // The wired microphone's range is fixed; the built-in one's comes from the options.
  const uint32_t wired = FourCC("pmwi");
  // The default of 23 lies inside the fixed range of -6 to 32 checked on the next two lines.
  EXPECT_FLOAT_EQ(FindDefaultVolumesForModeOrDefault(volumes, FourCC("vpvo")).Value()->at(wired), 23.0f);
  EXPECT_FLOAT_EQ(FindMinimumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(wired), -6.0f);
  EXPECT_FLOAT_EQ(FindMaximumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(wired), 32.0f);
  // Reads the expected maximum from the same options the build was made from, so a changed default
  // there needs no edit here.
  EXPECT_FLOAT_EQ(FindMaximumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(FourCC("pmbi")),
                  mOptions.mMicInputVolumeMaximumDB.Value());
  ASSERT_NE(mDatabase.FindSystemSoundVolumeCap(FourCC("phpB"), FourCC("aa2d")), nullptr);
  EXPECT_FLOAT_EQ(mDatabase.FindSystemSoundVolumeCap(FourCC("phpB"), FourCC("aa2d"))->mCap, -12.0f);
  // The exact number makes an added or dropped cap fail even when the one looked up above is still
  // right.
  EXPECT_EQ(mDatabase.mVolumeSettings.mSystemSoundVolumeCaps.size(), 5u);
}

// The phone's descriptor forbids the codec wind filter: no mode gets one, and nothing is asked
// of the database that it would have to refuse.
TEST_F(Q23CategoriesTest, AProductWithoutTheCodecWindFilterGetsNoneAndNoRefusal) {
  InitializeLogging();
  logging::CaptureSink sink;
  BuildQ23CategoryEntries(mBuild);
  for (uint32_t mode : {FourCC("imdf"), FourCC("msmt"), FourCC("raw "), FourCC("vpvo"), FourCC("imvr"), FourCC("imlp"),
                        FourCC("vmsg")}) {
    EXPECT_FALSE(FindCodecWindFilterForModeOrDefault(mDatabase.mVolumeSettings, mode).HasValue())
        << FourCCToString(mode);
  }
  // The missing filters alone would also fit a request that was made and turned down. The absence
  // of the refusal message shows that the phase never asked.
  EXPECT_FALSE(sink.FindContaining("Codec wind filter usage not allowed").has_value());
}

}  // namespace
}  // namespace ox
