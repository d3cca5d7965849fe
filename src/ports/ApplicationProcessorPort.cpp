/*
 * Builds a basic port from the caller's arguments, with no excluded filter values, no sub-ports
 * and an empty partner key.
 */
#include "ports/ApplicationProcessorPort.h"

namespace ox {

ApplicationProcessorPort::ApplicationProcessorPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                                                   const PortLocalizedName& inNames, const VLQBString& inUID)
    : BasicPort(inDescriptor, inOwningDevice, {}, inNames, inUID, {}, {}) {}

}  // namespace ox
