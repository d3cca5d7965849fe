/*
 * Reads a physical device's decibel range and turns its UID into text for log lines.
 */
#include "physical/HardwareVolumeRange.h"

#include "physical/PhysicalDevice.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"
#include "volume/VolumeControl.h"

namespace ox {

CorvailValueRange GetHardwareVolumeRange(const PhysicalDevice& inDevice, CorvailPropertyScope inScope,
                                         CorvailPropertyElement inElement) {
  const CorvailPropertyAddress address{kCorvailDevicePropertyVolumeRangeDecibels, inScope, inElement};
  // Asked first, so that a device without the property gives the range 0 to 0 instead of a thrown
  // status. Callers cannot tell that from a device which really reports 0 and 0.
  if (!inDevice.HasProperty(address)) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Device %s does not support hardware volume range property",
                          DeviceUIDText(inDevice).c_str());
    return {0.0, 0.0};
  }
  CorvailValueRange range{0.0, 0.0};
  uint32_t size = sizeof(range);
  inDevice.GetPropertyData(address, 0, nullptr, size, &range);
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "Device %s, hardware volume range: %f %f", DeviceUIDText(inDevice).c_str(),
                        range.mMinimum, range.mMaximum);
  return range;
}

std::string DeviceUIDText(const PhysicalDevice& inDevice) {
  const VLQBString uid = inDevice.CopyUID();
  // A device without a UID gives empty text; null is not passed to the conversion.
  return uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
}

}  // namespace ox
