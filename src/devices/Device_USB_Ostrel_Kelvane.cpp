#include "devices/Device_USB_Ostrel_Kelvane.h"

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "services/OstrelManager.h"
#include "utilities/Log.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kUSBOutputAccessoryPort = FourCC("dgou");

bool IsOwnSelector(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("mute"):
    case FourCC("nsr#"):
    case FourCC("nsrt"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
    case FourCC("vold"):
      return true;
    default:
      return false;
  }
}

}  // namespace

Stream_USB_Ostrel_Kelvane::~Stream_USB_Ostrel_Kelvane() = default;

Device_USB_Ostrel_Kelvane::Device_USB_Ostrel_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {
  OstrelManager::GetInstance().AddVolumeSupportListener(kUSBOutputAccessoryPort, &VolumeSupportChanged, this);
}

Device_USB_Ostrel_Kelvane::~Device_USB_Ostrel_Kelvane() {
  OstrelManager* const manager = OstrelManager::FindInstance();
  if (manager != nullptr) manager->RemoveVolumeSupportListener(kUSBOutputAccessoryPort, &VolumeSupportChanged);
}

bool Device_USB_Ostrel_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsOwnSelector(inAddress.mSelector)) return true;
  SynchronizeWithPortListMutex();
  return CorvailObjectHasProperty(GetObjectID(), &inAddress);
}

bool Device_USB_Ostrel_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("mute"):
    case FourCC("nsrt"):
    case FourCC("vold"):
      return true;
    case FourCC("nsr#"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
      return false;
    default:
      return Device_HAL_Common::IsPropertySettable(inAddress);
  }
}

CorvailPropertyElement Device_USB_Ostrel_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

std::shared_ptr<Stream_HAL_Common> Device_USB_Ostrel_Kelvane::CreateStream(CorvailObjectID inStreamID) {
  return std::make_shared<Stream_USB_Ostrel_Kelvane>(inStreamID);
}

void Device_USB_Ostrel_Kelvane::VolumeSupportChanged(uint32_t, void* inClientData) {
  auto* const device = static_cast<Device_USB_Ostrel_Kelvane*>(inClientData);
  ++device->mVolumeSupportChanges;
  OX_LOG_INFO(kLogArea_UsbOstrel, "Accessory volume control support changed for device %u", device->GetObjectID());
}

}  // namespace ox
