// The R46 builder's last two stages over a database of their own: the last route lists, the
// category entries from the lists the rows left, the mode settings they copy, the volume tables,
// the product-wide sets, and a database that is left empty when a stage throws.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Categories.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

// The categories whose lists earlier stages fill; 'cemm' plays from the 'cema' list and the
// default lists come with the category stage.
const uint32_t kR46RowListCategories[] = {FourCC("csav"), FourCC("crng"), FourCC("crnp"), FourCC("calm"),
                                       FourCC("cema"), FourCC("cfmp"), FourCC("cfma"), FourCC("cmul"),
                                       FourCC("cvm "), FourCC("crec"), FourCC("cpar"), FourCC("cspr"),
                                       FourCC("ciso"), FourCC("cbrv"), FourCC("clqd")};

// One route with one connection to the given port type, as a row would leave it.
PrioritizedRouteList R46OneRoute(uint32_t inDestination) {
  AbstractRoute route;
  // Comes before the connection is added, so that resetting the route cannot undo it.
  AbstractRouteRow::Reset(route);
  route.mConnections.emplace_back(kOrvexPortTypeAP, inDestination, false, kEmptyConnectionPropertiesMap());
  return {route};
}

// A build over a database of its own with a one-route list for each category the rows fill.
struct R46StageBuild {
  explicit R46StageBuild(bool inExtraRouteConfiguration = true) {
    // The option must hold a value: BuildR46CategoryEntries throws std::logic_error when it is
    // unset, as the last test shows.
    mBuild.mOptions.mEnableExtraRouteConfiguration = Option<bool>(inExtraRouteConfiguration);
    mMaps.mSharedConnectionProperties7Ref = &mSharedMap;
    // mMaps is declared after mBuild, so its address is handed over here, in the constructor's
    // body, once every member exists. It also ties the build to this object: a copied
    // R46StageBuild would still point at the maps of the first.
    mBuild.mMaps = &mMaps;
    for (uint32_t category : kR46RowListCategories) mBuild.mRouteLists[category] = R46OneRoute(FourCC("pspk"));
    // A port different from the 'pspk' of the other lists, so that a test can tell that 'cemm' was
    // filled from the 'cema' list.
    mBuild.mRouteLists[FourCC("cema")] = R46OneRoute(FourCC("phpb"));
  }

  // Runs the stages in the order categories, then volumes. The route lists have to be in mBuild by
  // now, so a test that changes them does so before this call.
  void BuildBothStages() {
    BuildR46CategoryEntries(mBuild);
    BuildR46VolumeSettings(mBuild);
  }

  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  // Built from the two members above it, which must stay declared before it because members are
  // initialised in that order. What the stages write through mBuild is read back from mDatabase.
  R46Build mBuild{mOptions, mDatabase};
  ConnectionPropertiesMap mSharedMap;
  R46ConnectionMaps mMaps;  // the connection-property stage's, empty
};

// Each test gets a fresh build with the extra route configuration on, so changes to lists or
// options do not reach the next test.
class R46CategoriesTest : public ::testing::Test, protected R46StageBuild {
 protected:
  // Throws std::out_of_range for a category that was left out, which fails the test; absence is
  // therefore checked with count.
  const CategoryInfo& Category(uint32_t inCategory) const { return mDatabase.mCategories.at(inCategory); }
};

TEST(R46CategoryEntriesTest, TheExtraRouteConfigurationOptionAddsTheCbrvCategoryOnly) {
  const struct {
    bool enabled;
    size_t categories;
  } cases[] = {{false, 17u}, {true, 18u}};
  for (const auto& c : cases) {
    // The 'cbrv' list is filled in both cases, so its missing entry comes from the option and not
    // from an empty list.
    R46StageBuild build(c.enabled);
    build.BuildBothStages();
    EXPECT_EQ(build.mDatabase.mCategories.size(), c.categories) << c.enabled;
    EXPECT_EQ(build.mDatabase.mCategories.count(FourCC("cbrv")), c.enabled ? 1u : 0u);
    EXPECT_EQ(build.mDatabase.mCategories.count(FourCC("clqd")), 1u) << "the entry after it is still made";
  }
}

