// Sub-ports of a route: resolution from the client's request, the connection and the device's
// defaults, and their activation on one port or on a group of a device's ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakePhysicalDevice.h"
#include "LogTexts.h"
#include "log/CaptureSink.h"
#include "ports/SubPort.h"
#include "routing/RouteProcessingInfo.h"
#include "routing/RoutingHandlerUtilities.h"
#include "routing/SubPortConfiguration.h"
#include "utilities/Log.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// Checks which sub-ports are chosen for a port and what reaches the device when they are
// activated. Ports are built from sub-ports that each stand for one or more data sources, and a
// recording device stores the lists it is handed. The activation tests compare two results of one
// call: the sources the device received and the sub-port the port now reports as active. The
// resolution test removes one source of sub-ports after another, so its steps depend on their
// order.
ox::VLQBString Text(const char* inText) {
  return ox::VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

// A sub-port standing for the data sources.
std::shared_ptr<ox::SubPort> MakeSubPort(const char* inID, std::vector<uint32_t> inSources) {
  // The sources travel inside a single polar pattern that shares the sub-port's code. Giving an ID
  // and sources that differ lets a test see which of the two was passed on.
  return std::make_shared<ox::SubPort>(Code(inID), FourCC("gnrc"), 0, ox::Option<uint32_t>(), ox::Option<uint32_t>(),
                                       std::vector<ox::PolarPatternConfig>{ox::PolarPatternConfig(Code(inID), std::move(inSources))},
                                       Text(inID));
}

// A port that counts as connected and instantiated at all times, so the tests depend just on its
// type, flags, device and sub-ports.
class SubPortPort : public ox::Port {
 public:
  SubPortPort(const char* inType, ox::PhysicalDevice* inDevice, ox::SubPortList inSubPorts, uint16_t inFlags)
      : Port(ox::PortTypeDescriptor{Code(inType), FourCC("pcbi"), {}, {FourCC("vdwc")}, inFlags}, inDevice, {},
             ox::PortLocalizedName{Text(inType), {}, {}}, Text(inType), std::move(inSubPorts), {}) {}
  bool Instantiate() override { return true; }
  bool IsConnected() const override { return true; }
};

class SubPortDevice : public FakePhysicalDevice {
 public:
  struct Activation {
    std::vector<uint32_t> mSubPorts;
    bool mInput;
  };
  // Adds an entry per call instead of keeping the last one, so a test can also check how often the
  // device was told.
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override {
    mActivations.push_back({inSubPorts, inIsInput});
  }
  // Ignores its argument and returns mDefaults, which stays empty unless a test fills it.
  std::vector<uint32_t> GetDefaultSubPorts(uint32_t) const override { return mDefaults; }
  std::vector<Activation> mActivations;
  std::vector<uint32_t> mDefaults;
};

// 'imi1', 'imi2' and 'grp3' (for three data sources), and 'all ' for every one of them.
ox::SubPortList MicrophoneSubPorts() {
  // 'imi1' and 'imi2' use their own codes as sources, so ID and source look alike there. 'grp3'
  // has sources that differ from its ID, which makes the translation visible. 'all ' has exactly
  // the sources of the first two.
  return {MakeSubPort("imi1", {Code("imi1")}), MakeSubPort("imi2", {Code("imi2")}),
          MakeSubPort("grp3", {Code("dsa1"), Code("dsa2"), Code("dsa3")}),
          MakeSubPort("all ", {Code("imi1"), Code("imi2")})};
}

std::vector<uint32_t> Codes(std::initializer_list<const char*> inCodes) {
  std::vector<uint32_t> codes;
  // Keeps the order given, which matters because the tests compare whole vectors.
  for (const char* code : inCodes) codes.push_back(Code(code));
  return codes;
}

class SubPortsTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
  SubPortDevice mDevice;
};

