#include "devices/Device_Bluetooth_Kelvane.h"

#include <cstring>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/HALPropertyReaders.h"
#include "ports/Port_Bluetooth_Kelvane.h"
#include "services/NotificationManager.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }
CorvailPropertyAddress Global(const char (&inSelector)[5]) { return Global(FourCC(inSelector)); }

// The maker's headsets the plug-in knows, with those its product settings name; any other reads
// as 0.
constexpr uint32_t kKnownProductIDs[] = {0x2002, 0x200a, 0x200e, 0x200f, 0x2012, 0x2013, 0x2014, 0x201b};

uint32_t ReadProductID(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> identifier = HALGetPropertyValue<uint32_t>(inObjectID, Global("baid"));
  if (identifier.status != 0 || !identifier.value) return 0;
  for (const uint32_t product : kKnownProductIDs) {
    if (product == identifier.value.Value()) return product;
  }
  OX_LOG2(kLogLevel_Warning, kLogArea_Device, kLogArea_Bluetooth, "Unknown Bluetooth productID : %u.",
          identifier.value.Value());
  return 0;
}

uint32_t ReadOwnershipState(CorvailObjectID inObjectID) {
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
  // Owned exactly when the host says 1, as the change handler reads it.
  return owned.value.Value() == 1 ? 1 : 2;
}

// The host's in-ear states 0..3 as the ports count them: 1 in ear, 2 out, 3, 0.
uint32_t ConvertInEarState(uint32_t inValue) {
  static constexpr uint32_t kStates[] = {1, 2, 3, 0};
  if (inValue >= 4) {
    OX_THROW(kLogArea_Bluetooth, std::logic_error, "Unknown value (%u) for Bluetooth property (%s)", inValue, "iesp");
  }
  return kStates[inValue];
}

uint32_t ConvertPrimaryState(uint32_t inValue) {
  if (inValue == 0 || inValue >= 4) {
    OX_THROW(kLogArea_Bluetooth, std::logic_error, "Unknown value (%u) for Bluetooth property (%s)", inValue, "pris");
  }
  return inValue == 3 ? 0 : inValue;
}

uint32_t ReadRequiredUInt32(CorvailObjectID inObjectID, const char (&inSelector)[5]) {
  const HALPropertyResult<uint32_t> read = HALGetPropertyValue<uint32_t>(inObjectID, Global(inSelector));
  if (read.status != 0 || !read.value) throw VLException(read.status);
  return read.value.Value();
}

void StoreUInt32(uint32_t inValue, uint32_t& ioDataSize, void* outData, const CorvailPropertyAddress& inAddress) {
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, ioDataSize < sizeof(inValue) || outData == nullptr,
                     kCorvailHardwareBadPropertySizeError, "wrong data size for %s",
                     FourCCToString(inAddress.mSelector).c_str());
  std::memcpy(outData, &inValue, sizeof(inValue));
  ioDataSize = sizeof(inValue);
}

}  // namespace

Device_Bluetooth_Kelvane::Device_Bluetooth_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : BluetoothAudioDevice(inObjectID, inUID), mEndpointType(ComputeEndpointType(inObjectID)) {
  const CorvailPropertyAddress inEar = Global("iede");
  mHasInEarDetection = CorvailObjectHasProperty(inObjectID, &inEar);
  const HALPropertyResult<uint32_t> shared = HALGetPropertyValue<uint32_t>(inObjectID, Global("wsgd"));
  mIsTemporarySharedDevice = shared.status == 0 && shared.value && shared.value.Value() != 0;
  mOwnershipState = ReadOwnershipState(inObjectID);
  mProductID = ReadProductID(inObjectID);
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "BT ProductID is %s",
          FourCCToString(mProductID).c_str());
  const std::string uid = detail::PortText(CopyUID());
  OX_LOG2(kLogLevel_Details, kLogArea_Device, kLogArea_Bluetooth, "Port endpoint type for Bluetooth device %s is %s",
          uid.c_str(), FourCCToString(GetEndpointType()).c_str());
  if (OX_LOG_ENABLED(kLogLevel_Note, kLogArea_Bluetooth)) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Initial headset status for Bluetooth device \"%u\": %s", inObjectID,
            CopyInEarStatus(inObjectID).GetDescription().c_str());
  }
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Is temporary shared device \"%u\": %s", inObjectID,
          mIsTemporarySharedDevice ? "yes" : "no");
}

Device_Bluetooth_Kelvane::~Device_Bluetooth_Kelvane() = default;

