#include "devices/Device_Kestrin_Kelvane.h"

#include <stdexcept>

#include "corvail/CorvailHardware.h"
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
      mOOBUUID(ReadOOBUUID(inObjectID)),
      mStateSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("stat"), corvail::FourCC("glob"), 0})) {
  if (mStreamType == corvail::FourCC("stmn") && tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, corvail::FourCC("outp"), false);
  }
  const std::string uuid = QBStringToStdString(mOOBUUID.Get());
  OX_LOG_NOTE(kLogArea_Kestrin, "Device %u OOB UUID: %s.", inObjectID, uuid.empty() ? "not supported" : uuid.c_str());
  const CorvailPropertyAddress voiceTrigger{corvail::FourCC("stvt"), corvail::FourCC("glob"), 0};
  if (CorvailObjectHasProperty(inObjectID, &voiceTrigger)) mSupportsVoiceTrigger = SupportsVoiceTrigger(inObjectID);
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

VLQBString Device_Kestrin_Kelvane::ReadOOBUUID(CorvailObjectID inObjectID) {
  const HALPropertyResult<TL::QB::StringRef> uuid =
      HALGetPropertyObject<TL::QB::StringRef>(inObjectID, {corvail::FourCC("stuu"), corvail::FourCC("glob"), 0});
  if (uuid.status != 0 || !uuid.value || !uuid.value.Value()) return DeviceKindSupport::MakeText("");
  return VLQBString(static_cast<QBStringRef>(QBRetain(uuid.value.Value().get())));
}

bool Device_Kestrin_Kelvane::HasOOBUUID(const VLQBString& inUUID) {
  if (inUUID.Get() == nullptr) throw std::runtime_error("Could not construct");
  return !QBStringToStdString(inUUID.Get()).empty();
}

bool Device_Kestrin_Kelvane::SupportsVoiceTrigger(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> value =
      HALGetPropertyValue<uint32_t>(inObjectID, {corvail::FourCC("stvt"), corvail::FourCC("glob"), 0});
  const bool supported = value.status == 0 && value.value && value.value.Value() != 0;
  OX_LOG_NOTE(kLogArea_Kestrin, "Device %u supports voice trigger: %s.", inObjectID, supported ? "yes" : "no");
  return supported;
}

}  // namespace ox
