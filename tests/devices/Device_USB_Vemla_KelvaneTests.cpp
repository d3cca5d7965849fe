// The Vemla USB device: its generic ports per direction, the input only on request, and modes
// its ports never serve. Each case runs in a process of its own ("EnableVemlaInput" is read once).
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "DeviceKindTestSupport.h"
#include "devices/Device_USB_Vemla_Kelvane.h"

namespace devicestest {
namespace {

std::string VemlaJson(bool inWithOutput) {
  std::string streams = "{\"direction\": \"input\", \"channels\": 2, \"format\": \"f32\"}";
  if (inWithOutput) streams += ", {\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}";
  return "{\"uid\": \"USB Vemla\", \"name\": \"USB Vemla\", \"transportType\": \"usb \", \"nominalSampleRate\": 48000,"
         " \"availableSampleRates\": [48000], \"streams\": [" + streams + "]}";
}

TEST_F(DeviceKindTest, WithoutVemlaInputOnlyTheOutputPortIsMadeAndItNeverServesTheAssistant) {
  ox::Device_HAL_Common& device = Initialized("USB Vemla", VemlaJson(true));
  ASSERT_NE(dynamic_cast<ox::Device_USB_Vemla_Kelvane*>(&device), nullptr);
  ASSERT_EQ(PortTypes(device), std::vector<std::string>{"puio"});
  const std::shared_ptr<ox::Port> port = device.CopyPorts().front();
  for (const char* mode : {"vrcg", "vrom", "vhst"}) EXPECT_FALSE(port->IsEligibleForValue(Code(mode))) << mode;
  EXPECT_TRUE(port->IsEligibleForValue(FourCC("imdf")));
  EXPECT_EQ(device.GetPropertyElementForPortType(FourCC("puio")), 0u);
  EXPECT_THROW(device.GetPropertyElementForPortType(FourCC("puso")), std::logic_error);
}

TEST_F(DeviceKindTest, VemlaInputMakesTheInputPortOfAnInputOnlyDevice) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("EnableVemlaInput", true);
    ox::Device_HAL_Common& device = Initialized("USB Vemla", VemlaJson(false));
    ASSERT_EQ(PortTypes(device), std::vector<std::string>{"puii"});
    EXPECT_FALSE(device.CopyPorts().front()->IsEligibleForValue(FourCC("vhst")));
    EXPECT_FALSE(device.GetVolumeControl(false, FourCC("puii")).expired());
  });
}

}  // namespace
}  // namespace devicestest
