#include "devices/Device_Thunderbolt_Kelvane.h"

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_Thunderbolt_Kelvane::Device_Thunderbolt_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_Thunderbolt_Kelvane::~Device_Thunderbolt_Kelvane() = default;

CorvailPropertyElement Device_Thunderbolt_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
