#include "devices/Device_Codec_Kelvane.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/DeviceFactory_Kelvane.h"
#include "physical/DeviceKindSupport.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "physical/HALPropertyReaders.h"
#include "ports/HeadsetJackHandler.h"
#include "ports/Port.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

bool HostHas(CorvailObjectID inObjectID, uint32_t inSelector, uint32_t inScope, CorvailPropertyElement inElement) {
  const CorvailPropertyAddress address{inSelector, inScope, inElement};
  return CorvailObjectHasProperty(inObjectID, &address);
}

const CorvailPropertyAddress kInputEnableAddress{FourCC("iend"), FourCC("inpt"), 0};

}  // namespace

Device_Codec_Kelvane::Device_Codec_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_OwnListeners(inObjectID, inUID),
      mBBToCodecPlayThroughPropertySynchronizer(
          DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, {FourCC("bb2w"), FourCC("ptru"), 0})),
      mCodecToBBPlayThroughPropertySynchronizer(
          DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, {FourCC("w2bb"), FourCC("ptru"), 0})),
      mFMTunerPlayThroughPropertySynchronizer(
          DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, {FourCC("fm2r"), FourCC("ptru"), 0})),
      mInputEnablePropertySynchronizer(DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, kInputEnableAddress)),
      mSubPortPolicy(PlatformUtilities_Kelvane::IsNembraCapableDevice()
                         ? nullptr
                         : DeviceFactory_Kelvane::MakeCodecSubPortPolicy(inObjectID)),
      mTransducerDatabase(&DeviceSettingsFactory::GetTransducerDatabase()) {
  OX_PRECONDITION(kLogArea_Device, inObjectID != 0 && inUID != nullptr);
  const CorvailPropertyAddress windFilter{FourCC("6wnf"), FourCC("inpt"), 0};
  if (HasProperty(windFilter)) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    Device_HAL_Common::GetPropertyData(windFilter, 0, nullptr, size, &value);
    mWindFilterEnabled = value != 0;
    SetWindFilterEnabled(DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed);
  }
  if (CorvailObjectHasProperty(inObjectID, &kInputEnableAddress)) {
    // The microphones start unpowered, matching a count of 0.
    const uint32_t off = 0;
    const CorvailStatus status =
        CorvailObjectSetPropertyData(inObjectID, &kInputEnableAddress, 0, nullptr, sizeof(off), &off);
    if (status != 0) throw VLException(status);
  }
  OX_POSTCONDITION(kLogArea_Device, mMicPowerOnCount.load() == 0);
}

Device_Codec_Kelvane::~Device_Codec_Kelvane() {
  ReleaseIOStopHandOff();
  mHeadsetJackHandler.reset();
}

bool Device_Codec_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  // Everything starts muted and disconnected until a route asks for it.
  for (CorvailPropertyElement element = 1; element <= 4; ++element) {
    WriteIfReported({FourCC("mute"), FourCC("outp"), element}, 1);
  }
  for (const uint32_t selector : {FourCC("bb2w"), FourCC("w2bb"), FourCC("fm2r")}) {
    WriteIfReported({selector, FourCC("ptru"), 0}, 0);
  }
  WriteIfReported({FourCC("dmut"), FourCC("outp"), 0}, 0);
  const CorvailPropertyAddress outputVolume{FourCC("vold"), FourCC("outp"), 0};
  if (HasProperty(outputVolume)) {
    float decibels = 0.0f;
    uint32_t size = sizeof(decibels);
    GetPropertyData(outputVolume, 0, nullptr, size, &decibels);
    if (decibels != 0.0f) {
      const float zero = 0.0f;
      SetPropertyData(outputVolume, 0, nullptr, sizeof(zero), &zero);
    }
  }
  WriteIfReported({FourCC("csrc"), FourCC("glob"), 0}, FourCC("i2sM"));
  CreateControls();
  CreatePorts();
  if (HasHeadphoneJack() || HasMicrophoneJack() || SupportsTTY()) CreateHeadsetJackHandler();
  RegisterServiceListeners();
  WriteIfReported({FourCC("STen"), FourCC("ptru"), 0}, 0);
  WriteIfReported({FourCC("mute"), FourCC("outp"), 5}, 1);
  ReadMaxInputChannelCount();
  return true;
}

namespace {

bool IsWindFilterDisabledByDefault() {
  static const bool sDisabled = [] {
    const char* const key = "DisableCodecWindFilter";
    int32_t value = 0;
    if (!RunTimeDefaults::GetAppIntegerOrBoolean(key, RunTimeDefaults::kOrvexDomain, value)) return false;
    OX_LOG_NOTE(kLogArea_Device, "Default %s: %d.", key, value);
    return value != 0;
  }();
  return sDisabled;
}

}  // namespace

