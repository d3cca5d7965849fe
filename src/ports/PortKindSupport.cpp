/*
 * Fills port-type descriptors from loose values or from a stored record.
 */
#include "ports/PortKindSupport.h"

#include "corvail/FourCC.h"
#include "routing/base/UnitConstants.h"

namespace ox {
namespace PortKindSupport {

PortTypeDescriptor PlainDescriptor(uint32_t inPortType, uint32_t inConnectionType, uint16_t inFlags) {
  // Values go to descriptor fields by position, so reordering the fields could swap the two
  // leading codes without a compile error.
  return PortTypeDescriptor{inPortType, inConnectionType, {}, {corvail::FourCC("vdwc")}, inFlags};
}

PortTypeDescriptor RecordDescriptor(const PortTypeRecord& inRecord) {
  return PortTypeDescriptor{inRecord.mPortType, inRecord.mPortClass, inRecord.mOptionalCode,
                            inRecord.mVirtualDeviceTypes, inRecord.mAttributeBits};
}

}  // namespace PortKindSupport
}  // namespace ox
