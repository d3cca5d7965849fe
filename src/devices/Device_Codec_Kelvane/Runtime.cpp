// The codec at run time: the IO-stop hand-off, the accessory line out with IO, the companion's
// sample rate, the settings and accessory callbacks, and the hearing-aid-compliance port.
#include <exception>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "devices/CodecMicrophonePowerIODelegate.h"
#include "devices/Device_Codec_Kelvane.h"
#include "physical/DeviceManager.h"
#include "ports/BasicPort.h"
#include "ports/HeadsetJackHandler.h"
#include "ports/PortManager.h"
#include "ports/Port_OstrelLineOut_Kelvane.h"
#include "services/OstrelManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/AsyncExecution.h"
#include "utilities/RealtimeMessenger.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

using corvail::FourCC;

// Posted (at most once at a time) by IO stops; runs the codec's stop work on the messenger's
// queue. The codec's destructor hands a posted message its own deletion.
class Device_Codec_Kelvane::IOStopHandOff final : public RealtimeMessenger::Message {
 public:
  explicit IOStopHandOff(std::weak_ptr<PhysicalDevice> inCodec) : mCodec(std::move(inCodec)) {}

  void Post() noexcept {
    int expected = kIdle;
    if (!mState.compare_exchange_strong(expected, kPosted)) return;  // the posted one does it all
    RealtimeMessenger* const messenger = GetRealtimeMessenger();
    if (messenger != nullptr) messenger->Post(this);
  }

  void Perform() override {
    const std::shared_ptr<PhysicalDevice> codec = mCodec.lock();
    if (codec == nullptr) {
      int expected = kPosted;
      if (!mState.compare_exchange_strong(expected, kIdle)) DeleteMessageLater(this);
      return;
    }
    // Idle before the work, so that a stop during it posts again.
    mState.store(kIdle);
    static_cast<Device_Codec_Kelvane&>(*codec).RunIOStopWork();
  }

  // The codec is going: deletes an idle message now, leaves a posted one to delete itself.
  void Orphan() {
    if (mState.exchange(kOrphaned) == kIdle) delete this;
  }

 private:
  static constexpr int kIdle = 0;
  static constexpr int kPosted = 1;
  static constexpr int kOrphaned = 2;

  std::weak_ptr<PhysicalDevice> mCodec;
  std::atomic<int> mState{kIdle};
};

void Device_Codec_Kelvane::ReleaseIOStopHandOff() {
  IOStopHandOff* const handOff = mIOStopHandOff.exchange(nullptr);
  if (handOff != nullptr) handOff->Orphan();
}

void Device_Codec_Kelvane::PrepareIOStopHandOff() {
  std::call_once(mIOStopHandOffOnce, [this] { mIOStopHandOff.store(new IOStopHandOff(weak_from_this())); });
}

void Device_Codec_Kelvane::ReleaseMicrophonePowerLater(uint32_t inReleases) noexcept {
  mPendingMicReleases.fetch_add(inReleases);
  PostIOStopHandOff();
}

void Device_Codec_Kelvane::PostIOStopHandOff() noexcept {
  IOStopHandOff* const handOff = mIOStopHandOff.load();
  if (handOff != nullptr) handOff->Post();
}

void Device_Codec_Kelvane::RunIOStopWork() {
  for (uint32_t releases = mPendingMicReleases.exchange(0); releases > 0; --releases) {
    try {
      OX_LOG_INFO(kLogArea_Device, "Requesting that the codec disable microphone power.");
      RequestCodecMicrophonePower(*this, FourCC("inpt"), 0, 0);
    } catch (const VLException& e) {
      OX_LOG_ERROR(kLogArea_Device, "Releasing microphone power failed with status %s.",
                   StatusToString(e.GetStatus()).c_str());
    }
  }
  // A start since the stop keeps the accessory up.
  if (!mLineOutPowerDownPending.exchange(false) || mLineOutRuns.load() != 0) return;
  try {
    SetLineOutAccessoryPowered(false);
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_Device, "Powering the output accessory down failed: %s", e.what());
  }
}

void Device_Codec_Kelvane::WillStartIO() {
  if (!mLineOutPortActive.load()) return;
  PrepareIOStopHandOff();
  SetLineOutAccessoryPowered(true);
  mLineOutRuns.fetch_add(1);
}

