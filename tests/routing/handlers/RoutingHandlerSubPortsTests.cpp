// Sub-ports of a route: resolution from the client's request, the connection and the device's
// defaults, and their activation on one port or on a group of a device's ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakePhysicalDevice.h"
#include "LogTexts.h"
#include "TestMicrophone.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "routing/model/RoutingDatabase.h"
#include "log/CaptureSink.h"
#include "ports/SubPort.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/SubPortConfiguration.h"
#include "utilities/Log.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// Runs the sub-port helpers against fake ports and devices, and checks both what they return and
// what they leave behind. The first two tests start from a chosen set of sub-ports and watch which
// data sources reach the device and which sub-port each port then calls active. The others go the
// opposite way and ask which set a port should use, given a client's request, a connection's
// configuration, device defaults, an override and a run-time selection. Two of them depend on an
// environment variable read through HasSelection, so a single run skips one or the other.
ox::VLQBString Text(const char* inText) {
  return ox::VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

// A sub-port standing for the data sources.
std::shared_ptr<ox::SubPort> MakeSubPort(const char* inID, std::vector<uint32_t> inSources) {
  // One code serves as the sub-port's ID, its single polar pattern's ID and its text, so a test
  // can name any of them with the same four characters.
  return std::make_shared<ox::SubPort>(Code(inID), FourCC("gnrc"), 0, ox::Option<uint32_t>(), ox::Option<uint32_t>(),
                                       std::vector<ox::PolarPatternConfig>{ox::PolarPatternConfig(Code(inID), std::move(inSources))},
                                       Text(inID));
}

// A port whose type and flags the test picks and which always counts as connected. The type is
// what separates the built-in microphone 'pmbi' from other inputs that have identical sub-ports.
class SubPortPort : public ox::Port {
 public:
  SubPortPort(const char* inType, ox::PhysicalDevice* inDevice, ox::SubPortList inSubPorts, uint16_t inFlags)
      : Port(ox::PortTypeDescriptor{Code(inType), FourCC("pcbi"), {}, {FourCC("vdwc")}, inFlags}, inDevice, {},
             ox::PortLocalizedName{Text(inType), {}, {}}, Text(inType), std::move(inSubPorts), {}) {}
  bool Instantiate() override { return true; }
  bool IsConnected() const override { return true; }
};

// Records each activation in call order instead of applying it, so a test can check how often the
// device was addressed as well as with what.
class SubPortDevice : public FakePhysicalDevice {
 public:
  struct Activation {
    std::vector<uint32_t> mSubPorts;
    bool mInput;
  };
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override {
    mActivations.push_back({inSubPorts, inIsInput});
  }
  // The argument is ignored: the same defaults come back whatever is asked for.
  std::vector<uint32_t> GetDefaultSubPorts(uint32_t) const override { return mDefaults; }
  std::vector<Activation> mActivations;
  std::vector<uint32_t> mDefaults;
};

// 'imi1', 'imi2' and 'grp3' (for three data sources), and 'all ' for every one of them.
ox::SubPortList MicrophoneSubPorts() {
  return {MakeSubPort("imi1", {Code("imi1")}), MakeSubPort("imi2", {Code("imi2")}),
          MakeSubPort("grp3", {Code("dsa1"), Code("dsa2"), Code("dsa3")}),
          MakeSubPort("all ", {Code("imi1"), Code("imi2")})};
}

// Keeps the order and any duplicates of the list given, which matters because the tests compare
// whole vectors element by element.
std::vector<uint32_t> Codes(std::initializer_list<const char*> inCodes) {
  std::vector<uint32_t> codes;
  for (const char* code : inCodes) codes.push_back(Code(code));
  return codes;
}

class SubPortsTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  // Collects log lines for the whole test, so a count taken after a loop covers every pass of it.
  logging::CaptureSink mSink;
  SubPortDevice mDevice;
};

