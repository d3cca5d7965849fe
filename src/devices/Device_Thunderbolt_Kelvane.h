// Thunderbolt and PCI audio devices (transports 'thun', 'pci ').
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Thunderbolt_Kelvane : public Device_HAL_Common {
 public:
  Device_Thunderbolt_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Thunderbolt_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
