#include "devices/Device_HDMI_Kelvane.h"

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_HDMI_Kelvane::Device_HDMI_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID, uint32_t inTransportType)
    : Device_HAL_Common(inObjectID, inUID), mTransportType(inTransportType) {}

Device_HDMI_Kelvane::~Device_HDMI_Kelvane() = default;

CorvailPropertyElement Device_HDMI_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