TEST_F(R46CategoriesTest, TheEmergencyAlertsPlayFromOneListAndOnlyTheRingtoneAndCemmObeyTheRinger) {
  BuildBothStages();
  const CategoryInfo& cema = Category(FourCC("cema"));
  const CategoryInfo& cemm = Category(FourCC("cemm"));
  ASSERT_EQ(cemm.mRoutes.size(), 1u);
  // No list was made for 'cemm', and only the 'cema' list leads to 'phpb', so this port proves
  // where the route came from.
  EXPECT_EQ(cemm.mRoutes[0].mConnections[0].mDestinationPortType, FourCC("phpb"));
  EXPECT_NE(&cema.mRoutes, &cemm.mRoutes) << "each entry holds its own copy";
  EXPECT_FALSE(cema.mObeysRingerSwitch);
  EXPECT_TRUE(cemm.mObeysRingerSwitch);

  // The three alert categories share one settings value; of them only the ringtone obeys.
  for (uint32_t category : {FourCC("crng"), FourCC("crnp"), FourCC("calm")}) {
    const CategoryInfo& info = Category(category);
    EXPECT_TRUE(info.IsBroadcast()) << FourCCToString(category);
    EXPECT_EQ(info.mObeysRingerSwitch, category == FourCC("crng")) << FourCCToString(category);
    // Compared as a vector, so the order counts too. 'phpb' and 'phpB' are two different ports.
    EXPECT_EQ(FindExcludedPortTypesForModeOrDefault(info.mModeSettings, FourCC("vpvo")).Value(),
              (std::vector<uint32_t>{FourCC("plou"), FourCC("phpb"), FourCC("puso"), FourCC("phpB"), FourCC("ptbo")}))
        << FourCCToString(category);
  }
}

TEST_F(R46CategoriesTest, TheDefaultListsPlayToTheirOnePortAndACategoryWithoutRoutesIsLeftOut) {
  // Made before the stages run, so that it catches the message about the list left out.
  logging::CaptureSink sink;
  mBuild.mRouteLists[FourCC("cpar")].clear();  // rows that all failed their gates
  // A missing list must end like an empty one: no entry in the database.
  mBuild.mRouteLists.erase(FourCC("cfmp"));
  BuildBothStages();
  const struct {
    uint32_t category;
    uint32_t destination;
  } defaults[] = {{FourCC("cmus"), FourCC("papw")}, {FourCC("clrx"), FourCC("plma")}};
  for (const auto& d : defaults) {
    const CategoryInfo& info = Category(d.category);
    // ASSERT, because the next check reads the first route.
    ASSERT_EQ(info.mRoutes.size(), 1u) << FourCCToString(d.category);
    EXPECT_EQ(info.mRoutes[0].mConnections[0].mDestinationPortType, d.destination) << FourCCToString(d.category);
    EXPECT_TRUE(info.mHidden) << FourCCToString(d.category);
  }
  EXPECT_EQ(mDatabase.mCategories.count(FourCC("cpar")), 0u);
  EXPECT_EQ(mDatabase.mCategories.count(FourCC("cfmp")), 0u);
  EXPECT_TRUE(sink.FindContaining("Category 'cpar' has no routes; it is left out").has_value());
  for (const auto& [category, info] : mDatabase.mCategories) EXPECT_FALSE(info.mRoutes.empty()) << FourCCToString(category);
}

