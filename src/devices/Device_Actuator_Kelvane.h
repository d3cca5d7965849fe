// The haptic actuator (UID "Actuator"): its output port, and the voltage and current sense input
// ("ActuatorIV") when the product's actuator processing uses it. No hardware volume either way.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <memory>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Actuator_Kelvane : public Device_HAL_Common {
 public:
  Device_Actuator_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Actuator_Kelvane() override;

  bool Initialize() override;
  // 0 for 'pact'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

 private:
  // Only when the host device has input data sources.
  std::unique_ptr<HALPropertySynchronizer> mSenseDataSourcesSynchronizer;
};

}  // namespace ox
