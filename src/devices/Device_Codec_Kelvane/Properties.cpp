// The codec's own property layer over its host object: the accessory line out (output element 6)
// answered from the accessory manager, a few properties of its own, synchronized playthrough
// writes, counted microphone power and the wind filter's cached state.
#include <algorithm>
#include <cstring>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/Device_Codec_Kelvane.h"
#include "devices/OstrelVolumeProperties.h"
#include "services/OstrelManager.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyElement kLineOutElement = 6;

bool IsLineOut(const CorvailPropertyAddress& inAddress) {
  return inAddress.mScope == kOutput && inAddress.mElement == kLineOutElement;
}

bool IsInputEnableAddress(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == FourCC("iend") && inAddress.mScope == FourCC("inpt") && inAddress.mElement == 0;
}

bool NeedsExactSizeToGet(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("apsv"):
    case FourCC("6wnf"):
    case FourCC("?vls"):
    case FourCC("mavd"):
    case FourCC("mute"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
    case FourCC("vold"):
      return true;
    default:
      return false;
  }
}

bool NeedsExactSizeToSet(const CorvailPropertyAddress& inAddress) {
  switch (inAddress.mSelector) {
    case FourCC("bb2w"):
    case FourCC("w2bb"):
    case FourCC("fm2r"):
    case FourCC("6wnf"):
    case FourCC("apsv"):
    case FourCC("vold"):
    case FourCC("mute"):
    case FourCC("dvpn"):
      return true;
    case FourCC("iend"):
      return IsInputEnableAddress(inAddress);
    default:
      return false;
  }
}

uint32_t ReadUInt32(const void* inData) {
  uint32_t value = 0;
  std::memcpy(&value, inData, sizeof(value));
  return value;
}

template <typename T>
void WriteValue(const T& inValue, uint32_t& ioDataSize, void* outData) {
  std::memcpy(outData, &inValue, sizeof(inValue));
  ioDataSize = sizeof(inValue);
}

}  // namespace

bool Device_Codec_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
    case FourCC("mute"):
      if (IsLineOut(inAddress)) return true;
      break;
    case FourCC("?vls"):
      return inAddress.mScope == kOutput;
    case FourCC("mavd"):
    case FourCC("apsv"):
    case FourCC("dvpn"):
      return true;
    default:
      break;
  }
  SynchronizeWithPortListMutex();
  return CorvailObjectHasProperty(GetObjectID(), &inAddress);
}

bool Device_Codec_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("mute"):
      if (IsLineOut(inAddress)) return true;
      break;
    case FourCC("vcsp"):
    case FourCC("vdb#"):
      if (IsLineOut(inAddress)) return false;
      break;
    case FourCC("?vls"):
    case FourCC("mavd"):
      return false;
    case FourCC("apsv"):
    case FourCC("dvpn"):
      return true;
    default:
      break;
  }
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_Codec_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("vcsp"):
    case FourCC("?vls"):
    case FourCC("mavd"):
    case FourCC("apsv"):
    case FourCC("dvpn"):
      return sizeof(uint32_t);
    case FourCC("vdb#"):
      return 2 * sizeof(double);
    case FourCC("mute"):
      if (IsLineOut(inAddress)) return sizeof(uint32_t);
      break;
    default:
      break;
  }
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_Codec_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (NeedsExactSizeToGet(inAddress.mSelector)) {
    CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  }
  const bool lineOut = IsLineOut(inAddress);
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("mute"):
    case FourCC("vcsp"):
      if (!lineOut) break;
      StoreOstrelVolumeProperty(OstrelManager::GetInstance(), inAddress.mSelector, ioDataSize, outData);
      return;
    case FourCC("vdb#"): {
      if (!lineOut) break;
      const double range[2] = {-100.0, 0.0};
      WriteValue(range, ioDataSize, outData);
      return;
    }
    case FourCC("?vls"):
      WriteValue<uint32_t>(1, ioDataSize, outData);
      return;
    case FourCC("mavd"):
      WriteValue(GetMinimumDecibels(inAddress), ioDataSize, outData);
      return;
    case FourCC("apsv"):
      GetPropertyData({FourCC("vold"), inAddress.mScope, 0}, inQualifierDataSize, inQualifierData, ioDataSize,
                      outData);
      return;
    case FourCC("dvpn"):
      OX_LOG_WARNING(kLogArea_Device, "Property '%s' is write-only", FourCCToString(inAddress.mSelector).c_str());
      ioDataSize = 0;
      return;
    case FourCC("6wnf"): {
      Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      const uint32_t value = ReadUInt32(outData);
      const uint32_t state = mWindFilterEnabled.load() ? 1 : 0;
      OX_ASSERT(kLogArea_Device, value == state,
                "Internal state for wind filter property is out of sync.  State:%u, Value:%u", state, value);
      return;
    }
    default:
      break;
  }
  Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Device_Codec_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  if (NeedsExactSizeToSet(inAddress)) {
    CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  }
  const bool lineOut = IsLineOut(inAddress);
  switch (inAddress.mSelector) {
    case FourCC("vold"):
      if (!lineOut) break;
      float decibels;
      std::memcpy(&decibels, inData, sizeof(decibels));
      SetLineOutVolume(decibels);
      return;
    case FourCC("mute"):
      if (!lineOut) break;
      OstrelManager::GetInstance().SetMute(ReadUInt32(inData) != 0);
      return;
    case FourCC("apsv"):
      SetPropertyData({FourCC("vold"), inAddress.mScope, 0}, inQualifierDataSize, inQualifierData, inDataSize, inData);
      return;
    case FourCC("dvpn"):
      mDVPNValue = ReadUInt32(inData) != 0 ? 1 : 0;
      return;
    case FourCC("6wnf"):
      SetWindFilterEnabled(ReadUInt32(inData) != 0);
      return;
    case FourCC("bb2w"):
    case FourCC("w2bb"):
    case FourCC("fm2r"):
      SetPlayThrough(inAddress, inQualifierDataSize, inQualifierData, ReadUInt32(inData));
      return;
    case FourCC("iend"):
      if (IsInputEnableAddress(inAddress)) {
        SetMicrophonePower(inAddress, inQualifierDataSize, inQualifierData, ReadUInt32(inData));
      } else {
        OX_LOG_ERROR(kLogArea_Device,
                     "Unknown property address using selector kQuarnellEmbeddedAudio_DevicePropertyInputEnableDevice. "
                     "Ignoring.");
      }
      return;
    case FourCC("EClp"):
      OX_LOG_NOTE(kLogArea_Device, "set DevicePropertyCodecLowPowerModeEnable = %u.",
                  inDataSize >= sizeof(uint32_t) ? ReadUInt32(inData) : 0u);
      break;
    case FourCC("EMlp"):
      OX_LOG_NOTE(kLogArea_Device, "set DevicePropertyMicrophoneLowPowerModeEnable = %u.",
                  inDataSize >= sizeof(uint32_t) ? ReadUInt32(inData) : 0u);
      break;
    default:
      break;
  }
  Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

