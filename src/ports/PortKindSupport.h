// The descriptors the port kinds share. Any non-IO thread; no state.
#pragma once

#include <cstdint>

#include "ports/Port.h"

namespace ox {

struct PortTypeRecord;

namespace PortKindSupport {

// No type attribute, every virtual device type ('vdwc').
PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags);
// The descriptor a port-type record of the unit constants gives.
PortTypeDescriptor RecordDescriptor(const PortTypeRecord& inRecord);

}  // namespace PortKindSupport
}  // namespace ox
