#include "devices/Device_TarselInput.h"

#include "devices/DeviceKindSupport.h"

namespace ox {

Device_TarselInput::Device_TarselInput(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_TarselInput::~Device_TarselInput() = default;

CorvailPropertyElement Device_TarselInput::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

Device_TarselOutput::Device_TarselOutput(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_TarselOutput::~Device_TarselOutput() = default;

CorvailPropertyElement Device_TarselOutput::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
