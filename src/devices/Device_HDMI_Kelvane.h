// HDMI and DisplayPort audio devices (transports 'hdmi', 'dprt').
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_HDMI_Kelvane : public Device_HAL_Common {
 public:
  Device_HDMI_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID, uint32_t inTransportType);
  ~Device_HDMI_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetTransportType() const { return mTransportType; }

 private:
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  uint32_t mTransportType;
};

}  // namespace ox
