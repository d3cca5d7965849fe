#include "physical/SplitterMasterVolumeControl.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "dispatch/Queue.h"
#include "physical/HALPropertyReaders.h"
#include "services/NotificationManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyAddress kMasterVolume{FourCC("wsmv"), kCorvailObjectPropertyScopeGlobal, 0};
constexpr CorvailPropertyAddress kOutputVolume{FourCC("volm"), kCorvailObjectPropertyScopeOutput, 0};
constexpr CorvailPropertyAddress kVolumeConfirmation{FourCC("vcen"), kCorvailObjectPropertyScopeGlobal, 0};
constexpr float kUnchangedTolerance = 0.001f;

bool DeviceHas(CorvailObjectID inDevice, const CorvailPropertyAddress& inAddress) {
  return CorvailObjectHasProperty(inDevice, &inAddress);
}

bool DeviceSettable(CorvailObjectID inDevice, const CorvailPropertyAddress& inAddress) {
  bool settable = false;
  return CorvailObjectIsPropertySettable(inDevice, &inAddress, &settable) == 0 && settable;
}

bool IsVolumeSelector(CorvailPropertySelector inSelector) {
  return inSelector == FourCC("volm") || inSelector == FourCC("vlma");
}

void LogUnhandled(const CorvailPropertyAddress& inAddress) {
  OX_LOG_WARNING(kLogArea_OrvexDevice, "Unhandled property %s.", PropertyAddressToString(inAddress).c_str());
}

}  // namespace

SplitterMasterVolumeControl::SplitterMasterVolumeControl(std::vector<CorvailObjectID> inDevices)
    : mDevices(std::move(inDevices)) {
  OX_LOG_NOTE(kLogArea_OrvexDevice, "Created master volume (%p)", static_cast<const void*>(this));
  for (const CorvailObjectID device : mDevices) {
    if (!DeviceHas(device, kMasterVolume)) continue;
    const HALPropertyResult<float> volume = HALGetPropertyValue<float>(device, kMasterVolume);
    OX_THROW_IF_ERROR(kLogArea_Utilities, volume.status, "Could not read the master volume of device %u", device);
    mMasterVolume.store(volume.value.Value());
    OX_LOG_NOTE(kLogArea_OrvexDevice, "Initial master volume (%p)  %f from %u", static_cast<const void*>(this),
                static_cast<double>(volume.value.Value()), device);
  }
}

SplitterMasterVolumeControl::~SplitterMasterVolumeControl() {
  // A removal returns only once a callback of the listener has left, so none reaches this object.
  std::lock_guard<std::mutex> lock(mListenerMutex);
  for (const auto& entry : mDeviceListeners) {
    for (uint32_t n = 0; n < entry.second; ++n) {
      CorvailObjectRemovePropertyListener(entry.first, &kMasterVolume, &DeviceListener, this);
    }
  }
  OX_LOG_NOTE(kLogArea_OrvexDevice, "Destroyed master volume (%p)", static_cast<const void*>(this));
}

bool SplitterMasterVolumeControl::AnyDeviceHas(const CorvailPropertyAddress& inAddress) const {
  for (const CorvailObjectID device : mDevices) {
    if (DeviceHas(device, inAddress)) return true;
  }
  return false;
}

bool SplitterMasterVolumeControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("volm"):
    case FourCC("vlma"):
    case FourCC("wsmv"):
      return AnyDeviceHas(kMasterVolume) || AnyDeviceHas(kOutputVolume);
    case FourCC("vcen"):
      return AnyDeviceHas(kVolumeConfirmation);
    case FourCC("vcsp"):
      return true;
    case FourCC("?vls"):
    case FourCC("divc"):
    case FourCC("xvol"):
      return false;
    default:
      LogUnhandled(inAddress);
      return false;
  }
}

void SplitterMasterVolumeControl::RequireKnown(const CorvailPropertyAddress& inAddress, const char* inMessage) const {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !HasProperty(inAddress), FourCC("who?"), "%s", inMessage);
}

bool SplitterMasterVolumeControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !HasProperty(inAddress), FourCC("who?"), "Unknown property: %s.",
                     PropertyAddressToString(inAddress).c_str());
  switch (inAddress.mSelector) {
    case FourCC("volm"):
    case FourCC("vlma"):
      for (const CorvailObjectID device : mDevices) {
        if (DeviceSettable(device, kMasterVolume)) return true;
      }
      return false;
    case FourCC("vcen"):
      for (const CorvailObjectID device : mDevices) {
        if (!DeviceSettable(device, kVolumeConfirmation)) return false;
      }
      return true;
    case FourCC("wsmv"):
    case FourCC("vcsp"):
      return false;
    default:
      LogUnhandled(inAddress);
      return false;
  }
}

