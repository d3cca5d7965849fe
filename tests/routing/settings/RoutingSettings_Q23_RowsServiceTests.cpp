// The last Q23 route rows over a stand-in device: which rows and connections its answers leave
// out, what stays in place, and what the rows' filters, drift settings and requirement answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RouteRowTestSupport.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RoutingSettings_Q23_RowsService.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace q23_rows_last_test {

using corvail::FourCC;
using corvail::FourCCToString;

const uint32_t kCpar = FourCC("cpar");
const uint32_t kCspr = FourCC("cspr");
const uint32_t kCbkg = FourCC("cbkg");

// What the stand-in device answers; the defaults give every guarded connection and every
// conditional row but the tethered one.
struct Device : oxtest::RouteRowAnswers {
  // Switches on the answers that add rows or connections, so that a test can turn a single one off
  // and compare with the full lists. The positions written in the tests below refer to those full
  // lists.
  Device() {
    mStereoPhone = true;
    mVemlaInput = true;
    mSpeakerTelemetry = 1;
    mActuatorTelemetry = true;
    mCarTestRoutes = true;
    mAssistantOverUSB = true;
  }
  // These two are not part of the inherited answers, so Conditions() does not carry them. Build
  // hands them to Prepare instead.
  bool mTethered = false;
  bool mDucking = true;
};

using RowText = oxtest::RouteRowText;

// The connection maps and options come from the base class, and the shared slots are filled here.
// Rows are compared as text, in which MapName stands for the map of each connection.
class Q23RowsLastTest : public oxtest::RouteRowsTest<Q23ConnectionMaps> {
 protected:
  Q23RowsLastTest() {
    for (size_t index = 0; index < mShared.size(); ++index) mMaps->mShared[index] = &mShared[index];
  }

  // The lists the rows leave, after a stand-in for the middle rows' part of 'cpar'.
  std::map<uint32_t, PrioritizedRouteList> Build(const Device& inDevice) {
    RoutingDatabase database;
    Q23Build build(mOptions, database);
    // Tethering and ducking have to be set up before the rows are built, because the rows depend
    // on them.
    Prepare(build, inDevice.mTethered, inDevice.mDucking);
    AbstractRoute earlier;
    AbstractRouteRow::Reset(earlier);
    earlier.mConnections.emplace_back(FourCC("pap "), FourCC("papw"), false, kEmptyConnectionPropertiesMap());
    // Stands where the middle phase's rows would be. It occupies position 0 of 'cpar', so a test
    // that reads that list directly adds 1 to a row's position in this phase.
    build.mRouteLists[kCpar].push_back(earlier);

    BuildQ23ServiceRows(build, inDevice.Conditions());
    return build.mRouteLists;
  }

  // The rows of a category; the 'cpar' stand-in row is left out.
  std::vector<RowText> Texts(const Device& inDevice, uint32_t inCategory) {
    const PrioritizedRouteList list = Build(inDevice).at(inCategory);
    std::vector<RowText> texts;
    for (size_t index = inCategory == kCpar ? 1 : 0; index < list.size(); ++index) texts.push_back(Text(list[index]));
    return texts;
  }

  // Identifies a map by its address, so two maps with equal contents keep different names. C
  // numbers are the map's own index, as in C29, while S numbers start at one, so mShared[0] is S1.
  // A pointer that matches none of them gives "?", which makes a wrong map visible in a
  // comparison.
  std::string MapName(const ConnectionPropertiesMap* inMap) const override {
    if (inMap == &kEmptyConnectionPropertiesMap()) return "E";
    for (size_t number = 1; number < Q23ConnectionMaps::kCount; ++number) {
      if (inMap == &(*mMaps)[number]) return "C" + std::to_string(number);
    }
    for (size_t index = 0; index < mShared.size(); ++index) {
      if (inMap == &mShared[index]) return "S" + std::to_string(index + 1);
    }
    return "?";
  }
};