// The device is handed data sources while the port remembers a sub-port ID, and the two can
// differ: 'grp3' reaches the device as 'dsa1', 'dsa2' and 'dsa3', yet the port reports 'grp3'.
TEST_F(SubPortsTest, OnePortsSubPortsReachTheDeviceAndOnlyTheBuiltInMicrophoneTakesAllForSeveral) {
  struct Case {
    const char* mType;
    std::vector<uint32_t> mSubPorts;
    std::vector<uint32_t> mActivated;
    uint32_t mActive;  // after 'imi1' was active
  };
  // The first two rows differ only in port type. Given 'imi1' and 'imi2', 'pmbi' moves to 'all ',
  // whereas 'pusi' stays on 'imi1' although its device still receives both.
  const Case cases[] = {
      {"pmbi", Codes({"imi1", "imi2"}), Codes({"imi1", "imi2"}), Code("all ")},
      {"pusi", Codes({"imi1", "imi2"}), Codes({"imi1", "imi2"}), Code("imi1")},
      {"pmbi", Codes({"grp3"}), Codes({"dsa1", "dsa2", "dsa3"}), Code("grp3")},
  };
  for (const Case& test : cases) {
    // A new device for each row, so that the count of one activation below belongs to this row
    // alone.
    SubPortDevice device;
    SubPortPort port(test.mType, &device, MicrophoneSubPorts(), ox::kPortFlag_Input);
    // A known starting value makes an untouched port distinguishable from one that was changed or
    // cleared.
    port.SetActiveSubPort(Code("imi1"));
    utilities::ActivateSubPorts(test.mSubPorts, &port, &device);
    // Stops the test on a mismatch, since the next lines index the first activation.
    ASSERT_EQ(device.mActivations.size(), 1u) << test.mType;
    EXPECT_EQ(device.mActivations[0].mSubPorts, test.mActivated);
    EXPECT_TRUE(device.mActivations[0].mInput);
    EXPECT_EQ(port.GetActiveSubPortID().Value(), test.mActive) << test.mType;
  }
  SubPortPort port("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  // An empty set is a no-op: the device is not called and the port gains no active sub-port.
  utilities::ActivateSubPorts({}, &port, &mDevice);
  EXPECT_TRUE(mDevice.mActivations.empty());
  EXPECT_FALSE(port.GetActiveSubPortID());
}

// Activating a group gathers the sources of several ports into one device call, then marks each
// port separately.
TEST_F(SubPortsTest, AGroupActivatesTheDeviceOnceAndMarksAllOnlyOnTheOtherPort) {
  SubPortPort microphone("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  SubPortPort other("pusi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  SubPortPort single("pusb", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  // The first two ports name the same pair in opposite order, so the group holds repeated sources
  // as well as a sub-port that expands to three.
  const utilities::SubPortsByPort group{{&microphone, Codes({"imi1", "imi2"})},
                                        {&other, Codes({"imi2", "imi1"})},
                                        {&single, Codes({"grp3"})}};
  utilities::AddSubPortsToActivationGroup(group, &mDevice, true);
  ASSERT_EQ(mDevice.mActivations.size(), 1u);
  // Sorted in a copy because only the content matters here. Two, two and three sources make seven,
  // and the repeated 'imi1' and 'imi2' bring the merged list down to five.
  std::vector<uint32_t> activated = mDevice.mActivations[0].mSubPorts;
  std::sort(activated.begin(), activated.end());
  EXPECT_EQ(activated, Codes({"dsa1", "dsa2", "dsa3", "imi1", "imi2"}));
  // In a group the built-in microphone is left without an active sub-port, unlike the single-port
  // case, where the same pair gave it 'all '.
  EXPECT_FALSE(microphone.GetActiveSubPortID());
  EXPECT_EQ(other.GetActiveSubPortID().Value(), Code("all "));
  EXPECT_EQ(single.GetActiveSubPortID().Value(), Code("grp3"));
}

TEST_F(SubPortsTest, TheClientsSubPortsComeFirstThenTheConnectionsThenTheDevicesDefaults) {
  // Static because the connection map is given its address rather than a value of its own.
  static const ox::SubPortConfiguration sConfiguration(
      ox::Option<uint32_t>(Code("btm1")), ox::Option<float>(), ox::Option<float>(), ox::Option<float>(),
      ox::Option<const ox::DSPChainConfig*>(), ox::Option<const ox::DevicePropertySettingList*>(),
      ox::VolumeControlSettings());
  const ox::ConnectionPropertiesMap connection(ox::PortConfigurationKey(0, FourCC("imdf"), 0), &sConfiguration);
  const auto port = std::make_shared<SubPortPort>("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  // Set from the start, so the checks that expect 'btm1' or 'imi1' also show that defaults do not
  // displace a connection or a request.
  mDevice.mDefaults = Codes({"imi2"});
  ox::MultiRouteProcessingInfo info;
  const uint32_t mode = FourCC("imdf");

  EXPECT_EQ(utilities::GetSubPortsForConnection(port.get(), info, &connection, mode), Codes({"btm1"}));
  // The request is stored under the port itself, so it applies to this port and not to others on
  // the route.
  info.mPreferredSubPorts[port] = Codes({"imi1"});
  EXPECT_EQ(utilities::GetSubPortsForConnection(port.get(), info, &connection, mode), Codes({"imi1"}));
  // Without this the request would go on answering, and the empty connection below would never be
  // consulted.
  info.mPreferredSubPorts.clear();

  const ox::ConnectionPropertiesMap& none = ox::kEmptyConnectionPropertiesMap();
  // With neither request nor configuration, this lookup returns an empty set and logs one line. It
  // does not turn to the device; ResolveSubPortSet below does, and gets 'imi2'.
  EXPECT_TRUE(utilities::GetSubPortsForConnection(port.get(), info, &none, mode).empty());
  EXPECT_EQ(oxtest::CountText(mSink, "Unable to locate a set of sub-ports."), 1u);
  EXPECT_EQ(ox::RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(&mDevice, port.get(), info, &none, mode),
            Codes({"imi2"}));
  // Empty even though the connection offers 'btm1' and the device has a default, so callers must
  // be ready for no result.
  EXPECT_TRUE(utilities::GetBuiltInMicSubPortsForMode(&mDevice, port.get(), info, &connection, mode).empty());
  // The reverse view for clients: 'grp3' is reported as the three data sources behind it.
  EXPECT_EQ(utilities::ToClientSubPortIDs(Codes({"grp3"}), port.get()), Codes({"dsa1", "dsa2", "dsa3"}));
}


// A built-in microphone with the sub-ports 'mc01' ('bot1': imic), 'mc02' ('fnt1': fmic), 'mc03'
// ('sid1': smic) and 'mcal' ('all ' over imic and smic), and the chat default 'vp01'.
class Microphone : public ox::Port_MicrophoneBuiltIn_Kelvane {
 public:
  explicit Microphone(const oxtest::TestMicrophoneRecord& inRecord)
      : Port_MicrophoneBuiltIn_Kelvane(nullptr, {}, ox::PortLocalizedName{Text("mic"), {}, {}}, Text("mic"),
                                       inRecord.Get()) {}
  // Lets a test switch the inherited override on or off directly.
  void SetOverride(bool inSet) { ApplyPreferredSubPortOverride(inSet); }
};

// The argument sets only the order of the sources under 'all ': "is" gives imic then smic, and
// anything else gives smic then imic. 'pair' keeps imic first in both cases.
oxtest::TestMicrophoneRecord MicrophoneRecord(const char* inAllOrder) {
  oxtest::TestMicrophoneRecord record;
  record.Add(false, Code("mc01"), 0, {ox::PolarPatternConfig(Code("bot1"), Codes({"imic"}))});
  record.Add(false, Code("mc02"), 0, {ox::PolarPatternConfig(Code("fnt1"), Codes({"fmic"}))});
  record.Add(false, Code("mc03"), 0, {ox::PolarPatternConfig(Code("sid1"), Codes({"smic"}))});
  record.Add(false, Code("mcpr"), 0, {ox::PolarPatternConfig(Code("pair"), Codes({"imic", "smic"}))});
  const std::vector<uint32_t> all = std::string(inAllOrder) == "is" ? Codes({"imic", "smic"}) : Codes({"smic", "imic"});
  record.Add(false, Code("mcal"), 2, {ox::PolarPatternConfig(Code("all "), all)});
  record.Add(true, Code("vp01"), 0, {ox::PolarPatternConfig(Code("vpb1"), Codes({"imic"}))});
  return record;
}

// The route's category with the override permission in the modes given.
ox::CategoryInfo CategoryPermitting(const std::map<uint32_t, bool>& inPermissions) {
  ox::CategoryInfo category(ox::PrioritizedRouteList(), FourCC("cstd"), 0, 0, 0, 0, 0, 0);
  // A mode missing from the map gets no entry here, which is a different case from a mode entered
  // as false.
  for (const auto& [mode, permitted] : inPermissions) category.mModeSettings[mode].mFlagD = ox::Option<bool>(permitted);
  return category;
}

// Only the variable's presence counts here; the selection test reads its value.
bool HasSelection() { return std::getenv("ORVEX_TEST_MIC_SELECTION") != nullptr; }

// The connection gives 'btm1' in the default mode.
const ox::ConnectionPropertiesMap& DefaultModeConnection() {
  // Both objects are static since the returned reference, and the configuration address inside the
  // map, must stay valid after the call.
  static const ox::SubPortConfiguration sConfiguration(
      ox::Option<uint32_t>(Code("btm1")), ox::Option<float>(), ox::Option<float>(), ox::Option<float>(),
      ox::Option<const ox::DSPChainConfig*>(), ox::Option<const ox::DevicePropertySettingList*>(),
      ox::VolumeControlSettings());
  static const ox::ConnectionPropertiesMap sConnection(ox::PortConfigurationKey(0, FourCC("imdf"), 0), &sConfiguration);
  return sConnection;
}

// Three conditions must hold together for the override 'fnt1' to win: it is switched on, the
// category is known, and that category permits it in the route's own mode.
TEST_F(SubPortsTest, TheOverrideServesOnlyWhereTheRoutesOwnModePermitsIt) {
  // A run-time selection outranks the override, so these expectations would not hold in such a
  // run.
  if (HasSelection()) GTEST_SKIP() << "this run selects microphones by default";
  const uint32_t mode = FourCC("imvr");
  struct Case {
    std::map<uint32_t, bool> mPermissions;
    bool mCategory;  // the route knows its category
    bool mOverride;
    // Unset means no request is stored at all, while an empty list is stored as a request. The
    // last row shows that the empty one also falls through to the connection's 'btm1'.
    ox::Option<std::vector<uint32_t>> mRequest;
    std::vector<uint32_t> mResolved;
  };
  // Row two against row six shows the ranking: with the override on, a request for 'sid1' still
  // yields 'fnt1', and with it off the request is served. The connection is configured only for
  // 'imdf', so each 'btm1' in this 'imvr' route comes from the default mode's entry.
  const std::vector<Case> cases = {
      {{{mode, true}}, true, true, {}, Codes({"fnt1"})},
      {{{mode, true}}, true, true, ox::Option<std::vector<uint32_t>>(Codes({"sid1"})), Codes({"fnt1"})},
      {{{mode, false}}, true, true, {}, Codes({"btm1"})},
      {{{FourCC("imdf"), true}}, true, true, {}, Codes({"btm1"})},  // the default mode's permission is not asked
      {{{mode, true}}, false, true, {}, Codes({"btm1"})},
      {{{mode, true}}, true, false, ox::Option<std::vector<uint32_t>>(Codes({"sid1"})), Codes({"sid1"})},
      {{{mode, true}}, true, false, ox::Option<std::vector<uint32_t>>(std::vector<uint32_t>{}), Codes({"btm1"})},
  };
  const oxtest::TestMicrophoneRecord record = MicrophoneRecord("is");
  for (const Case& c : cases) {
    // The override is state kept on the port, so each row needs its own microphone.
    const auto microphone = std::make_shared<Microphone>(record);
    microphone->SetOverride(c.mOverride);
    const ox::CategoryInfo category = CategoryPermitting(c.mPermissions);
    ox::MultiRouteProcessingInfo info;
    info.mCategoryMode.mMode = mode;
    if (c.mCategory) info.mCategoryInfo = &category;
    if (c.mRequest) info.mPreferredSubPorts[microphone] = c.mRequest.Value();
    EXPECT_EQ(ox::RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(microphone.get(), info,
                                                                          &DefaultModeConnection(), mode, true),
              c.mResolved)
        << &c - cases.data();
  }
  // Two, because only the first two rows let the override through; the others must not log it.
  EXPECT_EQ(oxtest::CountText(mSink, "Resolved sub-port set inquiry using internal sub-port override: fnt1."), 2u);
}

// Run again on a product with four microphones and a "BuiltInMicSelection" default:
// ORVEX_TEST_MIC_SELECTION is "1" (the primary microphone) or "3" (primary and back).
TEST_F(SubPortsTest, TheRunTimeSelectionComesFirstOnTheBuiltInMicrophoneOnly) {
  if (!HasSelection()) GTEST_SKIP() << "this run has no microphone selection";
  // Any value other than "3" is run as the single-microphone case.
  const bool pair = std::string(std::getenv("ORVEX_TEST_MIC_SELECTION")) == "3";
  const uint32_t mode = FourCC("imdf");
  ox::CategoryInfo category = CategoryPermitting({{mode, true}});
  struct Case {
    const char* mAllOrder;
    const char* mResolved;
  };
  // The selection of imic and smic is matched in order. With "is" it equals the sources of 'all '
  // and takes that ID; with "si" it does not, and 'ovrd' is returned even though 'pair' lists imic
  // then smic.
  const std::vector<Case> cases = pair ? std::vector<Case>{{"is", "all "}, {"si", "ovrd"}}
                                       : std::vector<Case>{{"is", "bot1"}};
  for (const Case& c : cases) {
    const oxtest::TestMicrophoneRecord record = MicrophoneRecord(c.mAllOrder);
    const auto microphone = std::make_shared<Microphone>(record);
    // Override, permission and a request for 'sid1' are all in place, so the selection has to beat
    // each of them.
    microphone->SetOverride(true);
    ox::MultiRouteProcessingInfo info;
    info.mCategoryMode.mMode = mode;
    info.mCategoryInfo = &category;
    info.mPreferredSubPorts[microphone] = Codes({"sid1"});
    EXPECT_EQ(ox::RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(microphone.get(), info,
                                                                          &DefaultModeConnection(), mode, true),
              std::vector<uint32_t>{Code(c.mResolved)})
        << c.mAllOrder;
    // 'ovrd' gives the selected sources whether or not the resolution above returned that ID.
    EXPECT_EQ(microphone->CopyDataSourcesForInternalSubPortID(Code("ovrd")),
              pair ? Codes({"imic", "smic"}) : Codes({"imic"}));
  }
  // Another kind of port with the same sub-ports never takes the selection.
  const auto other = std::make_shared<SubPortPort>("pusi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  ox::MultiRouteProcessingInfo info;
  EXPECT_EQ(ox::RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(other.get(), info, &DefaultModeConnection(),
                                                                        mode, true),
            Codes({"btm1"}));
  // One line for each microphone resolved in the loop, and none from the 'pusi' port.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Resolved sub-port set inquiry using system defaults override: "),
            cases.size());
}

}  // namespace
}  // namespace routingtest
