// The plain descriptor the port kinds share. Any non-IO thread; no state.
#pragma once

#include <cstdint>

#include "ports/Port.h"

namespace ox {
namespace PortKindSupport {

// No type attribute, every virtual device type ('vdwc').
PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags);

}  // namespace PortKindSupport
}  // namespace ox