uint32_t SplitterMasterVolumeControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                          const void*) const {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !HasProperty(inAddress), FourCC("who?"), "Unknown property: %s.",
                     PropertyAddressToString(inAddress).c_str());
  switch (inAddress.mSelector) {
    case FourCC("volm"):
    case FourCC("vlma"):
    case FourCC("vcen"):
    case FourCC("vcsp"):
      return sizeof(uint32_t);
    case FourCC("wsmv"):
      return 0;
    default:
      LogUnhandled(inAddress);
      return 0;
  }
}

uint32_t SplitterMasterVolumeControl::ReadVolumeConfirmation() const {
  for (const CorvailObjectID device : mDevices) {
    const HALPropertyResult<uint32_t> answer = HALGetPropertyValue<uint32_t>(device, kVolumeConfirmation);
    // A device that cannot say confirms.
    const uint32_t value = answer.value.HasValue() ? answer.value.Value() : 1;
    if (value != 0) return value;
  }
  return 0;
}

void SplitterMasterVolumeControl::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                  uint32_t inQualifierDataSize, const void* inQualifierData,
                                                  uint32_t& ioDataSize, void* outData) const {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !HasProperty(inAddress), FourCC("who?"), "Unknown property: %s.",
                     PropertyAddressToString(inAddress).c_str());
  OX_THROW_STATUS_IF(kLogArea_Utilities,
                     ioDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     FourCC("!siz"), "wrong data size for property %s.", PropertyAddressToString(inAddress).c_str());
  switch (inAddress.mSelector) {
    case FourCC("volm"):
    case FourCC("vlma"): {
      const float volume = mMasterVolume.load();
      std::memcpy(outData, &volume, sizeof(volume));
      return;
    }
    case FourCC("vcsp"): {
      const uint32_t supported = 1;
      std::memcpy(outData, &supported, sizeof(supported));
      return;
    }
    case FourCC("vcen"): {
      const uint32_t confirmed = ReadVolumeConfirmation();
      std::memcpy(outData, &confirmed, sizeof(confirmed));
      ioDataSize = sizeof(confirmed);
      return;
    }
    default:
      LogUnhandled(inAddress);
  }
}

void SplitterMasterVolumeControl::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                  uint32_t inQualifierDataSize, const void* inQualifierData,
                                                  uint32_t inDataSize, const void* inData) {
  const std::string text = PropertyAddressToString(inAddress);
  OX_THROW_STATUS_IF(kLogArea_Utilities, !HasProperty(inAddress), FourCC("who?"), "Unknown property: %s.",
                     text.c_str());
  OX_THROW_STATUS_IF(kLogArea_Utilities, !IsPropertySettable(inAddress), FourCC("unop"),
                     "Property %s is not settable.", text.c_str());
  OX_THROW_STATUS_IF(kLogArea_Utilities,
                     inDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     FourCC("!siz"), "wrong data size for property %s.", text.c_str());
  if (!IsVolumeSelector(inAddress.mSelector)) {
    LogUnhandled(inAddress);
    return;
  }
  float volume = 0.0f;
  std::memcpy(&volume, inData, sizeof(volume));
  OX_LOG_NOTE(kLogArea_OrvexDevice, "Request to set master volume (%p) %f", static_cast<const void*>(this),
              static_cast<double>(volume));
  if (std::fabs(mMasterVolume.load() - volume) < kUnchangedTolerance) return;
  for (const CorvailObjectID device : mDevices) {
    const CorvailStatus status =
        CorvailObjectSetPropertyData(device, &kMasterVolume, 0, nullptr, sizeof(volume), &volume);
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_OrvexDevice, "Error applying master volume (%p) %f", static_cast<const void*>(this),
                   static_cast<double>(mMasterVolume.load()));
      throw VLException(status);
    }
    mMasterVolume.store(volume);
    OX_LOG_NOTE(kLogArea_OrvexDevice, "Applied master volume (%p) %f to %u", static_cast<const void*>(this),
                static_cast<double>(volume), device);
  }
}

std::string SplitterMasterVolumeControl::GetDescription() const {
  return PlainControlDescription(static_cast<const VolumeControl*>(this));
}

