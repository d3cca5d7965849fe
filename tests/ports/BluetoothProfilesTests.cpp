// The Bluetooth profiles over headsets of the in-process host: the ports each creates, links,
// auto-routes and removes, the properties they answer, their volume controls and the wideband
// answer. ORVEX_TEST_BLUETOOTH_DEFAULTS is set by the run whose defaults turn auto-routing to
// hands-free headsets and software volume on and keep ringtones off LE hearing devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BluetoothTestSupport.h"
#include "ports/BluetoothProfile_A2DP.h"
#include "ports/BluetoothProfile_HFP.h"
#include "ports/BluetoothProfile_LE.h"
#include "ports/PortFilter.h"
#include "ports/Port_BluetoothLE_Kelvane.h"
#include "volume/VolumeControl.h"

namespace {

using namespace porttest;

bool DefaultsRun() { return std::getenv("ORVEX_TEST_BLUETOOTH_DEFAULTS") != nullptr; }

CorvailPropertyAddress Address(const char* inSelector, const char* inScope = "glob") {
  return {CodeOf(inSelector), CodeOf(inScope), 0};
}

std::vector<std::string> TypesAndUIDs(const ox::PortList& inPorts) {
  std::vector<std::string> texts;
  for (const auto& port : inPorts) {
    texts.push_back(corvail::FourCCToString(port->GetPortType()) + " " + ox::QBStringToStdString(port->CopyUID().Get()));
  }
  return texts;
}

std::shared_ptr<ox::Port> PortOfType(const ox::Device_HAL_Common& inDevice, const char* inType) {
  for (const auto& port : inDevice.CopyPorts()) {
    if (port->GetPortType() == CodeOf(inType)) return port;
  }
  return nullptr;
}

bool AreSiblings(const ox::Port& inPort, const std::shared_ptr<ox::Port>& inOther) {
  for (const auto& sibling : inPort.CopySiblingPorts()) {
    if (sibling == inOther) return true;
  }
  return false;
}

// --- port creation --------------------------------------------------------------------------

TEST_F(BluetoothTest, HandsFreeCreatesItsLinkedPortsAndRemovesThemAgain) {
  auto device = MakeHeadset({U32("dcat", 1)});
  ox::BluetoothProfile_HFP profile(*device, false);
  ASSERT_TRUE(profile.CreatePorts());
  EXPECT_EQ(TypesAndUIDs(device->CopyPorts()),
            (std::vector<std::string>{"phft Buds-tsco-reference", "pmbt Buds-tsco", "phpb Buds-tsco"}));
  const auto input = PortOfType(*device, "pmbt");
  const auto output = PortOfType(*device, "phpb");
  const auto tap = PortOfType(*device, "phft");
  for (const auto& port : {input, output, tap}) {
    SCOPED_TRACE(corvail::FourCCToString(port->GetPortType()));
    EXPECT_EQ(port->GetPartnerKey(), "Buds");
    EXPECT_EQ(port->GetConnectionType(), FourCC("pc!w"));
    // No in-ear detection: routable only when the defaults say so.
    EXPECT_EQ(port->IsRoutable(), DefaultsRun());
  }
  EXPECT_EQ(input->GetFlags(), 0x4D7);
  EXPECT_EQ(output->GetFlags(), 0x4D6);
  EXPECT_EQ(output->GetSubType(), FourCC("wdef"));
  EXPECT_EQ(input->GetSubType(), 0u);
  EXPECT_TRUE(AreSiblings(*input, output) && AreSiblings(*output, input));
  EXPECT_TRUE(AreSiblings(*tap, input) && AreSiblings(*tap, output) && AreSiblings(*output, tap));
  EXPECT_EQ(CountText(mSink, "creating a bluetooth headset output port with name \"Buds\" and UID \"Buds-btaudio\", " +
                                 std::string(DefaultsRun() ? "routable" : "non-routable")),
            1u);

  profile.RemovePorts();
  EXPECT_TRUE(device->CopyPorts().empty());
  for (const auto& port : {input, output, tap}) EXPECT_FALSE(port->IsConnected());
}

TEST_F(BluetoothTest, AHeadsetThatCancelsItsOwnEchoGetsNoReferencePort) {
  auto device = MakeHeadset({U32("ecnr", 1)});
  ox::BluetoothProfile_HFP profile(*device, false);
  profile.CreatePorts();
  EXPECT_EQ(TypesAndUIDs(device->CopyPorts()), (std::vector<std::string>{"pmbt Buds-tsco", "phpb Buds-tsco"}));
}

TEST_F(BluetoothTest, PortsOfAnOwnedHeadsetInTheEarStartRoutable) {
  struct Case {
    const char* mName;
    uint32_t mOwnership;
    bool mRoutable;
  };
  // The host's secondary state 0 is the bud in the ear.
  const Case cases[] = {{"Owned", 1, true}, {"Lent", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    std::vector<std::string> properties = InEarProperties(1, 0);
    properties.push_back(U32("boac", c.mOwnership));
    auto device = MakeHeadset(properties, HandsFreeStreams(false), c.mName);
    EXPECT_EQ(ox::ChooseBluetoothAutoRouteMode(*device), 1u);
    ox::BluetoothProfile_HFP handsFree(*device, false);
    ox::BluetoothProfile_A2DP media(*device);
    handsFree.CreatePorts();
    media.CreatePorts();
    ASSERT_EQ(device->CopyPorts().size(), 3u);
    // The defaults of the run auto-route only the hands-free ports.
    for (const auto& port : device->CopyPorts()) {
      const bool isHandsFree = port->GetPortType() != FourCC("phpB");
      EXPECT_EQ(port->IsRoutable(), c.mRoutable || (isHandsFree && DefaultsRun()));
    }
    EXPECT_EQ(PortOfType(*device, "phpB")->GetSubType(), FourCC("wdef"));
    handsFree.RemovePorts();
    media.RemovePorts();
  }
}

TEST_F(BluetoothTest, LEPortsAreRoutableAndTwoMicrophonesAreRefused) {
  const std::string microphone = R"({"direction": "input", "channels": 1})";
  const std::string speaker = R"({"direction": "output", "channels": 2})";
  auto device = MakeHeadset({U32("bact", 0, true)}, HandsFreeStreams(), "Aid");
  ox::BluetoothProfile_LE profile(*device);
  profile.CreatePorts();
  EXPECT_EQ(TypesAndUIDs(device->CopyPorts()),
            (std::vector<std::string>{"plet Aid-btaudio-reference", "plei Aid-btaudio", "pleo Aid-btaudio"}));
  for (const auto& port : device->CopyPorts()) {
    EXPECT_TRUE(port->IsRoutable());
    EXPECT_EQ(port->GetPartnerKey(), "");
  }
  const auto output = PortOfType(*device, "pleo");
  EXPECT_TRUE(AreSiblings(*output, PortOfType(*device, "plei")) && AreSiblings(*output, PortOfType(*device, "plet")));
  mHost->WaitForIdle();
  uint32_t active = 0;
  uint32_t size = sizeof(active);
  device->GetPropertyData(Address("bact"), 0, nullptr, size, &active);
  EXPECT_EQ(active, 1u);

  auto twice = MakeHeadset({U32("bact", 0, true)}, microphone + ", " + microphone + ", " + speaker, "Twice");
  ox::BluetoothProfile_LE refused(*twice);
  EXPECT_EQ(ErrorOf([&] { refused.CreatePorts(); }), "Precondition failure.");
  EXPECT_TRUE(twice->CopyPorts().empty());

  auto listening = MakeHeadset({U32("bact", 0, true)}, microphone, "Listening");
  ox::BluetoothProfile_LE inputOnly(*listening);
  inputOnly.CreatePorts();
  EXPECT_EQ(TypesAndUIDs(listening->CopyPorts()), (std::vector<std::string>{"plei Listening-btaudio"}));
  EXPECT_TRUE(listening->CopyPorts().front()->CopySiblingPorts().empty());
  EXPECT_EQ(CountText(mSink, "Bluetooth LE device has no output streams"), 1u);
}

// --- properties -------------------------------------------------------------------------------

TEST_F(BluetoothTest, HandsFreeVolumePropertiesCheckTheirSizes) {
  auto device = MakeHeadset({U32("llsp", 1), R"({"selector": "vold", "scope": "outp", "value": {"f32": -6}, "settable": true})",
                             R"({"selector": "vdb#", "scope": "outp", "value": {"range": [-40, 0]}})"});
  ox::BluetoothProfile_HFP profile(*device, true);
  float decibels = 0.0f;
  uint32_t size = 2;
  EXPECT_EQ(StatusOf([&] { profile.GetPropertyData(Address("vold", "outp"), 0, nullptr, size, &decibels); }),
            FourCC("!siz"));
  EXPECT_EQ(CountText(mSink,
                      "EXCEPTION (kCorvailHardwareBadPropertySizeError): \"wrong data size for "
                      "kCorvailDevicePropertyVolumeDecibels\""),
            1u);
  size = 4;
  profile.GetPropertyData(Address("vold", "outp"), 0, nullptr, size, &decibels);
  EXPECT_EQ(decibels, -6.0f);
  profile.GetPropertyData(Address("mavd", "outp"), 0, nullptr, size, &decibels);
  EXPECT_EQ(decibels, -40.0f);

  // The answers of its own never write past a small buffer.
  for (const char* selector : {"divc", "llsp"}) {
    SCOPED_TRACE(selector);
    uint16_t small = 0;
    uint32_t smallSize = sizeof(small);
    EXPECT_EQ(StatusOf([&] { profile.GetPropertyData(Address(selector, "outp"), 0, nullptr, smallSize, &small); }),
              FourCC("!siz"));
  }
  uint32_t flag = 0;
  size = sizeof(flag);
  profile.GetPropertyData(Address("llsp"), 0, nullptr, size, &flag);
  EXPECT_EQ(flag, 1u);
  EXPECT_TRUE(profile.HasProperty(Address("?vls", "outp")));
  EXPECT_FALSE(profile.HasProperty(Address("?vls", "inpt")));

  // A volume written tells the clients of the device-initiated volume.
  int calls = 0;
  const auto client = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inData) -> CorvailStatus {
    ++*static_cast<int*>(inData);
    return 0;
  };
  const CorvailPropertyAddress initiated = Address("divc", "outp");
  device->GetListenerRelay()->RegisterClientCallback(Address("vold", "outp"), {initiated, client, &calls});
  decibels = -12.0f;
  profile.SetPropertyData(Address("vold", "outp"), 0, nullptr, sizeof(decibels), &decibels);
  EXPECT_EQ(calls, 1);
  mHost->WaitForIdle();
  size = sizeof(decibels);
  profile.GetPropertyData(Address("vold", "outp"), 0, nullptr, size, &decibels);
  EXPECT_EQ(decibels, -12.0f);
  device->GetListenerRelay()->UnregisterClientCallback(Address("vold", "outp"), {initiated, client, &calls});
}

TEST_F(BluetoothTest, A2DPSoftwareVolumeAndAggregatedDevices) {
  auto device = MakeHeadset({U32("swsp", 0, true), U32("swen", 0, true),
                             R"({"selector": "wsag", "value": {"plist": ["Buds-btaudio", "Other-btaudio"]}})"});
  ox::BluetoothProfile_A2DP profile(*device);
  EXPECT_EQ(profile.CopyAggregatedDevices().size(), 0);
  profile.UpdateAggregatedDevices();
  EXPECT_EQ(profile.CopyAggregatedDevices().size(), 2);

  const uint32_t on = 1;
  profile.SetPropertyData(Address("swsp"), 0, nullptr, sizeof(on), &on);
  profile.SetPropertyData(Address("swen"), 0, nullptr, sizeof(on), &on);
  mHost->WaitForIdle();
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  device->GetPropertyData(Address("swsp"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 0u);
  device->GetPropertyData(Address("swen"), 0, nullptr, size, &value);
  // Ignored while software volume is forced.
  EXPECT_EQ(value, DefaultsRun() ? 0u : 1u);
  if (DefaultsRun()) {
    EXPECT_FALSE(profile.IsPropertySettable(Address("swsp")));
    uint16_t small = 0;
    uint32_t smallSize = sizeof(small);
    EXPECT_EQ(StatusOf([&] { profile.GetPropertyData(Address("swen"), 0, nullptr, smallSize, &small); }),
              FourCC("!siz"));
  }
}

TEST_F(BluetoothTest, TheHandsFreeLinkIsWidebandAbove8kHz) {
  auto wide = MakeHeadset({});
  EXPECT_TRUE(ox::BluetoothProfile_HFP(*wide, false).GetWidebandInfo().mFlag);
  std::string error;
  ASSERT_NE(mHost->AddDevice(R"({"uid": "Narrow-btaudio", "transportType": "blue", "nominalSampleRate": 8000,
                                "availableSampleRates": [8000], "streams": [{"direction": "input", "channels": 1}],
                                "properties": [{"selector": "avcp", "value": {"fourcc": "tsco"}}]})",
                             &error),
            0u)
      << error;
  auto narrow = std::make_shared<TestBluetoothDevice>(
      mHost->FindDeviceByUID("Narrow-btaudio"), QBStringCreateWithCString(nullptr, "Narrow-btaudio", kQBStringEncodingUTF8));
  narrow->Initialize();
  mDevices.push_back(narrow);
  EXPECT_FALSE(ox::BluetoothProfile_HFP(*narrow, false).GetWidebandInfo().mFlag);
  EXPECT_FALSE(ox::BluetoothProfile_A2DP(*wide).GetWidebandInfo().mFlag);
}

// --- volume controls --------------------------------------------------------------------------

TEST_F(BluetoothTest, EachProfileObjectMakesItsVolumeControlsOnce) {
  auto device = MakeHeadset({R"({"selector": "vold", "scope": "outp", "value": {"f32": -6}, "settable": true})",
                             R"({"selector": "vdb#", "scope": "outp", "value": {"range": [-40, 0]}})"});
  ox::BluetoothProfile_HFP profile(*device, false);
  std::thread racer([&] { profile.EnsureVolumeControl(); });
  profile.EnsureVolumeControl();
  racer.join();
  profile.EnsureVolumeControl();
  EXPECT_EQ(CountText(mSink, "Created a bluetooth volume control for port type phpb"), 1u);
  // A profile object made anew for the same link makes its own.
  ox::BluetoothProfile_HFP again(*device, false);
  again.EnsureVolumeControl();
  EXPECT_EQ(CountText(mSink, "Created a bluetooth volume control for port type phpb"), 2u);
  const auto control =
      std::dynamic_pointer_cast<ox::BluetoothOutputVolumeControl>(device->GetVolumeControl(true, FourCC("phpb")).lock());
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetProfileCode(), FourCC("tsco"));
  // The device runs hands-free: the control follows its volume; another profile's would not.
  EXPECT_TRUE(control->FollowsDeviceVolumeChanges());
  EXPECT_FALSE(ox::BluetoothOutputVolumeControl(*device, FourCC("tacl")).FollowsDeviceVolumeChanges());

  // A headset without volume gets the placeholders.
  auto silent = MakeHeadset({}, HandsFreeStreams(), "Silent");
  ox::BluetoothProfile_LE le(*silent);
  le.EnsureVolumeControl();
  EXPECT_EQ(std::dynamic_pointer_cast<ox::BluetoothOutputVolumeControl>(
                silent->GetVolumeControl(true, FourCC("pleo")).lock()),
            nullptr);
  EXPECT_NE(silent->GetVolumeControl(true, FourCC("pleo")).lock(), nullptr);
}

TEST_F(BluetoothTest, AProfileRefusesPortsOfOtherTypes) {
  auto device = MakeHeadset({});
  ox::BluetoothProfile_HFP handsFree(*device, false);
  ox::BluetoothProfile_A2DP media(*device);
  EXPECT_TRUE(handsFree.IsProfilePortType(FourCC("phft")));
  EXPECT_FALSE(handsFree.IsProfilePortType(FourCC("phpB")));
  EXPECT_EQ(media.GetPortTypes(), (std::vector<uint32_t>{FourCC("phpB"), FourCC("pa2t")}));
  EXPECT_EQ(handsFree.GetPortTypes(), (std::vector<uint32_t>{FourCC("phpb"), FourCC("pmbt"), FourCC("phft")}));
  EXPECT_EQ(&handsFree.GetPortTypes(), &ox::BluetoothProfile_HFP(*device, true).GetPortTypes());
  media.CreatePorts();
  EXPECT_EQ(ErrorOf([&] { handsFree.RemovePortFromDevice(PortOfType(*device, "phpB").get()); }),
            "Precondition failure.");
}

// The ringtone rule of the LE output follows the hearing-device preference the run sets.
TEST_F(BluetoothTest, TheLEOutputTakesRingtonesUnlessThePreferenceKeepsThemOff) {
  auto device = MakeHeadset({U32("bact", 0, true)}, HandsFreeStreams(false), "Aid");
  ox::BluetoothProfile_LE profile(*device);
  profile.CreatePorts();
  EXPECT_EQ(PortOfType(*device, "pleo")->IsEligibleForCbrdRoutes(), !DefaultsRun());
  // The input keeps the flag rule of every port: no ringtones to an input.
  EXPECT_FALSE(PortOfType(*device, "plei")->IsEligibleForCbrdRoutes());
}

}  // namespace

namespace {

TEST(BluetoothPartnership, ThePartnershipUIDIsTheDeviceUIDWithoutItsSuffix) {
  ox::InitializeLogging();
  struct Case {
    const char* mUID;
    const char* mSuffix;
    const char* mResult;  // null: refused
  };
  const Case cases[] = {
      {"00-11-22-btaudio", "-btaudio", "00-11-22"},
      {"Buds-tsco", "-tsco", "Buds"},
      {"a-tsco-b-tsco", "-tsco", "a-b"},
      {"Buds-tsco", "", ""},
      {"Buds-tacl", "-tsco", nullptr},
      {"", "-tsco", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mUID);
    if (c.mResult == nullptr) {
      EXPECT_EQ(ErrorOf([&] { ox::Device_Bluetooth_Kelvane::CreatePartnershipUID(c.mUID, c.mSuffix); }), "invalid UID");
    } else {
      EXPECT_EQ(ox::Device_Bluetooth_Kelvane::CreatePartnershipUID(c.mUID, c.mSuffix), c.mResult);
    }
  }
}

}  // namespace
