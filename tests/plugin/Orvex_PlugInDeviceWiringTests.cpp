// What the plug-in hands on to its virtual devices and their route devices: the state dump, the
// capture refresh, stream-format changes, vibration, the external power adapter, new network
// clocks and teardown. Virtual devices of the test's making on fake route devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "PlugInTestSupport.h"
#include "corvail/CorvailStateDump.h"
#include "device/Orvex_Device.h"
#include "hal/HP_Stream.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using plugintest::Addr;
using plugintest::CountText;
using plugintest::DumpHost;
using plugintest::Logged;

// The tests call the plug-in's handlers, listeners and teardown, then check what arrived in two
// places: the call log of the fake route devices and the messages caught by mSink. Devices are
// published on a fake route first, and mDevices keeps plain pointers to them for later checks. A
// teardown that destroys the devices must therefore be followed by ForgetDestroyedDevices. Called
// compares the full text of a logged call, arguments included.
bool Called(const oxtest::FakeRouteDevice& inRoute, const std::string& inCall) {
  const std::vector<std::string> calls = inRoute.Calls();
  return std::find(calls.begin(), calls.end(), inCall) != calls.end();
}

class DeviceWiring : public followuptest::VirtualDevicesPlugIn {
 protected:
  ox::Orvex_Device* Device(size_t inIndex) { return mDevices.at(inIndex); }
  // A published virtual device on a route device the test prepared.
  void AddDeviceOn(const char* inType, const std::shared_ptr<oxtest::FakeRouteDevice>& inRoute,
                   const ox::PortList& inPorts = {}) {
    PublishDevice({routeconfigurationtest::Raw(inType), 0}, inRoute, inPorts);
  }
  // A route device with a client stream of each direction.
  std::shared_ptr<oxtest::FakeRouteDevice> RouteWithStreams() {
    auto route = std::make_shared<oxtest::FakeRouteDevice>();
    mStreams.push_back(std::make_unique<oxtest::FakeStream>(*route, oxtest::Format(48000, 1)));
    // The route gets a plain pointer while mStreams owns the stream. The second push_back may move
    // the unique_ptr elements but not the streams they point to, so this pointer stays valid.
    route->mInputStreams.push_back(mStreams.back().get());
    mStreams.push_back(std::make_unique<oxtest::FakeStream>(*route, oxtest::Format(48000, 2)));
    route->mOutputStreams.push_back(mStreams.back().get());
    return route;
  }
  // The devices a teardown of the plug-in destroyed are not the fixture's to destroy again.
  void ForgetDestroyedDevices() {
    // The plug-in's own list decides: after a teardown that only finalizes, it still holds the
    // devices, and the fixture must keep its pointers to clean them up.
    if (ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).empty()) mDevices.clear();
  }

  std::vector<std::unique_ptr<oxtest::FakeStream>> mStreams;
};

TEST_F(DeviceWiring, TheDumpListsEachDeviceWithItsStreamsAndThePortsInAscendingID) {
  AddDeviceOn("vdef", RouteWithStreams());
  const auto speaker = ConnectPort("pspk", false);
  const auto microphone = ConnectPort("pmbi", true);
  const std::vector<std::string> lines = mPlugIn->GetDiagnostics().DumpDeviceAndPortState();
  ox::Orvex_Device* const device = Device(0);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Orvex_Devices (1):");
  EXPECT_EQ(lines[1], "- Orvex_Device: " + device->GetDescription() + "; running: 0; sr: 48000");
  ASSERT_EQ(device->GetStreams(true).size(), 1u);
  ASSERT_EQ(device->GetStreams(false).size(), 1u);
  for (size_t i = 0; i < 2; ++i) {
    // The first pass takes GetStreams(true) and expects it at lines[2], the second takes
    // GetStreams(false) at lines[3], which fixes the order of the stream lines.
    const ox::HP_Stream* stream = device->GetStreams(i == 0).front();
    CorvailStreamBasicDescription format{};
    uint32_t size = sizeof(format);
    // The expected format is read back from the stream itself, so the test compares the dump with
    // the stream's current state and not with a fixed text.
    ASSERT_EQ(ox::HP_ObjectGetPropertyData(*stream, Addr("sfmt"), 0, nullptr, size, &format), 0);
    EXPECT_EQ(lines[2 + i], "  - Orvex_Stream: " + stream->GetDescription() + "; fmt: " + ox::StreamFormatToString(format));
  }
  EXPECT_EQ(lines[4], "Routing manager: [  ]");
  // The application processor's port and the two test ports.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[5], "Orvex_Ports (3):");
  std::vector<uint32_t> ids;
  for (size_t i = 6; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].rfind("- Orvex_Port: [ id: ", 0), 0u) << lines[i];
    // The prefix checked above is 20 characters long, so the number starts at index 20 and stoul
    // stops at the first character that is no digit: "- Orvex_Port: [ id: 37" gives 37. Comparing
    // numbers matters, because as text 10 would sort before 9.
    ids.push_back(static_cast<uint32_t>(std::stoul(lines[i].substr(20))));
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), IDOf(speaker)), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), IDOf(microphone)), ids.end());
}

