#include "devices/Device_Thunderbolt_Kelvane.h"

#include <memory>
#include <string>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "volume/NullControl.h"
#include "ports/BasicPort.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kOutputPort = FourCC("ptbo");
constexpr uint32_t kInputPort = FourCC("ptbi");

std::vector<uint32_t> ExcludedModes(bool inAllowed) {
  if (inAllowed) return {};
  return {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")};
}

PortTypeDescriptor Descriptor(uint32_t inPortType) {
  return {inPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")), {FourCC("vdwc")},
          static_cast<uint16_t>(inPortType == kOutputPort ? 0x616 : 0x617)};
}

}  // namespace

Device_Thunderbolt_Kelvane::Device_Thunderbolt_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_Thunderbolt_Kelvane::~Device_Thunderbolt_Kelvane() = default;

bool Device_Thunderbolt_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  OX_LOG_INFO(kLogArea_Device, "Creating controls and ports");
  const std::string uid = detail::PortText(CopyUID());
  struct Side {
    bool mIsOutput;
    uint32_t mPortType;
    CorvailPropertyScope mScope;
    bool mAssistantAllowed;
    const char* mLine;
  };
  const Side sides[] = {
      {true, kOutputPort, FourCC("outp"), RunTimeDefaults::EnableNembraOverUSB(),
       "Creating a thunderbolt output port with name \"%s\" and UID \"%s\""},
      {false, kInputPort, FourCC("inpt"), RunTimeDefaults::AllowUSBInputForNembra(),
       "Creating a thunderbolt input port with name \"%s\" and UID \"%s\""},
  };
  for (const Side& side : sides) {
    if (GetNumberStreams(side.mIsOutput) == 0) continue;
    const uint32_t channels = GetTotalChannelCount(side.mIsOutput);
    if (side.mIsOutput) {
      const DeviceKindSupport::OutputControls controls = DeviceKindSupport::MakeOutputControls(*this, channels);
      OX_LOG_INFO(kLogArea_Device,
                  controls.mHardwareVolume ? "Creating a valid output volume control for \"%s\""
                                           : "Creating a NULL output volume control for \"%s\"",
                  uid.c_str());
      AssignMuteControl(true, kOutputPort, controls.mMute);
      AssignVolumeControl(true, kOutputPort, controls.mVolume);
    } else {
      std::shared_ptr<VolumeControl> volume = CreateInputVolumeControls(channels);
      if (volume == nullptr) {
        OX_LOG_INFO(kLogArea_Device, "Creating a NULL input volume control for \"%s\"", uid.c_str());
        volume = std::make_shared<NullControl>(false);
        AddControlToDeleteList(volume);
      }
      AssignVolumeControl(false, kInputPort, volume);
    }
    const PortLocalizedName names(side.mPortType, GetObjectID());
    auto port = std::make_unique<BasicPort>(Descriptor(side.mPortType), this, ExcludedModes(side.mAssistantAllowed), names,
                                            CopyUID(), CreateSubPorts(side.mScope), "");
    OX_LOG_INFO(kLogArea_Device, side.mLine, detail::PortText(port->GetName()).c_str(), uid.c_str());
    DeviceKindSupport::ActivateCurrentDataSource(*this, AddPort(std::move(port)), side.mScope);
  }
  return true;
}

CorvailPropertyElement Device_Thunderbolt_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == kOutputPort || inPortType == kInputPort) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_Thunderbolt_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::ActivateDataSourceSubPort(*this, inSubPorts, inIsInput,
                                               [](uint32_t inPortType) { return inPortType == kInputPort; });
}

}  // namespace ox
