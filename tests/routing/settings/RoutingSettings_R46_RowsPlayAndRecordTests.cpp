// The R46 play-and-record and speech-recognition rows over a stand-in device: which rows its
// answers leave out, what the rows that stay admit, and the settings and requirements they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RouteRowTestSupport.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_RowsPlayAndRecord.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace r46_rows_play_and_record_test {

using corvail::FourCC;
using corvail::FourCCToString;

const uint32_t kCpar = FourCC("cpar");
const uint32_t kCspr = FourCC("cspr");

// A four-character code from text the test holds in a variable.
uint32_t Code(const char* inText) {
  // Packs the first character into the highest byte, so "vpvo" becomes 0x7670766F. The text must
  // have at least four characters, since the loop does not look for the terminator.
  uint32_t code = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // characters already packed.
  for (size_t i = 0; i < 4; ++i) code = code << 8 | static_cast<unsigned char>(inText[i]);
  return code;
}

// What the stand-in device answers; the defaults open every gate and guarded connection.
struct Device : oxtest::RouteRowAnswers {
  Device() {
    mMorvish = true;
    mCarTestRoutes = true;
    mUSBInVoiceChat = true;
    mVemlaInput = true;
    mAssistantOverUSB = true;
    // The value matters, not just that it is non-zero: 1 adds the telemetry input to the speaker
    // row, while 0 and 2 leave it out.
    mSpeakerTelemetry = 1;
  }
  // These two are not part of the conditions. Build hands them to Prepare separately.
  bool mTethered = true;
  bool mDucking = true;
};

using RowText = oxtest::RouteRowText;

// Adds to the shared row fixture the maps this stage needs and the names under which they appear
// in row text.
class R46RowsPlayAndRecordTest : public oxtest::RouteRowsTest<R46ConnectionMaps> {
 protected:
  R46RowsPlayAndRecordTest() {
    // These references must be set before a build: with number 2 null the builder throws, as the
    // last test shows.
    mMaps->mSharedConnectionProperties1Ref = &mShared[1];
    mMaps->mSharedConnectionProperties2Ref = &mShared[2];
    mMaps->mSharedConnectionProperties3Ref = &mShared[3];
  }

  // Database and build are local and gone on return. The copied lists stay usable because their
  // rows point to maps the fixture owns.
  std::map<uint32_t, PrioritizedRouteList> Build(const Device& inDevice) {
    RoutingDatabase database;
    R46Build build(mOptions, database);
    // Has to come before the builder call, which reads what is prepared in the build.
    Prepare(build, inDevice.mTethered, inDevice.mDucking);

    BuildR46PlayAndRecord(build, inDevice.Conditions());
    return build.mRouteLists;
  }

  std::vector<RowText> Texts(const Device& inDevice, uint32_t inCategory) {
    // Copies the list, because Build returns a temporary map and a reference from at() would
    // dangle once this statement ends.
    const PrioritizedRouteList list = Build(inDevice).at(inCategory);
    std::vector<RowText> texts;
    for (const AbstractRoute& route : list) texts.push_back(Text(route));
    return texts;
  }

  std::string MapName(const ConnectionPropertiesMap* inMap) const override {
    const R46ConnectionMaps& m = *mMaps;
    const std::pair<const ConnectionPropertiesMap*, const char*> names[] = {
        {&kEmptyConnectionPropertiesMap(), "E"},
        {&m.mBuiltInMicConnectionProperties, "builtInMic"},
        {&m.mBuiltInMicExternalOutputConnectionProperties, "builtInMicExternal"},
        {&m.mWiredMicConnectionProperties, "wiredMic"},
        {&m.mExternalOutputConnectionProperties, "external"},
        {&m.mWiredHeadphonesConnectionProperties, "headphones"},
        {&m.mWiredHeadphonesMixedVolumeConnectionProperties, "headphonesMixed"},
        {&m.mBluetoothOutputConnectionProperties, "bluetooth"},
        {&m.mSpeakerConnectionProperties, "speaker"}};
    for (const auto& name : names) {
      if (inMap == name.first) return name.second;
    }
    // Shared maps are named by index, so mShared[2] reads as "S2".
    for (size_t index = 0; index < mShared.size(); ++index) {
      if (inMap == &mShared[index]) return "S" + std::to_string(index);
    }
    // An unknown map becomes a visible "?" in the row text, which makes the comparison fail and
    // shows where.
    return "?";
  }
};

