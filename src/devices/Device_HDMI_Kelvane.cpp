#include "devices/Device_HDMI_Kelvane.h"

#include <optional>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "hal/MuteControl.h"
#include "ports/BasicPort.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr const char* kDeviceNameQuestion = "UserAssignedDeviceName";
constexpr uint32_t kHDMIPort = FourCC("phdm");
constexpr uint32_t kDisplayPortPort = FourCC("pdsp");

bool IsNoAC3(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("dac3"); }

// A tethered display names the product it is on.
const char* TetheredName(int64_t inDeviceClass) {
  switch (inDeviceClass) {
    case 1: return "Tavrin";
    case 2: return "Pombrel";
    case 3: return "Dravik";
    case 4: return "Quarnell Skellan";
    case 6: return "Quarnell Lunvar";
    default: return nullptr;
  }
}

std::string UserAssignedDeviceName() { return tellix::GetStringAnswer(kDeviceNameQuestion).value_or(std::string()); }

}  // namespace

Stream_HDMI_Kelvane::~Stream_HDMI_Kelvane() = default;

Device_HDMI_Kelvane::Device_HDMI_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID, uint32_t inTransportType)
    : Device_HAL_OwnListeners(inObjectID, inUID), mTransportType(inTransportType) {}

Device_HDMI_Kelvane::~Device_HDMI_Kelvane() { CancelDeviceNameRegistration(); }

void Device_HDMI_Kelvane::CancelDeviceNameRegistration() {
  const int token = mDeviceNameToken.exchange(-1);
  if (token != -1) tellix::CancelAnswerChanges(token);
}

bool Device_HDMI_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsNoAC3(inAddress)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_HDMI_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsNoAC3(inAddress)) return false;
  return Device_HAL_Common::IsPropertySettable(inAddress);
}

uint32_t Device_HDMI_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  if (IsNoAC3(inAddress)) return sizeof(uint32_t);
  return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_HDMI_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (!IsNoAC3(inAddress)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(uint32_t));
  uint32_t unavailable = 1;
  const CorvailPropertyAddress enhanced{FourCC("eAC3"), FourCC("glob"), 0};
  if (HasProperty(enhanced)) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    GetPropertyData(enhanced, inQualifierDataSize, inQualifierData, size, &value);
    unavailable = value == 1 ? 0 : 1;
  }
  StorePropertyData<uint32_t>(unavailable, ioDataSize, outData);
}

void Device_HDMI_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  // A property that cannot be set is not supported for setting.
  DeviceKindSupport::CheckPropertyRequest(IsPropertySettable(inAddress), inAddress, inQualifierDataSize,
                                          inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

bool Device_HDMI_Kelvane::IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const {
  return IsNoAC3(inAddress) && inAddress.mScope == FourCC("glob") && inAddress.mElement == 0;
}

void Device_HDMI_Kelvane::UnregisterAllPorts() {
  CancelDeviceNameRegistration();
  Device_HAL_Common::UnregisterAllPorts();
}

bool Device_HDMI_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const bool hdmi = mTransportType == FourCC("hdmi") || mTransportType == FourCC("zave");
  const uint32_t portType = hdmi ? kHDMIPort : kDisplayPortPort;
  const bool tethered = RunTimeDefaults::IsTetheredDemoModeEnabled();
  const int64_t deviceClass = TXGetSInt64Answer("DeviceClassNumber", 0);
  // The display's own volume is not driven; only a tethered display says it has volume control.
  const auto mute = std::make_shared<MuteControl>();
  const auto volume = std::make_shared<NullControl>(tethered);
  AddControlToDeleteList(mute);
  AddControlToDeleteList(volume);
  AssignMuteControl(true, portType, mute);
  AssignVolumeControl(true, portType, volume);

  PortLocalizedName names(portType);
  const char* const tetheredName = tethered ? TetheredName(deviceClass) : nullptr;
  if (tetheredName != nullptr) {
    names = DeviceKindSupport::FixedName(tetheredName);
  } else if (deviceClass == 4) {
    names = DeviceKindSupport::FixedName(UserAssignedDeviceName().c_str());
  }
  OX_LOG_DETAILS(kLogArea_Device, "creating a HDMI output port with name \"%s\" and UID \"%s\"",
                 detail::PortText(names.mLocalizedName).c_str(), detail::PortText(CopyUID()).c_str());
  if (deviceClass == 4) {
    const std::weak_ptr<PhysicalDevice> weak = weak_from_this();
    const int token = tellix::RegisterForAnswerChanges({kDeviceNameQuestion}, [weak](const std::string&) {
      if (const std::shared_ptr<PhysicalDevice> device = weak.lock()) {
        static_cast<Device_HDMI_Kelvane&>(*device).OnDeviceNameChanged();
      }
    });
    if (token == -1) OX_LOG_ERROR(kLogArea_Device, "Failed to register device name listener.");
    mDeviceNameToken = token;
  }
  std::vector<uint32_t> excluded;
  if (!tethered) excluded = {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")};
  const PortTypeDescriptor descriptor{portType, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")), {FourCC("vdwc")}, 0x61e};
  AddPort(std::make_unique<BasicPort>(descriptor, this, excluded, names, CopyUID(), SubPortList{}, ""));
  return true;
}

void Device_HDMI_Kelvane::OnDeviceNameChanged() {
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    if (port->GetPortType() != kHDMIPort) continue;
    port->SetNames(DeviceKindSupport::FixedName(UserAssignedDeviceName().c_str()));
    return;
  }
}

CorvailPropertyElement Device_HDMI_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == kHDMIPort || inPortType == kDisplayPortPort) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

std::shared_ptr<Stream_HAL_Common> Device_HDMI_Kelvane::CreateStream(CorvailObjectID inStreamID) {
  OX_LOG_DETAILS(kLogArea_Device, "stream ID = %u", inStreamID);
  return std::make_shared<Stream_HDMI_Kelvane>(inStreamID);
}

}  // namespace ox
