#include "ports/PortKindSupport.h"

#include "corvail/FourCC.h"

namespace ox {
namespace PortKindSupport {

VLQBString MakeFixedText(const char* inText) {
  return VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingASCII));
}

PortLocalizedName FixedLocalizedName(const char* inName) { return PortLocalizedName(MakeFixedText(inName), {}, {}); }

PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags) {
  return PortTypeDescriptor{inPortType, inConnectionType, {}, {corvail::FourCC("vdwc")}, inFlags};
}

}  // namespace PortKindSupport
}  // namespace ox
