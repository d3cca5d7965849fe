// The first R47 and Q125 route lists and the first half of 'cpar' over stand-in port maps: which
// rows the device answers add, where the twins differ, the pairs only the hearing-aid setting
// tells apart, the rows without alternates and what the broadcast rows keep of the speaker.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "RouteRowTestSupport.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

using corvail::FourCC;

// The array parameter accepts only a literal of four characters and its terminator, so a code of
// the wrong length does not compile.
bool R47AdmitsMode(const AbstractRoute& inRoute, const char (&inMode)[5]) {
  return FourCCFilter<uint32_t>::Matches(inRoute.mModes, FourCC(inMode));
}

// Asks the row's filter as a lookup would, so the tests hold for a filter that lists settings to
// admit as well as for one that lists settings to refuse.
bool R47AdmitsHearingAidSetting(const AbstractRoute& inRoute, int32_t inSetting) {
  return FourCCFilter<int32_t>::Matches(inRoute.mHearingAidRouteSettingFilter, inSetting);
}

// The maps are empty because the route tests compare which map a connection points at, not what it
// contains. Each call makes a new object, so each port has an address of its own.
std::unique_ptr<const ConnectionPropertiesMap> R47StandInMap() { return std::make_unique<ConnectionPropertiesMap>(); }

class R47RouteTablesTest : public ::testing::Test {
 protected:
  // Every port map the rows may refer to has to be there before Build, since building rows over a
  // missing one throws std::logic_error, as the last test shows.
  R47RouteTablesTest() {
    for (R47PortRecords::Map* map :
         {&mPorts.sBuiltInMicrophoneRecordingPortConfiguration, &mPorts.sBuiltInMicrophonePortConfiguration,
          &mPorts.sBuiltInMicrophoneAltPortConfiguration, &mPorts.sWiredMicrophoneRecordingPortConfiguration,
          &mPorts.sWiredMicrophonePortConfiguration, &mPorts.sSpeakerPortConfiguration,
          &mPorts.sRingtoneSpeakerPortConfiguration, &mPorts.sAlternateRingtoneSpeakerPortConfiguration,
          &mPorts.sExternalOutputPortConfiguration, &mPorts.sWiredHeadphonesPortConfiguration,
          &mPorts.sWiredHeadphonesExtendedVolumePortConfiguration, &mPorts.sBluetoothProfilesPortConfiguration,
          &mPorts.sSingleEntryPortConfiguration, &mPorts.sHandsFreePortConfiguration,
          &mPorts.sBluetoothOutputPortConfiguration, &mPorts.sBluetoothA2DPPortConfiguration}) {
      *map = R47StandInMap();
    }
    // The shared maps are plain pointers in the records, so here they lead to members of the
    // fixture, which own them.
    mPorts.sSharedOutputPortConfiguration = &mShared[0];
    mPorts.sSharedSystemInputPortConfiguration = &mShared[1];
    mPorts.sSharedSystemOutputPortConfiguration = &mShared[2];
    mPorts.sSharedSystemAudioPortConfiguration = &mShared[3];
    mPorts.sSharedVoiceOutputPortConfiguration = &mShared[4];
    // The answers read the fixture's fields when they are called, so a test changes a field and
    // then calls Build. The lambdas hold this, and so must not outlive the fixture.
    mConditions.mMorvish = [this] { return mMorvish; };
    mConditions.mCarTestRoutes = [this] { return mCarTests; };
    mConditions.mUSBInVoiceChat = [this] { return mUSBInVoiceChat; };
    mConditions.mVemlaInput = [this] { return mVemla; };
    // The flag is set outside the fixture object, so it is put to a known value before each test
    // and cleared again in the destructor; otherwise the test that turns it on could change the
    // ringtone rows of those after it.
    tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false);
  }
  ~R47RouteTablesTest() override { tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false); }

  // Makes the playback records and the build anew, so each call starts from empty lists.
  // References obtained through List or PlayAndRecord before the call belong to the old build and
  // must not be used afterwards.
  void Build(bool inQ125, bool inTethered = false) {
    mPlayback = std::make_unique<R47PlaybackRecords>(inQ125);
    mBuild = std::make_unique<R47Build>(mOptions, mDatabase, inQ125);
    mBuild->mPlayback = mPlayback.get();
    mBuild->mPorts = &mPorts;
    mBuild->mExtraSpeakerChainEntries = mExtraSpeakerChainEntries;
    // Has to run before the rows are built, as they take their alternates from the types chosen
    // here.
    SelectR47AlternateDeviceTypes(*mBuild);
    mBuild->mTetheredMode = inTethered;
    BuildR47StandardRoutes(*mBuild, mConditions);
    BuildR47PlayAndRecordWired(*mBuild, mConditions);
    BuildR47PlayAndRecordBluetooth(*mBuild, mConditions);
  }
  // Throws when the category has no list, so a list that was not built fails the test instead of
  // reading as empty.
  const PrioritizedRouteList& List(uint32_t inCategory) { return mBuild->mRouteLists.at(inCategory); }
  const PrioritizedRouteList& List(const char (&inCategory)[5]) { return List(FourCC(inCategory)); }
  // A 'cpar' row by its number with every condition on.
  const AbstractRoute& PlayAndRecord(size_t inRow) { return List("cpar").at(inRow - 1); }

  bool mMorvish = true;
  bool mCarTests = true;
  bool mUSBInVoiceChat = false;
  bool mVemla = false;
  bool mExtraSpeakerChainEntries = false;
  // Starts from the product's own answers; the constructor then replaces the four that depend on
  // the device.
  RouteRowConditions mConditions = RouteRowConditions::Product();
  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  // The rows point into these: they outlive every build of the test.
  R47PortRecords mPorts;
  ConnectionPropertiesMap mShared[5];
  // Declared before mBuild so that it is destroyed after it, because the build points at these
  // records.
  std::unique_ptr<R47PlaybackRecords> mPlayback;
  std::unique_ptr<R47Build> mBuild;
};