void Device_Codec_Kelvane::DidStopIO() {
  if (!mLineOutPortActive.load()) return;
  uint32_t runs = mLineOutRuns.load();
  while (runs != 0 && !mLineOutRuns.compare_exchange_weak(runs, runs - 1)) {
  }
  // May run inside the IO cycle: the accessory is told from the messenger's queue.
  mLineOutPowerDownPending.store(true);
  PostIOStopHandOff();
}

void Device_Codec_Kelvane::SetLineOutAccessoryPowered(bool inUp) {
  OX_ASSERT(kLogArea_Device, HasLineOut(), "Does not support lineout");
  if (!mLineOutPortActive.load()) return;
  OX_LOG_DETAILS(kLogArea_Device, "Will attempt to power %s the output accessory.", inUp ? "up" : "down");
  const bool done = OstrelManager::GetInstance().SetPlaybackAccessoryEnabled(inUp);
  OX_THROW_STATUS_IF(kLogArea_Device, !done, kCorvailHardwareUnspecifiedError,
                     "OstrelManager::SetPlaybackAccessoryEnabled failed.");
}

void Device_Codec_Kelvane::SetActivePorts(const std::vector<std::shared_ptr<Port>>& inPorts, uint32_t, bool) {
  OX_LOG_DETAILS(kLogArea_Device, "inPortList (%zu): %s.", inPorts.size(), DescribePortList(inPorts).c_str());
  bool found = false;
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_PRECONDITION(kLogArea_Device, port != nullptr);
    if (port->GetPortType() != FourCC("plou")) continue;
    found = true;
    break;
  }
  if (found) OX_ASSERT(kLogArea_Device, HasLineOut(), "Unexpected lineout port");
  mLineOutPortActive = found;
}

CorvailStatus Device_Codec_Kelvane::SetSampleRateSynchronously(double inSampleRate) {
  const CorvailStatus status = Device_HAL_Common::SetSampleRateSynchronously(inSampleRate);
  PhysicalDevice* const companion = GetQuillonDevice();
  if (status != 0 || companion == nullptr) return status;
  const CorvailPropertyAddress rate{FourCC("aosr"), FourCC("glob"), 0};
  if (!companion->HasProperty(rate)) return status;
  OX_LOG_DETAILS(kLogArea_Device, "Informing Quillon of Codec sample rate %f Hz", inSampleRate);
  companion->SetPropertyData(rate, 0, nullptr, sizeof(inSampleRate), &inSampleRate);
  return status;
}

PhysicalDevice* Device_Codec_Kelvane::GetQuillonDevice() const {
  if (PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility()) return nullptr;
  const VLQBString uid(QBStringCreateWithCString(nullptr, "Quillon Audio-1", kQBStringEncodingUTF8));
  return DeviceManager::GetInstance().FindDeviceByUID(uid.Get());
}

void Device_Codec_Kelvane::HandleOstrelVolumeSupportChange(uint32_t inPortType, void* inClientData) {
  if (inPortType != FourCC("lnou")) return;
  OX_ASSERT(kLogArea_Device, inClientData != nullptr, "OstrelManager passed clientData as NULL.");
  if (inClientData == nullptr) return;
  auto& codec = *static_cast<Device_Codec_Kelvane*>(inClientData);
  const CorvailPropertyAddress support{FourCC("vcsp"), FourCC("outp"), 6};
  codec.TriggerOwnListeners(support);
}

void Device_Codec_Kelvane::HandleOstrelPortConnectionChange(uint32_t inPortType, void* inClientData) {
  OX_ASSERT(kLogArea_Device, inClientData != nullptr, "OstrelManager passed clientData as NULL.");
  if (inClientData == nullptr || inPortType != FourCC("lnou")) return;
  static_cast<Device_Codec_Kelvane*>(inClientData)->UpdateLineOutPorts();
}

void Device_Codec_Kelvane::HandleHearingAidCompliancePreferenceUpdate(void* inClientData) {
  OX_ASSERT(kLogArea_Device, inClientData != nullptr, "SystemSettingsManager passed clientData as NULL.");
  if (inClientData == nullptr) return;
  static_cast<Device_Codec_Kelvane*>(inClientData)->UpdateHearingAidCompliancePort();
}

bool Device_Codec_Kelvane::IsHearingAidCompliancePreferenceOn() {
  return SystemSettingsManager_Kelvane::GetInstance().GetHearingAidCompliancePreference() == FourCC(" hac");
}