// The totals follow from the single gates tested below. In 'cpar', 72 less 8 Morvish, 2 car test
// and 2 Vemla rows is 60. In 'cspr', 22 less 2 car test, 2 assistant and 1 ducking row is 17, and
// without tethering one speaker row replaces two display rows, which gives 16.
TEST_F(R46RowsPlayAndRecordTest, EveryGateOpenGivesTheLongestListsAndEveryGateClosedTheShortest) {
  Device closed;
  closed.mMorvish = false;
  closed.mCarTestRoutes = false;
  closed.mVemlaInput = false;
  closed.mAssistantOverUSB = false;
  closed.mTethered = false;
  closed.mDucking = false;
  const auto open = Build(Device());
  const auto shortest = Build(closed);
  EXPECT_EQ(open.at(kCpar).size(), 72u);
  EXPECT_EQ(open.at(kCspr).size(), 22u);
  EXPECT_EQ(shortest.at(kCpar).size(), 60u);
  EXPECT_EQ(shortest.at(kCspr).size(), 16u);
}

// A row its gate leaves out takes nothing else with it: the rows after it move up in order.
TEST_F(R46RowsPlayAndRecordTest, ARowLeftOutMovesTheFollowingRowsUp) {
  // Each case closes one gate on an otherwise open device. The car test gate appears twice because
  // it removes rows from both lists.
  const struct {
    const char* mName;
    std::function<void(Device&)> mChange;
    uint32_t mCategory;
    std::vector<size_t> mMissing;  // positions in the full list, from 0
  } cases[] = {
      {"no morvish", [](Device& d) { d.mMorvish = false; }, kCpar, {0, 14, 16, 23, 25, 32, 34, 48}},
      {"no car test routes", [](Device& d) { d.mCarTestRoutes = false; }, kCpar, {3, 4}},
      {"no car test routes", [](Device& d) { d.mCarTestRoutes = false; }, kCspr, {3, 4}},
      {"no Vemla input", [](Device& d) { d.mVemlaInput = false; }, kCpar, {51, 52}},
      {"no assistant over USB", [](Device& d) { d.mAssistantOverUSB = false; }, kCspr, {5, 6}},
      {"no ducking", [](Device& d) { d.mDucking = false; }, kCspr, {17}},
  };
  for (const auto& c : cases) {
    std::vector<RowText> expected = Texts(Device(), c.mCategory);
    // Erases from the back so that the remaining positions stay right. For {3, 4}, removing 3
    // first would move the old row 4 to position 3, and the second erase would hit the wrong row.
    for (auto position = c.mMissing.rbegin(); position != c.mMissing.rend(); ++position) {
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(*position));
    }
    Device device;
    c.mChange(device);
    // Compares the complete row texts, so a gate that also altered a remaining row would fail here
    // even if the count were right.
    EXPECT_TRUE(Texts(device, c.mCategory) == expected) << c.mName << " " << FourCCToString(c.mCategory);
  }
}