// With all answers off 'cpar' has 27 rows in R47 and 28 in Q125, and the car tests alone bring R47
// to 29. With all on both reach 36, so the Morvish rows replace the extra one of Q125 instead of
// adding to it. The lists in the inner map keep their size whatever the answers are.
TEST_F(R47RouteTablesTest, TheDeviceAnswersDecideWhichRowsEachFamilyAppends) {
  const struct {
    bool q125, morvish, carTests, vemla;
    size_t multiRoute, playAndRecord;
  } cases[] = {
      {false, true, true, true, 8, 36},   {true, true, true, true, 8, 36},
      {false, false, false, false, 6, 27}, {true, false, false, false, 6, 28},
      {false, false, true, false, 7, 29}, {true, true, false, true, 7, 34},
  };
  for (const auto& c : cases) {
    mMorvish = c.morvish;
    mCarTests = c.carTests;
    mVemla = c.vemla;
    Build(c.q125);
    SCOPED_TRACE(std::string(c.q125 ? "Q125" : "R47") + " morvish " + std::to_string(c.morvish));
    for (const auto& size : std::map<uint32_t, size_t>{{FourCC("csav"), 16}, {FourCC("crng"), 1},
                                                       {FourCC("crnp"), 1},  {FourCC("calm"), 1},
                                                       {FourCC("cema"), 1},  {FourCC("cfmp"), 1},
                                                       {FourCC("cfma"), 2},  {FourCC("cvm "), 7},
                                                       {FourCC("crec"), 5}}) {
      EXPECT_EQ(List(size.first).size(), size.second) << FourCCToString(size.first);
    }
    EXPECT_EQ(List("cmul").size(), c.multiRoute);
    EXPECT_EQ(List("cpar").size(), c.playAndRecord);
  }
  // Without the Kestrin test and Vemla rows the multi-route list keeps its order.
  mCarTests = mVemla = false;
  // The Morvish answer is still true from the last case, while the other two are now off.
  Build(false);
  EXPECT_EQ(oxtest::RoutePortsText(List("cmul")[0]), "pusi< puso? phdm? plou? phpw? pscp?");
  EXPECT_EQ(oxtest::RoutePortsText(List("cmul")[1]), "pmwi< puso? puio? phdm? plou? phpw? pscp?");
  EXPECT_EQ(oxtest::RoutePortsText(List("cmul")[5]), "pmbi< pspk");
}