void Device_Codec_Kelvane::SetWindFilterEnabled(bool inEnable) {
  bool enable = inEnable;
  if (!DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) {
    OX_LOG_INFO(kLogArea_Device, "Use of codec wind filter is not allowed on this device. Disabling it.");
    enable = false;
  } else if (IsWindFilterDisabledByDefault()) {
    OX_LOG_INFO(kLogArea_Device, "The defaults write to disable the codec wind filter has been specified.");
    enable = false;
  }
  OX_LOG_DETAILS(kLogArea_Device, "%s wind filter.", enable ? "Enabling" : "Disabling");
  if (mWindFilterEnabled.load() == enable) {
    OX_LOG_DETAILS(kLogArea_Device, "The wind filter was already %s.  Using cached state.",
                   enable ? "Enabled" : "Disabled");
    return;
  }
  const uint32_t value = enable ? 1 : 0;
  Device_HAL_Common::SetPropertyData({FourCC("6wnf"), FourCC("inpt"), 0}, 0, nullptr, sizeof(value), &value);
  mWindFilterEnabled = enable;
}

bool Device_Codec_Kelvane::ReadCodecStateProperty(CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                                  uint32_t& outValue) const {
  const CorvailPropertyAddress address{FourCC("csta"), inScope, inElement};
  if (!HasProperty(address)) return false;
  uint32_t size = sizeof(outValue);
  GetPropertyData(address, 0, nullptr, size, &outValue);
  return true;
}

std::vector<float> Device_Codec_Kelvane::GetTrimGains(const Port& inPort) const {
  const auto stateGain = [this](CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                std::vector<float>& ioGains) {
    uint32_t value = 0;
    if (!ReadCodecStateProperty(inScope, inElement, value)) return;
    float gain = 0.0f;
    std::memcpy(&gain, &value, sizeof(gain));
    ioGains.push_back(gain);
  };
  std::vector<float> gains;
  const uint32_t portType = inPort.GetPortType();
  if (portType == FourCC("prec")) stateGain(FourCC("outp"), 3, gains);
  if (portType == FourCC("pspk")) stateGain(FourCC("outp"), 4, gains);
  if (portType != FourCC("pmbi")) return gains;

  const TL::QB::ObjectRef calibration(TXCopyAnswer("MicrophoneTrimGainCalibration"));
  const QBTypeRef answer = calibration.get();
  if (answer != nullptr && QBGetTypeID(answer) == QBDataGetTypeID()) {
    const auto data = static_cast<QBDataRef>(answer);
    return ParseMicrophoneTrimGains(QBDataGetBytePtr(data), static_cast<size_t>(QBDataGetLength(data)));
  }
  const std::vector<uint32_t> sources =
      mSubPortPolicy ? mSubPortPolicy->GetDataSourcesForPortType(FourCC("pmbi")) : std::vector<uint32_t>();
  OX_THROW_IF(kLogArea_Device, sources.empty(), std::logic_error, "Unable to locate built-in mic sub-port information");
  for (const uint32_t source : sources) {
    OX_LOG_DETAILS(kLogArea_Device, "Setting trim for Data Source ID %s", FourCCToString(source).c_str());
    stateGain(FourCC("inpt"), source, gains);
  }
  return gains;
}

bool Device_Codec_Kelvane::HostObjectHas(uint32_t inSelector, uint32_t inScope, CorvailPropertyElement inElement) const {
  return HostHas(GetObjectID(), inSelector, inScope, inElement);
}

void Device_Codec_Kelvane::WriteIfReported(const CorvailPropertyAddress& inAddress, uint32_t inValue) {
  if (!HasProperty(inAddress)) return;
  SetPropertyData(inAddress, 0, nullptr, sizeof(inValue), &inValue);
}

void Device_Codec_Kelvane::ReadMaxInputChannelCount() {
  const CorvailPropertyAddress address{FourCC("MCCs"), FourCC("glob"), 0};
  if (!HasProperty(address)) return;
  const HALPropertyResult<QBDictionaryHolder> answer = HALGetPropertyObject<QBDictionaryHolder>(GetObjectID(), address);
  const QBDictionaryRef maxChannelInfo = answer.value ? answer.value.Value().GetDictionary() : nullptr;
  OX_THROW_IF_NULL(kLogArea_Device, maxChannelInfo, std::runtime_error, "Invalid Maximum Channel Info");
  const VLQBString key(QBStringCreateWithCString(nullptr, "MaxInputChannelCount", kQBStringEncodingUTF8));
  if (!QBDictionaryContainsKey(maxChannelInfo, key.Get())) return;
  uint32_t count = 0;
  if (VLQBDictionary::GetUInt32(maxChannelInfo, key.Get(), count)) {
    mMaxInputChannelCount = count;
  } else {
    OX_LOG_ERROR(kLogArea_Device, "Unable to convert max num input channels to UInt32");
  }
  OX_LOG_INFO(kLogArea_Device, "Codec specified a maximum number of input channels: %u", mMaxInputChannelCount);
}

void Device_Codec_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