// Play and record copies the record settings before its own fields; speech recognition copies
// play and record before its own.
TEST(R46CategoryModeSettingsTest, EachCopyCarriesItsSourceAndAddsOnlyItsOwnFields) {
  // Each settings value is a pair: first maps a mode to its settings, and second, read in the
  // multi-route test, maps a port to a set of ports.
  const R46CategoryModeSettings settings = MakeR46CategoryModeSettings();
  const CategoryModeSettingsMap& record = settings.mRecord.first;
  const CategoryModeSettingsMap& playAndRecord = settings.mPlayAndRecord.first;
  const CategoryModeSettingsMap& speech = settings.mSpeechRecognition.first;

  for (uint32_t mode : {FourCC("imdf"), FourCC("vpvo"), FourCC("fdra"), FourCC("vhst"), FourCC("vrnb"), FourCC("vmsg")}) {
    // True for 'imdf' alone. The other five modes must give false, so they cannot simply be
    // falling back to the default mode.
    EXPECT_EQ(FindFlagAForModeOrDefault(record, mode).Value(), mode == FourCC("imdf")) << FourCCToString(mode);
    // Compares whole options, so a value lost in the copy fails here as well as a changed one.
    EXPECT_EQ(FindFlagAForModeOrDefault(playAndRecord, mode), FindFlagAForModeOrDefault(record, mode));
    EXPECT_EQ(FindFlagAForModeOrDefault(speech, mode), FindFlagAForModeOrDefault(record, mode));
  }
  // These modes need a false of their own to win over the true that 'vpvo' gets from 'imdf' below.
  for (uint32_t mode : {FourCC("vhst"), FourCC("vrnb"), FourCC("spre")}) {
    EXPECT_FALSE(FindModeSettingsWithDefaultFallback(playAndRecord, mode).Value()) << FourCCToString(mode);
  }
  EXPECT_TRUE(FindModeSettingsWithDefaultFallback(playAndRecord, FourCC("vpvo")).Value()) << "falls back to 'imdf'";

  // Port permissions and the device restriction are play and record's, not the record's.
  EXPECT_FALSE(FindPortTypeSetForModeOrDefault(record, FourCC("mcam")).HasValue());
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(playAndRecord, FourCC("mcam")).Value(),
            (std::set<uint32_t>{FourCC("psti"), FourCC("psto"), FourCC("plei"), FourCC("pleo")}));
  // Read from the speech settings although the permission belongs to play and record: it arrives
  // here only if speech recognition starts from that copy and not from the record settings.
  EXPECT_EQ(FindPortTypeSetForModeOrDefault(speech, FourCC("vhst")).Value(), std::set<uint32_t>{FourCC("plma")});
  // Reads the mode's own entry with at, so a value from 'imdf' cannot stand in for it.
  EXPECT_TRUE(playAndRecord.at(FourCC("vmsg")).mFlagE.Value());

  // Fan-out and the previous playback mode are speech recognition's alone.
  EXPECT_FALSE(FindFlagForModeOrDefault(playAndRecord, FourCC("vrcg")).HasValue());
  EXPECT_TRUE(FindFlagForModeOrDefault(speech, FourCC("vrcg")).Value());
  // Both maps must have an entry for 'vrcg', since at throws without one; only the field differs.
  // Unset here and true in the speech settings shows that the later change did not reach back into
  // its source.
  EXPECT_FALSE(playAndRecord.at(FourCC("vrcg")).mFlagF.HasValue());
  EXPECT_TRUE(speech.at(FourCC("vrcg")).mFlagF.Value());
}

TEST(R46CategoryModeSettingsTest, IsolatedPlaybackHasFanOutSetOffAndTheMultiRouteItsExclusions) {
  const R46CategoryModeSettings settings = MakeR46CategoryModeSettings();
  // Present and false, so that every mode falls back to false rather than to nothing.
  const Option<bool> isolated = FindFlagForModeOrDefault(settings.mIsolated.first, FourCC("vpvo"));
  // Stops the test before Value is asked of an empty option.
  ASSERT_TRUE(isolated.HasValue());
  EXPECT_FALSE(isolated.Value());
  // The same mode gives true for standard playback, so the false above belongs to the isolated
  // settings and is not common to all.
  EXPECT_TRUE(FindFlagForModeOrDefault(settings.mStandardAV.first, FourCC("vpvo")).Value());

  EXPECT_EQ(FindExcludedPortTypesForModeOrDefault(settings.mMultiRoute.first, FourCC("imdf")).Value(),
            (std::vector<uint32_t>{FourCC("plou"), FourCC("puso"), FourCC("ptbo")}));
  // The pair is entered under both ports, each naming the other, so it is found from either side.
  EXPECT_EQ(settings.mMultiRoute.second.at(FourCC("plou")), std::set<uint32_t>{FourCC("phpw")});
  EXPECT_EQ(settings.mMultiRoute.second.at(FourCC("phpw")), std::set<uint32_t>{FourCC("plou")});
}

class R46LastRouteListsTest : public R46CategoriesTest {
 protected:
  // The base has already put one-route lists in for 'cbrv', 'clqd' and 'ciso'. Clearing them
  // leaves only what AppendR46LastRouteLists makes.
  R46LastRouteListsTest() { mBuild.mRouteLists.clear(); }

  // All four maps are empty and are recognised by address. They are declared before mMaps because
  // it is built from them.
  ConnectionPropertiesMap mVariableEQ, mShared, mA2DP, mNembra;
  // Hides the mMaps of R46StageBuild, which has another type; mBuild still points at the base's
  // one.
  const R46LastRowMaps mMaps{mVariableEQ, mShared, mA2DP, mNembra};
};

