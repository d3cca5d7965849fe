// The telephony voice path (UID "Baseband Voice"), with a relay for listeners of its own
// properties.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Baseband_Voice_Kelvane : public Device_HAL_Common {
 public:
  Device_Baseband_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Baseband_Voice_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

 private:
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
};

}  // namespace ox