TEST_F(DeviceWiring, RefreshesAndPreferenceChangesReachEveryDevice) {
  oxtest::FakeRouteDevice& first = AddDevice("vdef", {});
  oxtest::FakeRouteDevice& second = AddDevice("vlow", {});
  ASSERT_EQ(SetUInt32(Addr("rdcp"), 1), 0);
  EXPECT_TRUE(Called(first, "capture flags"));
  EXPECT_TRUE(Called(second, "capture flags"));

  mPlugIn->HandleStreamFormatPreferenceChange();
  for (ox::Orvex_Device* device : mDevices) {
    std::ostringstream line;
    // The line carries the device's address, so a count of one for each pointer shows that no
    // device was skipped or handled twice.
    line << "Changing stream format preference for OXT " << static_cast<const void*>(device);
    EXPECT_EQ(CountText(mSink, line.str()), 1u);
  }
}

TEST_F(DeviceWiring, TheVibrationStateReachesTheHapticDevicesProcessing) {
  auto route = std::make_shared<oxtest::FakeRouteDevice>();
  route->Put(oxtest::Address("sddr"), uint32_t{0}, true);
  route->mDSPParameters.insert(FourCC("hptc"));
  AddDeviceOn("vspd", route);
  ox::Orvex_PlugIn::VibrationUpdateListener(mPlugIn);
  // The expectation follows the setting of the machine the test runs on: state 1 must arrive as
  // 1.000000, any other state as 0.000000.
  const bool vibrating = ox::SystemSettingsManager_Kelvane::GetInstance().GetVibrationState() == 1;
  EXPECT_TRUE(Called(*route, std::string("dsp parameter hptc ") + (vibrating ? "1.000000" : "0.000000")));
}

TEST_F(DeviceWiring, TheAdapterStateReachesAHapticDeviceWithOutputPorts) {
  const auto actuator = ConnectPort("pact", false);
  oxtest::FakeRouteDevice& withPorts = AddDevice("vzzz", {actuator});
  withPorts.mDSPParameters.insert(FourCC("_swv"));
  // Not active on this host: no gain, and the processor's adapter switch off.
  EXPECT_EQ(mPlugIn->HandleExternalPowerSourceChange(), 0.0f);
  // The property is known by number, and the fake's log spells it the way FourCCToString does, so
  // the expected text is built with the same function.
  EXPECT_TRUE(Called(withPorts, "dsp property " + corvail::FourCCToString(64003) + " 0"));
  EXPECT_TRUE(Called(withPorts, "dsp parameter _swv 0.000000"));
  EXPECT_EQ(mSink.FindContaining("Applying ExternalPowerAdapter HapticGain (0.000000) on OXT ").has_value(), true);
  // The handler must have given up the routing mutex by the time it returns.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(DeviceWiring, AHapticDeviceWithoutOutputPortsOrGainIsLeftAlone) {
  oxtest::FakeRouteDevice& withoutPorts = AddDevice("vzzz", {});
  // Device type and parameter are the same as in the previous test, which leaves the missing
  // output port as the difference that keeps the gain from being applied.
  withoutPorts.mDSPParameters.insert(FourCC("_swv"));
  // Publishing may already have called the route; clearing the log here makes the empty list below
  // speak for the handler alone.
  withoutPorts.ClearCalls();
  mPlugIn->HandleExternalPowerSourceChange();
  EXPECT_TRUE(withoutPorts.Calls().empty());
  EXPECT_FALSE(mSink.FindContaining("Applying ExternalPowerAdapter HapticGain").has_value());
}

