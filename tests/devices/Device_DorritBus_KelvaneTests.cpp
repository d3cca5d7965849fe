// Wired remote-bus accessories: headset, T47 and line-out ports by terminal type, and the
// accessory line out's element-1 volume answered by the accessory manager. The headset case runs
// again on a phone-class product (ORVEX_TEST_PHONE_CLASS), where the headset carries TTY.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_DorritBus_Kelvane.h"
#include "services/OstrelAudio.h"
#include "services/OstrelManager.h"

namespace devicestest {
namespace {

using oxtest::CountText;

std::atomic<int> gBusVolumeCalls{0};
std::atomic<int> gBusDecibelCalls{0};

CorvailStatus CountBusListener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses, void*) {
  for (uint32_t i = 0; i < inCount; ++i) {
    if (inAddresses[i].mSelector == FourCC("volm")) ++gBusVolumeCalls;
    if (inAddresses[i].mSelector == FourCC("vold")) ++gBusDecibelCalls;
  }
  return 0;
}

// A remote-bus device with an output of the terminal type, a headset microphone input, the
// headset-info dictionary given as JSON ("" for none), and both jacks in.
std::string BusJson(const std::string& inUID, const char* inOutputTerminal, const std::string& inHeadsetInfo) {
  std::string properties =
      "{\"selector\": \"jack\", \"scope\": \"outp\", \"value\": 1}, {\"selector\": \"jack\", \"scope\": \"inpt\", \"value\": 1}";
  if (!inHeadsetInfo.empty()) properties += ", {\"selector\": \"head\", \"value\": {\"plist\": " + inHeadsetInfo + "}}";
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
         "\", \"transportType\": \"drbs\", \"nominalSampleRate\": 48000, \"availableSampleRates\": [48000],"
         " \"streams\": [{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\", \"terminalType\": \"" +
         inOutputTerminal +
         "\"}, {\"direction\": \"input\", \"channels\": 1, \"format\": \"f32\", \"terminalType\": \"hmic\"}],"
         " \"properties\": [" + properties + "]}";
}

TEST_F(DeviceKindTest, AWiredHeadsetSharesOneControlPairAndFollowsItsJack) {
  const bool phone = std::getenv("ORVEX_TEST_PHONE_CLASS") != nullptr;
  ox::Device_HAL_Common& headset = Initialized("Headset", BusJson("Headset", "hdph", "{\"earpiece design\": 1}"));
  std::vector<std::string> expected{"pmwi", "phpw"};
  if (phone) expected.insert(expected.end(), {"ptti", "ptto"});
  EXPECT_EQ(PortTypes(headset), expected);
  // The jack handler has told each port of the plugged jack.
  for (const auto& port : headset.CopyPorts()) {
    EXPECT_TRUE(port->IsConnected()) << ox::FourCCToString(port->GetPortType());
    EXPECT_EQ(headset.GetPropertyElementForPortType(port->GetPortType()), 0u);
  }
  if (phone) {
    EXPECT_EQ(headset.GetVolumeControl(true, FourCC("ptto")).lock(), headset.GetVolumeControl(true, FourCC("phpw")).lock());
    EXPECT_EQ(headset.GetVolumeControl(false, FourCC("ptti")).lock(), headset.GetVolumeControl(false, FourCC("pmwi")).lock());
  }
  ASSERT_EQ(mHost->ChangeObjectProperty(headset.GetObjectID(), Addr("jack", "outp"), corvail::PropertyValue::Of(0u)), 0);
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& port : headset.CopyPorts()) {
      if (port->IsConnected()) return false;
    }
    return true;
  }));
}

