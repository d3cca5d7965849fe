// Thunderbolt, HDMI and DisplayPort, and network streaming devices: their ports, controls and own
// properties, and the request checks the external kinds share. The class-4 cases run on a
// product profile of that class (ORVEX_TEST_DEVICE_CLASS_4), one process per case.
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "DeviceKindTestSupport.h"
#include "devices/Device_HDMI_Kelvane.h"
#include "devices/Device_Lorimax_Kelvane.h"
#include "devices/Device_Thunderbolt_Kelvane.h"
#include "fennick/QBPreferences.h"
#include "hal/MuteControl.h"
#include "tellix/Tellix.h"
#include "volume/NullControl.h"

namespace devicestest {
namespace {

using oxtest::CountStartingWith;
using oxtest::CountText;

std::string Device(const std::string& inUID, const char* inTransport, const std::string& inStreams,
                   const std::string& inExtra = "") {
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID + "\", \"transportType\": \"" + inTransport +
         "\", \"nominalSampleRate\": 48000, \"availableSampleRates\": [48000], \"streams\": [" + inStreams + "]" +
         inExtra + "}";
}

const char* const kOutput = "{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}";
const char* const kInput = "{\"direction\": \"input\", \"channels\": 2, \"format\": \"f32\"}";
const char* const kTapInput =
    "{\"direction\": \"input\", \"channels\": 2, \"format\": \"f32\", \"properties\": [{\"selector\": \"taps\", "
    "\"value\": 1}]}";

std::string Both() { return std::string(kOutput) + ", " + kInput; }

TEST_F(DeviceKindTest, AThunderboltPortsActiveSubPortFollowsTheCurrentDataSource) {
  const std::string sources =
      ", \"dataSources\": [{\"scope\": \"output\", \"current\": \"lout\", \"available\": [\"ispk\", \"lout\"],"
      " \"settable\": true, \"names\": {\"ispk\": \"Speaker\", \"lout\": \"Line\"}}]";
  ox::Device_HAL_Common& dock = Initialized("Dock", Device("Dock", "thun", Both(), sources));
  ASSERT_EQ(PortTypes(dock), (std::vector<std::string>{"ptbo", "ptbi"}));
  const std::shared_ptr<ox::Port> output = dock.CopyPorts().front();
  ASSERT_TRUE(output->GetActiveSubPortID().HasValue());
  EXPECT_EQ(output->GetActiveSubPortID().Value(), FourCC("lout"));
  // Without the run-time defaults the assistant's modes stay off both ports.
  for (const auto& port : dock.CopyPorts()) EXPECT_FALSE(port->IsEligibleForValue(FourCC("vrcg")));

  dock.SetSubPortsActive({FourCC("ispk")}, false);
  mHost->WaitForIdle();
  EXPECT_EQ(ReadU32(dock.GetObjectID(), Addr("ssrc", "outp")), FourCC("ispk"));
  dock.SetSubPortsActive({}, false);
  EXPECT_THROW(dock.SetSubPortsActive({FourCC("ispk"), FourCC("lout")}, false), std::logic_error);
  EXPECT_EQ(CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
  EXPECT_THROW(dock.SetSubPortsActive({FourCC("ispk")}, true), std::logic_error);
  EXPECT_THROW(dock.GetPropertyElementForPortType(FourCC("puso")), std::logic_error);
}

TEST_F(DeviceKindTest, WithTheAssistantOverUSBTheThunderboltOutputServesItsModes) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("EnableNembraOverUSB", true);
    ox::Device_HAL_Common& dock = Initialized("Dock", Device("Dock", "thun", Both()));
    const ox::PortList ports = dock.CopyPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_TRUE(ports[0]->IsEligibleForValue(FourCC("vrcg")));
    EXPECT_FALSE(ports[1]->IsEligibleForValue(FourCC("vrcg")));
  });
}

TEST_F(DeviceKindTest, HDMIAnswersNoAC3FromTheDisplaysEnhancedAC3) {
  struct Case {
    const char* mExtra;
    uint32_t mNoAC3;
  };
  const Case cases[] = {{"", 1},
                        {", \"properties\": [{\"selector\": \"eAC3\", \"value\": 1}]", 0},
                        {", \"properties\": [{\"selector\": \"eAC3\", \"value\": 2}]", 1}};
  int index = 0;
  for (const Case& c : cases) {
    const std::string uid = "Display" + std::to_string(index++);
    ox::Device_HAL_Common& display = Initialized(uid, Device(uid, "hdmi", kOutput, c.mExtra));
    uint32_t value = 7;
    uint32_t size = sizeof(value);
    display.GetPropertyData(Addr("dac3"), 0, nullptr, size, &value);
    EXPECT_EQ(value, c.mNoAC3) << c.mExtra;
    EXPECT_EQ(PortTypes(display), std::vector<std::string>{"phdm"});
    EXPECT_FALSE(display.CopyPorts().front()->IsEligibleForValue(FourCC("vhst")));
  }
  ox::Device_HAL_Common& displayPort = Initialized("DP", Device("DP", "dprt", kOutput));
  EXPECT_EQ(PortTypes(displayPort), std::vector<std::string>{"pdsp"});
  uint32_t value = 0;
  uint32_t size = 8;
  EXPECT_EQ(StatusOf([&] { displayPort.GetPropertyData(Addr("dac3"), 0, nullptr, size, &value); }), FourCC("!siz"));
  // Setting it is not supported at all.
  EXPECT_EQ(StatusOf([&] { displayPort.SetPropertyData(Addr("dac3"), 0, nullptr, sizeof(value), &value); }),
            FourCC("who?"));
}