TEST_F(R46RowsPlayAndRecordTest, USBAndLineOutEnterVoiceChatOnlyAsTheDefaultsAllow) {
  // The middle case is the telling one: with only the car test routes on, the USB and Thunderbolt
  // rows admit voice chat, but the two rows with line out do not.
  const struct {
    bool mUSBInVoiceChat;
    bool mCarTestRoutes;
    std::vector<bool> mAllowed;  // USB, line out with USB, Thunderbolt, line out with Thunderbolt
  } cases[] = {
      {false, false, {false, false, false, false}},
      {false, true, {true, false, true, false}},
      {true, false, {true, true, true, true}},
      {true, true, {true, true, true, true}},
  };
  for (const auto& c : cases) {
    Device device;
    device.mUSBInVoiceChat = c.mUSBInVoiceChat;
    device.mCarTestRoutes = c.mCarTestRoutes;
    const PrioritizedRouteList cpar = Build(device).at(kCpar);
    // The two car test rows sit at 3 and 4, ahead of the USB rows. The four rows are therefore at
    // 5 to 8 with them and at 3 to 6 without.
    const size_t first = c.mCarTestRoutes ? 5 : 3;
    for (size_t row = 0; row < 4; ++row) {
      const FourCCFilter<uint32_t>& modes = cpar.at(first + row).mModes;
      EXPECT_EQ(FourCCFilter<uint32_t>::Matches(modes, FourCC("vpvo")), c.mAllowed[row])
          << "row " << row << " usb " << c.mUSBInVoiceChat << " test routes " << c.mCarTestRoutes;
      // The default mode is admitted in all four cases, so the defaults affect voice chat and do
      // not remove the row.
      EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(modes, FourCC("imdf")));
    }
  }
}

// Tethered, the display outputs serve every mode with the built-in microphone, never with the
// wired one, and take the speaker's place in the speech list.
TEST_F(R46RowsPlayAndRecordTest, TetheredTheDisplayOutputsOpenTheVoiceModesAndReplaceTheSpeaker) {
  for (const bool tethered : {false, true}) {
    Device device;
    device.mTethered = tethered;
    const auto lists = Build(device);
    const PrioritizedRouteList& cpar = lists.at(kCpar);
    // Rows 57 and 58 pair the display outputs with the built-in microphone, rows 66 and 67 with
    // another input. The positions are the same whether or not the device is tethered.
    for (const size_t row : {57u, 58u, 66u, 67u}) {
      const uint32_t output = cpar.at(row).mConnections.at(0).mDestinationPortType;
      EXPECT_TRUE(output == FourCC("phdm") || output == FourCC("pdsp")) << row;
      // Connection 0 is the output and connection 1 the input; the checks depend on that order.
      const bool builtInMic = cpar.at(row).mConnections.at(1).mSourcePortType == FourCC("pmbi");
      EXPECT_EQ(builtInMic, row < 60) << row;
      EXPECT_EQ(FourCCFilter<uint32_t>::Matches(cpar.at(row).mModes, FourCC("vpvi")), tethered && builtInMic)
          << row << " tethered " << tethered;
    }
    std::vector<uint32_t> lastOutputs;
    const PrioritizedRouteList& cspr = lists.at(kCspr);
    // Collects everything from index 20 to the end. Tethered that is two display rows, otherwise
    // the one speaker row, so an extra row at the end would also be noticed.
    for (size_t row = 20; row < cspr.size(); ++row) lastOutputs.push_back(cspr[row].mConnections.at(0).mDestinationPortType);
    const std::vector<uint32_t> expected =
        tethered ? std::vector<uint32_t>{FourCC("phdm"), FourCC("pdsp")} : std::vector<uint32_t>{FourCC("pspk")};
    EXPECT_EQ(lastOutputs, expected) << tethered;
  }
}

