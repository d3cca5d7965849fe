// USB audio devices (transport 'usb ') and the Vemla USB device (UID "USB Vemla").
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_USB_Kelvane : public Device_HAL_Common {
 public:
  Device_USB_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_USB_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The UID names a display with audio.
  bool IsQuarnellDisplay() const;

 private:
};

class Device_USB_Vemla_Kelvane : public Device_HAL_Common {
 public:
  Device_USB_Vemla_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_USB_Vemla_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
