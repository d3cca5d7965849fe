// The accessory's Vemla digital-audio mode over USB (UID "USB Vemla"): one generic port per
// direction with streams, with placeholder controls; the input only when "EnableVemlaInput" asks
// for it. Neither port serves the assistant's modes. Ports are made once, in Initialize.
// Threads: as every physical device; never IO threads.
#pragma once

#include <cstdint>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_USB_Vemla_Kelvane : public Device_HAL_Common {
 public:
  Device_USB_Vemla_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_USB_Vemla_Kelvane() override;

  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