bool Device_Codec_Kelvane::HasHeadphoneJack() const {
  static std::once_flag sOnce;
  static bool sHasJack = false;
  std::call_once(sOnce, [this] {
    const CorvailPropertyAddress jack{FourCC("jack"), FourCC("outp"), 0};
    sHasJack = CorvailObjectHasProperty(GetObjectID(), &jack);
  });
  return sHasJack;
}

bool Device_Codec_Kelvane::HasMicrophoneJack() const {
  static std::once_flag sOnce;
  static bool sHasJack = false;
  std::call_once(sOnce, [this] { sHasJack = HostHas(GetObjectID(), FourCC("jack"), FourCC("inpt"), 0); });
  return sHasJack;
}

bool Device_Codec_Kelvane::SupportsTTY() const {
  static std::once_flag sOnce;
  static bool sSupports = false;
  std::call_once(sOnce, [this] {
    sSupports = HasHeadphoneJack() && HasMicrophoneJack() && TXGetSInt64Answer("DeviceClassNumber", 0) == 1;
  });
  return sSupports;
}

// An accessory may come and go with the line out, so never cached.
bool Device_Codec_Kelvane::HasLineOut() const { return HostHas(GetObjectID(), FourCC("volm"), FourCC("outp"), 2); }

std::pair<double, double> Device_Codec_Kelvane::GetClampedDecibelRange(CorvailObjectID inObjectID,
                                                                       CorvailPropertyElement inElement) {
  OX_PRECONDITION(kLogArea_Device, inObjectID != 0);
  double range[2] = {0.0, 0.0};
  const CorvailPropertyAddress address{FourCC("vdb#"), FourCC("outp"), inElement};
  if (CorvailObjectHasProperty(inObjectID, &address)) {
    uint32_t size = sizeof(range);
    if (CorvailObjectGetPropertyData(inObjectID, &address, 0, nullptr, &size, range) != 0 || size != sizeof(range)) {
      range[0] = range[1] = 0.0;
    }
  }
  struct Limits {
    CorvailPropertyElement mElement;
    double mMaximumAtMost;
    double mMinimumAtLeast;
  };
  static constexpr Limits kLimits[] = {{1, 2.0, -76.0}, {2, 0.0, -58.0}, {3, 2.0, -58.0}, {5, 2.0, -58.0}};
  // The speaker keeps the device's own maximum.
  if (inElement == 4) return {std::max(range[0], -58.0), range[1]};
  for (const Limits& limits : kLimits) {
    if (limits.mElement != inElement) continue;
    return {std::max(range[0], limits.mMinimumAtLeast), std::min(range[1], limits.mMaximumAtMost)};
  }
  return {range[0], range[1]};
}

std::vector<float> Device_Codec_Kelvane::ParseMicrophoneTrimGains(const uint8_t* inData, size_t inSize) {
  OX_PRECONDITION(kLogArea_Device, inData != nullptr && inSize >= sizeof(uint32_t));
  uint32_t header = 0;
  std::memcpy(&header, inData, sizeof(header));
  OX_PRECONDITION(kLogArea_Device, (header >> 16) == 1 && ((header >> 8) & 0xFF) == 2);
  const size_t count = header & 0xFF;
  std::vector<float> gains;
  for (size_t offset = sizeof(header); offset + sizeof(uint32_t) <= inSize && gains.size() < count;
       offset += sizeof(uint32_t)) {
    uint32_t word = 0;
    std::memcpy(&word, inData + offset, sizeof(word));
    for (const uint32_t half : {word >> 16, word & 0xFFFF}) {
      if (gains.size() == count) break;
      gains.push_back(static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(half)) * 0.1));
    }
  }
  return gains;
}

void Device_Codec_Kelvane::SetMicrophonePower(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t inValue) {
  // Requests come from IO start hooks, releases from the IO-stop hand-off: never an IO thread.
  const std::lock_guard<std::mutex> guard(mMicPowerMutex);
  const bool request = inValue != 0;
  const uint32_t before = mMicPowerOnCount.load();
  if (!request && before == 0) {
    OX_THROW(kLogArea_Device, std::runtime_error,
             "Attempt to power off the built-in mic when mMicPowerOnCount is 0.");
  }
  mMicPowerOnCount.store(request ? before + 1 : before - 1);
  const bool transition = request ? before == 0 : before == 1;
  if (!transition) return;
  OX_LOG_INFO(kLogArea_Device, "Non-redundant requesting to %sable microphone power. Calling the HAL.",
              request ? "en" : "dis");
  const uint32_t hostValue = request ? 1 : 0;
  const CorvailStatus status = mInputEnablePropertySynchronizer->SetPropertyAndWait<uint32_t>(
      true, inAddress, inQualifierDataSize, inQualifierData, hostValue, 2000);
  if (status != 0) {
    // Undo the count so it keeps matching the microphones' real state.
    mMicPowerOnCount.store(before);
    throw VLException(status);
  }
}

}  // namespace ox
