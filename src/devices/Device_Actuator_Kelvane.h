// The haptic actuator (UID "Actuator") and its sense input.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <memory>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Actuator_Kelvane : public Device_HAL_Common {
 public:
  Device_Actuator_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Actuator_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

 private:
  std::unique_ptr<HALPropertySynchronizer> mInputDataSourceSynchronizer;
};

}  // namespace ox