TEST_F(SubPortsTest, OnePortsSubPortsReachTheDeviceAndOnlyTheBuiltInMicrophoneTakesAllForSeveral) {
  struct Case {
    const char* mType;
    std::vector<uint32_t> mSubPorts;
    std::vector<uint32_t> mActivated;
    uint32_t mActive;  // after 'imi1' was active
  };
  // Two sub-ports reach the device unchanged in both of the first cases, but 'pmbi' then reports
  // 'all ' while 'pusi' still reports 'imi1'. In the third, the device gets the three sources
  // behind 'grp3' and the port reports 'grp3' itself.
  const Case cases[] = {
      {"pmbi", Codes({"imi1", "imi2"}), Codes({"imi1", "imi2"}), Code("all ")},
      {"pusi", Codes({"imi1", "imi2"}), Codes({"imi1", "imi2"}), Code("imi1")},
      {"pmbi", Codes({"grp3"}), Codes({"dsa1", "dsa2", "dsa3"}), Code("grp3")},
  };
  for (const Case& test : cases) {
    // A new device for each case, so that one recorded activation means one call.
    SubPortDevice device;
    SubPortPort port(test.mType, &device, MicrophoneSubPorts(), ox::kPortFlag_Input);
    // Gives the port an earlier choice, so the check at the end shows whether activation replaced
    // it.
    port.SetActiveSubPort(Code("imi1"));
    utilities::ActivateSubPorts(test.mSubPorts, &port, &device);
    ASSERT_EQ(device.mActivations.size(), 1u) << test.mType;
    EXPECT_EQ(device.mActivations[0].mSubPorts, test.mActivated);
    // No direction is passed to the call; it follows from the port, which was built with the input
    // flag.
    EXPECT_TRUE(device.mActivations[0].mInput);
    EXPECT_EQ(port.GetActiveSubPortID().Value(), test.mActive) << test.mType;
  }
  SubPortPort port("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  // An empty list does nothing at all: the device hears nothing and the port gains no active
  // sub-port.
  utilities::ActivateSubPorts({}, &port, &mDevice);
  EXPECT_TRUE(mDevice.mActivations.empty());
  EXPECT_FALSE(port.GetActiveSubPortID());
}

TEST_F(SubPortsTest, AGroupActivatesTheDeviceOnceAndMarksAllOnlyOnTheOtherPort) {
  SubPortPort microphone("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  SubPortPort other("pusi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  SubPortPort single("pusb", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  // Two ports ask for the same pair in opposite order and the third asks for a group, so the
  // request names 'imi1' and 'imi2' twice.
  const utilities::SubPortsByPort group{{&microphone, Codes({"imi1", "imi2"})},
                                        {&other, Codes({"imi2", "imi1"})},
                                        {&single, Codes({"grp3"})}};
  utilities::AddSubPortsToActivationGroup(group, &mDevice, true);
  ASSERT_EQ(mDevice.mActivations.size(), 1u);
  // The sources of all three ports arrive in one call without repeats: two plus three makes five.
  // They are sorted on a copy because the test does not rely on their order.
  std::vector<uint32_t> activated = mDevice.mActivations[0].mSubPorts;
  std::sort(activated.begin(), activated.end());
  EXPECT_EQ(activated, Codes({"dsa1", "dsa2", "dsa3", "imi1", "imi2"}));
  // The reverse of activating one port alone: here the built-in microphone is left without an
  // active sub-port, and the other port gets 'all ' for its pair, even in reversed order.
  EXPECT_FALSE(microphone.GetActiveSubPortID());
  EXPECT_EQ(other.GetActiveSubPortID().Value(), Code("all "));
  EXPECT_EQ(single.GetActiveSubPortID().Value(), Code("grp3"));
}

TEST_F(SubPortsTest, TheClientsSubPortsComeFirstThenTheConnectionsThenTheDevicesDefaults) {
  // The map receives just a pointer to this configuration, so it has to outlive the map. The
  // sub-port is the one value filled in.
  static const ox::SubPortConfiguration sConfiguration(
      ox::Option<uint32_t>(Code("btm1")), ox::Option<float>(), ox::Option<float>(), ox::Option<float>(),
      ox::Option<const ox::DSPChainConfig*>(), ox::Option<const ox::DevicePropertySettingList*>(),
      ox::VolumeControlSettings());
  const ox::ConnectionPropertiesMap connection(ox::PortConfigurationKey(0, FourCC("imdf"), 0), &sConfiguration);
  // Held by a shared pointer because the client's preferences are keyed by one.
  const auto port = std::make_shared<SubPortPort>("pmbi", &mDevice, MicrophoneSubPorts(), ox::kPortFlag_Input);
  mDevice.mDefaults = Codes({"imi2"});
  ox::MultiRouteProcessingInfo info;
  const uint32_t mode = FourCC("imdf");

  // 'btm1' is not among the port's own sub-ports, nor is it the device's default, so it can have
  // come from nowhere but the connection.
  EXPECT_EQ(utilities::GetSubPortsForConnection(port.get(), info, &connection, mode), Codes({"btm1"}));
  // With a preference and a connection both present, the preference wins. It is cleared again so
  // that the steps below run without it.
  info.mPreferredSubPorts[port] = Codes({"imi1"});
  EXPECT_EQ(utilities::GetSubPortsForConnection(port.get(), info, &connection, mode), Codes({"imi1"}));
  info.mPreferredSubPorts.clear();

  const ox::ConnectionPropertiesMap& none = ox::kEmptyConnectionPropertiesMap();
  // The device has a default at this point, yet this function does not use it: it returns nothing
  // and logs once. Falling back to 'imi2' is the work of ResolveSubPortSet, which is called after
  // the log has been counted.
  EXPECT_TRUE(utilities::GetSubPortsForConnection(port.get(), info, &none, mode).empty());
  EXPECT_EQ(oxtest::CountText(mSink, "Unable to locate a set of sub-ports."), 1u);
  EXPECT_EQ(ox::RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(&mDevice, port.get(), info, &none, mode),
            Codes({"imi2"}));
  EXPECT_TRUE(utilities::GetBuiltInMicSubPortsForMode(&mDevice, port.get(), info, &connection, mode).empty());
  // A client is given the sources behind a group, not the group's own code.
  EXPECT_EQ(utilities::ToClientSubPortIDs(Codes({"grp3"}), port.get()), Codes({"dsa1", "dsa2", "dsa3"}));
}

}  // namespace
}  // namespace routingtest
