#include "devices/Device_USB_Kelvane.h"

#include <string>

#include "devices/DeviceKindSupport.h"
#include "utilities/StringUtilities.h"

namespace ox {

Device_USB_Kelvane::Device_USB_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_USB_Kelvane::~Device_USB_Kelvane() = default;

CorvailPropertyElement Device_USB_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

bool Device_USB_Kelvane::IsQuarnellDisplay() const {
  const std::string uid = detail::PortText(CopyUID());
  return uid.find("Dreska") != std::string::npos || uid.find("QuarnellDisplay") != std::string::npos;
}

Device_USB_Vemla_Kelvane::Device_USB_Vemla_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_USB_Vemla_Kelvane::~Device_USB_Vemla_Kelvane() = default;

CorvailPropertyElement Device_USB_Vemla_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
