#include "devices/Device_Baseband_Voice_Kelvane.h"

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_Baseband_Voice_Kelvane::Device_Baseband_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_Baseband_Voice_Kelvane::~Device_Baseband_Voice_Kelvane() = default;

CorvailPropertyElement Device_Baseband_Voice_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
