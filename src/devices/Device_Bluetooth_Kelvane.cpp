#include "devices/Device_Bluetooth_Kelvane.h"

#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "physical/HALPropertyReaders.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

CorvailPropertyAddress Global(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("glob"), 0}; }

// The maker's product identifiers and the code each stands for.
constexpr std::pair<uint32_t, uint32_t> kBluetoothProducts[] = {
    {0x2002, FourCC("BTh1")}, {0x200e, FourCC("BTh2")}, {0x200f, FourCC("BTh3")},
    {0x2012, FourCC("BTe1")}, {0x2013, FourCC("BTe2")}, {0x201b, FourCC("BTe3")},
};

uint32_t ReadProductCode(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> identifier = HALGetPropertyValue<uint32_t>(inObjectID, Global("baid"));
  if (identifier.status != 0 || !identifier.value) return 0;
  for (const auto& [product, code] : kBluetoothProducts) {
    if (product == identifier.value.Value()) return code;
  }
  OX_LOG2(kLogLevel_Warning, kLogArea_Device, kLogArea_Bluetooth, "Unknown Bluetooth productID : %u.",
          identifier.value.Value());
  return 0;
}

uint32_t ReadOwnership(CorvailObjectID inObjectID) {
  const CorvailPropertyAddress address = Global("boac");
  if (!CorvailObjectHasProperty(inObjectID, &address)) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Bluetooth audio device with UID \"%u\": ownership is not supported", inObjectID);
    return 0;
  }
  const HALPropertyResult<uint32_t> owned = HALGetPropertyValue<uint32_t>(inObjectID, address);
  if (owned.status != 0 || !owned.value) throw VLException(owned.status);
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Bluetooth audio device with UID \"%u\": ownership (%u)",
          inObjectID, owned.value.Value());
  return owned.value.Value() != 0 ? 1 : 2;
}

}  // namespace

uint32_t Device_Bluetooth_Kelvane::GetCategory(CorvailObjectID inObjectID) {
  int32_t fakeVehicle = 0;
  if (RunTimeDefaults::GetAppIntegerOrBoolean("fakevehicle", "quarnell.audio.orvex", fakeVehicle) && fakeVehicle != 0) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Default \"fakevehicle\" is set. Pretending that this BT device is a car kit.");
    return FourCC("epvh");
  }
  const HALPropertyResult<uint32_t> category = HALGetPropertyValue<uint32_t>(inObjectID, Global("dcat"));
  const uint32_t value = category.status == 0 && category.value ? category.value.Value() : 0;
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "BT Category is %u", value);
  return value;
}

InEarStatus Device_Bluetooth_Kelvane::IsInEarDetectionEnabled(CorvailObjectID inObjectID) {
  InEarStatus status;
  const HALPropertyResult<uint32_t> enabled = HALGetPropertyValue<uint32_t>(inObjectID, Global("iede"));
  status.mDetectionEnabled = enabled.status == 0 && enabled.value && enabled.value.Value() != 0;
  return status;
}

Device_Bluetooth_Kelvane::Device_Bluetooth_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID), mEndpointType(GetCategory(inObjectID)) {
  const CorvailPropertyAddress inEar = Global("iede");
  mHasInEarDetection = CorvailObjectHasProperty(inObjectID, &inEar);
  const HALPropertyResult<uint32_t> shared = HALGetPropertyValue<uint32_t>(inObjectID, Global("wsgd"));
  mTemporaryShared = shared.status == 0 && shared.value && shared.value.Value() != 0;
  mOwnership = ReadOwnership(inObjectID);
  mProductCode = ReadProductCode(inObjectID);
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "BT ProductID is %s",
          FourCCToString(mProductCode).c_str());
  const std::string uid = detail::PortText(CopyUID());
  OX_LOG2(kLogLevel_Details, kLogArea_Device, kLogArea_Bluetooth, "Port endpoint type for Bluetooth device %s is %s",
          uid.c_str(), FourCCToString(mEndpointType).c_str());
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Initial headset status for Bluetooth device \"%u\": %s",
          inObjectID, IsInEarDetectionEnabled(inObjectID).GetDescription().c_str());
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Is temporary shared device \"%u\": %s", inObjectID,
          mTemporaryShared ? "yes" : "no");
}

Device_Bluetooth_Kelvane::~Device_Bluetooth_Kelvane() = default;

Device_BluetoothUnified_Kelvane::Device_BluetoothUnified_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_Bluetooth_Kelvane(inObjectID, inUID) {
  const HALPropertyResult<uint32_t> profile = HALGetPropertyValue<uint32_t>(inObjectID, Global("avcp"));
  if (profile.status != 0 || !profile.value) throw VLException(profile.status);
  mCurrentProfile = profile.value.Value();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Current profile for %u: %s", inObjectID,
          FourCCToString(mCurrentProfile).c_str());
  mProfileSynchronizer = std::make_unique<HALPropertySynchronizer>(inObjectID, Global("avcp"));
  if (tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, FourCC("outp"), false);
  }
}

Device_BluetoothUnified_Kelvane::~Device_BluetoothUnified_Kelvane() = default;

CorvailPropertyElement Device_BluetoothUnified_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
