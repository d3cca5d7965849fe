#include "debug/Device_BasicDSP_Debug.h"

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_BasicDSP_Debug::Device_BasicDSP_Debug(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HapticDebug_Kelvane(inObjectID, inUID) {}

Device_BasicDSP_Debug::~Device_BasicDSP_Debug() = default;

CorvailPropertyElement Device_BasicDSP_Debug::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

Device_LunvarHapticDebug_Kelvane::Device_LunvarHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HapticDebug_Kelvane(inObjectID, inUID) {}

Device_LunvarHapticDebug_Kelvane::~Device_LunvarHapticDebug_Kelvane() = default;

CorvailPropertyElement Device_LunvarHapticDebug_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