// Run on the class-4 product only.
TEST_F(DeviceKindTest, ADesktopClassDisplayIsNamedAfterTheDeviceAndRenamedWithIt) {
  if (std::getenv("ORVEX_TEST_DEVICE_CLASS_4") == nullptr) GTEST_SKIP() << "needs a class-4 product";
  tellix::SetAnswer("UserAssignedDeviceName", tellix::Answer(std::string("Studio")));
  ox::Device_HAL_Common& display = Initialized("Display", Device("Display", "hdmi", kOutput));
  ox::Device_HAL_Common& displayPort = Initialized("DP", Device("DP", "dprt", kOutput));
  const std::shared_ptr<ox::Port> hdmi = display.CopyPorts().front();
  const std::shared_ptr<ox::Port> dp = displayPort.CopyPorts().front();
  EXPECT_EQ(ox::detail::PortText(hdmi->GetName()), "Studio");
  tellix::SetAnswer("UserAssignedDeviceName", tellix::Answer(std::string("Office")));
  tellix::WaitForAnswerChangeDeliveries();
  EXPECT_EQ(ox::detail::PortText(hdmi->GetName()), "Office");
  EXPECT_EQ(ox::detail::PortText(dp->GetName()), "Studio");
}

// In tethered display-port mode a display takes the name of the product class it is tethered to;
// a class without one keeps the port type's own name.
TEST_F(DeviceKindTest, ATetheredDisplayIsNamedAfterItsDeviceClass) {
  oxtest::ExpectInAFreshProcess([&] {
    const ox::VLQBString key(QBStringCreateWithCString(nullptr, "EnableTetheredDisplayPortMode", kQBStringEncodingUTF8));
    QBPreferencesSetForcedAppValue(key.Get(), kQBBooleanTrue, kQBPreferencesAnyApplication);
    const struct {
      int64_t deviceClass;
      const char* name;
    } cases[] = {{1, "Tavrin"}, {2, "Pombrel"}, {3, "Dravik"}, {4, "Quarnell Skellan"}, {6, "Quarnell Lunvar"},
                 {5, "HDMI"}, {0, "HDMI"}};
    for (const auto& c : cases) {
      tellix::SetAnswer("DeviceClassNumber", tellix::Answer(c.deviceClass));
      const std::string uid = "Tethered" + std::to_string(c.deviceClass);
      ox::Device_HAL_Common& display = Initialized(uid, Device(uid, "hdmi", kOutput));
      ASSERT_EQ(PortTypes(display), std::vector<std::string>{"phdm"});
      const std::shared_ptr<ox::Port> port = display.CopyPorts().front();
      EXPECT_EQ(ox::detail::PortText(port->GetName()), c.name) << "class " << c.deviceClass;
      EXPECT_TRUE(port->IsEligibleForValue(FourCC("vhst"))) << "tethered mode allows every mode";
    }
  });
}

TEST_F(DeviceKindTest, AStreamingReceiverTakesItsFirstControlsAndATapSibling) {
  // Without a control list: placeholders, and still routable.
  ox::Device_HAL_Common& plain = Initialized(
      "Plain", Device("Plain", "lrmx", kOutput, ", \"properties\": [{\"selector\": \"appt\", \"value\": {\"fourcc\": \"plma\"}}]"));
  EXPECT_EQ(PortTypes(plain), std::vector<std::string>{"plma"});
  EXPECT_NE(dynamic_cast<ox::NullControl*>(plain.GetVolumeControl(true, FourCC("plma")).lock().get()), nullptr);

  const std::string controls =
      ", \"controls\": [{\"type\": \"volume\", \"scope\": \"output\", \"element\": 0, \"decibels\": -10,"
      " \"range\": [-40, 0], \"settable\": true}, {\"type\": \"volume\", \"scope\": \"output\", \"element\": 0,"
      " \"decibels\": -20, \"range\": [-40, 0], \"settable\": true}],"
      " \"properties\": [{\"selector\": \"appt\", \"value\": {\"fourcc\": \"papw\"}}]";
  ox::Device_HAL_Common& speaker =
      Initialized("Streamer", Device("Streamer", "lrmx", std::string(kOutput) + ", " + kTapInput, controls));
  EXPECT_EQ(PortTypes(speaker), (std::vector<std::string>{"past", "papw"}));
  const ox::PortList ports = speaker.CopyPorts();
  EXPECT_EQ(ports[0]->CopySiblingPorts().front(), ports[1]);
  EXPECT_EQ(ox::detail::PortText(ports[0]->CopyUID()), ox::detail::PortText(ports[1]->CopyUID()));
  EXPECT_EQ(dynamic_cast<ox::NullControl*>(speaker.GetVolumeControl(true, FourCC("papw")).lock().get()), nullptr);
  EXPECT_NE(dynamic_cast<ox::MuteControl*>(speaker.GetMuteControl(true, FourCC("papw")).lock().get()), nullptr);

  // 'slv?' exists on outputs only and reads 0.
  EXPECT_TRUE(speaker.HasProperty(Addr("slv?", "outp", 3)));
  EXPECT_FALSE(speaker.HasProperty(Addr("slv?", "inpt")));
  EXPECT_FALSE(speaker.HasProperty(Addr("slv?")));
  uint32_t levels[2] = {7, 7};
  uint32_t size = sizeof(levels);
  speaker.GetPropertyData(Addr("slv?", "outp"), 0, nullptr, size, levels);
  EXPECT_EQ(levels[0], 0u);
  size = 2;
  EXPECT_EQ(StatusOf([&] { speaker.GetPropertyData(Addr("slv?", "outp"), 0, nullptr, size, levels); }), FourCC("!siz"));
}

