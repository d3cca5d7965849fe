#include "devices/Device_Quillon_Kelvane.h"

#include "devices/DeviceKindSupport.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

Device_Quillon_Kelvane::Device_Quillon_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID), mTransducerDatabase(&DeviceSettingsFactory::GetTransducerDatabase()) {}

Device_Quillon_Kelvane::~Device_Quillon_Kelvane() = default;

CorvailPropertyElement Device_Quillon_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

uint32_t Device_Quillon_Kelvane::GetAlwaysOnDataSource() const {
  const std::vector<uint32_t>& sources = mTransducerDatabase->mQuillonAlwaysOnDataSources;
  return sources.empty() ? 0 : sources.front();
}

}  // namespace ox
