#include "devices/Device_Quillon_Kelvane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDeviceUtilities.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kSynchronizeMilliseconds = 2000;
constexpr double kFixedSampleRate = 16000.0;
const CorvailPropertyAddress kEnabledChannelMask{FourCC("aoem"), kCorvailObjectPropertyScopeGlobal, 0};
const CorvailPropertyAddress kEnableListening{FourCC("dpel"), kCorvailObjectPropertyScopeGlobal, 0};
const CorvailPropertyAddress kCodecSpeechDetectionSources{FourCC("PDEs"), kCorvailObjectPropertyScopeInput, 0};
const CorvailPropertyAddress kCodecListening{FourCC("plCE"), kCorvailObjectPropertyScopeGlobal, 0};
const CorvailPropertyAddress kListeningHandledHere{FourCC("aolg"), kCorvailObjectPropertyScopeGlobal, 0};
const CorvailPropertyAddress kListening{FourCC("xzll"), kCorvailObjectPropertyScopeGlobal, 0};
const CorvailPropertyAddress kNominalSampleRate{FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0};

// The speech-detection selectors exist where the channel mask of the scope does.
CorvailPropertyAddress ChannelMaskOf(const CorvailPropertyAddress& inAddress) {
  return {FourCC("maoa"), inAddress.mScope, 0};
}

}  // namespace

Device_Quillon_Kelvane::Device_Quillon_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mTransducerDatabase(&DeviceSettingsFactory::GetTransducerDatabase()),
      mEnabledChannelMaskPropertySynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, kEnabledChannelMask)),
      mEnableListeningPropertySynchronizer(std::make_unique<HALPropertySynchronizer>(inObjectID, kEnableListening)) {}

Device_Quillon_Kelvane::~Device_Quillon_Kelvane() {
  mEnableListeningPropertySynchronizer.reset();
  mEnabledChannelMaskPropertySynchronizer.reset();
}

PhysicalDevice* Device_Quillon_Kelvane::GetCompanionCodec() {
  if (PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility()) return nullptr;
  const VLQBString codec = DeviceKindSupport::MakeText("Codec");
  return DeviceManager::GetInstance().FindDeviceByUID(codec.Get());
}

uint32_t Device_Quillon_Kelvane::GetAlwaysOnDataSource() const {
  const std::vector<uint32_t>& sources = mTransducerDatabase->mQuillonAlwaysOnDataSources;
  return sources.empty() ? 0 : sources.front();
}

// --- Property protocol ----------------------------------------------------------------------

bool Device_Quillon_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return Answers(inAddress, false);
}

bool Device_Quillon_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return Answers(inAddress, true);
}

bool Device_Quillon_Kelvane::Answers(const CorvailPropertyAddress& inAddress, bool inSettable) const {
  switch (inAddress.mSelector) {
    case FourCC("brgc"):
    case FourCC("xzll"):
      return true;
    case FourCC("desd"):
    case FourCC("debd"):
      return inSettable ? IsPropertySettable(ChannelMaskOf(inAddress)) : HasProperty(ChannelMaskOf(inAddress));
    case FourCC("pdsr"):
      return GetCompanionCodec() != nullptr;
    default:
      return inSettable ? Device_HAL_Common::IsPropertySettable(inAddress) : Device_HAL_Common::HasProperty(inAddress);
  }
}

uint32_t Device_Quillon_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("desd"):
    case FourCC("debd"):
    case FourCC("brgc"):
    case FourCC("xzll"):
      return sizeof(uint32_t);
    case FourCC("pdsr"):
      return sizeof(double);
    default:
      return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void Device_Quillon_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  uint32_t value = 0;
  switch (inAddress.mSelector) {
    case FourCC("desd"):
      value = mSpeechDetectionMode == 1 ? 1 : 0;
      break;
    case FourCC("debd"):
      value = mSpeechDetectionMode == 2 ? 1 : 0;
      break;
    case FourCC("brgc"):
      value = mBargeInEnabled ? 1 : 0;
      break;
    case FourCC("pdsr"): {
      DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
      CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(double));
      PhysicalDevice* const codec = GetCompanionCodec();
      if (codec != nullptr) codec->GetPropertyData(kNominalSampleRate, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
    }
    default:
      Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
      return;
  }
  // A buffer too small for the value is refused rather than written past.
  CheckPropertyDataPointer("outData", outData, inAddress);
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(value));
  std::memcpy(outData, &value, sizeof(value));
  ioDataSize = sizeof(value);
}