TEST_F(R47RouteTablesTest, WithoutTheFeatureFlagQ125KeepsTheA2DPRowWithoutItsTapAndR47DropsIt) {
  mMorvish = false;
  for (const bool q125 : {false, true}) {
    Build(q125);
    // Rows 1, 8 and 13 left out, and rows 4 and 5 kept: the middle stretch starts at 16.
    const PrioritizedRouteList& cpar = List("cpar");
    // Index 15 is row 16 of this shorter list. Three earlier rows are absent, so it would be row
    // 19 in the numbering PlayAndRecord uses, which is why the list is indexed directly.
    EXPECT_EQ(oxtest::RoutePortsText(cpar[15]), "phpb pmbt<") << q125;
    EXPECT_EQ(oxtest::RoutePortsText(cpar[16]), "phpB pmbi<");
    // In R47 this is the one open row and admits the default mode. In Q125 a narrowed row that
    // refuses it comes first, and the open row follows at index 17.
    EXPECT_EQ(R47AdmitsMode(cpar[16], "imdf"), !q125);
    if (q125) {
      // The narrowed row and the open one hold the same route.
      EXPECT_EQ(oxtest::RoutePortsText(cpar[17]), "phpB pmbi<");
      EXPECT_EQ(cpar[16].mAlternateOXTSpecifications, cpar[17].mAlternateOXTSpecifications);
    }
  }
}

// Uses the full numbering, so the same row number means the same place in both families, except
// for the two input rows that trade places.
TEST_F(R47RouteTablesTest, TheTwinsDifferInTheWiredHeadsetRowAndTheBuiltInMicrophoneMaps) {
  for (const bool q125 : {false, true}) {
    Build(q125);
    SCOPED_TRACE(q125 ? "Q125" : "R47");
    // Q125 pairs the built-in microphone through the plain map, R47 through its alternate one. The
    // alternate map is filled in the fixture for Q125 as well, so taking it there by mistake would
    // show as a wrong address.
    const ConnectionPropertiesMap* paired =
        q125 ? mPorts.sBuiltInMicrophonePortConfiguration.get() : mPorts.sBuiltInMicrophoneAltPortConfiguration.get();
    // The car with the built-in microphone and the streaming screen row take the plain map in both.
    EXPECT_EQ(PlayAndRecord(3).mConnections[1].mConnectionProperties, mPorts.sBuiltInMicrophonePortConfiguration.get());
    EXPECT_EQ(PlayAndRecord(36).mConnections[1].mConnectionProperties,
              mPorts.sBuiltInMicrophonePortConfiguration.get());
    for (const size_t row : {13, 14, 18, 21, 22, 27, 28, 31, 32}) {
      EXPECT_EQ(PlayAndRecord(row).mConnections[1].mConnectionProperties, paired) << row;
    }
    EXPECT_EQ(List("cmul").back().mConnections[0].mConnectionProperties, paired);

    // The two headset rows differ in one point: R47 refuses 'imlp' in row 9 and admits it in row
    // 31, while Q125 admits it in both.
    for (const size_t row : {9, 31}) {
      const AbstractRoute& headset = PlayAndRecord(row);
      EXPECT_EQ(R47AdmitsMode(headset, "imlp"), q125 || row == 31) << row;
      const DeviceModeSettingsMap& settings = headset.mPerModeSettings;
      EXPECT_EQ(settings.count(FourCC("fdra")), q125 ? 1u : 0u) << row;
      EXPECT_EQ(settings.count(FourCC("imdf")), 0u) << row;
      EXPECT_EQ(settings.at(FourCC("vpgc")).mStreamCullingPolicy.at(FourCC("vdef")).Value(), 1u) << row;
    }
    // The tapped headset row culls in the default mode alone, streams and sample rates.
    const DeviceModeSettings& tapped = PlayAndRecord(8).mPerModeSettings.at(FourCC("imdf"));
    EXPECT_EQ(PlayAndRecord(8).mPerModeSettings.size(), 1u);
    EXPECT_EQ(tapped.mStreamCullingPolicy.at(FourCC("vdef")).Value(), 1u);
    EXPECT_EQ(tapped.mSampleRateCullingPolicy.at(FourCC("vdef")).Value(), 1u);

    // The LE input row and the USB input row trade places; their mode filters split every mode.
    const size_t ownInput = q125 ? 12 : 11;
    EXPECT_EQ(oxtest::RoutePortsText(PlayAndRecord(ownInput)), "pleo plei<");
    EXPECT_EQ(oxtest::RoutePortsText(PlayAndRecord(23 - ownInput)), "pleo pusi<");
    EXPECT_EQ(oxtest::RoutePortsText(PlayAndRecord(ownInput + 14)), "pleo plei<");
    EXPECT_EQ(PlayAndRecord(ownInput).mConnections[0].mConnectionProperties, &kEmptyConnectionPropertiesMap());
  }
}