TEST_F(DeviceWiring, AClockForADeviceWithoutAClockOfItsOwnChangesNothing) {
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {});
  route.ClearCalls();
  ox::Orvex_PlugIn::PirvaneDeviceCreatedListener({FourCC("vdef"), 0}, {},
                                                 ox::DeviceInfoNotificationType::PirvaneDeviceCreated, mPlugIn);
  // This message proves that the handler found the device and looked at its clock; the checks
  // after it prove that it stopped there, without setting a clock or keeping the mutex.
  EXPECT_TRUE(mSink.FindContaining("Pirvane clock is not valid for device ").has_value());
  EXPECT_FALSE(mSink.FindContaining("Setting Clock to Pirvane").has_value());
  EXPECT_TRUE(route.GetPirvaneClockUID().empty());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(DeviceWiring, TheHostListenerRegistersTheStateDumpOnceStartUpIsComplete) {
  EXPECT_EQ(DumpHost(), "");
  // 'inot' goes to 1 and then back to 0, with a wait after each change so that the listener has
  // dealt with one value before the next is set.
  for (const uint32_t value : {1u, 0u}) {
    ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr("inot"), corvail::PropertyValue::Of(value)), 0);
    mHost->WaitForIdle();
  }
  EXPECT_EQ(DumpHost().rfind("== Orvex ==\nRouting Information:\n", 0), 0u);
}

TEST_F(DeviceWiring, FinalizingOnlyKeepsEveryDevicePublished) {
  AddDevice("vdef", {});
  AddDevice("vlow", {});
  ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr("inot"), corvail::PropertyValue::Of(uint32_t{1})), 0);
  // 'main' at 0 is what limits the coming teardown to finalizing. 'inot' stays at 1 for the rest
  // of the test, and putting 'main' back to 1 is enough to make the second teardown a full one.
  ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr("main"), corvail::PropertyValue::Of(uint32_t{0})), 0);
  mHost->WaitForIdle();
  // Drops what publishing and the property changes logged, since the comparison below is exact.
  mSink.Clear();
  mPlugIn->Teardown();
  std::vector<std::string> expected;
  for (ox::Orvex_Device* device : mDevices) {
    // These texts can be built after the teardown because finalizing leaves the device objects
    // alive. Each device is prepared and finalized before the next one is begun, so for two
    // devices the order is prepare, finalize, prepare, finalize.
    expected.push_back("Preparing to destroy Orvex_Device ID " + std::to_string(device->GetObjectID()) + " (" +
                       device->GetNameBuffer() + ").");
    expected.push_back("Finalized Orvex_Device: " + device->GetDescription() + ".");
  }
  std::vector<std::string> logged;
  for (const std::string& message : mSink.Messages()) {
    const std::string text = plugintest::Text(message);
    if (text.find("Orvex_Device") != std::string::npos) logged.push_back(text);
  }
  EXPECT_EQ(logged, expected);
  EXPECT_FALSE(mSink.FindContaining("while the routing mutex is held").has_value());
  EXPECT_EQ(ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).size(), 2u);
  EXPECT_NE(ox::PortManager::FindInstance(), nullptr);
  // The host stays after all: the full teardown takes the process-wide managers with it, so that a
  // later plug-in of the process makes its own.
  ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr("main"), corvail::PropertyValue::Of(uint32_t{1})), 0);
  mHost->WaitForIdle();
  mPlugIn->Teardown();
  ForgetDestroyedDevices();
  EXPECT_EQ(ox::PortManager::FindInstance(), nullptr);
}

TEST_F(DeviceWiring, AFullTeardownStopsADeviceRunningClientIOBeforeItGoes) {
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {});
  ox::Orvex_Device* const device = Device(0);
  CorvailDeviceIOProcID proc = device->CreateIOProcID(
      [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*, CorvailBufferList*,
         const CorvailTimeStamp*, void*) { return CorvailStatus{0}; },
      nullptr);
  {
    // StartIOProc is called with the routing mutex held. The scope ends before Teardown is called,
    // which runs without the test holding it.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    device->StartIOProc(proc);
  }
  ASSERT_TRUE(device->IsIOEngineRunning());
  // Built before the teardown, because the full teardown destroys the device and its ID and name
  // can't be read afterwards.
  const std::string preparing = "Preparing to destroy Orvex_Device ID " + std::to_string(device->GetObjectID()) + " (" +
                                device->GetNameBuffer() + ").";
  mPlugIn->Teardown();
  ForgetDestroyedDevices();
  // The list is emptied only if the plug-in's own list is empty, so this check proves that the
  // device was really removed.
  EXPECT_TRUE(mDevices.empty());
  EXPECT_FALSE(route.mRunning);
  EXPECT_EQ(CountText(mSink, preparing), 1u);
  // The "Finalized" message belongs to the teardown that keeps devices; a full one must not log
  // it.
  EXPECT_FALSE(mSink.FindContaining("Finalized Orvex_Device").has_value());
  EXPECT_EQ(ox::PortManager::FindInstance(), nullptr);
}

}  // namespace
