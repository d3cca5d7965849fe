// Thunderbolt and PCI audio devices (transports 'thun', 'pci '): one output port 'ptbo' and one
// input port 'ptbi' with sub-ports from the device's data sources, the current data source
// active; the assistant's modes stay off them unless a run-time default allows them.
// Threads: as every physical device; never IO threads. No state of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Thunderbolt_Kelvane : public Device_HAL_Common {
 public:
  Device_Thunderbolt_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Thunderbolt_Kelvane() override;

  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // At most one sub-port: the port offering it gets it as its scope's current data source.
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;
};

}  // namespace ox