// Rows 11 to 14 and rows 25 to 28 are equal in ports, modes and alternates. Setting 0 must admit
// the first set alone and settings 1 and 2 the second alone, so exactly one of each pair remains
// for any of the three.
TEST_F(R47RouteTablesTest, InVoiceProcessingTheHearingAidSettingPicksOneOfTheTwoBluetoothLESets) {
  Build(false);
  for (size_t row = 11; row <= 14; ++row) {
    const AbstractRoute& first = PlayAndRecord(row);
    const AbstractRoute& second = PlayAndRecord(row + 14);
    EXPECT_EQ(oxtest::RoutePortsText(first), oxtest::RoutePortsText(second)) << row;
    EXPECT_EQ(first.mModes.mValues, second.mModes.mValues) << row;
    EXPECT_EQ(first.mAlternateOXTSpecifications, second.mAlternateOXTSpecifications) << row;
    for (const int32_t setting : {0, 1, 2}) {
      EXPECT_EQ(R47AdmitsHearingAidSetting(first, setting), setting == 0) << row;
      EXPECT_EQ(R47AdmitsHearingAidSetting(second, setting), setting != 0) << row;
    }
  }
  // 'csav': R47 keeps the second LE output from "always", Q125 admits it with every setting.
  EXPECT_FALSE(R47AdmitsHearingAidSetting(List("csav")[12], 0));
  // Build replaces the lists, so the Q125 rows are fetched again through List and no row from
  // above is used after this point.
  Build(true);
  EXPECT_TRUE(R47AdmitsHearingAidSetting(List("csav")[12], 0));
  EXPECT_FALSE(R47AdmitsHearingAidSetting(List("csav")[9], 1));
}

TEST_F(R47RouteTablesTest, USBAndLineOutJoinVoiceProcessingOnlyWhenTheDefaultsLetThem) {
  const struct {
    bool usb, carTests, usbInVP, lineOutInVP;
  } cases[] = {
      {false, false, false, false}, {true, false, true, true}, {false, true, true, false}, {true, true, true, true}};
  // The car tests let USB into voice processing but not line out; the USB answer lets in both. The
  // pair with the car tests alone is what separates the two rules.
  for (const auto& c : cases) {
    mUSBInVoiceChat = c.usb;
    mCarTests = c.carTests;
    Build(false);
    // Rows 4 and 5 exist with the car tests only, so without them the USB row moves from 6 to 4.
    // The line out row comes right after it in both cases.
    const size_t usbRow = c.carTests ? 6 : 4;
    EXPECT_EQ(oxtest::RoutePortsText(PlayAndRecord(usbRow)), "puso pusi<");
    EXPECT_EQ(R47AdmitsMode(PlayAndRecord(usbRow), "vpvo"), c.usbInVP) << c.usb << c.carTests;
    EXPECT_EQ(R47AdmitsMode(PlayAndRecord(usbRow + 1), "vpvo"), c.lineOutInVP) << c.usb << c.carTests;
  }
}

