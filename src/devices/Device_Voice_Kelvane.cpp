#include "devices/Device_Voice_Kelvane.h"

#include <utility>

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"

namespace ox {

Device_Voice_Kelvane::Device_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                           std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID),
      mSubPortPolicy(std::move(inSubPortPolicy)),
      mDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("ssrc"), corvail::FourCC("glob"), 0})) {}

Device_Voice_Kelvane::~Device_Voice_Kelvane() = default;

CorvailPropertyElement Device_Voice_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_Voice_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