TEST_F(Q23RowsLastTest, PlayAndRecordGoesOnAfterTheMiddleRowsAndTheOtherListsStartEmpty) {
  const auto lists = Build(Device());
  const PrioritizedRouteList& cpar = lists.at(kCpar);
  ASSERT_EQ(cpar.size(), 1u + 25u);
  EXPECT_EQ(cpar[0].mConnections.at(0).mDestinationPortType, FourCC("papw"));
  EXPECT_EQ(cpar[1].mConnections.at(0).mDestinationPortType, FourCC("plma"));
  const std::map<uint32_t, size_t> sizes{
      {kCbkg, 3}, {kCspr, 21}, {FourCC("cbrv"), 1}, {FourCC("clqd"), 2}, {FourCC("ciso"), 3}};
  for (const auto& entry : sizes) {
    EXPECT_EQ(lists.at(entry.first).size(), entry.second) << FourCCToString(entry.first);
  }
}

// A row its condition leaves out takes nothing else with it: the rows after it move up in order.
TEST_F(Q23RowsLastTest, ARowLeftOutMovesTheFollowingRowsUp) {
  const struct {
    const char* mName;
    std::function<void(Device&)> mChange;
    uint32_t mCategory;
    std::vector<size_t> mMissing;  // positions in the full list
  } cases[] = {
      {"no Vemla input", [](Device& d) { d.mVemlaInput = false; }, kCpar, {4, 5}},
      {"no car test routes", [](Device& d) { d.mCarTestRoutes = false; }, kCspr, {3, 4}},
      {"no assistant over USB", [](Device& d) { d.mAssistantOverUSB = false; }, kCspr, {5}},
      {"no ducking", [](Device& d) { d.mDucking = false; }, kCspr, {16}},
  };
  for (const auto& c : cases) {
    std::vector<RowText> expected = Texts(Device(), c.mCategory);
    // Erases from the highest position down, so that the positions still to come stay valid. For
    // {4, 5}, going upwards would remove row 4 and then the former row 6.
    for (auto position = c.mMissing.rbegin(); position != c.mMissing.rend(); ++position) {
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(*position));
    }
    Device device;
    c.mChange(device);
    EXPECT_TRUE(Texts(device, c.mCategory) == expected) << c.mName;
  }
}

// A guarded connection that is left out leaves its row appended in place and the other
// connections in their order.
TEST_F(Q23RowsLastTest, AGuardedConnectionLeftOutKeepsItsRow) {
  // The text has the form source>destination, then the map name. There are two spaces because the
  // code 'pap ' ends in one of its own.
  const std::string tap = "pstp>pap  E";
  const struct {
    const char* mName;
    std::function<void(Device&)> mChange;
    uint32_t mCategory;
    // The positions count from the first row of this phase. Row 23 of 'cpar' appears in several
    // cases because it loses its tap and its telemetry input through separate answers, and a
    // telemetry value of 2 removes the input just as 0 does.
    std::vector<std::pair<size_t, std::string>> mLost;  // row position, connection
  } cases[] = {
      {"no stereo phone", [](Device& d) { d.mStereoPhone = false; }, kCpar,
       {{0, tap}, {2, tap}, {6, tap}, {8, tap}, {10, tap}, {21, tap}}},
      {"noise cancellation off", [](Device& d) { d.mNoiseCancellationOff = true; }, kCpar,
       {{20, "panc>pap  C29 optional"}}},
      {"no speaker telemetry", [](Device& d) { d.mSpeakerTelemetry = 0; }, kCpar, {{23, "pspr>pap  E"}}},
      {"speaker telemetry 2", [](Device& d) { d.mSpeakerTelemetry = 2; }, kCpar, {{23, "pspr>pap  E"}}},
      {"speaker tap disabled", [](Device& d) { d.mSpeakerTapDisabled = 1; }, kCpar, {{23, tap}}},
      {"no actuator telemetry", [](Device& d) { d.mActuatorTelemetry = false; }, kCbkg,
       {{1, "paiv>pap  E"}, {2, "pnli>pap  E"}}},
  };
  for (const auto& c : cases) {
    std::vector<RowText> expected = Texts(Device(), c.mCategory);
    for (const auto& lost : c.mLost) {
      std::vector<std::string>& connections = expected.at(lost.first).mConnections;
      const auto found = std::find(connections.begin(), connections.end(), lost.second);
      // Stops the test if the full list does not have the connection, since erasing at end() would
      // be undefined. It also shows a table entry that no longer fits the rows.
      ASSERT_NE(found, connections.end()) << c.mName << " row " << lost.first;
      connections.erase(found);
    }
    Device device;
    c.mChange(device);
    const std::vector<RowText> reduced = Texts(device, c.mCategory);
    // Equal sizes show that the row itself stays when its connection goes, and make the index in
    // the loop valid for both vectors.
    ASSERT_EQ(reduced.size(), expected.size()) << c.mName;
    for (size_t index = 0; index < expected.size(); ++index) {
      EXPECT_TRUE(reduced[index] == expected[index]) << c.mName << " row " << index;
    }
  }
}