TEST_F(R47RouteTablesTest, OnlyTheCaptureRowsAndTheNullOutputsGoWithoutAlternates) {
  Build(false);
  EXPECT_EQ(List("csav")[8].mAlternateOXTSpecifications, nullptr);   // 'pscp'
  EXPECT_EQ(List("csav")[15].mAlternateOXTSpecifications, nullptr);  // 'pnul'
  EXPECT_EQ(List("cfma")[1].mAlternateOXTSpecifications, nullptr);
  for (const size_t row : {10, 30, 32}) EXPECT_EQ(PlayAndRecord(row).mAlternateOXTSpecifications, nullptr) << row;
  // Checks the remaining 33 rows too, so a row that loses its alternates by accident fails even
  // though the three expected ones are right. It relies on the default answers, which give all 36
  // rows.
  for (size_t row = 1; row <= 36; ++row) {
    if (row != 10 && row != 30 && row != 32) {
      EXPECT_NE(PlayAndRecord(row).mAlternateOXTSpecifications, nullptr) << row;
    }
  }
  // The speaker asks for its own Nembra output instead of the speaker alert.
  EXPECT_NE(PlayAndRecord(35).mAlternateOXTSpecifications, PlayAndRecord(29).mAlternateOXTSpecifications);
}

// A tethered build has neither the speaker nor its chain in these rows. Otherwise Q125 keeps the
// chain in the row whatever the extra entries say, while R47 drops it once they are on. Forcing
// one channel goes with the chain and happens in Q125 alone.
TEST_F(R47RouteTablesTest, TheBroadcastRowsKeepTheSpeakerChainOnlyWhereItsMapDoesNot) {
  const struct {
    bool q125, tethered, extraEntries, chainsInRow, oneChannel;
  } cases[] = {
      {false, false, false, true, false}, {false, false, true, false, false}, {false, true, false, false, false},
      {true, false, false, true, true},   {true, false, true, true, true},    {true, true, false, false, false},
  };
  for (const auto& c : cases) {
    mExtraSpeakerChainEntries = c.extraEntries;
    Build(c.q125, c.tethered);
    SCOPED_TRACE(std::string(c.q125 ? "Q125" : "R47") + " tethered " + std::to_string(c.tethered) + " extra " +
                 std::to_string(c.extraEntries));
    const char* const speaker = c.tethered ? "" : " pspk?";
    EXPECT_EQ(oxtest::RoutePortsText(List("crng")[0]),
              std::string("plou?") + speaker + " phdm? puso? phpw? pleo? phpb? psto? plms? pnul");
    EXPECT_EQ(oxtest::RoutePortsText(List("cema")[0]),
              std::string("plou?") + speaker + " phdm? puso? phpw? phpb? plms? pnul");
    for (const uint32_t category : {FourCC("crng"), FourCC("crnp"), FourCC("calm"), FourCC("cema")}) {
      const AbstractRoute& route = List(category)[0];
      const DeviceModeSettingsMap& settings = route.mPerModeSettings;
      // Stops here on a mismatch, because the lines below read the default mode's settings with
      // at().
      ASSERT_EQ(settings.count(FourCC("imdf")), c.chainsInRow ? 1u : 0u) << FourCCToString(category);
      if (!c.chainsInRow) continue;
      // The alarm plays through the general speaker chain, the other three categories through the
      // ringtone chain.
      const DSPChainConfig* chain =
          category == FourCC("calm") ? &mPlayback->sSpeakerGeneralChain : &mPlayback->sSpeakerRingtoneChain;
      EXPECT_EQ(settings.at(FourCC("imdf")).mDSPChainConfigurations.Value(), DSPChainConfigVector{chain});
      EXPECT_EQ(settings.at(FourCC("imdf")).mForcedNumVirtualChannels.HasValue(), c.oneChannel);
    }
    // Connection 1 is the speaker only when the row has one; in a tethered build the next port
    // would stand in its place and the map comparison would be meaningless.
    if (c.tethered) continue;
    // R47 plays the alarm through its alternate ringtone speaker map.
    const ConnectionPropertiesMap* alarmSpeaker = c.q125 ? mPorts.sRingtoneSpeakerPortConfiguration.get()
                                                         : mPorts.sAlternateRingtoneSpeakerPortConfiguration.get();
    EXPECT_EQ(List("calm")[0].mConnections[1].mConnectionProperties, alarmSpeaker);
    EXPECT_EQ(List("crng")[0].mConnections[1].mConnectionProperties, mPorts.sRingtoneSpeakerPortConfiguration.get());
  }
}