bool Device_Codec_Kelvane::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                   CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  return Device_HAL_OwnListeners::RegisterRelayedListener(inAddress, inListener, inClientData);
}

bool Device_Codec_Kelvane::IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const {
  return IsOstrelVolumeListenerAddress(inAddress, kLineOutElement);
}

float Device_Codec_Kelvane::GetMinimumDecibels(const CorvailPropertyAddress& inAddress) const {
  // The line out reports a floor just above its range's -100 dB.
  if (IsLineOut(inAddress)) return -99.61f;
  double range[2] = {0.0, 0.0};
  uint32_t size = sizeof(range);
  Device_HAL_Common::GetPropertyData({FourCC("vdb#"), inAddress.mScope, inAddress.mElement}, 0, nullptr, size, range);
  return static_cast<float>(range[0]);
}

void Device_Codec_Kelvane::SetLineOutVolume(float inDecibels) {
  OstrelManager& manager = OstrelManager::GetInstance();
  if (!manager.GetVolumeControlSupport()) return;
  // Above 0 dB would ask the accessory for more than its full scale.
  const float scalar = std::min(1.0f, std::max(0.0f, (inDecibels + 100.0f) / 100.0f));
  manager.SetVolume(scalar);
  TriggerOwnVolumeListeners(kLineOutElement);
}

void Device_Codec_Kelvane::SetPlayThrough(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t inValue) {
  // The switch's synchronizer, its property's name and the synchronizer's for the messages.
  struct PlayThrough {
    HALPropertySynchronizer* mSynchronizer;
    const char* mName;
    const char* mSynchronizerName;
  };
  const PlayThrough target = [&]() -> PlayThrough {
    switch (inAddress.mSelector) {
      case FourCC("bb2w"):
        return {mBBToCodecPlayThroughPropertySynchronizer.get(), "kCorvailDevicePropertyBasebandToCodecPlayThrough",
                "mBBToCodecPlayThroughPropertySynchronizer"};
      case FourCC("w2bb"):
        return {mCodecToBBPlayThroughPropertySynchronizer.get(), "kCorvailDevicePropertyCodecToBasebandPlayThrough",
                "mCodecToBBPlayThroughPropertySynchronizer"};
      default:
        return {mFMTunerPlayThroughPropertySynchronizer.get(), "kCorvailDevicePropertyFMTunerPlayThrough",
                "mFMTunerPlayThroughPropertySynchronizer"};
    }
  }();
  HALPropertySynchronizer* const synchronizer = target.mSynchronizer;
  const char* const name = target.mName;
  OX_THROW_STATUS_IF_NULL(kLogArea_Device, synchronizer, kCorvailHardwareUnspecifiedError,
                          "cannot set %s because %s is NULL", name, target.mSynchronizerName);
  const CorvailStatus theResult =
      synchronizer->SetPropertyAndWait<uint32_t>(true, inAddress, inQualifierDataSize, inQualifierData, inValue, 2000);
  OX_THROW_IF_ERROR(kLogArea_Device, theResult, "error setting %s", name);
}

}  // namespace ox