TEST_F(R46RowsPlayAndRecordTest, TheSpeakerRowTakesTelemetryAndTapInputsAsTheDeviceHasThem) {
  // Expected text is source, destination and map name, where "E" stands for the empty map. The
  // padding is part of the string and has to match.
  const std::string speaker = "pap >pspk speaker";
  const std::string telemetry = "pspr>pap  E";
  const std::string tap = "pstp>pap  E";
  const std::string mic = "pmbi>pap  builtInMic";
  // Telemetry appears for the value 1 alone. The tap input goes away when it is disabled, except
  // on a Morvish device, which keeps it: compare the fourth and fifth cases.
  const struct {
    uint32_t mTelemetry;
    uint32_t mTapDisabled;
    bool mMorvish;
    std::vector<std::string> mConnections;
  } cases[] = {
      {1, 0, false, {speaker, telemetry, tap, mic}},
      {0, 0, false, {speaker, tap, mic}},
      {2, 0, false, {speaker, tap, mic}},
      {1, 1, false, {speaker, telemetry, mic}},
      {1, 1, true, {speaker, telemetry, tap, mic}},
      {2, 1, false, {speaker, mic}},
  };
  for (const auto& c : cases) {
    Device device;
    device.mSpeakerTelemetry = c.mTelemetry;
    device.mSpeakerTapDisabled = c.mTapDisabled;
    device.mMorvish = c.mMorvish;
    const PrioritizedRouteList cpar = Build(device).at(kCpar);
    // Counted from the end because the Morvish gate moves the front. The speaker row is at index
    // 70 of 72 with it and at 62 of 64 without.
    const RowText row = Text(cpar.at(cpar.size() - 2));
    EXPECT_EQ(row.mConnections, c.mConnections) << c.mTelemetry << " " << c.mTapDisabled << " " << c.mMorvish;
  }
}

// The speaker rows record with low-quality drift compensation in the recording modes and keep the
// aggregate's own elsewhere; the wired headset rows cull streams for the default device.
TEST_F(R46RowsPlayAndRecordTest, PerModeSettingsHoldOnlyInTheirModes) {
  const PrioritizedRouteList cpar = Build(Device()).at(kCpar);
  // Indexes count from 0, so these are the 70th and 72nd rows.
  for (const size_t row : {69u, 71u}) {
    const DeviceModeSettingsMap& settings = cpar.at(row).mPerModeSettings;
    for (const char* mode : {"imlp", "imvr", "spre", "mcam"}) {
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(settings, Code(mode)), Option<uint32_t>(32)) << row << mode;
    }
    // No value at all is expected here, which differs from a stored 0.
    for (const char* mode : {"imdf", "gmct", "vpvo"}) EXPECT_FALSE(FindDeviceSetting2ForModeOrDefault(settings, Code(mode))) << row << mode;
  }

  const uint32_t vdef = FourCC("vdef");
  // This row sets both culling policies, and the default mode has them too. The rows checked next
  // set stream culling for the voice modes and nothing for the default mode.
  const DeviceModeSettingsMap& tapRow = cpar.at(9).mPerModeSettings;
  for (const char* mode : {"imdf", "vpvo", "rmvc"}) {
    EXPECT_EQ(FindStreamCullingPolicyForModeOrDefault(tapRow, Code(mode), vdef), Option<uint32_t>(1)) << mode;
    EXPECT_EQ(FindSampleRateCullingPolicyForModeOrDefault(tapRow, Code(mode), vdef), Option<uint32_t>(1)) << mode;
  }
  for (const size_t row : {10u, 40u}) {
    const DeviceModeSettingsMap& settings = cpar.at(row).mPerModeSettings;
    for (const char* mode : {"vpvo", "vpvi", "vpgc", "rmvc", "fdra"}) {
      EXPECT_EQ(FindStreamCullingPolicyForModeOrDefault(settings, Code(mode), vdef), Option<uint32_t>(1)) << row << mode;
    }
    for (const char* mode : {"imdf", "gmct", "imvc"}) {
      EXPECT_FALSE(FindStreamCullingPolicyForModeOrDefault(settings, Code(mode), vdef)) << row << mode;
    }
    // Asked in a mode where stream culling is set, to show that the one policy does not bring the
    // other with it.
    EXPECT_FALSE(FindSampleRateCullingPolicyForModeOrDefault(settings, FourCC("vpvo"), vdef)) << row;
  }
}

