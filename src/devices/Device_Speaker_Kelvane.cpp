#include "devices/Device_Speaker_Kelvane.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "product/SpeakerPolicyDataSources.h"
#include "hal/Object.h"
#include "physical/DeviceInfoListener.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port_DiscreteSpeaker_Kelvane.h"
#include "ports/Port_SpeakerTelemetry_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_Device;
constexpr uint32_t kSpeakerPortType = FourCC("pspk");
constexpr uint32_t kTelemetryPortType = FourCC("pspr");
constexpr uint32_t kSynchronizeMilliseconds = 2000;
// Calibration blobs are a few hundred bytes; anything larger is a corrupt description.
constexpr int64_t kMaximumCalibrationBytes = 64 * 1024;
constexpr double kLowestSpeakerDB = -58.0;
constexpr CorvailStatus kBadData = static_cast<CorvailStatus>(FourCC("!dat"));

const CorvailPropertyAddress kTelemetryDataSources{FourCC("ssrc"), kCorvailObjectPropertyScopeInput, 0};
const CorvailPropertyAddress kOutputDataSources{FourCC("SChs"), kCorvailObjectPropertyScopeOutput, 0};
const CorvailPropertyAddress kCalibrationData{FourCC("SCDt"), kCorvailObjectPropertyScopeOutput, 0};
const CorvailPropertyAddress kCalibrationDescription{FourCC("SCDe"), kCorvailObjectPropertyScopeOutput, 0};
const CorvailPropertyAddress kCalibrationBytes{FourCC("SCDa"), kCorvailObjectPropertyScopeOutput, 0};
const CorvailPropertyAddress kVolumeRange{FourCC("vdb#"), kCorvailObjectPropertyScopeOutput, 0};
const CorvailPropertyAddress kMute{FourCC("mute"), kCorvailObjectPropertyScopeGlobal, 0};

bool IsOwnSelector(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("?vls"):
    case FourCC("clkd"):
    case FourCC("mavd"):
    case FourCC("swsp"):
    case FourCC("dfpp"):
      return true;
    default:
      return false;
  }
}

// The speaker-protection processor's request for the calibration blob.
bool IsCalibrationQualifier(uint32_t inQualifierDataSize, const void* inQualifierData) {
  if (inQualifierDataSize != 2 * sizeof(uint32_t)) return false;
  uint32_t words[2] = {};
  std::memcpy(words, inQualifierData, sizeof(words));
  return words[0] == FourCC("spp3") && words[1] == 64001;
}

uint32_t SoftwareSpeakerVolumeAnswer() {
  if (IsNembraDuckingForSpeakerEnabled()) return 1;
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  return product == 161 || product == 164 ? 1 : 0;
}

// Reads a signed 32-bit number of the description; a missing key reads 0.
int32_t DescriptionNumber(const QBDictionaryHolder& inDescription, const char* inKey) {
  const VLQBString key = DeviceKindSupport::MakeText(inKey);
  return static_cast<int32_t>(QBNumberHolder::FromDictionary(inDescription, key.Get()).GetValue(kQBNumberSInt32Type, 0));
}

}  // namespace

Option<uint32_t> SpeakerCalibrationBlobSize(int32_t inVersion, int32_t inCalibrations, int32_t inBytesPerCalibration) {
  if (inCalibrations == 0) return Option<uint32_t>(0u);
  if (inCalibrations < 0) return {};
  if (inVersion == 2) return Option<uint32_t>(12u);
  if (inBytesPerCalibration < 0) return {};
  const int64_t size = 4 + int64_t{inBytesPerCalibration} * int64_t{inCalibrations};
  if (size > kMaximumCalibrationBytes) return {};
  return Option<uint32_t>(static_cast<uint32_t>(size));
}

Device_Speaker_Kelvane::Device_Speaker_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mTelemetryDataSourcesSynchronizer(DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, kTelemetryDataSources)),
      mOutputDataSourcesSynchronizer(DeviceKindSupport::MakeSynchronizerIfPresent(inObjectID, kOutputDataSources)) {}

Device_Speaker_Kelvane::~Device_Speaker_Kelvane() {
  mOutputDataSourcesSynchronizer.reset();
  mTelemetryDataSourcesSynchronizer.reset();
}