TEST_F(Q23RowsLastTest, ReceiverInVideoChatAndTetheredModeOpenTheVoiceModes) {
  // Row 9 takes 'vpvo' only when tethered. Rows 18 to 20 gain a voice mode when the receiver is
  // allowed in video chat, but row 19 still refuses 'vpvo' then, so that answer does not open
  // every voice mode.
  const struct {
    size_t mRow;  // position in this part of 'cpar'
    uint32_t mMode;
    bool mReceiverInVideoChat;
    bool mTethered;
    bool mAllowed;
  } cases[] = {
      {9, FourCC("vpvo"), false, false, false}, {9, FourCC("vpvo"), false, true, true},   {9, FourCC("imdf"), false, false, true},
      {18, FourCC("gmct"), false, false, false}, {18, FourCC("gmct"), true, false, true}, {18, FourCC("vpvo"), false, false, true},
      {19, FourCC("gmct"), false, false, false}, {19, FourCC("gmct"), true, false, true}, {19, FourCC("imvc"), true, false, true},
      {19, FourCC("vpvo"), true, false, false},  {19, FourCC("vpvo"), false, false, false},
      {20, FourCC("vpvi"), false, false, false}, {20, FourCC("vpvi"), true, false, true},
  };
  for (const auto& c : cases) {
    Device device;
    device.mReceiverInVideoChat = c.mReceiverInVideoChat;
    device.mTethered = c.mTethered;
    const PrioritizedRouteList cpar = Build(device).at(kCpar);
    const AbstractRoute& route = cpar.at(1 + c.mRow);
    EXPECT_EQ(FourCCFilter<uint32_t>::Matches(route.mModes, c.mMode), c.mAllowed)
        << "row " << c.mRow << " " << FourCCToString(c.mMode) << " receiver " << c.mReceiverInVideoChat << " tethered " << c.mTethered;
  }
}

