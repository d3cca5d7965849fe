#include "devices/Device_Reference_Kelvane.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "physical/DeviceManager.h"
#include "plugin/Localization.h"
#include "ports/BasicPort.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kArea = kLogArea_Device;
constexpr uint32_t kMonitorPortType = FourCC("panc");

const PortTypeDescriptor& MonitorPortDescriptor() {
  static const PortTypeDescriptor sDescriptor{kMonitorPortType, FourCC("pcxx"), {}, {FourCC("vdwc")}, 0x421};
  return sDescriptor;
}

std::shared_ptr<SubPort> MakeSubPort(const SubPortDescription& inDescription) {
  return std::make_shared<SubPort>(inDescription.mID, inDescription.mType,
                                   static_cast<uint32_t>(inDescription.mClientVisibility), inDescription.mRegion,
                                   inDescription.mOrientation, inDescription.mPatternConfigs,
                                   Localization::CopyLocalizedString(inDescription.mType));
}

}  // namespace

Device_Reference_Kelvane::Device_Reference_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                   std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_Reference_Kelvane::~Device_Reference_Kelvane() = default;

bool Device_Reference_Kelvane::Initialize() {
  CreateStreams(false);
  CreateStreams(true);
  if (DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec")) == nullptr) {
    OX_LOG_ERROR(kArea, "Unable to get codec device.");
  } else {
    CreateANCMonitorPort();
  }
  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  settings.AddANCPreferenceUpdateListener(&HandlePreferenceChange, this);
  settings.AddHearingAidCompliancePreferenceUpdateListener(&HandlePreferenceChange, this);
  UpdateANCMonitorPort();
  return true;
}

void Device_Reference_Kelvane::CreateANCMonitorPort() {
  OX_LOG_DETAILS(kArea, "creating an ANC monitor port");
  SubPortList subPorts;
  for (const SubPortDescription* description : DeviceSettingsFactory::GetTransducerDatabase().mReferenceSubPorts) {
    subPorts.push_back(MakeSubPort(*description));
    OX_LOG_MINUTIAE(kArea, "Adding a sub-port %s", SubPort::GetDescription(*subPorts.back()).c_str());
  }
  OX_LOG_MINUTIAE(kArea, "Finished creating sub-ports.  Added %lu subPorts", static_cast<unsigned long>(subPorts.size()));
  AddPort(std::make_unique<DynamicPort>(MonitorPortDescriptor(), this, std::vector<uint32_t>(),
                                        DeviceKindSupport::FixedName("ANC Monitor"),
                                        DeviceKindSupport::MakeText("ANC Monitor"), std::move(subPorts), "",
                                        [this] { return IsANCMonitorAvailable(); }));
}

void Device_Reference_Kelvane::UnregisterAllPorts() {
  if (SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance()) {
    settings->RemoveANCPreferenceUpdateListener(&HandlePreferenceChange);
    settings->RemoveHearingAidCompliancePreferenceUpdateListener(&HandlePreferenceChange);
  }
  Device_HAL_Common::UnregisterAllPorts();
}

CorvailPropertyElement Device_Reference_Kelvane::GetPropertyElementForPortType(uint32_t) const { return 0; }

std::vector<uint32_t> Device_Reference_Kelvane::GetDataSourcesForPortType(uint32_t inPortType) const {
  OX_PRECONDITION(kArea, mSubPortPolicy != nullptr);
  return mSubPortPolicy->GetDataSourcesForPortType(inPortType);
}

void Device_Reference_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

std::vector<float> Device_Reference_Kelvane::GetTrimGains(const Port& inPort) const {
  const uint32_t type = inPort.GetPortType();
  OX_THROW_IF(kArea, type != FourCC("pmbi") && type != FourCC("prec"), std::logic_error,
              "Attempt to get trim gains on port that is not internal mic or receiver");
  PhysicalDevice* const codec = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  OX_THROW_STATUS_IF_NULL(kArea, codec, kCorvailHardwareUnspecifiedError, "could not get codec device");
  return codec->GetTrimGains(inPort);
}

bool Device_Reference_Kelvane::IsANCMonitorAvailable() const {
  const SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  return settings.GetANCPreference() == 0 && settings.GetHearingAidCompliancePreference() == FourCC("!hac");
}

void Device_Reference_Kelvane::UpdateANCMonitorPort() {
  PortFilter filter;
  filter.mPortTypes = {kMonitorPortType};
  const PortList ports = CopyPortsMatching(filter);
  OX_THROW_IF(kArea, ports.size() > 1, std::runtime_error, "Encountered more than one ANC port in device %s",
              GetDescription().c_str());
  if (ports.empty()) return;
  OX_THROW_IF_NULL(kArea, ports.front(), std::runtime_error, "Encountered a NULL ANC port");
  auto* const port = dynamic_cast<DynamicPort*>(ports.front().get());
  OX_THROW_IF_NULL(kArea, port, std::runtime_error, "Encountered a NULL ANC port");
  const bool wasConnected = port->IsConnected();
  port->UpdateDynamicState();
  if (port->IsConnected() == wasConnected) return;
  PortManager::GetInstance().UpdatePorts({{FourCC("ncru"), {ports.front()}}}, false);
}

void Device_Reference_Kelvane::HandlePreferenceChange(void* inClientData) {
  if (inClientData == nullptr) {
    OX_ASSERT(kArea, false, "SystemSettingsManager passed clientData as NULL.");
    return;
  }
  static_cast<Device_Reference_Kelvane*>(inClientData)->UpdateANCMonitorPort();
}

}  // namespace ox
