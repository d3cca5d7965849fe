// The Q23 middle route rows over maps of their own: where a device answer leaves a row or a
// connection out, what the rows that stay hold, and the end of the TTY list that the first route
// phase began.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RouteRowTestSupport.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "fennick/QBNumber.h"
#include "log/CaptureSink.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_RowsRecord.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
using RowEnds = std::vector<std::pair<const char*, const char*>>;

// A four-character code from text the test holds in a variable.
uint32_t MiddleCode(const char* inText) {
  // Each char goes through unsigned char first, so a byte above 0x7F cannot sign-extend into the
  // higher bytes. The first character lands in the top byte: "pdln" gives 0x70646C6E. The text
  // must hold at least four characters, so "pap " needs its trailing space. Results are compared
  // directly with FourCC() values, so the byte order here has to match that function's.
  return static_cast<uint32_t>(static_cast<unsigned char>(inText[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(inText[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(inText[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(inText[3]));
}

// What the stand-in device answers; every answer is no unless a case says otherwise.
using MiddleRowsDevice = oxtest::RouteRowAnswers;

// The size check makes this an exact match, not a prefix match: a row with a third connection does
// not match a two-pair list. Order counts too. Optional flags, property maps, inclusion policies
// and modes are ignored, so rows that differ only in those look alike here.
bool HasEnds(const AbstractRoute& inRoute, const RowEnds& inEnds) {
  if (inRoute.mConnections.size() != inEnds.size()) return false;
  for (size_t i = 0; i < inEnds.size(); ++i) {
    if (inRoute.mConnections[i].mSourcePortType != MiddleCode(inEnds[i].first) ||
        inRoute.mConnections[i].mDestinationPortType != MiddleCode(inEnds[i].second)) {
      return false;
    }
  }
  return true;
}

// The positions of the routes whose connections run between exactly these ends, in this order.
std::vector<size_t> PositionsOf(const PrioritizedRouteList& inList, const RowEnds& inEnds) {
  // Positions come out in ascending order, which is why callers may take the first or last entry
  // as the first or last such row of the list. No match gives an empty vector.
  std::vector<size_t> positions;
  for (size_t i = 0; i < inList.size(); ++i) {
    if (HasEnds(inList[i], inEnds)) positions.push_back(i);
  }
  return positions;
}

// Stricter than HasEnds: it also compares the optional flag, the property map and the inclusion
// policy. It says nothing about the modes or filters of the rows that own the connections, so a
// caller comparing whole rows has to check those itself.
bool SameConnections(const AbstractConnectionList& inA, const AbstractConnectionList& inB) {
  if (inA.size() != inB.size()) return false;
  for (size_t i = 0; i < inA.size(); ++i) {
    if (inA[i].mSourcePortType != inB[i].mSourcePortType || inA[i].mDestinationPortType != inB[i].mDestinationPortType ||
        inA[i].mOptional != inB[i].mOptional || inA[i].mConnectionProperties != inB[i].mConnectionProperties ||
        inA[i].mInclusionPolicy != inB[i].mInclusionPolicy) {
      return false;
    }
  }
  return true;
}

// Each test gets its own fixture, and with it its own connection maps. Because the maps live here,
// a test can tell which map a connection uses by comparing addresses, whatever the maps contain.
class Q23MiddleRowsTest : public ::testing::Test {
 protected:
  // Rows of the phase under test sit at this offset plus their own index: the handset row, index
  // 3, is tty[8]. The product test at the end of the file writes the same offset as plain numbers,
  // 5 and 9, so a change here has to be made there as well.
  static constexpr size_t kFirstPhaseTTYRows = 5;

  Q23MiddleRowsTest() {
    // Points the shared slots at the fixture's own array. The elements are stored inside the
    // fixture and do not move, so the addresses hold for the whole test.
    for (size_t i = 0; i < mSharedMaps.size(); ++i) mMaps.mShared[i] = &mSharedMaps[i];
  }

  // One run of the phase after a first phase that left five TTY rows.
  std::map<uint32_t, PrioritizedRouteList> Build(const MiddleRowsDevice& inDevice) {
    // The database and the build state end with this call; only a copy of the route lists leaves
    // it. The copied rows still point at connection maps, which is sound because those belong to
    // the fixture and not to the build.
    RoutingDatabase database;
    Q23Build build(mOptions, database);
    build.mMaps = &mMaps;
    // Only 'ctty' is seeded, and it has to be seeded before the phase runs, because the phase
    // appends to what it finds. 'crec' and 'cpar' are left alone, so their first row is the
    // phase's own first row.
    build.mRouteLists[FourCC("ctty")] = FirstPhaseTTYRows();
    BuildQ23RecordRows(build, inDevice.Conditions());
    return build.mRouteLists;
  }

  // The single pdln to phpw connection works as a marker. Tests find it at positions 0 to 4 and
  // another pair at 5, so a phase that replaced the list or inserted in front of it would be
  // noticed.
  static PrioritizedRouteList FirstPhaseTTYRows() {
    PrioritizedRouteList rows(kFirstPhaseTTYRows);
    for (AbstractRoute& row : rows) {
      AbstractRouteRow::Reset(row);
      row.mConnections.emplace_back(FourCC("pdln"), FourCC("phpw"), false, kEmptyConnectionPropertiesMap());
    }
    return rows;
  }

  RoutingSettingsOptions mOptions;
  Q23ConnectionMaps mMaps;
  // The storage behind mMaps.mShared. Tests compare a connection's map pointer with the address of
  // an element here.
  std::array<ConnectionPropertiesMap, 8> mSharedMaps;
};

TEST_F(Q23MiddleRowsTest, TheTTYListGoesOnAfterTheFirstPhaseRowsAndTheOtherListsBeginHere) {
  auto lists = Build({});
  // A reference is fine here because lists is a named local. Tests that write
  // Build(device).at(...) in one expression copy the list instead, since the map that Build
  // returns is a temporary destroyed at the end of the statement.
  const PrioritizedRouteList& tty = lists.at(FourCC("ctty"));
  ASSERT_EQ(tty.size(), kFirstPhaseTTYRows + 5);
  for (size_t i = 0; i < kFirstPhaseTTYRows; ++i) EXPECT_TRUE(HasEnds(tty[i], {{"pdln", "phpw"}})) << i;
  EXPECT_TRUE(HasEnds(tty[kFirstPhaseTTYRows], {{"pdln", "pleo"}, {"plei", "puln"}}));
  EXPECT_TRUE(HasEnds(lists.at(FourCC("crec")).front(), {{"psti", "pap "}}));
  // Compares addresses, so a different map with equal contents would fail. The first record row
  // must use the shared map in slot 1.
  EXPECT_EQ(lists.at(FourCC("crec")).front().mConnections[0].mConnectionProperties, &mSharedMaps[1]);
  EXPECT_TRUE(HasEnds(lists.at(FourCC("cpar")).front(), {{"pap ", "psto"}, {"psti", "pap "}}));
}

TEST_F(Q23MiddleRowsTest, WithNoiseCancellationOffTheHandsetCallRowKeepsItsOtherConnections) {
  InitializeLogging();
  // Both answers are run so that they can be compared: with noise cancellation available the
  // handset row has three connections, with it off two, while the list holds ten rows either way.
  for (const bool off : {false, true}) {
    // Created anew for each pass and before Build runs, so the count below covers the messages of
    // one build and carries nothing over from the pass before.
    logging::CaptureSink sink;
    MiddleRowsDevice device;
    device.mNoiseCancellationOff = off;
    const PrioritizedRouteList tty = Build(device).at(FourCC("ctty"));
    ASSERT_EQ(tty.size(), kFirstPhaseTTYRows + 5) << off;
    const AbstractRoute& handset = tty[kFirstPhaseTTYRows + 3];
    ASSERT_EQ(handset.mConnections.size(), off ? 2u : 3u) << off;
    // The speaker row is still the last one, at position 9. Losing a connection from the handset
    // row must not shift the rows behind it.
    EXPECT_TRUE(HasEnds(tty[kFirstPhaseTTYRows + 4], {{"pdln", "pspk"}, {"pmbi", "puln"}})) << off;
    size_t disabledLines = 0;
    for (const std::string& message : sink.Messages()) {
      // Searches within the message, so any text around the phrase does not matter. The phrase
      // itself must stay in step with the log line of the phase.
      if (message.find("Handset eANC is disabled") != std::string::npos) ++disabledLines;
    }
    EXPECT_EQ(disabledLines, off ? 1u : 0u);
    // With noise cancellation off the handset row has two connections, so reading index 2 below
    // would run past the end.
    if (off) continue;
    const AbstractConnection& noiseCancellation = handset.mConnections[2];
    EXPECT_EQ(noiseCancellation.mSourcePortType, FourCC("panc"));
    EXPECT_EQ(noiseCancellation.mDestinationPortType, kOrvexPortTypeAP);
    EXPECT_TRUE(noiseCancellation.mOptional);
    EXPECT_EQ(noiseCancellation.mConnectionProperties, &mMaps[28]);
  }
}

TEST_F(Q23MiddleRowsTest, OnlyASpeakerTelemetryValueOfOneAddsTheTelemetryInput) {
  // The value 2 is what separates a test for exactly one from a test for non-zero: it must give
  // the same row as 0.
  for (const uint32_t telemetry : {0u, 1u, 2u}) {
    MiddleRowsDevice device;
    device.mSpeakerTelemetry = telemetry;
    const AbstractRoute speaker = Build(device).at(FourCC("ctty")).back();
    const RowEnds withoutTelemetry{{"pdln", "pspk"}, {"pmbi", "puln"}};
    const RowEnds withTelemetry{{"pdln", "pspk"}, {"pmbi", "puln"}, {"pspr", "pap "}};
    EXPECT_TRUE(HasEnds(speaker, telemetry == 1 ? withTelemetry : withoutTelemetry)) << telemetry;
  }
}

// The call rows ask the default mode's drift quality; the aggregate of any other mode falls back
// to it. No row sets an algorithm, so the aggregate takes its own.
TEST_F(Q23MiddleRowsTest, CallRowsGiveTheDriftQualityOfTheDefaultModeToEveryMode) {
  const auto lists = Build({});
  const PrioritizedRouteList& tty = lists.at(FourCC("ctty"));
  // Indexed by the row's place in this phase: the first two rows answer 64, the other three 32.
  const uint32_t expected[] = {64, 64, 32, 32, 32};
  for (size_t i = 0; i < 5; ++i) {
    const DeviceModeSettingsMap& settings = tty[kFirstPhaseTTYRows + i].mPerModeSettings;
    for (const char* mode : {"imdf", "vpvo", "spre"}) {
      // Of the two lookups, the one with 2 in its name reads the quality and the other the
      // algorithm. An empty Option means that the row sets no value. The quality is asserted to be
      // present before Value() is called on it.
      const Option<uint32_t> quality = FindDeviceSetting2ForModeOrDefault(settings, MiddleCode(mode));
      ASSERT_TRUE(quality.HasValue()) << i << " " << mode;
      EXPECT_EQ(quality.Value(), expected[i]) << i << " " << mode;
      EXPECT_FALSE(FindDeviceSettingForModeOrDefault(settings, MiddleCode(mode)).HasValue()) << i << " " << mode;
    }
  }
  // The record rows carry no per-mode entries, not even for the default mode, so a lookup on them
  // has nothing to fall back to.
  for (const AbstractRoute& row : lists.at(FourCC("crec"))) EXPECT_TRUE(row.mPerModeSettings.empty());
}

TEST_F(Q23MiddleRowsTest, TheBluetoothLECallRowsAreRefusedWhileTheHearingAidSettingIsZero) {
  const PrioritizedRouteList tty = Build({}).at(FourCC("ctty"));
  for (size_t i = 0; i < 5; ++i) {
    const FourCCFilter<int32_t>& setting = tty[kFirstPhaseTTYRows + i].mHearingAidRouteSettingFilter;
    // The first two rows refuse setting 0 and the other three accept it. All five accept 1, so a
    // non-zero setting does not shut out the rows that are not Bluetooth LE.
    EXPECT_EQ(FourCCFilter<int32_t>::Matches(setting, 0), i >= 2) << i;
    EXPECT_TRUE(FourCCFilter<int32_t>::Matches(setting, 1)) << i;
  }
}

// The speech tap row exists only with its flag; the voice recognition row after it takes the
// stereo tap with barge-in or the flag.
TEST_F(Q23MiddleRowsTest, TheSpeechTapRowAndTheStereoTapOfVoiceRecognitionFollowTheirAnswers) {
  // Without the flag the list has 7 rows, with it 8. The recognition row has one connection only
  // when both answers are no; either answer alone gives the second, and both together still give
  // two.
  const struct {
    bool tap;
    bool bargeIn;
    size_t rows;
    size_t recognitionConnections;
  } cases[] = {{false, false, 7, 1}, {false, true, 7, 2}, {true, false, 8, 2}, {true, true, 8, 2}};
  for (const auto& c : cases) {
    MiddleRowsDevice device;
    device.mSpeechTapStream = c.tap;
    device.mBargeIn = c.bargeIn;
    const PrioritizedRouteList record = Build(device).at(FourCC("crec"));
    ASSERT_EQ(record.size(), c.rows) << c.tap << c.bargeIn;
    // Counting from the end keeps the index right in both sizes: 7 rows put recognition at 5, 8
    // rows put it at 6. In the longer list the speech tap row is then at 5.
    const size_t recognition = c.rows - 2;  // the last row but one
    if (c.tap) {
      EXPECT_TRUE(HasEnds(record[recognition - 1], {{"pmbi", "pap "}, {"pa2t", "pap "}}));
    }
    EXPECT_EQ(record[recognition].mConnections.size(), c.recognitionConnections) << c.tap << c.bargeIn;
    EXPECT_EQ(record[recognition].mConnections[0].mConnectionProperties, &mMaps[1]);
    // The mode filters tell the last two rows apart: the recognition row takes 'vrom' and refuses
    // 'imdf', while the last row takes 'imdf'.
    EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(record[recognition].mModes, FourCC("vrom")));
    EXPECT_FALSE(FourCCFilter<uint32_t>::Matches(record[recognition].mModes, FourCC("imdf")));
    EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(record.back().mModes, FourCC("imdf")));
  }
}

// The stereo tap joins the spatial recording rows as their last input; without it the rows stay.
TEST_F(Q23MiddleRowsTest, TheStereoTapJoinsOnlyTheSpatialRecordingRowsAsTheirLastInput) {
  // Holds both builds, keyed by the stereo answer, so that rows can be compared position by
  // position. That works only while both lists have equal length, which is asserted before the
  // loop.
  std::map<bool, std::map<uint32_t, PrioritizedRouteList>> built;
  for (const bool stereo : {false, true}) {
    MiddleRowsDevice device;
    device.mStereoPhone = stereo;
    built[stereo] = Build(device);
  }
  for (const char* category : {"crec", "cpar"}) {
    const PrioritizedRouteList& mono = built[false].at(MiddleCode(category));
    const PrioritizedRouteList& stereo = built[true].at(MiddleCode(category));
    ASSERT_EQ(mono.size(), stereo.size()) << category;
    size_t taps = 0;
    for (size_t i = 0; i < stereo.size(); ++i) {
      const AbstractConnectionList& connections = stereo[i].mConnections;
      // Spatial means a filter that requires exactly the one mode 'spre'. A row that admits 'spre'
      // along with other modes, or through a forbidding filter, does not count and must not get
      // the tap.
      const bool spatial = stereo[i].mModes.mKind == kFourCCFilterKind_Require &&
                           stereo[i].mModes.mValues == std::set<uint32_t>{FourCC("spre")};
      const bool tapped = connections.back().mSourcePortType == FourCC("pstp");
      EXPECT_EQ(tapped, spatial) << category << " " << i;
      // The line above looks only at the last connection. This count closes the gap: a tap placed
      // anywhere else, or added to a row that is not spatial, makes the row one connection longer
      // than its mono twin.
      EXPECT_EQ(connections.size(), mono[i].mConnections.size() + (tapped ? 1 : 0)) << category << " " << i;
      if (tapped) ++taps;
    }
    // The totals keep the loop from passing when no row is spatial at all: one tapped row in the
    // record list, six in play-and-record.
    EXPECT_EQ(taps, std::string(category) == "crec" ? 1u : 6u) << category;
  }
}

TEST_F(Q23MiddleRowsTest, WithoutMorvishEightPlayAndRecordRowsGoAndTheRestMoveUp) {
  MiddleRowsDevice device;
  const PrioritizedRouteList without = Build(device).at(FourCC("cpar"));
  device.mMorvish = true;
  const PrioritizedRouteList with = Build(device).at(FourCC("cpar"));
  // 45 rows with the answer and 37 without it differ by the eight rows of the test's name. The
  // first of the eight is the very first row, so what stands at position 1 of the longer list
  // opens the shorter one.
  ASSERT_EQ(with.size(), 45u);
  ASSERT_EQ(without.size(), 37u);
  EXPECT_TRUE(HasEnds(with[0], {{"pap ", "psto"}, {"psti", "pap "}, {"pcpt", "pap "}}));
  EXPECT_TRUE(HasEnds(without[0], {{"pap ", "psto"}, {"psti", "pap "}}));
  EXPECT_TRUE(HasEnds(with[1], {{"pap ", "psto"}, {"psti", "pap "}}));
  EXPECT_TRUE(HasEnds(without.back(), {{"pap ", "plms"}, {"pmbi", "pap "}}));

  // The A2DP voice chat row loses only its tap input.
  const std::vector<size_t> tapped = PositionsOf(with, {{"pap ", "phpB"}, {"pmbi", "pap "}, {"pa2t", "pap "}});
  ASSERT_EQ(tapped.size(), 1u);
  const std::vector<size_t> untapped = PositionsOf(without, {{"pap ", "phpB"}, {"pmbi", "pap "}});
  // Without its tap input the voice chat row has the same ends as two other rows, so the ends
  // alone no longer identify it. The modes do: the first of the three must carry the mode values
  // of the row that had the tap.
  ASSERT_EQ(untapped.size(), 3u);
  EXPECT_EQ(without[untapped[0]].mModes.mValues, with[tapped[0]].mModes.mValues);
}

// The A2DP voice chat row leaves headsets that carry high-quality audio both ways to their own
// microphone; no other connection of these rows asks anything of its ports.
TEST_F(Q23MiddleRowsTest, OnlyTheA2DPVoiceChatRowAsksItsHeadsetForHighQualityBothWays) {
  MiddleRowsDevice device;
  device.mMorvish = true;
  const auto lists = Build(device);
  // Counts the connections that carry a policy. Without the final check for exactly one, the
  // expectations inside the loop would pass even if no connection had a policy.
  size_t asking = 0;
  for (const char* category : {"crec", "cpar"}) {
    for (const AbstractRoute& row : lists.at(MiddleCode(category))) {
      for (size_t i = 0; i < row.mConnections.size(); ++i) {
        if (row.mConnections[i].mInclusionPolicy == nullptr) continue;
        ++asking;
        EXPECT_TRUE(HasEnds(row, {{"pap ", "phpB"}, {"pmbi", "pap "}, {"pa2t", "pap "}}));
        // The policy sits on the first connection, the output to the headset, and not on either
        // input.
        EXPECT_EQ(i, 0u);
        // Compares addresses: the row must refer to the one shared policy object, not to an equal
        // copy.
        EXPECT_EQ(row.mConnections[i].mInclusionPolicy, &kForbidHighQualityBiDirectionalAudio());
      }
    }
  }
  EXPECT_EQ(asking, 1u);
}

TEST_F(Q23MiddleRowsTest, TheA2DPVoiceChatRowRefusesOnlyAHeadsetThatSaysItCarriesHighQualityBothWays) {
  const PrioritizedRouteList list = Build({}).at(FourCC("cpar"));
  const std::vector<size_t> chat = PositionsOf(list, {{"pap ", "phpB"}, {"pmbi", "pap "}});
  ASSERT_FALSE(chat.empty());
  const AbstractConnection& output = list[chat[0]].mConnections[0];
  // Asserted because the pointer is dereferenced in the loop below. chat[0] is the voice chat row,
  // the first of the three rows with these ends when the tap is left out.
  ASSERT_NE(output.mInclusionPolicy, nullptr);
  const auto features = [](QBTypeRef inValue) {
    // kRetain takes a separate reference on the boolean constant, which this code does not own.
    // release() passes on the reference that the new dictionary came with, so the returned
    // ObjectRef takes it over.
    return TL::QB::ObjectRef(TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
                                 {"kBluetoothAudioDeviceFeatureHighQualityBiDirectionalAudio",
                                  TL::QB::ObjectRef(inValue, TL::QB::kRetain)}})
                                 .release());
  };
  // Three states, not two: no property at all, true and false. Only an explicit true refuses the
  // headset, and a headset that publishes nothing is accepted. The null value of the first case is
  // not used, because publishes is false there.
  const struct {
    const char* name;
    bool publishes;
    QBTypeRef value;
    bool accepted;
  } cases[] = {{"no features", false, nullptr, true},
               {"both ways", true, kQBBooleanTrue, false},
               {"one way", true, kQBBooleanFalse, true}};
  const oxtest::TestPort microphone(FourCC("pmbi"));
  for (const auto& c : cases) {
    // A new port for each case, so a property set for one case cannot influence the next.
    oxtest::TestPort headset(FourCC("phpB"));
    if (c.publishes) headset.mProperties.SetObject(FourCC("btsf"), features(c.value));
    EXPECT_EQ((*output.mInclusionPolicy)(microphone, headset), c.accepted) << c.name;
  }
}

// The phone's own database: the rows of this phase stand after the first phase's TTY rows and
// begin the record and play-and-record lists.
TEST(Q23MiddleRowsProductTest, ThePhonesDatabaseHoldsTheRowsAfterTheFirstTTYRows) {
  // The database has to be initialized before it is fetched. This test uses the product's maps and
  // answers and therefore does not derive from the fixture.
  RoutingSettingsFactory::InitializeRoutingDatabase();
  const RoutingDatabase& database = RoutingSettingsFactory::GetRoutingDatabase();
  const PrioritizedRouteList& tty = database.mCategories.at(FourCC("ctty")).mRoutes;
  ASSERT_EQ(tty.size(), 10u);
  EXPECT_TRUE(HasEnds(tty[5], {{"pdln", "pleo"}, {"plei", "puln"}}));
  // Both forms are accepted because the telemetry input depends on what the product answers for
  // itself. The row's position does not depend on it.
  EXPECT_TRUE(HasEnds(tty[9], {{"pdln", "pspk"}, {"pmbi", "puln"}}) ||
              HasEnds(tty[9], {{"pdln", "pspk"}, {"pmbi", "puln"}, {"pspr", "pap "}}));
  EXPECT_TRUE(HasEnds(database.mCategories.at(FourCC("crec")).mRoutes.front(), {{"psti", "pap "}}));
  const PrioritizedRouteList& playAndRecord = database.mCategories.at(FourCC("cpar")).mRoutes;
  // A lower bound only: 37 is what the phase gives with every answer at no, and some answers add
  // rows.
  ASSERT_GE(playAndRecord.size(), 37u);
  EXPECT_EQ(playAndRecord[0].mConnections[0].mDestinationPortType, FourCC("psto"));
}

TEST_F(Q23MiddleRowsTest, CarTestRoutesAndUSBInVoiceChatOpenTheUSBRowsToVoiceChat) {
  // The USB output row opens to voice chat with either answer, the line-out row only with the USB
  // answer. With car test routes alone the first is open and the second stays closed.
  const struct {
    bool usb;
    bool car;
    bool usbOutputInChat;
    bool lineOutInChat;
  } cases[] = {{false, false, false, false}, {false, true, true, false}, {true, false, true, true}, {true, true, true, true}};
  for (const auto& c : cases) {
    MiddleRowsDevice device;
    device.mUSBInVoiceChat = c.usb;
    device.mCarTestRoutes = c.car;
    const PrioritizedRouteList list = Build(device).at(FourCC("cpar"));
    // Car test routes add two rows, 37 to 39; the USB answer changes filters but no row count.
    // Both added rows stand ahead of the USB row, which therefore moves from position 2 to 4.
    EXPECT_EQ(list.size(), c.car ? 39u : 37u) << c.usb << c.car;
    const std::vector<size_t> headphones = PositionsOf(list, {{"pap ", "phpw"}, {"psti", "pap "}});
    const std::vector<size_t> wired = PositionsOf(list, {{"pap ", "psto"}, {"pmwi", "pap "}});
    EXPECT_EQ(headphones.size(), c.car ? 1u : 0u);
    EXPECT_EQ(wired.size(), c.car ? 1u : 0u);
    const std::vector<size_t> usb = PositionsOf(list, {{"pap ", "puso"}, {"pusi", "pap "}});
    const std::vector<size_t> lineOut = PositionsOf(list, {{"pap ", "plou"}, {"pusi", "pap "}});
    ASSERT_EQ(usb.size(), 1u);
    ASSERT_EQ(lineOut.size(), 1u);
    EXPECT_EQ(usb[0], c.car ? 4u : 2u);
    for (const char* mode : {"vpvo", "gmct"}) {
      EXPECT_EQ(FourCCFilter<uint32_t>::Matches(list[usb[0]].mModes, MiddleCode(mode)), c.usbOutputInChat) << mode;
      EXPECT_EQ(FourCCFilter<uint32_t>::Matches(list[lineOut[0]].mModes, MiddleCode(mode)), c.lineOutInChat) << mode;
    }
    EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(list[usb[0]].mModes, FourCC("imdf")));
  }
}

// The two runs of Bluetooth LE rows differ in the hearing-aid setting alone, so exactly one of
// each pair is a candidate in voice chat.
TEST_F(Q23MiddleRowsTest, TheTwoBluetoothLERunsDifferOnlyInTheHearingAidSetting) {
  MiddleRowsDevice device;
  device.mMorvish = true;
  device.mStereoPhone = true;
  const PrioritizedRouteList list = Build(device).at(FourCC("cpar"));
  // Both vectors point into list, which stays unchanged for the rest of the test. As all the
  // pointers refer to one contiguous array, comparing them further down compares row positions.
  std::vector<const AbstractRoute*> onlyZero;
  std::vector<const AbstractRoute*> allButZero;
  for (const AbstractRoute& row : list) {
    // A filter without values sets no hearing-aid condition, so the row belongs to neither run.
    if (row.mHearingAidRouteSettingFilter.mValues.empty()) continue;
    EXPECT_EQ(row.mConnections[0].mDestinationPortType, FourCC("pleo"));
    (FourCCFilter<int32_t>::Matches(row.mHearingAidRouteSettingFilter, 0) ? onlyZero : allButZero).push_back(&row);
  }
  ASSERT_EQ(onlyZero.size(), 6u);
  ASSERT_EQ(allButZero.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(SameConnections(onlyZero[i]->mConnections, allButZero[i]->mConnections)) << i;
    EXPECT_EQ(onlyZero[i]->mModes.mKind, allButZero[i]->mModes.mKind) << i;
    EXPECT_EQ(onlyZero[i]->mModes.mValues, allButZero[i]->mModes.mValues) << i;
    EXPECT_EQ(onlyZero[i]->mAlternateOXTSpecifications, allButZero[i]->mAlternateOXTSpecifications) << i;
    EXPECT_TRUE(onlyZero[i]->mPerModeSettings.empty() && allButZero[i]->mPerModeSettings.empty()) << i;
    EXPECT_FALSE(FourCCFilter<int32_t>::Matches(allButZero[i]->mHearingAidRouteSettingFilter, 0)) << i;
    // The value 3 shows the form of the filters: this run takes whatever is not 0, instead of
    // requiring 1, and the other run takes 0 alone. So the two rows of a pair cannot both match
    // one setting.
    EXPECT_TRUE(FourCCFilter<int32_t>::Matches(allButZero[i]->mHearingAidRouteSettingFilter, 3)) << i;
    EXPECT_FALSE(FourCCFilter<int32_t>::Matches(onlyZero[i]->mHearingAidRouteSettingFilter, 3)) << i;
  }
  // The hands-free and A2DP rows stand between the two runs.
  EXPECT_LT(onlyZero.back(), &list[PositionsOf(list, {{"pap ", "phpb"}, {"pmbt", "pap "}})[0]]);
  EXPECT_GT(allButZero.front(), &list[PositionsOf(list, {{"pap ", "phpB"}, {"pusi", "pap "}})[0]]);
}

// Wired headphones are the default virtual device's route in the chat modes, with either
// microphone; the tapped headphones row sets both tables of the default mode instead.
TEST_F(Q23MiddleRowsTest, WiredHeadphoneRowsMakeTheDefaultDeviceTheirsInTheChatModes) {
  MiddleRowsDevice device;
  device.mMorvish = true;
  const PrioritizedRouteList list = Build(device).at(FourCC("cpar"));
  const uint32_t vdef = FourCC("vdef");
  for (const char* mic : {"pmwi", "pmbi"}) {
    const std::vector<size_t> rows = PositionsOf(list, {{"pap ", "phpw"}, {mic, "pap "}});
    ASSERT_FALSE(rows.empty()) << mic;
    // The match is exact, so the row with the additional phwt input is not among these.
    const AbstractRoute& row = list[rows.back()];  // the every-mode row of the microphone
    for (const char* mode : {"vpvo", "vpvi", "vpgc", "rmvc", "fdra"}) {
      const auto& settings = row.mPerModeSettings.at(MiddleCode(mode));
      EXPECT_EQ(settings.mStreamCullingPolicy.at(vdef).Value(), 1u) << mic << " " << mode;
      EXPECT_TRUE(settings.mSampleRateCullingPolicy.empty()) << mic << " " << mode;
    }
    // With no default-mode entry, a mode that has no entry of its own gets no culling policy from
    // this row.
    EXPECT_EQ(row.mPerModeSettings.count(kRoutingDefaultMode), 0u) << mic;
  }
  const std::vector<size_t> tapped = PositionsOf(list, {{"pap ", "phpw"}, {"pmwi", "pap "}, {"phwt", "pap "}});
  ASSERT_EQ(tapped.size(), 1u);
  const DeviceModeSettingsMap& settings = list[tapped[0]].mPerModeSettings;
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings.at(kRoutingDefaultMode).mStreamCullingPolicy.at(vdef).Value(), 1u);
  EXPECT_EQ(settings.at(kRoutingDefaultMode).mSampleRateCullingPolicy.at(vdef).Value(), 1u);
}

