// Builds the physical device wrapper of a host device by its UID: constructed, not initialised
// (the device manager registers it, then calls Initialize). Called on the notification queue
// under the device manager's mutex; may throw.
#pragma once

#include <memory>

#include "corvail/CorvailTypes.h"
#include "fennick/QBString.h"

namespace ox {

class PhysicalDevice;

class DeviceFactory_Kelvane {
 public:
  // None when no device kind serves the UID.
  static std::shared_ptr<PhysicalDevice> CreatePhysicalDevice(CorvailObjectID inObjectID, QBStringRef inUID);
};

}  // namespace ox
