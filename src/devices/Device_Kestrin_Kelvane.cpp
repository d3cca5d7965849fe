#include "devices/Device_Kestrin_Kelvane.h"

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "physical/HALPropertyReaders.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

Device_Kestrin_Kelvane::Device_Kestrin_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mStreamType(ReadStreamType(inObjectID)),
      mOutOfBandUUID(ReadOutOfBandUUID(inObjectID)),
      mStateSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("stat"), corvail::FourCC("glob"), 0})) {
  if (mStreamType == corvail::FourCC("stmn") && tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, corvail::FourCC("outp"), false);
  }
  OX_LOG_NOTE(kLogArea_Kestrin, "Device %u OOB UUID: %s.", inObjectID,
              mOutOfBandUUID.empty() ? "not supported" : mOutOfBandUUID.c_str());
}

Device_Kestrin_Kelvane::~Device_Kestrin_Kelvane() = default;

CorvailPropertyElement Device_Kestrin_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

uint32_t Device_Kestrin_Kelvane::ReadStreamType(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> type =
      HALGetPropertyValue<uint32_t>(inObjectID, {corvail::FourCC("stst"), corvail::FourCC("glob"), 0});
  if (type.status != 0 || !type.value) throw VLException(type.status);
  return type.value.Value();
}

std::string Device_Kestrin_Kelvane::ReadOutOfBandUUID(CorvailObjectID inObjectID) {
  const HALPropertyResult<TL::QB::StringRef> uuid =
      HALGetPropertyObject<TL::QB::StringRef>(inObjectID, {corvail::FourCC("stuu"), corvail::FourCC("glob"), 0});
  if (uuid.status != 0 || !uuid.value) return {};
  return QBStringToStdString(uuid.value.Value().get());
}

}  // namespace ox