// The speaker row with the built-in microphone takes the telephony drift settings: the forced
// converter's over the product's, nothing without either.
TEST_F(Q23RowsLastTest, TheSpeakerRowTakesTheTelephonyDriftSettings) {
  // A forced converter gives algorithm 2 and quality 33 whether or not the options hold 7 and 50.
  // Without it each option passes through separately, so a quality of 50 can stand without an
  // algorithm.
  const struct {
    bool mForced;
    std::optional<uint32_t> mAlgorithm;
    std::optional<uint32_t> mQuality;
    Option<uint32_t> mExpectedAlgorithm;
    Option<uint32_t> mExpectedQuality;
  } cases[] = {
      {true, 7, 50, Option<uint32_t>(2), Option<uint32_t>(33)},
      {true, std::nullopt, std::nullopt, Option<uint32_t>(2), Option<uint32_t>(33)},
      {false, 7, 50, Option<uint32_t>(7), Option<uint32_t>(50)},
      {false, std::nullopt, 50, Option<uint32_t>(), Option<uint32_t>(50)},
      {false, std::nullopt, std::nullopt, Option<uint32_t>(), Option<uint32_t>()},
  };
  for (const auto& c : cases) {
    // Must be set before Build, which reads the options while it makes the rows. Both are assigned
    // for every case, so nothing stays over from the one before.
    mOptions.mSampleRateConverterAlgorithm = c.mAlgorithm;
    mOptions.mSampleRateConverterQuality = c.mQuality;
    Device device;
    device.mForcedTelephonyConverter = c.mForced;
    const PrioritizedRouteList cpar = Build(device).at(kCpar);
    const DeviceModeSettingsMap& speaker = cpar.at(1 + 23).mPerModeSettings;
    for (const uint32_t mode : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc")}) {
      EXPECT_EQ(FindDeviceSettingForModeOrDefault(speaker, mode), c.mExpectedAlgorithm) << FourCCToString(mode);
      EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(speaker, mode), c.mExpectedQuality) << FourCCToString(mode);
    }
    // The settings are stored under the voice modes and not under the default mode; otherwise
    // 'imdf' would pick them up by fallback.
    EXPECT_FALSE(FindDeviceSetting2ForModeOrDefault(speaker, FourCC("imdf")));
    // The next row starts from a reset row: only its own drift quality.
    const DeviceModeSettingsMap& wired = cpar.at(1 + 24).mPerModeSettings;
    // Must be empty in every case, including those where the speaker row just before has algorithm
    // 2 or 7.
    EXPECT_FALSE(FindDeviceSettingForModeOrDefault(wired, FourCC("vpvo")));
    EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(wired, FourCC("spre")), Option<uint32_t>(32));
  }
}

TEST_F(Q23RowsLastTest, TheSpeakerListKeepsItsPlainRowsWhenEveryGateIsClosed) {
  Device device;
  device.mCarTestRoutes = false;
  device.mAssistantOverUSB = false;
  device.mDucking = false;
  // The full list has 21 rows; two car test rows, one assistant row and one ducking row are taken
  // away, which leaves 17.
  EXPECT_EQ(Build(device).at(kCspr).size(), 17u);

  const auto uses = [](const PrioritizedRouteList& list, uint32_t port) {
    return std::any_of(list.begin(), list.end(), [port](const AbstractRoute& route) {
      return route.mConnections.front().mDestinationPortType == port;
    });
  };
  for (const bool tethered : {false, true}) {
    device.mTethered = tethered;
    const PrioritizedRouteList cspr = Build(device).at(kCspr);
    // Tethering exchanges an output and adds no row: 'phdm' appears where 'pspk' was, the two do
    // not occur together, and the count stays at 17.
    EXPECT_EQ(cspr.size(), 17u);
    EXPECT_EQ(uses(cspr, FourCC("phdm")), tethered);
    EXPECT_EQ(uses(cspr, FourCC("pspk")), !tethered);
  }
}