void Device_Codec_Kelvane::UpdateHearingAidCompliancePort() {
  PortFilter filter;
  filter.mPortTypes = {FourCC("phac")};
  const PortList hacPorts = CopyPortsMatching(filter);
  if (hacPorts.size() > 1) {
    OX_LOG_ERROR(kLogArea_Device, "Encountered more than one Hearing Aid Compliance port in device %s",
                 GetDescription().c_str());
    throw std::runtime_error("Encountered more than one Hearing Aid Compliance port in device " + GetDescription());
  }
  if (hacPorts.empty()) return;
  const std::shared_ptr<Port>& hacPort = hacPorts.front();
  OX_THROW_IF_NULL(kLogArea_Device, hacPort, std::runtime_error, "Encountered a NULL HAC port");
  auto* const dynamicPort = dynamic_cast<DynamicPort*>(hacPort.get());
  OX_THROW_IF_NULL(kLogArea_Device, dynamicPort, std::runtime_error, "Encountered a NULL HAC port");
  const bool wasConnected = hacPort->IsConnected();
  dynamicPort->UpdateDynamicState();
  const bool connected = hacPort->IsConnected();
  if (connected == wasConnected) return;
  filter.mPortTypes = {FourCC("prec")};
  const PortList receivers = CopyPortsMatching(filter);
  if (receivers.size() != 1) {
    const std::string message = "Encountered " + std::to_string(receivers.size()) + " receiver ports in device " +
                                GetDescription() + " (expected 1)";
    OX_LOG_ERROR(kLogArea_Device, "%s", message.c_str());
    throw std::logic_error(message);
  }
  receivers.front()->SetSubType(connected ? FourCC("rhac") : 0);
  PortManager::GetInstance().UpdatePorts({{FourCC("ncru"), {hacPort}}, {FourCC("ppup"), receivers}}, false);
}

void Device_Codec_Kelvane::UpdateLineOutPorts() {
  PortFilter filter;
  filter.mPortTypes = {FourCC("plou")};
  const PortList ports = CopyPortsMatching(filter);
  OX_ASSERT(kLogArea_Device, ports.size() == 1, "Found %lu ports of type '%s' in device %s (looking for exactly %d)",
            static_cast<unsigned long>(ports.size()), "plou", GetDescription().c_str(), 1);
  for (const std::shared_ptr<Port>& port : ports) {
    auto* const lineOut = dynamic_cast<Port_OstrelLineOut_Kelvane*>(port.get());
    if (lineOut == nullptr) continue;
    const bool wasConnected = lineOut->IsConnected();
    lineOut->RefreshConnectedState();
    if (lineOut->IsConnected() == wasConnected) continue;
    PortManager::GetInstance().UpdatePortConnectionState(port);
  }
}

void Device_Codec_Kelvane::RegisterServiceListeners() {
  SystemSettingsManager_Kelvane::GetInstance().AddHearingAidCompliancePreferenceUpdateListener(
      &HandleHearingAidCompliancePreferenceUpdate, this);
  UpdateHearingAidCompliancePort();
  if (!HasLineOut()) return;
  OstrelManager& accessories = OstrelManager::GetInstance();
  accessories.AddPortConnectionListener(&HandleOstrelPortConnectionChange, this);
  mLineOutListenersRegistered = true;
  UpdateLineOutPorts();
  accessories.AddVolumeSupportListener(FourCC("lnou"), &HandleOstrelVolumeSupportChange, this);
}

void Device_Codec_Kelvane::UnregisterAllPorts() {
  SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  if (settings != nullptr) settings->RemoveHearingAidCompliancePreferenceUpdateListener(&HandleHearingAidCompliancePreferenceUpdate);
  // Only what was registered: the line out may have come or gone since.
  OstrelManager* const accessories = OstrelManager::FindInstance();
  if (mLineOutListenersRegistered && accessories != nullptr) {
    accessories->RemoveVolumeSupportListener(FourCC("lnou"), &HandleOstrelVolumeSupportChange);
    accessories->RemovePortConnectionListener(&HandleOstrelPortConnectionChange);
    mLineOutListenersRegistered = false;
  }
  if (mHeadsetJackHandler != nullptr) {
    mHeadsetJackHandler->Invalidate();
    mHeadsetJackHandler.reset();
  }
  Device_HAL_Common::UnregisterAllPorts();
}

}  // namespace ox
