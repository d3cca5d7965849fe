// What the device kinds share: the refused element request, the control pair of a port type
// without hardware volume or mute, and fixed texts as names and UIDs.
// Called while a kind initialises (device manager's thread, its mutex held); never IO threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ports/Port.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class PhysicalDevice;
class SubPortPolicy;

namespace DeviceKindSupport {

// Logs the port type and throws std::logic_error "Unsupported OrvexPortType.".
[[noreturn]] void ThrowUnsupportedPortType(uint32_t inPortType);

// A MuteControl and a NullControl (0 dB, full scale, not muted), owned by the device and
// assigned to the direction and port type.
void AddNullControlPair(PhysicalDevice& ioDevice, bool inIsOutput, uint32_t inPortType);

// Through the policy when the kind has one, else the device's own answer (only an empty list).
void SetSubPortsActive(PhysicalDevice& ioDevice, SubPortPolicy* inPolicy, const std::vector<uint32_t>& inSubPorts,
                       bool inIsInput);

VLQBString MakeText(const char* inText);
// A fixed name that is not localized.
PortLocalizedName FixedName(const char* inName);

}  // namespace DeviceKindSupport
}  // namespace ox