// --- Property protocol ----------------------------------------------------------------------

bool Device_Speaker_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("?vls")) return inAddress.mScope == kCorvailObjectPropertyScopeOutput;
  if (IsOwnSelector(inAddress.mSelector)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_Speaker_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsOwnSelector(inAddress.mSelector)) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_Speaker_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("?vls"):
    case FourCC("clkd"):
    case FourCC("mavd"):
    case FourCC("swsp"):
      return sizeof(uint32_t);
    case FourCC("dfpp"):
      return IsCalibrationQualifier(inQualifierDataSize, inQualifierData) ? CopyCalibrationData().GetLength() : 0;
    default:
      return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void Device_Speaker_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  switch (inAddress.mSelector) {
    case FourCC("?vls"):
      DeviceKindSupport::StoreKnowableVolumeLevels(inAddress, ioDataSize, outData);
      return;
    case FourCC("mavd"): {
      CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(float));
      CorvailValueRange range{};
      uint32_t rangeSize = sizeof(range);
      Device_HAL_Common::GetPropertyData({FourCC("vdb#"), inAddress.mScope, inAddress.mElement}, 0, nullptr,
                                         rangeSize, &range);
      StorePropertyData<float>(static_cast<float>(range.mMinimum), ioDataSize, outData);
      return;
    }
    case FourCC("swsp"):
      CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(uint32_t));
      StorePropertyData<uint32_t>(SoftwareSpeakerVolumeAnswer(), ioDataSize, outData);
      return;
    case FourCC("clkd"):
      GetCorrectedClockDomain(*this, ioDataSize, outData);
      return;
    case FourCC("dfpp"): {
      if (!IsCalibrationQualifier(inQualifierDataSize, inQualifierData)) {
        ioDataSize = 0;
        return;
      }
      const QBDataHolder blob = CopyCalibrationData();
      // Never more than the caller's buffer holds.
      CheckPropertyDataSizeMinimum(inAddress, ioDataSize, blob.GetLength());
      ioDataSize = blob.GetLength();
      if (ioDataSize != 0) std::memcpy(outData, blob.GetBytes(), ioDataSize);
      return;
    }
    default:
      Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
}

void Device_Speaker_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  if (inAddress.mSelector != FourCC("SChs")) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  std::vector<uint32_t> dataSources(inDataSize / sizeof(uint32_t));
  if (!dataSources.empty()) std::memcpy(dataSources.data(), inData, dataSources.size() * sizeof(uint32_t));
  const CorvailStatus status = SetOutputDataSources(dataSources);
  OX_THROW_IF_ERROR(kArea, status, "Error setting output data sources");
}

// --- Initialisation -------------------------------------------------------------------------

bool Device_Speaker_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();

  const bool tapStreamDisabled = GetSpeakerPolicyDatabase().tapStreamDisabled != 0;
  const bool hasTapStream = GetTapStreamIndex().HasValue();
  OX_THROW_IF(kArea, !tapStreamDisabled && !hasTapStream, std::logic_error,
              "TapStream is enabled by policy but not found");
  OX_THROW_IF(kArea, tapStreamDisabled && hasTapStream, std::logic_error, "TapStream is disabled by policy but found");

  CreateVolumeControl();
  CreatePorts();
  ApplyDefaultDataSources();
  return true;
}

void Device_Speaker_Kelvane::CreateVolumeControl() {
  CorvailValueRange range{0.0, 0.0};
  const CorvailObjectID objectID = GetObjectID();
  if (CorvailObjectHasProperty(objectID, &kVolumeRange)) {
    uint32_t size = sizeof(range);
    const CorvailStatus status = CorvailObjectGetPropertyData(objectID, &kVolumeRange, 0, nullptr, &size, &range);
    OX_THROW_IF(kArea, status != 0 || size != sizeof(range), std::logic_error, "Could not retrieve hardware volume range");
    range.mMinimum = std::max(range.mMinimum, kLowestSpeakerDB);
  }

  if (HasProperty(kMute)) {
    const uint32_t muted = 1;
    // The amplifier starts muted; a refusal leaves it as the driver chose.
    ExceptionBarrier([&] { SetPropertyData(kMute, 0, nullptr, sizeof(muted), &muted); }, __FILE__, __LINE__);
  }

  DeviceKindSupport::AssignOutputVolumeControl(
      *this, kSpeakerPortType,
      std::make_shared<OutputVolumeControl_HAL_Common>(this, 0, 0x4A, range.mMinimum, range.mMaximum));
}

