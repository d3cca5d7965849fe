// What the port kinds share: fixed ASCII texts as UIDs and names, and the plain descriptor of a
// kind. Any non-IO thread; no state.
#pragma once

#include <cstdint>
#include <set>

#include "ports/Port.h"
#include "utilities/VLQBWrappers.h"

namespace ox {
namespace PortKindSupport {

VLQBString MakeFixedText(const char* inText);
// Only the localized name is given; the other two stay empty.
PortLocalizedName FixedLocalizedName(const char* inName);
// No type attribute, every virtual device type ('vdwc').
PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags);

}  // namespace PortKindSupport
}  // namespace ox
