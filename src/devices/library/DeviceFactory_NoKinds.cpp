// A device factory with no kinds: no kind serves any UID. For the test programs and benchmarks
// that run the plug-in's code over simulated hardware without wrapping any of its devices.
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