// Only the hands-free tap and the headphones beside the Vemla input are optional; only the A2DP
// rows that would take the headset's own microphone or the assistant ask their ports.
TEST_F(R46RowsPlayAndRecordTest, OnlyTheirOwnConnectionsAreOptionalOrRequired) {
  const auto lists = Build(Device());
  // Returns the row, counted from 0, and a port for every connection that is optional or, with
  // false, has an inclusion policy. A row with two such connections appears twice.
  const auto marked = [](const PrioritizedRouteList& inList, bool inOptional) {
    std::vector<std::pair<size_t, uint32_t>> found;
    for (size_t row = 0; row < inList.size(); ++row) {
      for (const AbstractConnection& connection : inList[row].mConnections) {
        const bool hit = inOptional ? connection.mOptional : connection.mInclusionPolicy != nullptr;
        if (!hit) continue;
        found.emplace_back(row, inOptional ? connection.mSourcePortType : connection.mDestinationPortType);
        // For an optional connection the source port names the device, unless the source is the
        // AP, as with an output. The destination is reported then, which is how 'phpw' appears for
        // row 51 while 'phft' for row 23 is a source.
        if (inOptional && connection.mSourcePortType == kOrvexPortTypeAP) found.back().second = connection.mDestinationPortType;
      }
    }
    return found;
  };
  using Found = std::vector<std::pair<size_t, uint32_t>>;
  EXPECT_EQ(marked(lists.at(kCpar), true), (Found{{23, FourCC("phft")}, {51, FourCC("phpw")}}));
  EXPECT_EQ(marked(lists.at(kCpar), false), (Found{{25, FourCC("phpB")}}));
  EXPECT_TRUE(marked(lists.at(kCspr), true).empty());
  EXPECT_EQ(marked(lists.at(kCspr), false), (Found{{12, FourCC("phpB")}}));
  // The policies are compared by address, and the two lists use different ones for the same kind
  // of port.
  EXPECT_EQ(lists.at(kCpar).at(25).mConnections[0].mInclusionPolicy, &kForbidHighQualityBiDirectionalAudio());
  EXPECT_EQ(lists.at(kCspr).at(12).mConnections[0].mInclusionPolicy, &kHeaderAggregateInclusionPolicy());
}

// The Bluetooth LE rows come twice: for the setting "Always" above hands-free and A2DP, for the
// other settings below them. In the speech list only the first LE pair asks the setting.
TEST_F(R46RowsPlayAndRecordTest, TheHearingAidSettingChoosesBetweenTheTwoBluetoothLEGroups) {
  const auto lists = Build(Device());
  // Reports the rows the setting shuts out, counted from 1, unlike the 0-based positions in the
  // tests above.
  const auto refused = [](const PrioritizedRouteList& inList, int32_t inSetting) {
    std::vector<size_t> rows;
    for (size_t row = 0; row < inList.size(); ++row) {
      if (!FourCCFilter<int32_t>::Matches(inList[row].mHearingAidRouteSettingFilter, inSetting)) rows.push_back(row + 1);
    }
    return rows;
  };
  const std::vector<size_t> always{13, 14, 15, 16, 17, 18};
  // Row 31 is missing on purpose: it lies inside the second group but admits all three settings.
  const std::vector<size_t> others{30, 32, 33, 34, 35, 36};
  EXPECT_EQ(refused(lists.at(kCpar), 0), others);
  EXPECT_EQ(refused(lists.at(kCpar), 1), always);
  EXPECT_EQ(refused(lists.at(kCpar), 2), always);
  // Under setting 0 no speech row is refused, so the later LE rows remain available as well; under
  // setting 2 only rows 10 and 11 drop out.
  EXPECT_TRUE(refused(lists.at(kCspr), 0).empty());
  EXPECT_EQ(refused(lists.at(kCspr), 2), (std::vector<size_t>{10, 11}));
}

