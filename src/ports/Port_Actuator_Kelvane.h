// The haptic actuator's output ('pact', UID "Actuator"); its calibration is the actuator
// device's 'ACDa' dictionary. Connected from Instantiate until TearDown; any non-IO thread.
#pragma once

#include <cstdint>
#include <set>

#include "ports/BasicPort.h"

namespace ox {

class Port_Actuator_Kelvane : public BasicPort {
 public:
  // The device kind decides which virtual devices the port serves.
  Port_Actuator_Kelvane(PhysicalDevice* inActuatorDevice, std::set<uint32_t> inVirtualDeviceTypes);

  bool HasCalibrationData() const override;
  // A new empty dictionary when the device gives none.
  VLQBDictionary CopyCalibrationData() const override;
};

}  // namespace ox
