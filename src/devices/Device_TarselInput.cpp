#include "devices/Device_TarselInput.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "ports/BasicPort.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/OutputVolumeControl_HAL_Common.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_Device;
constexpr uint32_t kInputPortType = FourCC("pmbi");
constexpr uint32_t kOutputPortType = FourCC("pspk");

const PortTypeDescriptor& InputPortDescriptor() {
  static const PortTypeDescriptor sDescriptor{kInputPortType, FourCC("pcbi"), {}, {FourCC("vdwc")}, 0x631};
  return sDescriptor;
}

const PortTypeDescriptor& OutputPortDescriptor() {
  static const PortTypeDescriptor sDescriptor{kOutputPortType, FourCC("pcbi"), {}, {FourCC("vdwc")}, 0x630};
  return sDescriptor;
}

// The name a port shows: its hardware name, else its specific name, else its localized name.
std::string ShownName(const PortLocalizedName& inNames) {
  if (inNames.mHardwareName.Get() != nullptr) return detail::PortText(inNames.mHardwareName);
  if (inNames.mSpecificLocalizedName.Get() != nullptr) return detail::PortText(inNames.mSpecificLocalizedName);
  return detail::PortText(inNames.mLocalizedName);
}

}  // namespace

Device_TarselInput::Device_TarselInput(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_TarselInput::~Device_TarselInput() = default;

bool Device_TarselInput::Initialize() {
  Device_HAL_Common::Initialize();
  OX_THROW_IF(kArea, GetNumberStreams(false) == 0, std::runtime_error, "Tarsel audio device has no input streams");
  AddPort(std::make_unique<BasicPort>(InputPortDescriptor(), this, std::vector<uint32_t>(),
                                      PortLocalizedName(kInputPortType), CopyUID(), SubPortList(), ""));
  return true;
}

CorvailPropertyElement Device_TarselInput::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != kInputPortType) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

Device_TarselOutput::Device_TarselOutput(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_TarselOutput::~Device_TarselOutput() = default;

bool Device_TarselOutput::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("?vls")) return inAddress.mScope == kCorvailObjectPropertyScopeOutput;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_TarselOutput::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("?vls")) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_TarselOutput::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (inAddress.mSelector == FourCC("?vls")) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_TarselOutput::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (inAddress.mSelector != FourCC("?vls")) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  DeviceKindSupport::StoreKnowableVolumeLevels(inAddress, ioDataSize, outData);
}

bool Device_TarselOutput::Initialize() {
  Device_HAL_Common::Initialize();
  OX_THROW_IF(kArea, GetNumberStreams(true) == 0, std::runtime_error, "Tarsel audio device has no output streams");
  DeviceKindSupport::AssignOutputVolumeControl(
      *this, kOutputPortType,
      std::make_shared<OutputVolumeControl_HAL_Common>(this, kCorvailObjectPropertyScopeOutput, 0,
                                                       VLVolumeCurve::kLinearCurve, 0x4A, nullptr));
  const PortLocalizedName names(kOutputPortType);
  const VLQBString uid = CopyUID();
  OX_LOG_DETAILS(kArea, "creating a Tarsel output port with name \"%s\" and UID \"%s\"", ShownName(names).c_str(),
                 detail::PortText(uid).c_str());
  AddPort(std::make_unique<BasicPort>(OutputPortDescriptor(), this, std::vector<uint32_t>(), names, uid, SubPortList(),
                                      ""));
  return true;
}

CorvailPropertyElement Device_TarselOutput::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != kOutputPortType) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

}  // namespace ox
