// The Tarsel input and output devices (UIDs "TarselInput", "TarselOutput").
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_TarselInput : public Device_HAL_Common {
 public:
  Device_TarselInput(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_TarselInput() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

class Device_TarselOutput : public Device_HAL_Common {
 public:
  Device_TarselOutput(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_TarselOutput() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
