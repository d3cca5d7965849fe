// Two input-only devices with one fixed-name port each: the HDMI input (UID "Nardle Audio") and
// the virtual eARC input (UID "Virtual eARC"). Threads: as every physical device.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Nardle_Kelvane : public Device_HAL_Common {
 public:
  Device_Nardle_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
  ~Device_Nardle_Kelvane() override;

  // std::runtime_error "HDMI input device has no input streams." without input streams.
  bool Initialize() override;
  // Element 0 for 'pndl'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

class Device_VirtualEARC_Kelvane : public Device_HAL_Common {
 public:
  Device_VirtualEARC_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
  ~Device_VirtualEARC_Kelvane() override;

  // std::runtime_error "Virtual eARC device has no input streams." without input streams.
  bool Initialize() override;
  // Element 0 for 'parc'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
