#include "debug/Device_ExtendedHapticDebug_Kelvane.h"

#include <utility>

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_ExtendedHapticDebug_Kelvane::Device_ExtendedHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                                       std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HapticDebug_Kelvane(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_ExtendedHapticDebug_Kelvane::~Device_ExtendedHapticDebug_Kelvane() = default;

CorvailPropertyElement Device_ExtendedHapticDebug_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_ExtendedHapticDebug_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
