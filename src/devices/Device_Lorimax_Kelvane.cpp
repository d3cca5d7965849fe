#include "devices/Device_Lorimax_Kelvane.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "physical/HALPropertyReaders.h"
#include "ports/Port_Lorimax_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "physical/MuteControl_HAL_Common.h"
#include "volume/NullControl.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr uint32_t kTapPort = FourCC("past");
constexpr uint32_t kAcceptedPortTypes[] = {FourCC("plma"), FourCC("plms"), FourCC("papw"), FourCC("papl"), kTapPort};

bool IsKnowableVolumeLevels(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("slv?"); }

bool IsAcceptedPortType(uint32_t inPortType) {
  for (const uint32_t type : kAcceptedPortTypes) {
    if (type == inPortType) return true;
  }
  return false;
}

[[noreturn]] void Refuse(const std::string& inMessage) {
  OX_LOG_ERROR(kLogArea_Lorimax, "EXCEPTION (std::runtime_error): \"%s\"", inMessage.c_str());
  throw std::runtime_error(inMessage);
}

}  // namespace

Device_Lorimax_Kelvane::Device_Lorimax_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID), mPortType(ReadPortType(inObjectID)) {
  if (mPortType == FourCC("plms") && tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, kOutput, false);
  }
}

Device_Lorimax_Kelvane::~Device_Lorimax_Kelvane() = default;

uint32_t Device_Lorimax_Kelvane::ReadPortType(CorvailObjectID inObjectID) {
  const HALPropertyResult<uint32_t> type = HALGetPropertyValue<uint32_t>(inObjectID, {FourCC("appt"), FourCC("glob"), 0});
  if (type.status != 0 || !type.value) throw VLException(type.status);
  return type.value.Value();
}

bool Device_Lorimax_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsKnowableVolumeLevels(inAddress)) return inAddress.mScope == kOutput;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_Lorimax_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsKnowableVolumeLevels(inAddress)) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_Lorimax_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize, const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (IsKnowableVolumeLevels(inAddress)) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_Lorimax_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (!IsKnowableVolumeLevels(inAddress)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(uint32_t));
  OX_LOG_NOTE(kLogArea_Lorimax, "KnowableVolumeLevels is 0");
  StorePropertyData<uint32_t>(0, ioDataSize, outData);
}

void Device_Lorimax_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

bool Device_Lorimax_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  if (GetNumberStreams(true) == 0) Refuse("Lorimax audio device has no output streams.");
  if (!IsAcceptedPortType(mPortType)) {
    OX_LOG_ERROR(kLogArea_Lorimax, "EXCEPTION (std::runtime_error): \"Lorimax audio device has incorrect port type %s\"",
                 FourCCToString(mPortType).c_str());
    throw std::runtime_error("Lorimax audio device has incorrect port type %s");
  }
  const CorvailPropertyAddress nameAddress{FourCC("lnam"), FourCC("glob"), 0};
  if (!Device_HAL_Common::HasProperty(nameAddress)) {
    OX_LOG_ERROR(kLogArea_Lorimax, "EXCEPTION (std::runtime_error): \"Lorimax audio device does not have property %s\"",
                 "lnam");
    throw std::runtime_error("Lorimax audio device does not have property %s");
  }
  const HALPropertyResult<TL::QB::StringRef> name = HALGetPropertyObject<TL::QB::StringRef>(GetObjectID(), nameAddress);
  if (name.status != 0 || !name.value) throw VLException(name.status);
  const VLQBString portName(static_cast<QBStringRef>(QBRetain(name.value.Value().get())));
  CreateControls();

  std::shared_ptr<Port> main = std::make_shared<Port_Lorimax_Kelvane>(this, portName, CopyUID(), mPortType);
  if (GetTapStreamIndex()) {
    std::shared_ptr<Port> tap = std::make_shared<Port_Lorimax_Kelvane>(this, portName, CopyUID(), kTapPort);
    tap->AddSiblingPort(main);
    main->AddSiblingPort(tap);
    RegisterPort(this, tap);
  }
  RegisterPort(this, main);
  return true;
}

void Device_Lorimax_Kelvane::CreateControls() {
  std::shared_ptr<MuteControl> mute;
  std::shared_ptr<VolumeControl> volume;
  const CorvailPropertyAddress controlsAddress{FourCC("ctrl"), kOutput, 0};
  if (Device_HAL_Common::HasProperty(controlsAddress)) {
    if (HALGetPropertyDataSize(GetObjectID(), controlsAddress) == 0) {
      Refuse("Lorimax audio device returned control list size of 0");
    }
    const HALPropertyResult<std::vector<uint32_t>> controls = HALGetPropertyArray(GetObjectID(), controlsAddress);
    if (controls.status != 0 || !controls.value) throw VLException(controls.status);
    for (const uint32_t control : controls.value.Value()) {
      const CorvailPropertyAddress classAddress{FourCC("clas"), kOutput, 0};
      if (!CorvailObjectHasProperty(control, &classAddress)) {
        OX_LOG_ERROR(kLogArea_Lorimax, "EXCEPTION (std::runtime_error): \"Lorimax audio device does not have property %s\"",
                     "clas");
        throw std::runtime_error("Lorimax audio device does not have property %s");
      }
      const HALPropertyResult<uint32_t> kind = HALGetPropertyValue<uint32_t>(control, classAddress);
      if (kind.status != 0 || !kind.value) throw VLException(kind.status);
      // The first control of each class is the receiver's; later ones are left alone.
      if (kind.value.Value() == FourCC("vlme") && volume == nullptr) {
        volume = std::make_shared<OutputVolumeControl_HAL_Common>(this, kOutput, 0, 0, 74, nullptr);
        AddControlToDeleteList(volume);
      } else if (kind.value.Value() == FourCC("mute") && mute == nullptr) {
        mute = std::make_shared<MuteControl_HAL_Common>(this, kOutput, 0);
        AddControlToDeleteList(mute);
      }
    }
  }
  if (mute == nullptr) {
    mute = std::make_shared<MuteControl>();
    AddControlToDeleteList(mute);
  }
  if (volume == nullptr) {
    volume = std::make_shared<NullControl>(false);
    AddControlToDeleteList(volume);
  }
  AssignMuteControl(true, mPortType, mute);
  AssignVolumeControl(true, mPortType, volume);
}

CorvailPropertyElement Device_Lorimax_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (IsAcceptedPortType(inPortType)) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
