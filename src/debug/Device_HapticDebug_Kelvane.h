// The physical devices that carry debug data of the haptic actuator and the DSP. This is the part
// the haptic host aggregate needs: which of them masters it.
// Threads: as every physical device: normal threads, never an IO thread.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_HapticDebug_Kelvane : public Device_HAL_Common {
 public:
  // Whether the device is the master of the haptic debug host aggregate.
  virtual bool IsMasterHapticDevice() const = 0;

 protected:
  using Device_HAL_Common::Device_HAL_Common;
};

}  // namespace ox
