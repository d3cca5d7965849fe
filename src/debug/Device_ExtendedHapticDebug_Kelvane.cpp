#include "debug/Device_ExtendedHapticDebug_Kelvane.h"

#include <utility>

#include "corvail/FourCC.h"
#include "corvail/CorvailHardware.h"
#include "debug/HapticDebugManager.h"
#include "physical/DeviceKindSupport.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "physical/DeviceManager.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

Device_ExtendedHapticDebug_Kelvane::Device_ExtendedHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                                       std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HapticDebug_Kelvane(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_ExtendedHapticDebug_Kelvane::~Device_ExtendedHapticDebug_Kelvane() = default;

bool Device_ExtendedHapticDebug_Kelvane::Initialize() {
  const bool initialized = Device_HapticDebug_Kelvane::Initialize();
  if (!initialized || mSubPortPolicy == nullptr) return initialized;
  PhysicalDevice* const codec = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  if (codec == nullptr) {
    OX_LOG_ERROR(kLogArea_Device, "%s", "Unable to get codec device.");
  } else if (codec->HasProperty({corvail::FourCC("Eanc"), corvail::FourCC("ptru"), 0})) {
    OX_LOG_DETAILS(kLogArea_Device, "%s", "creating an ANC monitor port");
    AddPort(DeviceKindSupport::MakeANCMonitorPort(this, MakeSubPorts(DeviceSettingsFactory::GetTransducerDatabase().mReferenceSubPorts, kLogArea_Port),
                                                  [this] { return IsANCMonitorPortAvailable(); }));
  }
  RegisterSettingsListeners();
  return initialized;
}

void Device_ExtendedHapticDebug_Kelvane::UnregisterAllPorts() {
  if (mSubPortPolicy != nullptr) {
    if (SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance()) {
      settings->RemoveANCPreferenceUpdateListener(&OnSettingsChanged);
      settings->RemoveHearingAidCompliancePreferenceUpdateListener(&OnSettingsChanged);
    }
  }
  Device_HapticDebug_Kelvane::UnregisterAllPorts();
}

std::vector<uint32_t> Device_ExtendedHapticDebug_Kelvane::GetDataSourcesForPortType(uint32_t inPortType) const {
  return mSubPortPolicy != nullptr ? mSubPortPolicy->GetDataSourcesForPortType(inPortType) : std::vector<uint32_t>();
}

void Device_ExtendedHapticDebug_Kelvane::RegisterSettingsListeners() {
  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  settings.AddANCPreferenceUpdateListener(&OnSettingsChanged, this);
  settings.AddHearingAidCompliancePreferenceUpdateListener(&OnSettingsChanged, this);
  RefreshANCMonitorPort();
}

void Device_ExtendedHapticDebug_Kelvane::OnSettingsChanged(void* inClientData) {
  if (inClientData == nullptr) {
    OX_ASSERT(kLogArea_Utilities, false, "SystemSettingsManager passed clientData as NULL.");
    return;
  }
  static_cast<Device_ExtendedHapticDebug_Kelvane*>(inClientData)->RefreshANCMonitorPort();
}

void Device_ExtendedHapticDebug_Kelvane::RefreshANCMonitorPort() {
  DeviceKindSupport::RefreshANCMonitorPort(*this, kLogArea_Utilities);
}

bool Device_ExtendedHapticDebug_Kelvane::IsANCMonitorPortAvailable() const {
  return DeviceKindSupport::IsANCMonitorPortAvailable();
}

CorvailPropertyElement Device_ExtendedHapticDebug_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == corvail::FourCC("panc") || inPortType == corvail::FourCC("hdbi")) return 0;
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               FourCCToString(inPortType).c_str());
  OX_THROW(kLogArea_Utilities, std::logic_error, "Unsupported OrvexPortType");
}

bool Device_ExtendedHapticDebug_Kelvane::IsMasterHapticDevice() const { return QBStringToStdString(CopyUID().Get()) == "DSP Debug1"; }

void Device_ExtendedHapticDebug_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

void Device_ExtendedHapticDebug_Kelvane::RegisterWithHapticDebugManager() {
  if (!PlatformUtilities_Kelvane::IsInternalBuild() && !PlatformUtilities_Kelvane::IsCarrierBuild()) return;
  HapticDebugDeviceList pair;
  for (QBStringRef uid : {QBSTR("DSP Debug1"), QBSTR("DSP Debug2")}) {
    PhysicalDevice* const device = DeviceManager::GetInstance().FindDeviceByUID(uid);
    auto* const debug = dynamic_cast<Device_HapticDebug_Kelvane*>(device);
    if (debug == nullptr) return;
    std::shared_ptr<PhysicalDevice> held = debug->weak_from_this().lock();
    if (held == nullptr) return;
    pair.push_back(std::shared_ptr<Device_HapticDebug_Kelvane>(held, debug));
  }
  HapticDebugManager::GetInstance()->SetDevices(pair);
}

std::vector<float> Device_ExtendedHapticDebug_Kelvane::GetTrimGains(const Port& inPort) const {
  if (!IsMasterHapticDevice()) return {};
  const uint32_t type = inPort.GetPortType();
  OX_THROW_IF(kLogArea_Utilities, type != corvail::FourCC("pmbi") && type != corvail::FourCC("prec"), std::logic_error,
              "Attempt to get trim gains on port that is not internal mic or receiver");
  PhysicalDevice* const codecIODevice = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  OX_THROW_STATUS_IF_NULL(kLogArea_Utilities, codecIODevice, kCorvailHardwareUnspecifiedError,
                          "could not get codec device");
  return codecIODevice->GetTrimGains(inPort);
}

}  // namespace ox