bool SplitterMasterVolumeControl::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                          CorvailObjectPropertyListenerProc inListener,
                                                          void* inClientData) {
  RequireKnown(inAddress, "Unsupported selector, scope, or element");
  if (inAddress.mSelector != FourCC("volm")) return true;
  mListenerRelay.RegisterClientCallback(kMasterVolume, ClientCallbackInfo{inAddress, inListener, inClientData});
  bool added = true;
  for (const CorvailObjectID device : mDevices) {
    const CorvailStatus status = CorvailObjectAddPropertyListener(device, &kMasterVolume, &DeviceListener, this);
    added = status == 0;
    if (!added) {
      OX_LOG_ERROR(kLogArea_Control, "AddPropertyListener() failed with status '%s'. device: %u; selector: '%s'.",
                   FourCCToString(static_cast<uint32_t>(status)).c_str(), device,
                   FourCCToString(kMasterVolume.mSelector).c_str());
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mListenerMutex);
      ++mDeviceListeners[device];
    }
    OX_LOG_DETAILS(kLogArea_Control, "%p AddPropertyListener() succeeded. device: %u; selector: '%s'.",
                   static_cast<const void*>(this), device, FourCCToString(kMasterVolume.mSelector).c_str());
  }
  return added;
}

bool SplitterMasterVolumeControl::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                            CorvailObjectPropertyListenerProc inListener,
                                                            void* inClientData) {
  RequireKnown(inAddress, "Unsupported selector, scope, or element");
  if (inAddress.mSelector != FourCC("volm")) return true;
  mListenerRelay.UnregisterClientCallback(kMasterVolume, ClientCallbackInfo{inAddress, inListener, inClientData});
  for (const CorvailObjectID device : mDevices) {
    CorvailObjectRemovePropertyListener(device, &kMasterVolume, &DeviceListener, this);
    {
      std::lock_guard<std::mutex> lock(mListenerMutex);
      auto found = mDeviceListeners.find(device);
      if (found != mDeviceListeners.end() && --found->second == 0) mDeviceListeners.erase(found);
    }
    OX_LOG_DETAILS(kLogArea_Control, "%p RemovePropertyListener() succeeded. device: %u; selector: '%s'.",
                   static_cast<const void*>(this), device, FourCCToString(kMasterVolume.mSelector).c_str());
  }
  return true;
}

void SplitterMasterVolumeControl::SetVolumeCurveRangeDB(const CorvailValueRange&, uint32_t,
                                                        const VolumeConfiguration*, std::unique_ptr<OwnedObject>&,
                                                        uint32_t) {
  OX_LOG_NOTE(kLogArea_OrvexDevice, "Request to reconfigure master volume control");
}

void SplitterMasterVolumeControl::Reconfigure(const std::vector<CorvailValueRange>&, const VolumeConfiguration*,
                                              std::unique_ptr<OwnedObject>&, uint32_t) {
  OX_LOG_NOTE(kLogArea_OrvexDevice, "Request to reconfigure master volume control");
}

CorvailStatus SplitterMasterVolumeControl::DeviceListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                          const CorvailPropertyAddress* inAddresses,
                                                          void* inClientData) {
  OX_THROW_IF(kLogArea_Utilities, inNumberAddresses == 0, std::logic_error, "inNumberAddresses is 0.");
  OX_THROW_IF(kLogArea_Utilities, inClientData == nullptr, std::logic_error, "inClientData is NULL.");
  OX_THROW_IF(kLogArea_Utilities, inAddresses == nullptr, std::logic_error, "inAddresses is NULL.");
  auto* control = static_cast<SplitterMasterVolumeControl*>(inClientData);
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
            "Received notification (%s) from audio device with ID %u",
            FourCCToString(inAddresses[i].mSelector).c_str(), inObjectID);
    const CorvailPropertyAddress& address = inAddresses[i];
    if (address.mSelector != kMasterVolume.mSelector || address.mScope != kMasterVolume.mScope ||
        address.mElement != kMasterVolume.mElement) {
      continue;
    }
    // The control waits in its destructor for this call to leave; the task must not outlive it.
    std::weak_ptr<SplitterMasterVolumeControl> weak = control->weak_from_this();
    dispatch::async(NotificationManager::GetInstance().GetQueue(), [weak, inObjectID] {
      if (const std::shared_ptr<SplitterMasterVolumeControl> alive = weak.lock()) alive->FollowDeviceVolume(inObjectID);
    });
  }
  return 0;
}

void SplitterMasterVolumeControl::FollowDeviceVolume(CorvailObjectID inDevice) {
  for (const CorvailObjectID device : mDevices) {
    if (device != inDevice) continue;
    const HALPropertyResult<float> volume = HALGetPropertyValue<float>(device, kMasterVolume);
    if (!volume.value.HasValue()) continue;
    OX_LOG_NOTE(kLogArea_OrvexDevice, "Master volume (%p) updated to %f for device %u",
                static_cast<const void*>(this), static_cast<double>(volume.value.Value()), device);
    mMasterVolume.store(volume.value.Value());
    // The last client may have gone since the notice was posted.
    if (!mListenerRelay.IsListening(kMasterVolume)) continue;
    try {
      mListenerRelay.ExecuteTrigger(kMasterVolume, 0);
    } catch (const std::logic_error&) {
    }
  }
}

}  // namespace ox
