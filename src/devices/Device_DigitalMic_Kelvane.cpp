#include "devices/Device_DigitalMic_Kelvane.h"

#include <utility>

#include "devices/DeviceKindSupport.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/Log.h"

namespace ox {

Device_DigitalMic_Kelvane::Device_DigitalMic_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                     std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID),
      mSubPortPolicy(std::move(inSubPortPolicy)),
      mTransducerDatabase(&DeviceSettingsFactory::GetTransducerDatabase()) {
  OX_LOG_DETAILS(kLogArea_Device, "created Device_DigitalMic_Kelvane");
}

Device_DigitalMic_Kelvane::~Device_DigitalMic_Kelvane() = default;

CorvailPropertyElement Device_DigitalMic_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_DigitalMic_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