void Device_Speaker_Kelvane::CreatePorts() {
  const SpeakerPolicyDatabase& policy = GetSpeakerPolicyDatabase();
  OX_LOG_DETAILS(kArea, "creating a speaker port");
  AddPort(std::make_unique<Port_DiscreteSpeaker_Kelvane>(this, policy.speakerVolumeCurve));
  if (policy.speakerTelemetryPort != 0) {
    OX_LOG_DETAILS(kArea, "creating a speaker telemetry port");
    AddPort(std::make_unique<Port_SpeakerTelemetry_Kelvane>(this));
  }
  if (policy.tapStreamDisabled == 0 && GetTapStreamIndex().HasValue()) {
    OX_LOG_DETAILS(kArea, "creating a speaker tap port");
    AddPort(std::make_unique<Port_SpeakerTapStream_Kelvane>(this));
  }
}

void Device_Speaker_Kelvane::ApplyDefaultDataSources() {
  const SpeakerPolicyDatabase& policy = GetSpeakerPolicyDatabase();
  const int32_t key = static_cast<int32_t>(policy.defaultChannelConfiguration);
  if (HasProperty(kOutputDataSources) && IsPropertySettable(kOutputDataSources) &&
      SpeakerPolicyHasDataSources(SpeakerPolicyDataSourceList::kOutput, key)) {
    const std::vector<uint32_t>& outputs = policy.channelConfigurations.at(key).mOutputDataSources;
    OX_THROW_IF(kArea, SetOutputDataSources(outputs) != 0, std::runtime_error, "Failed to set output data sources [%s]",
                FourCCListToString(outputs).c_str());
  }
  if (HasProperty(kTelemetryDataSources) && IsPropertySettable(kTelemetryDataSources) &&
      SpeakerPolicyHasDataSources(SpeakerPolicyDataSourceList::kTelemetry, key)) {
    const std::vector<uint32_t>& telemetry = policy.channelConfigurations.at(key).mTelemetryDataSources;
    OX_LOG_MINUTIAE(kArea, "Setting telemetry data sources: [%s]", FourCCListToString(telemetry).c_str());
    OX_PRECONDITION(kArea, mTelemetryDataSourcesSynchronizer != nullptr);
    const CorvailStatus status = mTelemetryDataSourcesSynchronizer->SetPropertyAndWait(
        true, kTelemetryDataSources, 0, nullptr, telemetry, kSynchronizeMilliseconds);
    OX_THROW_IF(kArea, status != 0, std::runtime_error, "Failed to set telemetry data sources [%s]",
                FourCCListToString(telemetry).c_str());
  }
}

CorvailPropertyElement Device_Speaker_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != kSpeakerPortType && inPortType != kTelemetryPortType) {
    DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  }
  return 0;
}

// --- Calibration, trim gains and channel configuration ----------------------------------------