TEST_F(R47RouteTablesTest, TheRingtoneReachesA2DPOnlyUnderItsFeatureAndThroughTheDevicesConsent) {
  // Must come before Build, since the flag decides which connections are put into the rows while
  // they are made.
  tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", true);
  Build(false);
  const AbstractRoute& ringtone = List("crng")[0];
  EXPECT_EQ(oxtest::RoutePortsText(ringtone), "plou? pspk? phdm? puso? phpw? pleo? phpB? phpb? psto? plms? pnul");
  // Counting from 0, 'phpB' is connection 6 in both rows. The ringtone attaches a policy that can
  // keep the device out, while the alarm includes the port without one.
  EXPECT_NE(ringtone.mConnections[6].mInclusionPolicy, nullptr);
  const AbstractRoute& alarm = List("calm")[0];
  EXPECT_EQ(oxtest::RoutePortsText(alarm), "plou? pspk? phdm? puso? phpw? pleo? phpB? psto? plms? pnul");
  EXPECT_EQ(alarm.mConnections[6].mInclusionPolicy, nullptr);
  // Only the ringtone adds its own alternate; the other three share one list.
  EXPECT_NE(ringtone.mAlternateOXTSpecifications, alarm.mAlternateOXTSpecifications);
  EXPECT_EQ(List("crnp")[0].mAlternateOXTSpecifications, alarm.mAlternateOXTSpecifications);
  EXPECT_EQ(List("cema")[0].mAlternateOXTSpecifications, alarm.mAlternateOXTSpecifications);
}

TEST_F(R47RouteTablesTest, AnUnknownBroadcastKindBuildsThePreviewAndAMissingMapFailsTheRows) {
  Build(false);
  const DSPChainConfigVector chains{&mPlayback->sSpeakerRingtoneChain};
  // The options hold addresses of the current build's alternate types and of mPorts, so the row
  // has to be made before the next Build replaces the former.
  const RoutingSettings_R47::BroadcastRouteRowOptions options{false, &mBuild->mAlternateOXTTypes, false, &mPorts};
  // Kind 4 is not one of the known kinds. The result is compared with the 'crnp' row in its ports
  // and in its list of alternates, which must be the very same list.
  const AbstractRoute unknown = RoutingSettings_R47::BuildBroadcastAbstractRoute(
      options, 4, *mPorts.sRingtoneSpeakerPortConfiguration, chains);
  EXPECT_EQ(oxtest::RoutePortsText(unknown), oxtest::RoutePortsText(List("crnp")[0]));
  EXPECT_EQ(unknown.mAlternateOXTSpecifications, List("crnp")[0].mAlternateOXTSpecifications);

  // A row never points at a map the port phase left out.
  mPorts.sWiredHeadphonesPortConfiguration.reset();
  EXPECT_THROW(Build(false), std::logic_error);
  // The map is put back first, so the second failure can come only from the shared pointer cleared
  // next. One owned map and one shared map are tried, each in a different family.
  mPorts.sWiredHeadphonesPortConfiguration = R47StandInMap();
  mPorts.sSharedSystemAudioPortConfiguration = nullptr;
  EXPECT_THROW(Build(true), std::logic_error);
}

}  // namespace
}  // namespace ox
