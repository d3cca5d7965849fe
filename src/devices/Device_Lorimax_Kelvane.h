// Wireless media-streaming receivers (transport 'lrmx').
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Lorimax_Kelvane : public Device_HAL_Common {
 public:
  // The receiver's port type ('appt') must be readable (VLException otherwise).
  Device_Lorimax_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Lorimax_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetLorimaxPortType() const { return mPortType; }

 private:
  static uint32_t ReadPortType(CorvailObjectID inObjectID);

  uint32_t mPortType;
};

}  // namespace ox
