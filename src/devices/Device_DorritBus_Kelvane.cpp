#include "devices/Device_DorritBus_Kelvane.h"

#include "devices/DeviceKindSupport.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {

Device_DorritBus_Kelvane::Device_DorritBus_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {
  OX_LOG_DETAILS(kLogArea_DorritBus, "Constructing DorritBus device with UID \"%s\".",
                 detail::PortText(CopyUID()).c_str());
}

Device_DorritBus_Kelvane::~Device_DorritBus_Kelvane() = default;

CorvailPropertyElement Device_DorritBus_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