void Device_Quillon_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  switch (inAddress.mSelector) {
    case FourCC("desd"):
      if (mSpeechDetectionMode != 1) SelectSpeechDetection(1, mTransducerDatabase->mQuillonDataSourcesA);
      return;
    case FourCC("debd"):
      if (mSpeechDetectionMode != 2) SelectSpeechDetection(2, BargeInDataSources());
      return;
    case FourCC("brgc"): {
      CheckPropertyDataSizeMinimum(inAddress, inDataSize, 1);
      const bool enabled = *static_cast<const uint8_t*>(inData) != 0;
      if (enabled == mBargeInEnabled) return;
      mBargeInEnabled = enabled;
      if (mSpeechDetectionMode == 2 && !BargeInDataSources().empty()) {
        ApplySpeechDetectionDataSources(BargeInDataSources());
      }
      return;
    }
    case FourCC("xzll"):
      SetListening(inQualifierDataSize, inQualifierData, inDataSize, inData);
      return;
    case FourCC("pdsr"): {
      CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      PhysicalDevice* const codec = GetCompanionCodec();
      if (codec == nullptr) return;
      double rate = 0.0;
      std::memcpy(&rate, inData, sizeof(rate));
      // The caller must learn that the codec did not take the rate.
      const CorvailStatus status = codec->SetSampleRateSynchronously(rate);
      OX_THROW_IF_ERROR(kLogArea_Device, status, "Error %d setting the companion codec's sample rate",
                        static_cast<int>(status));
      return;
    }
    case FourCC("aoem"): {
      CheckPropertyDataSizeExact(inAddress, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      OX_THROW_STATUS_IF_NULL(kLogArea_Device, mEnabledChannelMaskPropertySynchronizer,
                              static_cast<CorvailStatus>(FourCC("what")),
                              "cannot set kQuillonAudio_DriverEnabledChannelMask because "
                              "mEnabledChannelMaskPropertySynchronizer is NULL");
      const uint32_t mask = ReadPropertyData<uint32_t>(inDataSize, inData);
      const CorvailStatus status = mEnabledChannelMaskPropertySynchronizer->SetPropertyAndWait<uint32_t>(
          true, kEnabledChannelMask, inQualifierDataSize, inQualifierData, mask, kSynchronizeMilliseconds);
      if (status != 0) {
        OX_LOG_ERROR(kLogArea_Device, "Error %d setting kQuillonAudio_DriverEnabledChannelMask", static_cast<int>(status));
        throw VLException(status);  // the handler that asked must not take it as set
      }
      return;
    }
    case FourCC("avte"): {
      uint32_t current = 0;
      uint32_t size = sizeof(current);
      Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, size, &current);
      if (current == ReadPropertyData<uint32_t>(inDataSize, inData)) return;
      Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
      if (PhysicalDeviceUtilities::IsWiredHeadphonesConnected()) {
        SetPropertyData(kListening, inQualifierDataSize, inQualifierData, inDataSize, inData);
      }
      return;
    }
    default:
      Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
      return;
  }
}

const std::vector<uint32_t>& Device_Quillon_Kelvane::BargeInDataSources() const {
  return mBargeInEnabled ? mTransducerDatabase->mQuillonDataSourcesA : mTransducerDatabase->mQuillonDataSourcesB;
}

void Device_Quillon_Kelvane::SelectSpeechDetection(uint32_t inMode, const std::vector<uint32_t>& inDataSources) {
  if (inDataSources.empty()) return;
  mSpeechDetectionMode = inMode;
  ApplySpeechDetectionDataSources(inDataSources);
}

void Device_Quillon_Kelvane::ApplySpeechDetectionDataSources(const std::vector<uint32_t>& inDataSources) {
  PhysicalDevice* const codec = GetCompanionCodec();
  if (codec == nullptr || !codec->HasProperty(kCodecSpeechDetectionSources)) return;
  codec->SetPropertyData(kCodecSpeechDetectionSources, 0, nullptr,
                         static_cast<uint32_t>(inDataSources.size() * sizeof(uint32_t)), inDataSources.data());
}

void Device_Quillon_Kelvane::SetListening(uint32_t inQualifierDataSize, const void* inQualifierData,
                                          uint32_t inDataSize, const void* inData) {
  PhysicalDevice* const codec = GetCompanionCodec();
  if (codec != nullptr && codec->HasProperty(kCodecListening)) {
    codec->SetPropertyData(kCodecListening, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
  if (HasProperty(kListeningHandledHere)) return;
  const uint32_t enable = ReadPropertyData<uint32_t>(inDataSize, inData);
  const CorvailStatus theResult = mEnableListeningPropertySynchronizer->SetPropertyAndWait<uint32_t>(
      true, kEnableListening, inQualifierDataSize, inQualifierData, enable, kSynchronizeMilliseconds);
  OX_THROW_IF_ERROR(kLogArea_Device, theResult, "error setting kCorvailDevicePropertyEnableListening");
}

// --- Rates, initialisation ------------------------------------------------------------------

CorvailStatus Device_Quillon_Kelvane::SetSampleRateSynchronously(double inSampleRate) {
  OX_LOG_INFO(kLogArea_Device, "Requested to set sample rate synchronously for Quillon Device %f", inSampleRate);
  const double scale = std::max({1.0, std::fabs(inSampleRate), kFixedSampleRate});
  OX_PRECONDITION(kLogArea_Utilities,
                  std::fabs(inSampleRate - kFixedSampleRate) <= std::numeric_limits<double>::epsilon() * scale);
  OX_LOG_INFO(kLogArea_Device,
              "Ignoring sample rate change for Quillon Device because it is fixed at 16k and is not settable");
  return 0;
}

bool Device_Quillon_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  DeviceKindSupport::AddNullControlPair(*this, false, FourCC("pmbi"));
  return true;
}

CorvailPropertyElement Device_Quillon_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
