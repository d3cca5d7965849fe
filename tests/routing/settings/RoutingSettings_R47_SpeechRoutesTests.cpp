// The end of 'cpar', 'cspr', 'ciso' and the default routes of the R47 and Q125 builders over
// stand-in port maps: which rows the device answers add, the speaker rows' tap stream, mode
// filters and drift quality, and where the twins differ.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvail/FourCC.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_SpeechRoutes.h"
#include "RouteRowTestSupport.h"

namespace ox {
namespace {

using corvail::FourCC;

// Builds the external play-and-record and speech routes of R47 and Q125 through one fixture and
// checks the resulting lists by position. A test sets the fixture's answers and flags first, then
// calls Build, which puts a new R47Build over the same port maps, and reads the lists through
// List. Speaker rows are counted from the end of 'cpar' and display and streaming rows from its
// front, so a row added or moved in a builder shifts these indices. This helper asks a row's mode
// filter about one mode, which is how the tests see the split between rows.
bool LastRoutesAdmit(const AbstractRoute& inRoute, uint32_t inMode) {
  return FourCCFilter<uint32_t>::Matches(inRoute.mModes, inMode);
}

class R47LastRoutesTest : public ::testing::Test {
 protected:
  R47LastRoutesTest() {
    // Each of these nine entries gets a map of its own, empty but not null, so a row's connection
    // can be recognised by the address it points to.
    for (R47PortRecords::Map* map :
         {&mPorts.sBuiltInMicrophonePortConfiguration, &mPorts.sBuiltInMicrophoneAltPortConfiguration,
          &mPorts.sWiredMicrophonePortConfiguration, &mPorts.sSpeakerPortConfiguration,
          &mPorts.sExternalOutputPortConfiguration, &mPorts.sWiredHeadphonesPortConfiguration,
          &mPorts.sWiredHeadphonesExtendedVolumePortConfiguration, &mPorts.sBluetoothOutputPortConfiguration,
          &mPorts.sBluetoothA2DPPortConfiguration}) {
      *map = std::make_unique<ConnectionPropertiesMap>();
    }
    // The shared entries are plain pointers into mShared: mPorts does not own them, so the array
    // has to live as long as the rows do.
    mPorts.sSharedSystemInputPortConfiguration = &mShared[0];
    mPorts.sSharedSystemOutputPortConfiguration = &mShared[1];
    mPorts.sSharedSystemAudioPortConfiguration = &mShared[2];
    mPorts.sSharedAuxOutputPortConfiguration = &mShared[3];
    // All four answers start on; a test switches off what it needs before it calls Build.
    mAnswers.mMorvish = mAnswers.mVemlaInput = mAnswers.mCarTestRoutes = mAnswers.mAssistantOverUSB = true;
  }

  // The answers are turned into conditions on each call, so a change to mAnswers, mTethered or
  // mDucking takes effect only with the next Build. That call also destroys the previous R47Build,
  // so a list or row reference taken from it must not be used afterwards.
  void Build(bool inQ125) {
    mBuild = std::make_unique<R47Build>(mOptions, mDatabase, inQ125);
    mBuild->mPorts = &mPorts;
    SelectR47AlternateDeviceTypes(*mBuild);
    mBuild->mTetheredMode = mTethered;
    mBuild->mDuckingForSpeaker = mDucking;
    const RouteRowConditions conditions = mAnswers.Conditions();
    BuildR47PlayAndRecordExternal(*mBuild, conditions);
    BuildR47SpeechRoutes(*mBuild, conditions);
  }
  // The array parameter takes exactly four characters and the terminator, so a code of another
  // length does not compile. at() throws for a category that was never built instead of returning
  // an empty list.
  const PrioritizedRouteList& List(const char (&inCategory)[5]) const { return mBuild->mRouteLists.at(FourCC(inCategory)); }