// The first speaker route a mode and a hearing-aid setting admit for an output decides the
// alternate devices: speech detection in 'vhst', the assistant's otherwise. (The car test route
// to the wired headphones would come first in every mode.)
TEST_F(Q23RowsLastTest, TheFirstAdmittedSpeakerRouteOfAnOutputFollowsTheModeAndSetting) {
  Device device;
  device.mCarTestRoutes = false;
  const PrioritizedRouteList cspr = Build(device).at(kCspr);
  const std::vector<uint32_t>& base = AlternateOXT::GetSpecificationTypesForCategory(kCspr);
  // mAdded holds the specification types expected on top of the category's base list. For 'phpw'
  // that is 6 in 'vhst', but 5 and 14 in 'imdf'.
  const struct {
    uint32_t mPort;
    uint32_t mMode;
    int32_t mSetting;
    std::vector<uint32_t> mAdded;
  } cases[] = {
      {FourCC("phpw"), FourCC("vhst"), 0, {6}},     {FourCC("phpw"), FourCC("imdf"), 0, {5, 14}}, {FourCC("pleo"), FourCC("vhst"), 0, {6}},
      {FourCC("pleo"), FourCC("imdf"), 0, {5, 14}}, {FourCC("pleo"), FourCC("vhst"), 1, {6}},     {FourCC("pleo"), FourCC("imdf"), 1, {5, 14}},
      {FourCC("phpB"), FourCC("vhst"), 0, {6}},     {FourCC("phpB"), FourCC("imdf"), 0, {13}},    {FourCC("phpb"), FourCC("vhst"), 0, {6}},
      {FourCC("phpb"), FourCC("imdf"), 0, {5, 14}},
  };
  for (const auto& c : cases) {
    // The list is in order of priority, so the first row that passes all three checks is the one
    // that counts. Moving a general row ahead of the 'vhst' row for the same output would change
    // the result here.
    const auto first = std::find_if(cspr.begin(), cspr.end(), [&c](const AbstractRoute& route) {
      return route.mConnections.front().mDestinationPortType == c.mPort &&
             FourCCFilter<uint32_t>::Matches(route.mModes, c.mMode) &&
             FourCCFilter<int32_t>::Matches(route.mHearingAidRouteSettingFilter, c.mSetting);
    });
    const std::string name = FourCCToString(c.mPort) + " " + FourCCToString(c.mMode) + " " + std::to_string(c.mSetting);
    ASSERT_NE(first, cspr.end()) << name;
    EXPECT_EQ(first->mAlternateOXTSpecifications, Specifications(base, c.mAdded)) << name;
    if (c.mPort == FourCC("pleo")) {
      // Each setting value has its own pair of rows.
      EXPECT_EQ(first->mHearingAidRouteSettingFilter.mKind,
                c.mSetting == 0 ? kFourCCFilterKind_Require : kFourCCFilterKind_Forbid);
    }
  }
}

// Only the assistant's own Bluetooth A2DP route asks its ports: out-of-band speech input and no
// wireless splitter in use.
TEST_F(Q23RowsLastTest, TheAssistantsA2DPRouteAsksItsRequirement) {
  const PrioritizedRouteList cspr = Build(Device()).at(kCspr);
  // Holds pointers into cspr, so that list has to stay alive and unchanged while they are used.
  std::vector<const AbstractConnection*> required;
  for (const AbstractRoute& route : cspr) {
    for (const AbstractConnection& connection : route.mConnections) {
      if (connection.mInclusionPolicy != nullptr) required.push_back(&connection);
    }
  }
  // Checks both that one connection asks something and that no other does, before the first entry
  // is read.
  ASSERT_EQ(required.size(), 1u);
  EXPECT_EQ(required[0]->mDestinationPortType, FourCC("phpB"));
  const ConnectionInclusionPolicy& requirement = *required[0]->mInclusionPolicy;

  // Declared before the A2DP port, which keeps its address, so that it also outlives the port.
  // Changes to the headset further down reach the policy through that pointer.
  oxtest::TestPhysicalDevice headset;
  oxtest::TestPort source(FourCC("pap "));
  oxtest::TestPort a2dp(FourCC("phpB"), 0, &headset);
  EXPECT_FALSE(requirement(source, a2dp));  // no out-of-band speech input
  a2dp.mDeviceIdentifiers = "speech-input";
  EXPECT_TRUE(requirement(source, a2dp));
  // The speech input set above is still there, so the refusal below comes from the headset's
  // profiles alone. Both conditions have to hold for the route to be offered.
  headset.mProfiles = TL::QB::MakeArray({TL::QB::MakeUInt32Number(1), TL::QB::MakeUInt32Number(2)});
  EXPECT_FALSE(requirement(source, a2dp));  // a wireless splitter shares the headset
}

TEST_F(Q23RowsLastTest, ASharedMapNotBuiltFailsTheBuildInsteadOfLeavingADanglingRow) {
  // Done after the constructor has filled every slot, so Build meets exactly one null pointer. The
  // expected std::logic_error shows that the build stops there and returns no rows.
  mMaps->mShared[7] = nullptr;
  EXPECT_THROW(Build(Device()), std::logic_error);
}

}  // namespace q23_rows_last_test
}  // namespace ox
