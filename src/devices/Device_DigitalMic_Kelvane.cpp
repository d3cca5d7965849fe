#include "devices/Device_DigitalMic_Kelvane.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_Device;
constexpr uint32_t kMicrophonePortType = FourCC("pmbi");
constexpr uint32_t kInputVolumeFlags = 0x3B;

}  // namespace

Device_DigitalMic_Kelvane::Device_DigitalMic_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                     std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_DigitalMic_Kelvane(inObjectID, inUID, std::move(inSubPortPolicy),
                                DeviceSettingsFactory::GetTransducerDatabase()) {}

Device_DigitalMic_Kelvane::Device_DigitalMic_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                     std::unique_ptr<SubPortPolicy> inSubPortPolicy,
                                                     const TransducerDatabase& inTransducerDatabase)
    : Device_HAL_Common(inObjectID, inUID),
      mSubPortPolicy(std::move(inSubPortPolicy)),
      mTransducerDatabase(&inTransducerDatabase) {
  OX_LOG_DETAILS(kArea, "created Device_DigitalMic_Kelvane");
}

Device_DigitalMic_Kelvane::~Device_DigitalMic_Kelvane() = default;

bool Device_DigitalMic_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("clkd")) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_DigitalMic_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("clkd")) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_DigitalMic_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize,
                                                        const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (inAddress.mSelector == FourCC("clkd")) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_DigitalMic_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t& ioDataSize,
                                                void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (inAddress.mSelector == FourCC("clkd")) {
    GetCorrectedClockDomain(*this, ioDataSize, outData);
    return;
  }
  Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

bool Device_DigitalMic_Kelvane::Initialize() {
  OX_LOG_DETAILS(kArea, "initializing Device_HAL_Common");
  Device_HAL_Common::Initialize();
  OX_LOG_DETAILS(kArea, "initialized Device_HAL_Common: %u", 1u);

  OX_LOG_DETAILS(kArea, "creating controls and ports");
  const auto volume = std::make_shared<InputVolumeControl_HAL_Common>(
      this, kCorvailObjectPropertyScopeInput, 0, VLVolumeCurve::kLinearCurve, kInputVolumeFlags);
  const auto mute = std::make_shared<MuteControl>();
  AddControlToDeleteList(volume);
  AddControlToDeleteList(mute);
  AssignVolumeControl(false, kMicrophonePortType, volume);
  AssignMuteControl(false, kMicrophonePortType, mute);

  AddPort(DeviceKindSupport::MakeBuiltInMicrophonePort(this, *mTransducerDatabase));
  return true;
}

CorvailPropertyElement Device_DigitalMic_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != kMicrophonePortType) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

std::vector<uint32_t> Device_DigitalMic_Kelvane::GetDataSourcesForPortType(uint32_t inPortType) const {
  if (inPortType != kMicrophonePortType) {
    OX_PRECONDITION(kArea, mSubPortPolicy != nullptr);
    return mSubPortPolicy->GetDataSourcesForPortType(inPortType);
  }
  const SubPortDescription* const subPort = mTransducerDatabase->mBuiltInMicDefaultSubPort;
  OX_THROW_IF_NULL(kArea, subPort, std::runtime_error, "No default sub-port specified for built-in mic.");
  const std::vector<PolarPatternConfig>& configurations = subPort->mPatternConfigs;
  const PolarPatternConfig* chosen = &configurations.front();
  if (configurations.size() >= 2) {
    for (const PolarPatternConfig& configuration : configurations) {
      if (configuration.mPolarPattern != FourCC("omni")) continue;
      chosen = &configuration;
      break;
    }
  }
  return {chosen->mDataSourceID};
}

void Device_DigitalMic_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

}  // namespace ox