  oxtest::RouteRowAnswers mAnswers;
  bool mTethered = false;
  bool mDucking = true;
  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  R47PortRecords mPorts;  // the rows point into these
  ConnectionPropertiesMap mShared[4];
  // Declared last and so destroyed first, while the port maps its rows point into still exist.
  std::unique_ptr<R47Build> mBuild;
};

// The switches change together, so the counts give only their sum: with all on, R47 gains two
// 'cpar' rows (15 to 17) and four 'cspr' rows (16 to 20), while Q125 gains two (14 to 16) and
// three (16 to 19).
TEST_F(R47LastRoutesTest, TheDeviceAnswersDecideHowManyRowsEachFamilyAppends) {
  const struct {
    bool q125, vemla, tests, ducking, tethered;
    size_t playAndRecord, speech;
  } cases[] = {
      {false, false, false, false, false, 15, 16}, {true, false, false, false, false, 14, 16},
      {false, true, true, true, true, 17, 20},     {true, true, true, true, true, 16, 19},
  };
  for (const auto& c : cases) {
    mAnswers.mVemlaInput = c.vemla;
    mAnswers.mCarTestRoutes = mAnswers.mAssistantOverUSB = c.tests;
    mDucking = c.ducking;
    mTethered = c.tethered;
    Build(c.q125);
    SCOPED_TRACE(std::string(c.q125 ? "Q125" : "R47") + (c.vemla ? " all on" : " all off"));
    EXPECT_EQ(List("cpar").size(), c.playAndRecord);
    EXPECT_EQ(List("cspr").size(), c.speech);
    // The display replaces the speaker as the last speech row, once.
    EXPECT_EQ(oxtest::RoutePortsText(List("cspr").back()), c.tethered ? "phdm" : "pspk");
    EXPECT_EQ(List("ciso").size(), 2u);
    EXPECT_EQ(List("ciso")[1].mAlternateOXTSpecifications, nullptr);
    EXPECT_EQ(oxtest::RoutePortsText(List("cmus").at(0)), "papw");
    EXPECT_EQ(oxtest::RoutePortsText(List("clrx").at(0)), "plma");
  }
}

// The twins differ in what they need: R47 has 'pstp' only with mMorvish on, while Q125 has it with
// mMorvish off. A tapDisabled of 1 removes it from both, even where mMorvish is on.
TEST_F(R47LastRoutesTest, TheSecondSpeakerRowCarriesTheTapStreamWhereTheSpeakerPolicyAllowsIt) {
  const struct {
    bool q125, morvish;
    uint32_t tapDisabled;
    const char* ports;
  } cases[] = {
      {false, true, 0, "pspk pstp< pmbi<"}, {false, false, 0, "pspk pmbi<"}, {false, true, 1, "pspk pmbi<"},
      {true, false, 0, "pspk pstp< pmbi<"}, {true, true, 1, "pspk pmbi<"},
  };
  for (const auto& c : cases) {
    mAnswers.mMorvish = c.morvish;
    mAnswers.mSpeakerTapDisabled = c.tapDisabled;
    Build(c.q125);
    const PrioritizedRouteList& cpar = List("cpar");
    // Counted from the end because the number of rows before it differs between the twins.
    EXPECT_EQ(oxtest::RoutePortsText(cpar[cpar.size() - 2]), c.ports) << c.q125 << c.morvish << c.tapDisabled;
  }
}

TEST_F(R47LastRoutesTest, TheSpeakerRowsSplitTheModesAndSetLowDriftQualityInTheirOwnModes) {
  for (const bool q125 : {false, true}) {
    Build(q125);
    SCOPED_TRACE(q125 ? "Q125" : "R47");
    const PrioritizedRouteList& cpar = List("cpar");
    const AbstractRoute& builtIn = cpar[cpar.size() - 3];
    const AbstractRoute& anyMode = cpar[cpar.size() - 2];
    const AbstractRoute& wired = cpar.back();
    // Compared by address, since the maps are all empty: Q125 takes the plain built-in microphone
    // map and R47 the alternate one.
    EXPECT_EQ(builtIn.mConnections[1].mConnectionProperties,
              q125 ? mPorts.sBuiltInMicrophonePortConfiguration.get() : mPorts.sBuiltInMicrophoneAltPortConfiguration.get());
    for (const uint32_t mode : {FourCC("gmct"), FourCC("imvc"), FourCC("imoc"), FourCC("imdf")}) {
      EXPECT_TRUE(LastRoutesAdmit(builtIn, mode)) << FourCCToString(mode);
    }
    EXPECT_FALSE(LastRoutesAdmit(builtIn, FourCC("vpvi")));
    EXPECT_TRUE(LastRoutesAdmit(anyMode, FourCC("vpvi")));
    EXPECT_FALSE(LastRoutesAdmit(wired, FourCC("imoc")));
    // 'spre' yields 32 in both twins and 'mcam' has a value in Q125 alone. 'imdf' has none,
    // although the built-in row admits that mode, so being admitted does not bring a quality with
    // it.
    for (const AbstractRoute* route : {&builtIn, &wired}) {
      const DeviceModeSettingsMap& settings = route->mPerModeSettings;
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(settings, FourCC("spre")).Value(), 32u);
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(settings, FourCC("mcam")).HasValue(), q125);
      EXPECT_FALSE(FindDeviceSetting2ForModeOrDefault(settings, FourCC("imdf")).HasValue());
    }
    EXPECT_TRUE(anyMode.mPerModeSettings.empty());
  }
}

TEST_F(R47LastRoutesTest, TetheredTheDisplayWithTheBuiltInMicrophoneTakesEveryMode) {
  for (const bool tethered : {false, true}) {
    mTethered = tethered;
    mAnswers.mVemlaInput = false;
    for (const bool q125 : {false, true}) {
      Build(q125);
      const PrioritizedRouteList& cpar = List("cpar");
      // Rows: 'plms' 'plma' 'puso' 'puio' 'phdm' with the built-in microphone first.
      EXPECT_EQ(oxtest::RoutePortsText(cpar[4]), "phdm pmbi<");
      EXPECT_EQ(LastRoutesAdmit(cpar[4], FourCC("vpvo")), tethered) << q125;
      // Q125 has one row fewer ahead of this one, hence index 9 instead of 10.
      const AbstractRoute& wiredDisplay = cpar[q125 ? 9 : 10];
      EXPECT_EQ(oxtest::RoutePortsText(wiredDisplay), "phdm pmwi<");
      EXPECT_FALSE(LastRoutesAdmit(wiredDisplay, FourCC("vpvo"))) << q125;
      // The second streaming output admits the chat modes in R47 only.
      EXPECT_EQ(LastRoutesAdmit(cpar[1], FourCC("gmct")), !q125);
      EXPECT_TRUE(LastRoutesAdmit(cpar[0], FourCC("gmct")));
    }
  }
}

}  // namespace
}  // namespace ox
