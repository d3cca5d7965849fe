// What the hardware-backed volume controls read of the physical device they wrap. Any thread but
// an IO thread (the reads go to the host and log).
#pragma once

#include <string>

#include "corvail/CorvailTypes.h"

namespace ox {

class PhysicalDevice;

// The device's 'vdb#' at (scope, element), or 0 and 0 when it has none; a failing read throws the
// host's status.
CorvailValueRange GetHardwareVolumeRange(const PhysicalDevice& inDevice, CorvailPropertyScope inScope,
                                         CorvailPropertyElement inElement);
std::string DeviceUIDText(const PhysicalDevice& inDevice);

}  // namespace ox
