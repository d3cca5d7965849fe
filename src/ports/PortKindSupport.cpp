#include "ports/PortKindSupport.h"

#include "corvail/FourCC.h"

namespace ox {
namespace PortKindSupport {

PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags) {
  return PortTypeDescriptor{inPortType, inConnectionType, {}, {corvail::FourCC("vdwc")}, inFlags};
}

}  // namespace PortKindSupport
}  // namespace ox
