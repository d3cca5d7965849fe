#include "devices/Device_Reference_Kelvane.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/DeviceManager.h"
#include "objects/Localization.h"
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

}  // namespace

Device_Reference_Kelvane::Device_Reference_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                   std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HAL_Common(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_Reference_Kelvane::~Device_Reference_Kelvane() = default;

bool Device_Reference_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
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
  AddPort(DeviceKindSupport::MakeANCMonitorPort(
      this, MakeSubPorts(DeviceSettingsFactory::GetTransducerDatabase().mReferenceSubPorts, kArea),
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

bool Device_Reference_Kelvane::IsANCMonitorAvailable() const { return DeviceKindSupport::IsANCMonitorPortAvailable(); }

void Device_Reference_Kelvane::UpdateANCMonitorPort() { DeviceKindSupport::RefreshANCMonitorPort(*this, kArea); }

void Device_Reference_Kelvane::HandlePreferenceChange(void* inClientData) {
  if (inClientData == nullptr) {
    OX_ASSERT(kArea, false, "SystemSettingsManager passed clientData as NULL.");
    return;
  }
  static_cast<Device_Reference_Kelvane*>(inClientData)->UpdateANCMonitorPort();
}

}  // namespace ox