TEST_F(R46RowsPlayAndRecordTest, TheSpeechListServesTheHeadsetSpeechModeWithItsOwnRows) {
  const PrioritizedRouteList cspr = Build(Device()).at(kCspr);
  // Rows count from 1. Ten rows serve both modes: 1 to 7, 15, 21 and 22. Rows 9, 11, 14, 17 and 20
  // admit 'vhst' but not 'imdf', and the other seven do the reverse, so every one of the 22 rows
  // is in at least one list.
  const auto admitted = [&cspr](uint32_t inMode) {
    std::vector<size_t> rows;
    for (size_t row = 0; row < cspr.size(); ++row) {
      if (FourCCFilter<uint32_t>::Matches(cspr[row].mModes, inMode)) rows.push_back(row + 1);
    }
    return rows;
  };
  EXPECT_EQ(admitted(FourCC("vhst")), (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 9, 11, 14, 15, 17, 20, 21, 22}));
  EXPECT_EQ(admitted(FourCC("imdf")), (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 15, 16, 18, 19, 21, 22}));
}

// The alternate devices a row asks: the category's list or list A, with the row's own changes.
TEST_F(R46RowsPlayAndRecordTest, RowsAskTheirAlternateDevicesFromTheirBaseList) {
  const auto lists = Build(Device());
  const std::vector<uint32_t>& playAndRecord = AlternateOXT::GetSpecificationTypesForCategory(kCpar);
  const std::vector<uint32_t>& speech = AlternateOXT::GetSpecificationTypesForCategory(kCspr);
  const std::vector<uint32_t>& listA = AlternateOXT::InitializeSpecificationTypeListA();
  // Expected contents are the base list plus mAdd less mRemove. For 'cpar' row 71, the speaker
  // row, that is the play-and-record list with 21 added and 10 taken out.
  const struct {
    uint32_t mCategory;
    size_t mRow;  // from 1
    const std::vector<uint32_t>* mBase;
    std::vector<uint32_t> mAdd;
    std::vector<uint32_t> mRemove;
  } cases[] = {
      {kCpar, 1, &listA, {}, {6}},          {kCpar, 6, &playAndRecord, {}, {}},     {kCpar, 13, &playAndRecord, {20}, {}},
      {kCpar, 23, &playAndRecord, {}, {}},  {kCpar, 43, &playAndRecord, {2}, {}},   {kCpar, 45, &playAndRecord, {21}, {}},
      {kCpar, 71, &playAndRecord, {21}, {10}}, {kCspr, 1, &listA, {13}, {6, 14}}, {kCspr, 3, &listA, {}, {6, 14}},
      {kCspr, 6, &speech, {5, 14}, {}},     {kCspr, 9, &speech, {6}, {}},           {kCspr, 18, &speech, {5, 21}, {}},
      {kCspr, 21, &speech, {5, 14}, {}},
  };
  for (const auto& c : cases) {
    // The table counts rows from 1, at() from 0.
    const AbstractRoute& route = lists.at(c.mCategory).at(c.mRow - 1);
    EXPECT_EQ(route.mAlternateOXTSpecifications, Specifications(*c.mBase, c.mAdd, c.mRemove))
        << FourCCToString(c.mCategory) << " " << c.mRow;
  }
  Device device;
  device.mTethered = false;
  // Copies the row because the lists it comes from are a temporary. Untethered, the last speech
  // row is the speaker, which adds 21 to the 5 and 14 that the first display row, number 21, adds
  // when tethered.
  const AbstractRoute speaker = Build(device).at(kCspr).back();
  EXPECT_EQ(speaker.mAlternateOXTSpecifications, Specifications(speech, {5, 14, 21}));
}

TEST_F(R46RowsPlayAndRecordTest, AMissingSharedMapFailsTheStageInsteadOfLeavingADanglingRow) {
  // Undoes what the constructor set. The fixture is made anew for each test, so the null does not
  // reach the others.
  mMaps->mSharedConnectionProperties2Ref = nullptr;
  // The failure must come while building; otherwise a row with a null map would surface only when
  // something used it.
  EXPECT_THROW(Build(Device()), std::logic_error);
}

}  // namespace r46_rows_play_and_record_test
}  // namespace ox