TEST_F(R46LastRouteListsTest, TheFirstCbrvRowTakesTheVariableEQMapOnlyWithTheVariableEQVolume) {
  for (const bool variableEQ : {false, true}) {
    // The second pass runs over the lists the first one left, yet the size must again be 2: a call
    // replaces the 'cbrv' list and does not add to it.
    AppendR46LastRouteLists(mBuild, mMaps, variableEQ);
    const PrioritizedRouteList& list = mBuild.mRouteLists.at(FourCC("cbrv"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mConnections[0].mConnectionProperties,
              variableEQ ? &mVariableEQ : &kEmptyConnectionPropertiesMap())
        << variableEQ;
    // The second row's source is the same in both passes, whatever the variable EQ flag says.
    EXPECT_EQ(list[1].mConnections[0].mSourcePortType, FourCC("pnli"));
  }
}

TEST_F(R46LastRouteListsTest, TheIsolatedOutputsPointAtTheirMapsAndNoRowTakesAlternateDevices) {
  AppendR46LastRouteLists(mBuild, mMaps, false);
  const PrioritizedRouteList& isolated = mBuild.mRouteLists.at(FourCC("ciso"));
  // The rows stand in the order the list must have, since they are compared index by index.
  const struct {
    uint32_t destination;
    const ConnectionPropertiesMap* map;
  } rows[] = {{FourCC("psao"), &mShared},
              {FourCC("phpB"), &mA2DP},
              {FourCC("phpw"), &kEmptyConnectionPropertiesMap()},
              {FourCC("pspk"), &mNembra}};
  // Guards the indexing below against a list shorter than the table.
  ASSERT_EQ(isolated.size(), std::size(rows));
  for (size_t index = 0; index < std::size(rows); ++index) {
    ASSERT_EQ(isolated[index].mConnections.size(), 1u) << index;
    const AbstractConnection& connection = isolated[index].mConnections[0];
    EXPECT_EQ(connection.mSourcePortType, kOrvexPortTypeAP) << index;
    EXPECT_EQ(connection.mDestinationPortType, rows[index].destination) << index;
    EXPECT_EQ(connection.mConnectionProperties, rows[index].map) << index;
  }
  EXPECT_EQ(mBuild.mRouteLists.at(FourCC("clqd")).size(), 2u);
  for (uint32_t category : {FourCC("cbrv"), FourCC("clqd"), FourCC("ciso")}) {
    for (const AbstractRoute& route : mBuild.mRouteLists.at(category)) {
      EXPECT_EQ(route.mAlternateOXTSpecifications, nullptr) << FourCCToString(category);
      // The rows must hold for a mode other than the default 'imdf' too.
      EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(route.mModes, FourCC("vpvo"))) << FourCCToString(category);
      for (const AbstractConnection& connection : route.mConnections) {
        EXPECT_FALSE(connection.mOptional) << FourCCToString(category);
        EXPECT_EQ(connection.mInclusionPolicy, nullptr) << FourCCToString(category);
      }
    }
  }
}

TEST_F(R46CategoriesTest, WiredHeadphonesHaveTheirOwnVolumeDescriptionOnlyOutsideTheVoiceProcessingModes) {
  BuildBothStages();
  const VolumeSettings& volumes = mDatabase.mVolumeSettings;
  const uint32_t headphones = FourCC("phpw");
  for (uint32_t mode : {FourCC("imdf"), FourCC("imvc"), FourCC("vrcg")}) {
    // Value gives a pointer to the mode's table, and at throws if the port is not in it.
    EXPECT_EQ(FindExtendedVolumeDescriptionsForModeOrDefault(volumes, mode).Value()->at(headphones), 4u)
        << FourCCToString(mode);
  }
  for (uint32_t mode : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")}) {
    // The zero must be stored for the port: a table without 'phpw' would throw here, not read as
    // 0.
    EXPECT_EQ(FindExtendedVolumeDescriptionsForModeOrDefault(volumes, mode).Value()->at(headphones), 0u)
        << FourCCToString(mode);
  }

  // The wired microphone's range is fixed and its default follows the relative reference; the
  // built-in one's range comes from the options.
  const uint32_t wired = FourCC("pmwi");
  // Taken from the build's own reference, so the check holds for whichever value it has: a
  // reference of 0 gives 23, one of -5 gives 18.
  EXPECT_FLOAT_EQ(FindDefaultVolumesForModeOrDefault(volumes, FourCC("vpvo")).Value()->at(wired),
                  mBuild.mRelativeVolumeReferenceDB + 23.0f);
  EXPECT_FLOAT_EQ(FindMinimumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(wired), -6.0f);
  EXPECT_FLOAT_EQ(FindMaximumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(wired), 32.0f);
  // The limits are read from the options and not written out, so they follow whatever defaults the
  // options record has.
  EXPECT_FLOAT_EQ(FindMinimumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(FourCC("pmbi")),
                  mOptions.mMicInputVolumeMinimumDB.Value());
  EXPECT_FLOAT_EQ(FindMaximumVolumesForModeOrDefault(volumes, FourCC("imdf")).Value()->at(FourCC("pmbi")),
                  mOptions.mMicInputVolumeMaximumDB.Value());

  // A Bluetooth HFP output of an 'ahfp' device has a cap for any device and one of its own.
  ASSERT_EQ(volumes.mSystemSoundVolumeCaps.size(), 5u);
  // ASSERT, because the next line reads through the pointer.
  ASSERT_NE(mDatabase.FindSystemSoundVolumeCap(FourCC("phpb"), FourCC("ahfp")), nullptr);
  // The cap of the device itself must win: a lookup that stopped at the general entry would give
  // -18 instead of -12. The 0 in the next check asks for that general entry.
  EXPECT_FLOAT_EQ(mDatabase.FindSystemSoundVolumeCap(FourCC("phpb"), FourCC("ahfp"))->mCap, -12.0f);
  EXPECT_FLOAT_EQ(mDatabase.FindSystemSoundVolumeCap(FourCC("phpb"), 0)->mCap, -18.0f);
}