// The car rows request list A without speech detection; the other play-and-record rows the
// category's list, Bluetooth LE with the hearing-aid type added.
TEST_F(Q23MiddleRowsTest, CarRowsTakeListAWithoutSpeechDetectionAndTheRestThePlayAndRecordList) {
  // Does not go through Build, because the expected requests are resolved against
  // build.mAlternateOXTTypes and Build returns only the route lists.
  RoutingDatabase database;
  Q23Build build(mOptions, database);
  build.mMaps = &mMaps;
  BuildQ23RecordRows(build, MiddleRowsDevice{}.Conditions());
  const PrioritizedRouteList& list = build.mRouteLists.at(FourCC("cpar"));
  const auto request = [&build](const std::vector<uint32_t>& inBase, const std::vector<uint32_t>& inAdd,
                                const std::vector<uint32_t>& inRemove) {
    return oxtest::RequestedSpecifications(build.mAlternateOXTTypes, inBase, inAdd, inRemove);
  };
  const std::vector<uint32_t>& listA = AlternateOXT::InitializeSpecificationTypeListA();
  const std::vector<uint32_t>& playAndRecord = AlternateOXT::GetSpecificationTypesForCategory(FourCC("cpar"));
  EXPECT_EQ(list[0].mAlternateOXTSpecifications, request(listA, {}, {AlternateOXT::kSpeechDetection}));
  const size_t usb = PositionsOf(list, {{"pap ", "puso"}, {"pusi", "pap "}})[0];
  EXPECT_EQ(list[usb].mAlternateOXTSpecifications, request(playAndRecord, {}, {}));
  // With these answers the USB row is at position 2, so this is row 6, a Bluetooth LE row. Its
  // request is the same list plus one type.
  EXPECT_EQ(list[usb + 4].mAlternateOXTSpecifications,
            request(playAndRecord, {AlternateOXT::kLocalSystemSoundForBTLEHearingAidPrimaryRoute}, {}));
}

// The product's own answers on the reference phone.
TEST_F(Q23MiddleRowsTest, TheProductsAnswersBuildTheRowsWithoutThrowing) {
  RoutingDatabase database;
  Q23Build build(mOptions, database);
  build.mMaps = &mMaps;
  build.mRouteLists[FourCC("ctty")] = FirstPhaseTTYRows();
  // Called without conditions, so the phase asks the product itself. The sizes below are therefore
  // given as alternatives or ranges.
  ASSERT_NO_THROW(BuildQ23RecordRows(build));
  EXPECT_EQ(build.mRouteLists.at(FourCC("ctty")).size(), kFirstPhaseTTYRows + 5);
  const size_t record = build.mRouteLists.at(FourCC("crec")).size();
  EXPECT_TRUE(record == 7 || record == 8) << record;
  const size_t playAndRecord = build.mRouteLists.at(FourCC("cpar")).size();
  // 37 is the size with every answer at no; eight Morvish rows and two car test rows bring it to
  // 47 at most.
  EXPECT_TRUE(playAndRecord >= 37 && playAndRecord <= 47) << playAndRecord;
}

}  // namespace
}  // namespace ox
