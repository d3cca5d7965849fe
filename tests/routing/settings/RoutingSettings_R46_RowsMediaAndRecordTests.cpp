// The first R46 route lists over stand-in maps: which rows the device answers add or shorten,
// the pairs only the hearing-aid setting tells apart, the alternate lists equal requests share,
// and the one row with chains of its own.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "RouteRowTestSupport.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "routing/settings/RoutingSettings_R46_RowsMediaAndRecord.h"

namespace ox {
namespace {

using corvail::FourCC;

// Runs the builder of the R46 media, alert and recording lists and checks the resulting rows by
// position, so inserting or moving a row means updating the indexes here. A test sets its flags,
// calls Build, and then reads rows through List, which needs a finished build. The conditions read
// the flags through lambdas at the time they are asked, and every Build replaces the previous
// result. The output records are one object, created on first use and never deleted, so all tests
// and rows share the same addresses.
R46OutputRecords* R46RowsFirstOutputs() {
  static R46OutputRecords* const sOutputs = new R46OutputRecords();
  return sOutputs;
}

// mBuild is declared last and so destroyed first, while the maps its rows point into still exist.
class R46RowsFirstTest : public ::testing::Test {
 protected:
  R46RowsFirstTest() {
    mMaps->mSharedConnectionProperties0Ref = &mShared[0];
    mMaps->mSharedConnectionProperties1Ref = &mShared[1];
    mMaps->mSharedConnectionProperties2Ref = &mShared[2];
    mMaps->mSharedConnectionProperties6Ref = &mShared[6];
    // The outputs are shared by the whole process, so this runs again for every test. Resizing to
    // 1 a second time changes nothing.
    mOutputs->mSpeakerRingtoneChainConfigs[0].mBlocks.resize(1);
    mOutputs->mSpeakerRingtoneChainConfigs[1].mBlocks.resize(1);
    // Captures the fixture and not the flag's value, so a flag changed between two builds takes
    // effect in the second.
    mConditions.mVemlaInput = [this] { return mVemla; };
    mConditions.mBargeIn = [this] { return mBargeIn; };
  }

  // The returned reference belongs to mBuild. The next call destroys that object, so lists and
  // rows taken earlier must not be used after it.
  const std::map<uint32_t, PrioritizedRouteList>& Build() {
    mBuild = std::make_unique<R46Build>(mOptions, mDatabase);
    // Maps and outputs have to be in place before the builder runs, as the rows store pointers to
    // them.
    mBuild->mMaps = mMaps.get();
    mBuild->mOutputs = mOutputs;
    BuildR46MediaAndRecordRows(*mBuild, mConditions);
    return mBuild->mRouteLists;
  }
  // A category that was not built throws from at() instead of adding an empty list.
  const PrioritizedRouteList& List(uint32_t inCategory) { return mBuild->mRouteLists.at(inCategory); }
  // Takes four characters plus the terminator, so a three-letter code needs its trailing space, as
  // in "cvm ".
  const PrioritizedRouteList& List(const char (&inCategory)[5]) { return List(FourCC(inCategory)); }

  bool mVemla = false;
  bool mBargeIn = false;
  RouteRowConditions mConditions = RouteRowConditions::Product();
  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  // The rows point into these: they outlive every build of the test.
  std::unique_ptr<R46ConnectionMaps> mMaps = std::make_unique<R46ConnectionMaps>();
  // Its volume records live on the heap for the process, as the builder's do.
  R46OutputRecords* const mOutputs = R46RowsFirstOutputs();
  ConnectionPropertiesMap mShared[8];
  std::unique_ptr<R46Build> mBuild;
};

TEST_F(R46RowsFirstTest, EveryFirstListIsFilledAndTheVemlaRowComesOnlyWhenAsked) {
  for (const bool vemla : {false, true}) {
    mVemla = vemla;
    const auto& lists = Build();
    const struct {
      uint32_t category;
      size_t rows;
    } sizes[] = {{FourCC("csav"), 18}, {FourCC("cfmp"), 1}, {FourCC("cfma"), 2}, {FourCC("cmul"), vemla ? 8u : 7u},
                 {FourCC("cvm "), 7},  {FourCC("crec"), 7}, {FourCC("crng"), 1}, {FourCC("crnp"), 1},
                 {FourCC("calm"), 1},  {FourCC("cema"), 1}};
    // Checking the number of lists as well catches a category that is built but not named in the
    // table.
    EXPECT_EQ(lists.size(), std::size(sizes));
    for (const auto& size : sizes) EXPECT_EQ(List(size.category).size(), size.rows) << FourCCToString(size.category);

    const PrioritizedRouteList& multi = List("cmul");
    EXPECT_EQ(oxtest::RoutePortsText(multi[0]), "pusi< puso? phdm? pdsp? plou? phpw? pscp?");
    // The Vemla row goes in at index 1 and pushes the wired row to 2. Later rows are addressed
    // relative to it, so wired + 3 is index 4 or 5.
    const size_t wired = vemla ? 2 : 1;
    if (vemla) {
      EXPECT_EQ(oxtest::RoutePortsText(multi[1]), "puii< puso? puio? phdm? pdsp? plou? phpw? pscp?");
    }
    EXPECT_EQ(oxtest::RoutePortsText(multi[wired]), "pmwi< puso? puio? ptbo? phdm? pdsp? plou? phpw? pscp?");
    // This row and the last one are told apart by their maps: the external-output one here, the
    // plain built-in one there.
    EXPECT_EQ(multi[wired + 1].mConnections[0].mConnectionProperties,
              &mMaps->mBuiltInMicExternalOutputConnectionProperties);
    EXPECT_EQ(oxtest::RoutePortsText(multi[wired + 3]), "ptbi< pspk");
    EXPECT_EQ(multi.back().mConnections[0].mConnectionProperties, &mMaps->mBuiltInMicConnectionProperties);
  }
}

TEST_F(R46RowsFirstTest, VoiceRecognitionHearsTheSpeakerTapOnlyWhereTheDeviceBargesIn) {
  for (const bool bargeIn : {false, true}) {
    mBargeIn = bargeIn;
    Build();
    const PrioritizedRouteList& recording = List("crec");
    // The row is there either way with the same modes; barge-in only adds the second input.
    EXPECT_EQ(oxtest::RoutePortsText(recording[5]), bargeIn ? "pmbi< pstp<" : "pmbi<");
    for (const uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")}) {
      EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(recording[5].mModes, mode)) << FourCCToString(mode);
    }
    EXPECT_FALSE(FourCCFilter<uint32_t>::Matches(recording[5].mModes, FourCC("imdf")));
    // The built-in microphone alone follows for every mode.
    EXPECT_EQ(oxtest::RoutePortsText(recording[6]), "pmbi<");
    EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(recording[6].mModes, FourCC("imdf")));
  }
}

