// The device factory until the built-in and external device kinds exist: no kind serves any UID.
// Built into liborvex.so only, so that test programs bring factories of their own test kinds.
#include "devices/DeviceFactory_Kelvane.h"

#include "physical/PhysicalDevice.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {

std::shared_ptr<PhysicalDevice> DeviceFactory_Kelvane::CreatePhysicalDevice(CorvailObjectID inObjectID,
                                                                            QBStringRef inUID) {
  OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Could not create PhysicalDevice from UID: \"%s\", CorvailObjectID: %u",
         inUID != nullptr ? QBStringToStdString(inUID).c_str() : "", inObjectID);
  return nullptr;
}

}  // namespace ox
