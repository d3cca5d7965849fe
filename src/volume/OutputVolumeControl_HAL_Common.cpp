/*
 * Stores the description of one device element's volume control and rejects a flag word of 0.
 */
#include "volume/OutputVolumeControl_HAL_Common.h"

#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

OutputVolumeControl_HAL_Common::OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                                               CorvailPropertyElement inElement,
                                                               uint32_t inVolumeCurveKind, uint32_t inPropertyFlags,
                                                               SoftwareMuteInterface* inMuteTarget)
    : mDevice(inDevice),
      mScope(inScope),
      mElement(inElement),
      mVolumeCurveKind(inVolumeCurveKind),
      mPropertyFlags(inPropertyFlags),
      mMuteTarget(inMuteTarget) {
  // Runs after the members are set. A throw here means this object's own destructor does not run,
  // but that of the finished base part does.
  OX_THROW_IF(kLogArea_Volume, inPropertyFlags == 0, std::invalid_argument, "propertyFlags has no flags.");
}

}  // namespace ox
