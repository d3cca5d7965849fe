#include "devices/Device_Reference_Kelvane.h"

#include <utility>

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_Reference_Kelvane::Device_Reference_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                   std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_Reference_Kelvane::~Device_Reference_Kelvane() = default;

CorvailPropertyElement Device_Reference_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_Reference_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