TEST_F(DeviceKindTest, AnEmptyHeadsetInfoMakesTheT47PortsWithoutAJackHandler) {
  ox::Device_HAL_Common& t47 = Initialized("T47", BusJson("T47", "hdph", "{}"));
  EXPECT_EQ(PortTypes(t47), (std::vector<std::string>{"pmwi", "phpw"}));
  const ox::PortList ports = t47.CopyPorts();
  EXPECT_EQ(ports[0]->GetSubType(), FourCC("wt47"));
  EXPECT_EQ(ports[1]->GetSubType(), FourCC("ht47"));
  EXPECT_EQ(ox::detail::PortText(ports[0]->CopyUID()), "Dorritbus Headset Microphone");
  // Nothing follows the jack: the ports stay connected.
  ASSERT_EQ(mHost->ChangeObjectProperty(t47.GetObjectID(), Addr("jack", "outp"), corvail::PropertyValue::Of(0u)), 0);
  mHost->WaitForIdle();
  dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000);
  for (const auto& port : t47.CopyPorts()) EXPECT_TRUE(port->IsConnected());
  EXPECT_FALSE(t47.GetVolumeControl(false, FourCC("pmwi")).expired());
}

TEST_F(DeviceKindTest, AnUnknownOutputTerminalEndsInitialize) {
  const std::shared_ptr<ox::PhysicalDevice> device = Create("Bus", BusJson("Bus", "spkr", ""));
  mDevices.push_back(device);
  EXPECT_THROW(device->Initialize(), std::runtime_error);
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::runtime_error): \"Unknown Stream Terminal Type :spkr\""), 1u);
}

TEST_F(DeviceKindTest, TheAccessoryLineOutAnswersElementOneFromTheAccessory) {
  services::OstrelAudioSetTransports({{1, 2, -1, true, 0.5f}});
  ox::OstrelManager& accessory = ox::OstrelManager::GetInstance();
  accessory.UpdateState();
  accessory.SetVolume(0.5f);
  ox::Device_HAL_Common& lineOut = Initialized("LineOut", BusJson("LineOut", "lnos", ""));
  ASSERT_EQ(PortTypes(lineOut), std::vector<std::string>{"plou"});
  EXPECT_TRUE(lineOut.CopyPorts().front()->IsConnected());
  for (const char* selector : {"volm", "vold"}) {
    ASSERT_TRUE(lineOut.RegisterRelayedListener({Code(selector), FourCC("outp"), 1}, &CountBusListener, nullptr));
  }
  const CorvailPropertyAddress decibels = Addr("vold", "outp", 1);
  float value = 0.0f;
  uint32_t size = sizeof(value);
  lineOut.GetPropertyData(decibels, 0, nullptr, size, &value);
  EXPECT_FLOAT_EQ(value, -50.0f);
  const float written = -25.0f;
  lineOut.SetPropertyData(decibels, 0, nullptr, sizeof(written), &written);
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.75f);
  EXPECT_EQ(gBusVolumeCalls.load(), 1);
  EXPECT_EQ(gBusDecibelCalls.load(), 1);

  // Element-1 answers go whole into the caller's buffer or not at all.
  CorvailValueRange range{};
  size = 8;
  EXPECT_EQ(StatusOf([&] { lineOut.GetPropertyData(Addr("vdb#", "outp", 1), 0, nullptr, size, &range); }),
            FourCC("!siz"));
  size = 2;
  EXPECT_EQ(StatusOf([&] { lineOut.GetPropertyData(decibels, 0, nullptr, size, &value); }), FourCC("!siz"));
  EXPECT_FALSE(lineOut.IsPropertySettable(Addr("vcsp", "outp", 1)));
  // The sub-port checks only log.
  lineOut.SetSubPortsActive({FourCC("emic")}, true);
  lineOut.SetSubPortsActive({FourCC("emic")}, false);
  EXPECT_EQ(CountText(mSink, "ASSERTION FAILURE: \"Invalid SubPortIDs found for Dorritbus device\""), 1u);
  for (const char* selector : {"volm", "vold"}) {
    EXPECT_TRUE(lineOut.UnregisterRelayedListener({Code(selector), FourCC("outp"), 1}, &CountBusListener, nullptr));
  }
}

}  // namespace
}  // namespace devicestest