uint32_t Device_Bluetooth_Kelvane::ComputeEndpointType(CorvailObjectID inObjectID) {
  int32_t fakeVehicle = 0;
  if (RunTimeDefaults::GetAppIntegerOrBoolean("fakevehicle", "quarnell.audio.orvex", fakeVehicle) && fakeVehicle != 0) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Default \"fakevehicle\" is set. Pretending that this BT device is a car kit.");
    return FourCC("epvh");
  }
  const HALPropertyResult<uint32_t> category = HALGetPropertyValue<uint32_t>(inObjectID, Global("dcat"));
  const uint32_t value = category.status == 0 && category.value ? category.value.Value() : 0;
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "BT Category is %u", value);
  return BluetoothUtilities::GetEndpointTypeForCategory(value);
}

InEarStatus Device_Bluetooth_Kelvane::CopyInEarStatus(CorvailObjectID inObjectID) {
  InEarStatus status;
  const CorvailPropertyAddress detection = Global("iede");
  if (inObjectID == kCorvailObjectUnknown || !CorvailObjectHasProperty(inObjectID, &detection)) return status;
  status.mPrimary = ConvertInEarState(ReadRequiredUInt32(inObjectID, "iesp"));
  status.mSecondary = ConvertInEarState(ReadRequiredUInt32(inObjectID, "iess"));
  status.mPrimaryState = ConvertPrimaryState(ReadRequiredUInt32(inObjectID, "pris"));
  status.mDetectionEnabled = ReadRequiredUInt32(inObjectID, "iede") != 0;
  return status;
}

bool Device_Bluetooth_Kelvane::HasBluetoothProperty(const CorvailPropertyAddress& inAddress) const {
  return Device_Bluetooth_Kelvane::HasProperty(inAddress);
}

bool Device_Bluetooth_Kelvane::IsBluetoothPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return Device_Bluetooth_Kelvane::IsPropertySettable(inAddress);
}

uint32_t Device_Bluetooth_Kelvane::GetBluetoothPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                                uint32_t inQualifierDataSize,
                                                                const void* inQualifierData) const {
  return Device_Bluetooth_Kelvane::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_Bluetooth_Kelvane::GetBluetoothPropertyData(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                                        uint32_t& ioDataSize, void* outData) const {
  Device_Bluetooth_Kelvane::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Device_Bluetooth_Kelvane::SetBluetoothPropertyData(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                                        uint32_t inDataSize, const void* inData) {
  Device_Bluetooth_Kelvane::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

CorvailPropertyAddress Device_Bluetooth_Kelvane::TranslateAddress(const CorvailPropertyAddress& inAddress) {
  switch (inAddress.mSelector) {
    case FourCC("btie"):
    case FourCC("btip"):
      return Global("iesp");
    case FourCC("btis"):
      return Global("iess");
    case FourCC("btps"):
      return Global("pris");
    case FourCC("btll"):
      return Global("alol");
    case FourCC("osac"):
      return Global("boac");
    case FourCC("sacf"):
      return Global("bacf");
    case FourCC("tbta"):
      return Global("atbt");
    case FourCC("dose"):
    case FourCC("dovc"):
    case FourCC("spen"):
      return Global(inAddress.mSelector);
    default:
      return inAddress;
  }
}

bool Device_Bluetooth_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("baid"):
    case FourCC("vnid"):
      return true;
    case FourCC("osac"):
      return GetOwnershipState() != 0;
    default:
      break;
  }
  const CorvailPropertyAddress host = TranslateAddress(inAddress);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, kLogArea_Bluetooth,
          "Bluetooth audio device with UID \"%s\": Checking if it has Bluetooth property %s.",
          detail::PortText(CopyUID()).c_str(), FourCCToString(host.mSelector).c_str());
  return Device_HAL_Common::HasProperty(host);
}

bool Device_Bluetooth_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("baid"):
    case FourCC("vnid"):
      return false;
    case FourCC("osac"):
      return true;
    default:
      return Device_HAL_Common::IsPropertySettable(TranslateAddress(inAddress));
  }
}

uint32_t Device_Bluetooth_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                       uint32_t inQualifierDataSize,
                                                       const void* inQualifierData) const {
  switch (inAddress.mSelector) {
    case FourCC("baid"):
    case FourCC("osac"):
    case FourCC("vnid"):
      return sizeof(uint32_t);
    default:
      return Device_HAL_Common::GetPropertyDataSize(TranslateAddress(inAddress), inQualifierDataSize, inQualifierData);
  }
}

