// The input volume (gain) control of one element of a physical device. Constructor only so far:
// it keeps what it is built with and answers as the null control.
// Threads: those of its holders (device kinds, routing code); never IO threads.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "hal/NullControl.h"

namespace ox {

class PhysicalDevice;

class InputVolumeControl_HAL_Common : public NullControl {
 public:
  InputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                CorvailPropertyElement inElement, uint32_t inVolumeCurveKind, uint32_t inPropertyFlags)
      : mDevice(inDevice),
        mScope(inScope),
        mElement(inElement),
        mVolumeCurveKind(inVolumeCurveKind),
        mPropertyFlags(inPropertyFlags) {}

  PhysicalDevice* GetDevice() const { return mDevice; }
  CorvailPropertyScope GetScope() const { return mScope; }
  CorvailPropertyElement GetElement() const { return mElement; }
  uint32_t GetVolumeCurveKind() const { return mVolumeCurveKind; }
  uint32_t GetPropertyFlags() const { return mPropertyFlags; }

 private:
  PhysicalDevice* mDevice;  // not owned
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
  uint32_t mVolumeCurveKind;
  uint32_t mPropertyFlags;
};

}  // namespace ox