QBDataHolder Device_Speaker_Kelvane::CopyCalibrationData() const {
  if (HasProperty(kCalibrationData)) {
    if (!ObjectHasProperty(*this, kCalibrationData)) throw VLException(kCorvailHardwareUnknownPropertyError);
    uint32_t size = ObjectGetPropertyDataSize(*this, kCalibrationData, 0, nullptr);
    if (size == 0) throw VLException(kCorvailHardwareUnspecifiedError);
    // The value is one reference to a data object, never more than a reference's size.
    QBTypeRef data = nullptr;
    size = sizeof(data);
    const CorvailStatus status = ObjectGetPropertyData(*this, kCalibrationData, 0, nullptr, size, &data);
    QBDataHolder blob(data);
    if (status != 0) throw VLException(status);
    OX_THROW_STATUS_IF(kArea, data == nullptr || QBGetTypeID(data) != QBDataGetTypeID(), kBadData,
                       "Speaker calibration data is not a data object");
    return blob;
  }
  if (!HasProperty(kCalibrationDescription)) return QBDataHolder();

  const HALPropertyResult<QBDictionaryHolder> description =
      HALGetPropertyObject<QBDictionaryHolder>(GetObjectID(), kCalibrationDescription);
  if (description.status != 0 || !description.value) throw VLException(description.status);
  const int32_t version = DescriptionNumber(description.value.Value(), "Version");
  const int32_t calibrations = DescriptionNumber(description.value.Value(), "NumSpkCalibs");
  const int32_t bytesPerCalibration = DescriptionNumber(description.value.Value(), "BytesPerSpkCalib");
  OX_LOG_DETAILS(kArea, "version: %u, NumSpkCalibs: %u, BytesPerSpkCalib: %u", version, calibrations,
                 bytesPerCalibration);
  const Option<uint32_t> blobSize = SpeakerCalibrationBlobSize(version, calibrations, bytesPerCalibration);
  OX_THROW_STATUS_IF(kArea, !blobSize.HasValue(), kBadData, "Speaker calibration description out of range");
  if (blobSize.Value() == 0) return QBDataHolder();

  if (!ObjectHasProperty(*this, kCalibrationBytes)) throw VLException(kCorvailHardwareUnknownPropertyError);
  // The whole value is read (the host hands out no part of it) and only its described start kept.
  uint32_t size = ObjectGetPropertyDataSize(*this, kCalibrationBytes, 0, nullptr);
  OX_THROW_STATUS_IF(kArea, size > kMaximumCalibrationBytes, kBadData, "Speaker calibration bytes out of range");
  std::vector<uint8_t> bytes(size);
  if (size != 0) {
    const CorvailStatus status = ObjectGetPropertyData(*this, kCalibrationBytes, 0, nullptr, size, bytes.data());
    if (status != 0) throw VLException(status);
  }
  // The blob is declared by the description: bytes that never arrived are not made up.
  OX_THROW_STATUS_IF(kArea, size < blobSize.Value(), kBadData, "Speaker calibration bytes are shorter than described");
  return QBDataHolder(QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(blobSize.Value())));
}

std::vector<float> Device_Speaker_Kelvane::GetTrimGains(const Port& inPort) const {
  OX_THROW_IF(kArea, inPort.GetPortType() != kSpeakerPortType, std::logic_error,
              "Attempt to get trim gains on non-speaker port");
  std::vector<float> gains;
  for (CorvailPropertyElement element = 1; element <= 4; ++element) {
    const CorvailPropertyAddress address{FourCC("atsc"), kCorvailObjectPropertyScopeOutput, element};
    if (!HasProperty(address)) break;
    float gain = 0.0f;
    uint32_t size = sizeof(gain);
    GetPropertyData(address, 0, nullptr, size, &gain);
    gains.push_back(gain);
  }
  return gains;
}

CorvailStatus Device_Speaker_Kelvane::SetOutputDataSources(const std::vector<uint32_t>& inDataSources) {
  OX_LOG_MINUTIAE(kArea, "Setting output data sources: [%s]", FourCCListToString(inDataSources).c_str());
  OX_PRECONDITION(kArea, mOutputDataSourcesSynchronizer != nullptr);
  return mOutputDataSourcesSynchronizer->SetPropertyAndWait(true, kOutputDataSources, 0, nullptr, inDataSources,
                                                           kSynchronizeMilliseconds);
}

void Device_Speaker_Kelvane::UpdateChannelConfiguration(int32_t inConfiguration, const DeviceIdentity& inIdentity) {
  OX_PRECONDITION(kArea, DeviceHasSpeakerChannelsProperty(*this));
  OX_PRECONDITION(kArea, GetChannelConfigurations().count(inConfiguration) != 0);
  mChannelConfiguration.store(inConfiguration, std::memory_order_release);
  OX_LOG_INFO(kArea, "Notifying listeners about speaker channel configuration change");
  DeviceInfoListener::GetInstance().NotifyListeners(inIdentity, {kSpeakerPortType},
                                                    DeviceInfoNotificationType::ChannelConfigurationChanged, 0);
}

const SpeakerChannelConfigurationMap& Device_Speaker_Kelvane::GetChannelConfigurations() {
  return GetSpeakerPolicyDatabase().channelConfigurations;
}

}  // namespace ox