TEST_F(R46CategoriesTest, TheDatabaseSetsAreTheTwelveVoiceProcessingModesAndTheSpeaker) {
  BuildBothStages();
  EXPECT_EQ(mDatabase.mVoiceProcessingModes, GetVoiceProcessingModes());
  // Equality with GetVoiceProcessingModes would still hold if that set itself changed; the count
  // and the four modes below pin its content.
  EXPECT_EQ(mDatabase.mVoiceProcessingModes.size(), 12u);
  for (uint32_t mode : {FourCC("msmt"), FourCC("raw "), FourCC("mcam"), FourCC("vhst")}) {
    EXPECT_EQ(mDatabase.mVoiceProcessingModes.count(mode), 1u) << FourCCToString(mode);
  }
  EXPECT_EQ(mDatabase.mPortTypes, std::set<uint32_t>{FourCC("pspk")});
}

TEST_F(R46CategoriesTest, AProductWithoutTheCodecWindFilterGetsNoneAndNoRefusal) {
  // The answer depends on the product the process runs as, so the test only applies where the
  // filter is not allowed.
  if (DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) {
    GTEST_SKIP() << "this product allows the codec wind filter";
  }
  logging::CaptureSink sink;
  BuildBothStages();
  for (uint32_t mode : {FourCC("imdf"), FourCC("msmt"), FourCC("raw "), FourCC("vpvo"), FourCC("imvr"), FourCC("vmsg")}) {
    // The lookup also tries the default mode, so no value means that neither entry sets the
    // filter.
    EXPECT_FALSE(FindCodecWindFilterForModeOrDefault(mDatabase.mVolumeSettings, mode).HasValue())
        << FourCCToString(mode);
  }
  // The refusal message would mean that the build had asked for the filter; on such a product it
  // must not even ask.
  EXPECT_FALSE(sink.FindContaining("Codec wind filter usage not allowed").has_value());
}

// Whatever throws once the database is made leaves it without categories or volume tables.
TEST_F(R46CategoriesTest, AStageThatThrowsLeavesTheDatabaseEmpty) {
  BuildBothStages();
  // Without this the checks for emptiness below would pass on a database that was never filled.
  ASSERT_FALSE(mDatabase.mCategories.empty());
  // The guard is a named local, so its destructor runs as the exception leaves the block, and the
  // database is already empty when EXPECT_THROW has caught it.
  EXPECT_THROW(
      {
        const R46DatabaseDiscardedOnThrow discard(mDatabase);
        throw std::runtime_error("a later step fails");
      },
      std::runtime_error);
  EXPECT_TRUE(mDatabase.mCategories.empty());
  EXPECT_TRUE(mDatabase.mVolumeSettings.mModeVolumeSettings.empty());
  EXPECT_TRUE(mDatabase.mVoiceProcessingModes.empty());

  // Fills the emptied database again from the same mBuild, both for the guard that leaves its
  // scope normally and for the failing stage after it.
  BuildBothStages();
  { const R46DatabaseDiscardedOnThrow kept(mDatabase); }
  EXPECT_FALSE(mDatabase.mCategories.empty()) << "a stage that returns keeps what it made";

  // An option without a value is what makes the stage throw.
  mBuild.mOptions.mEnableExtraRouteConfiguration = Option<bool>();
  // The test makes no guard here. The database is full before the call and must be empty after it,
  // so the stage itself has to discard what is there when it throws.
  EXPECT_THROW(BuildR46CategoryEntries(mBuild), std::logic_error);
  EXPECT_TRUE(mDatabase.mCategories.empty());
}

}  // namespace
}  // namespace ox