TEST_F(R46RowsFirstTest, TheHearingAidSettingAdmitsExactlyOneOfTheTwoBluetoothLERows) {
  Build();
  // Indexes count from 0: in 'csav' the pair is rows 12 and 15, in 'cvm ' rows 2 and 5.
  const struct {
    uint32_t category;
    size_t always, otherwise;
  } pairs[] = {{FourCC("csav"), 11, 14}, {FourCC("cvm "), 1, 4}};
  for (const auto& pair : pairs) {
    const PrioritizedRouteList& list = List(pair.category);
    for (size_t index = 0; index < list.size(); ++index) {
      for (const int32_t setting : {0, 1, 2}) {  // "Always", "Never", "Automatic"
        // Rows outside the pair must admit all three settings, so a filter set on the wrong row
        // fails too.
        bool admitted = true;
        if (index == pair.always) admitted = setting == 0;
        if (index == pair.otherwise) admitted = setting != 0;
        EXPECT_EQ(FourCCFilter<int32_t>::Matches(list[index].mHearingAidRouteSettingFilter, setting), admitted)
            << FourCCToString(pair.category) << " row " << index + 1 << " setting " << setting;
      }
    }
    // Both rows show the same port text, which leaves the filter as the difference under test.
    EXPECT_EQ(oxtest::RoutePortsText(list[pair.always]), "pleo");
    EXPECT_EQ(oxtest::RoutePortsText(list[pair.otherwise]), "pleo");
  }
}

TEST_F(R46RowsFirstTest, EqualAlternateRequestsShareOneListAndTheNullRowsHaveNone) {
  Build();
  // The comparisons below are between the list pointers of the rows, so they hold when the list
  // itself is shared and not merely equal.
  const PrioritizedRouteList& standard = List("csav");
  // StandardAV less 10, 1, 14 and 3 is FM plus 6 less 1, 14 and 3.
  EXPECT_EQ(standard[16].mAlternateOXTSpecifications, List("cfmp")[0].mAlternateOXTSpecifications);
  EXPECT_EQ(standard[1].mAlternateOXTSpecifications, standard[6].mAlternateOXTSpecifications);
  EXPECT_EQ(standard[0].mAlternateOXTSpecifications, List("cvm ")[0].mAlternateOXTSpecifications);
  EXPECT_EQ(standard[5].mAlternateOXTSpecifications, List("cvm ")[2].mAlternateOXTSpecifications);
  EXPECT_EQ(List("crec")[1].mAlternateOXTSpecifications, List("cmul")[0].mAlternateOXTSpecifications);
  EXPECT_EQ(standard.back().mAlternateOXTSpecifications, nullptr);
  EXPECT_EQ(List("cfma").back().mAlternateOXTSpecifications, nullptr);
  for (const AbstractRoute& row : standard) {
    // Compares addresses to skip the last row, the one expected to have no list.
    if (&row != &standard.back()) {
      EXPECT_NE(row.mAlternateOXTSpecifications, nullptr);
    }
  }
}

TEST_F(R46RowsFirstTest, OnlyTheFMSpeakerRowCarriesChainsOfItsOwn) {
  const auto& lists = Build();
  const AbstractRoute& fm = List("cfmp")[0];
  const Option<DSPChainConfigVector> chains = FindDSPChainConfigVectorForModeOrDefault(fm.mPerModeSettings, FourCC("imdf"));
  // Stops the test before Value() is called on an empty option.
  ASSERT_TRUE(chains.HasValue());
  EXPECT_EQ(chains.Value(), (DSPChainConfigVector{&mOutputs->mSpeakerRingtoneChainConfigs[0],
                                                  &mOutputs->mSpeakerRingtoneChainConfigs[1]}));
  for (const auto& [category, list] : lists) {
    for (const AbstractRoute& row : list) {
      // Works because both fm and lists refer to the same build; with a copied list no address
      // would match.
      if (&row != &fm) {
        EXPECT_TRUE(row.mPerModeSettings.empty()) << FourCCToString(category);
      }
    }
  }
}

}  // namespace
}  // namespace ox
