#include "devices/Device_Brovik_Kelvane.h"

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"

namespace ox {

Device_Brovik_Kelvane::Device_Brovik_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mInputDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("ssrc"), corvail::FourCC("inpt"), 0})) {}

Device_Brovik_Kelvane::~Device_Brovik_Kelvane() = default;

CorvailPropertyElement Device_Brovik_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
