// The output volume control of one element of a physical device. Constructor only so far: it
// keeps what it is built with and answers as the null control.
// Threads: those of its holders (device kinds, routing code); never IO threads.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "hal/NullControl.h"

namespace ox {

class PhysicalDevice;

class OutputVolumeControl_HAL_Common : public NullControl {
 public:
  // std::invalid_argument "propertyFlags has no flags." for flags 0. The mute target is not
  // owned and may be null.
  OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                 CorvailPropertyElement inElement, uint32_t inVolumeCurveKind, uint32_t inPropertyFlags,
                                 SoftwareMuteInterface* inMuteTarget);

  PhysicalDevice* GetDevice() const { return mDevice; }
  CorvailPropertyScope GetScope() const { return mScope; }
  CorvailPropertyElement GetElement() const { return mElement; }
  uint32_t GetVolumeCurveKind() const { return mVolumeCurveKind; }
  uint32_t GetPropertyFlags() const { return mPropertyFlags; }
  SoftwareMuteInterface* GetMuteTarget() const { return mMuteTarget; }

 private:
  PhysicalDevice* mDevice;  // not owned
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
  uint32_t mVolumeCurveKind;
  uint32_t mPropertyFlags;
  SoftwareMuteInterface* mMuteTarget;  // not owned
};

}  // namespace ox
