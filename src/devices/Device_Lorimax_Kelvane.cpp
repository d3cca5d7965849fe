#include "devices/Device_Lorimax_Kelvane.h"

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "physical/HALPropertyReaders.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"

namespace ox {

Device_Lorimax_Kelvane::Device_Lorimax_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID), mPortType(ReadPortType(inObjectID)) {
  if (mPortType == corvail::FourCC("plms") && tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, corvail::FourCC("outp"), false);
  }
}

Device_Lorimax_Kelvane::~Device_Lorimax_Kelvane() = default;

CorvailPropertyElement Device_Lorimax_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

uint32_t Device_Lorimax_Kelvane::ReadPortType(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> type =
      HALGetPropertyValue<uint32_t>(inObjectID, {corvail::FourCC("appt"), corvail::FourCC("glob"), 0});
  if (type.status != 0 || !type.value) throw VLException(type.status);
  return type.value.Value();
}

}  // namespace ox