TEST_F(DeviceKindTest, AStreamingReceiverWithoutOutputsOrOfAnotherTypeIsRefused) {
  const std::pair<std::string, std::string> refused[] = {
      {Device("In", "lrmx", kInput, ", \"properties\": [{\"selector\": \"appt\", \"value\": {\"fourcc\": \"plma\"}}]"),
       "Lorimax audio device has no output streams."},
      {Device("Odd", "lrmx", kOutput, ", \"properties\": [{\"selector\": \"appt\", \"value\": {\"fourcc\": \"phpw\"}}]"),
       "Lorimax audio device has incorrect port type %s"}};
  for (const auto& [json, message] : refused) {
    const std::string uid = json.substr(9, json.find('"', 9) - 9);
    const std::shared_ptr<ox::PhysicalDevice> device = Create(uid, json);
    mDevices.push_back(device);
    try {
      device->Initialize();
      ADD_FAILURE() << uid;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::runtime_error): \"Lorimax audio device has incorrect port type phpw\""), 1u);
}

// The checks every external kind makes before it answers, in one order.
TEST_F(DeviceKindTest, ExternalKindsCheckEachRequestBeforeAnswering) {
  const std::string car =
      ", \"properties\": [{\"selector\": \"stst\", \"value\": {\"fourcc\": \"stal\"}}, {\"selector\": \"sttt\","
      " \"value\": {\"fourcc\": \"stwd\"}}]";
  const std::string receiver = ", \"properties\": [{\"selector\": \"appt\", \"value\": {\"fourcc\": \"plma\"}}]";
  const std::string bus = "{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\", \"terminalType\": \"line\"}";
  struct Kind {
    const char* mUID;
    std::string mJson;
    CorvailPropertyAddress mReadOnly;  // a property the kind has and refuses to set
  };
  const Kind kinds[] = {{"Car", Device("Car", "rndl", kOutput, car), Addr("nsr#")},
                        {"Bus", Device("Bus", "drbs", bus), Addr("vcsp", "outp", 1)},
                        {"Display", Device("Display", "hdmi", kOutput), Addr("dac3")},
                        {"Receiver", Device("Receiver", "lrmx", kOutput, receiver), Addr("slv?", "outp")}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.mUID);
    ox::Device_HAL_Common& device = Initialized(kind.mUID, kind.mJson);
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    const uint32_t qualifier = 0;
    mSink.Clear();
    const std::pair<std::function<void()>, uint32_t> calls[] = {
        {[&] { device.GetPropertyDataSize(Addr("who?"), 0, nullptr); }, FourCC("who?")},
        {[&] { device.GetPropertyData(Addr("who?"), 0, nullptr, size, &value); }, FourCC("who?")},
        {[&] { device.GetPropertyDataSize(kind.mReadOnly, 4, nullptr); }, FourCC("!siz")},
        {[&] { device.GetPropertyData(kind.mReadOnly, 0, &qualifier, size, &value); }, FourCC("!siz")},
        {[&] { device.GetPropertyData(kind.mReadOnly, 0, nullptr, size, nullptr); }, FourCC("!siz")},
        {[&] { device.SetPropertyData(kind.mReadOnly, 0, nullptr, sizeof(value), &value); },
         // A display does not support setting what it cannot set.
         std::string(kind.mUID) == "Display" ? FourCC("who?") : FourCC("nope")},
    };
    for (const auto& [call, status] : calls) EXPECT_EQ(StatusOf(call), static_cast<int32_t>(status));
    EXPECT_EQ(CountStartingWith(mSink, "HAL PRECONDITION FAILURE: "), 6u);
  }
}

}  // namespace
}  // namespace devicestest
