// The accessory USB device's own selectors and its volume-support registration.
#include "DeviceKindTestSupport.h"
#include "devices/Device_USB_Ostrel_Kelvane.h"
#include "services/OstrelManager.h"

namespace devicestest {
namespace {

class UsbOstrelTest : public DeviceKindTest {
 protected:
  static void ReportVolumeSupportChange() {
    ox::OstrelManager::OstrelVolumeControlSupportChangeListener(&ox::OstrelManager::GetInstance());
  }
};

TEST_F(UsbOstrelTest, OwnSelectorsAreAnsweredInAnyScopeAndOnlySomeAreSettable) {
  const std::shared_ptr<ox::PhysicalDevice> device =
      Create("USB Audio Output", DeviceJson("USB Audio Output", "usb ", false));
  ASSERT_NE(dynamic_cast<ox::Device_USB_Ostrel_Kelvane*>(device.get()), nullptr);
  EXPECT_TRUE(device->HasProperty(Addr("vold", "inpt", 3)));
  EXPECT_FALSE(device->HasProperty(Addr("jack", "outp")));  // the host device's answer
  const std::pair<const char*, bool> settable[] = {{"mute", true},  {"nsrt", true},  {"vold", true},
                                                   {"nsr#", false}, {"vcsp", false}, {"vdb#", false}};
  for (const auto& [selector, expected] : settable) {
    EXPECT_EQ(device->IsPropertySettable({Code(selector), FourCC("outp"), 0}), expected) << selector;
  }
}

TEST_F(UsbOstrelTest, VolumeSupportChangesReachTheDeviceFromItsConstructionUntilItGoes) {
  std::shared_ptr<ox::PhysicalDevice> device =
      Create("USB Audio Output", DeviceJson("USB Audio Output", "usb ", false));
  const auto* const usb = dynamic_cast<ox::Device_USB_Ostrel_Kelvane*>(device.get());
  ASSERT_NE(usb, nullptr);
  ReportVolumeSupportChange();  // before Initialize
  EXPECT_EQ(usb->GetVolumeSupportChangeCount(), 1u);
  device.reset();
  ReportVolumeSupportChange();  // reaches no deleted device
}

}  // namespace
}  // namespace devicestest