void Device_Bluetooth_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t& ioDataSize,
                                               void* outData) const {
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError,
                     "unknown property");
  const CorvailPropertyAddress host = TranslateAddress(inAddress);
  // The host's value of an address, read through the device's own operations (a profile first).
  const auto readOwn = [&](const CorvailPropertyAddress& inHost) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    GetPropertyData(inHost, 0, nullptr, size, &value);
    return value;
  };
  const auto readHost = [&](const CorvailPropertyAddress& inHost) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    Device_HAL_Common::GetPropertyData(inHost, 0, nullptr, size, &value);
    return value;
  };
  switch (inAddress.mSelector) {
    case FourCC("baid"):
      return StoreUInt32(mProductID, ioDataSize, outData, inAddress);
    case FourCC("btip"):
    case FourCC("btis"):
      return StoreUInt32(ConvertInEarState(readOwn(host)), ioDataSize, outData, inAddress);
    case FourCC("btps"):
      return StoreUInt32(ConvertPrimaryState(readOwn(host)), ioDataSize, outData, inAddress);
    case FourCC("sacf"):
      return StoreUInt32(readOwn(host) != 0 ? 1 : 0, ioDataSize, outData, inAddress);
    case FourCC("osac"):
      return StoreUInt32(IsOwned() ? 1 : 0, ioDataSize, outData, inAddress);
    case FourCC("usdv"):
      return StoreUInt32(BluetoothUtilities::GetEndpointTypeForCategory(readHost(inAddress)), ioDataSize, outData,
                         inAddress);
    case FourCC("llsp"):
    case FourCC("ussw"):
      return StoreUInt32(readHost(inAddress) != 0 ? 1 : 0, ioDataSize, outData, inAddress);
    default:
      break;
  }
  OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, kLogArea_Bluetooth,
          "Bluetooth audio device with UID \"%s\": Getting Bluetooth property %s.",
          detail::PortText(CopyUID()).c_str(), FourCCToString(host.mSelector).c_str());
  Device_HAL_Common::GetPropertyData(host, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Device_Bluetooth_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData, uint32_t inDataSize,
                                               const void* inData) {
  const std::string uid = detail::PortText(CopyUID());
  uint32_t value = 0;
  if (inData != nullptr && inDataSize >= sizeof(value)) std::memcpy(&value, inData, sizeof(value));
  switch (inAddress.mSelector) {
    case FourCC("btll"):
      OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, kLogArea_Bluetooth,
              "Bluetooth audio device with UID \"%s\": setting low latency mode to %u", uid.c_str(), value);
      return Device_HAL_Common::SetPropertyData(Global("alol"), inQualifierDataSize, inQualifierData, inDataSize,
                                                inData);
    case FourCC("spen"): {
      OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, kLogArea_Bluetooth,
              "Bluetooth audio device with UID \"%s\": setting spatial A2DP mode to %u", uid.c_str(), value);
      const CorvailPropertyAddress support = Global("spap");
      uint32_t supported = 0;
      if (HasProperty(support)) {
        uint32_t size = sizeof(supported);
        GetPropertyData(support, 0, nullptr, size, &supported);
      }
      if (supported == 0) {
        OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                "Bluetooth audio device with UID \"%s\": could not set %s to %u because spatial audio is not supported",
                uid.c_str(), "spen", value);
        return;
      }
      OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Bluetooth audio device with UID \"%s\": setting %s to %u",
              uid.c_str(), "spen", value);
      Device_HAL_Common::SetPropertyData(Global("spen"), 0, nullptr, sizeof(value), &value);
      QueueHandler([](Device_Bluetooth_Kelvane& inDevice) { inDevice.HandleSpatialModeChanged(); });
      return;
    }
    case FourCC("osac"):
      return Device_HAL_Common::SetPropertyData(Global("boac"), inQualifierDataSize, inQualifierData, inDataSize,
                                                inData);
    default:
      break;
  }
  const CorvailPropertyAddress host = TranslateAddress(inAddress);
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
          "Bluetooth audio device with UID \"%s\": Setting Bluetooth property %s.", uid.c_str(),
          FourCCToString(host.mSelector).c_str());
  Device_HAL_Common::SetPropertyData(host, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

void Device_Bluetooth_Kelvane::AddBluetoothPropertyListener(uint32_t inSelector) {
  const CorvailPropertyAddress address = Global(inSelector);
  // The device's own answer: the running profile's object may not exist yet.
  if (!Device_Bluetooth_Kelvane::HasProperty(address)) return;
  const CorvailStatus status =
      CorvailObjectAddPropertyListener(GetObjectID(), &address, &HandleBluetoothPropertiesChanged, this);
  if (status == 0) return;
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth,
          "Error %d ('%s') adding property %s listener to bluetooth device with UID \"%s\"", static_cast<int>(status),
          FourCCToString(static_cast<uint32_t>(status)).c_str(), FourCCToString(inSelector).c_str(),
          detail::PortText(CopyUID()).c_str());
}

void Device_Bluetooth_Kelvane::RemoveBluetoothPropertyListener(uint32_t inSelector) {
  const CorvailPropertyAddress address = Global(inSelector);
  CorvailObjectRemovePropertyListener(GetObjectID(), &address, &HandleBluetoothPropertiesChanged, this);
}

}  // namespace ox
