#include "debug/Device_BasicDSP_Debug.h"

namespace ox {

Device_BasicDSP_Debug::Device_BasicDSP_Debug(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HapticDebug_Kelvane(inObjectID, inUID) {}

Device_BasicDSP_Debug::~Device_BasicDSP_Debug() = default;

Device_LunvarHapticDebug_Kelvane::Device_LunvarHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HapticDebug_Kelvane(inObjectID, inUID) {}

Device_LunvarHapticDebug_Kelvane::~Device_LunvarHapticDebug_Kelvane() = default;

}  // namespace ox
