// Orvex_Device and its route device: moving the device onto the route device of a new route.
// Runs on the route-changing thread under the Global Routing Mutex and the device's IO monitor.
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "device/DeviceFileShorthands.h"
#include "objects/SetPropertyDataIfSettable.h"
#include "streams/DeviceState.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Stream.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/WorkgroupIntervalHolder.h"

namespace ox {

namespace {

using namespace device_files;
constexpr CorvailPropertyAddress kWorkgroupAddress{corvail::FourCC("oswg"), kCorvailObjectPropertyScopeGlobal, 0};

std::string UIDText(const AggregateDevice& inDevice) {
  const TL::QB::StringRef uid(inDevice.CopyDeviceUID());
  return uid.get() != nullptr ? QBStringToStdString(uid.get()) : std::string();
}

// The host ID of the physical device that owns the port; 0 for a port without one.
CorvailObjectID OwningHostDeviceID(const Port& inPort) {
  const PhysicalDevice* device = inPort.GetOwningDevice();
  return device != nullptr ? device->GetObjectID() : 0;
}

}  // namespace

void Orvex_Device::Reconfigure(const DeviceState& inState, const PortList& inRoutePorts,
                               ObjectPublicationChanges& ioChanges) {
  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  const auto checkLocks = [&] {
    OX_PRECONDITION(kArea, routingMutex.IsOwnedByCurrentThread());
    OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread());
    OX_PRECONDITION(kArea, !IsIOEngineRunning());
  };
  checkLocks();
  OX_PRECONDITION(kArea, inState.mDevice != nullptr);
  OX_THROW_IF_NULL(kArea, inState.mOutputVolumeControl, std::runtime_error, "DeviceState output volume control is NULL");
  OX_THROW_IF_NULL(kArea, inState.mOutputMuteControl, std::runtime_error, "DeviceState output mute control is NULL");
  OX_THROW_IF_NULL(kArea, inState.mInputVolumeControl, std::runtime_error, "DeviceState input volume control is NULL");
  OX_THROW_IF_NULL(kArea, inState.mInputMuteControl, std::runtime_error, "DeviceState input mute control is NULL");
  checkLocks();

  ReleaseReplacedRouteDevice(inState, ioChanges);
  const std::shared_ptr<Object>* next[4] = {&inState.mOutputVolumeControl, &inState.mOutputMuteControl,
                                            &inState.mInputVolumeControl, &inState.mInputMuteControl};
  for (size_t slot = 0; slot < mRouteSideControls.size(); ++slot) {
    ExceptionBarrier([&] { RebindRouteSideControl(slot, *next[slot], ioChanges); }, "", __LINE__);
  }

  SynchronizeStreams(inState.mDevice.get(), ioChanges);
  std::vector<uint64_t> reporterIDs;
  if (mDevice != nullptr) {
    reporterIDs = mDevice->GetIssueDetector().mReporterIDs.Copy();
    mDevice->ClearIOProcStreamUsage();
    mDevice->SetClientIOProc(nullptr, nullptr);
  }
  mDevice = inState.mDevice;

  void* workgroup = mIOWorkgroup != nullptr ? mIOWorkgroup->GetHandle() : nullptr;
  if (workgroup != nullptr) {
    OX_LOG(kLogLevel_Details, kArea, "Setting work group interval handle %p on AggregateDevice %s, OXT %s", workgroup,
           UIDText(*mDevice).c_str(), mIdentityText.c_str());
    SetPropertyDataIfSettable(*mDevice, kWorkgroupAddress, sizeof(workgroup), &workgroup);
  }
  mDevice->SetClientIOProc(&Orvex_Device::ClientIOProcTrampoline, this);

  SetVisibilityAndRecordChange(inState.mVisibility, ioChanges);
  mRouteFlag = inState.mSharing == 1;
  OX_LOG(kLogLevel_Note, kArea, "AggregateDevice %s, OXT %s, configuration: sharing %s", UIDText(*mDevice).c_str(),
         mIdentityText.c_str(), mRouteFlag ? "on" : "off");

  ChangedPropertyList& changed = ioChanges.GetChangedProperties();
  SetEnhancementProcessingEnabled(true, mInputEnhancementEnabled, changed);
  SetEnhancementProcessingEnabled(false, mOutputEnhancementEnabled, changed);
  UpdatePortIDs(inRoutePorts, changed);
  RebuildPortVolumeControls(inState);

  if (mPropertyManager != nullptr) {
    mPropertyManager->UpdateForRoute(inState, changed);
  } else {
    mPropertyManager = std::make_unique<Orvex_DevicePropertyManager>(*this, inState);
  }
  mDevice->SetReporterIDs(std::move(reporterIDs));
  RefreshIOBufferFrameSize();
  HandleTelephonySampleRateChange(&changed);
  UpdateSampleRateAssertion(CarriesTelephonyPort(), kSampleRateAssertion_TelephonyRoute);
  HandleSoundAutoConfigChange();
  IdentifySpeechDetectionDevice();
  mPropertyManager->MoveQueuedNotifications(changed);
  UpdateDescription();
  OX_LOG(kLogLevel_Details, kArea, "Reconfigured Orvex_Device: %s.", GetDescription().c_str());
}

void Orvex_Device::ReleaseReplacedRouteDevice(const DeviceState& inState, ObjectPublicationChanges& ioChanges) {
  if (mDevice == inState.mDevice) return;
  // The release command of a first attach holds nothing.
  bool handedOver = false;
  ExceptionBarrier(
      [&] {
        ioChanges.AddObjectToDestroy(std::make_unique<RouteObjectReleaseCommand>(mDevice));
        handedOver = true;
      },
      "", __LINE__);
  // A device the changes could not take still goes once the route change has ended.
  if (!handedOver && mDevice != nullptr) mUnreleasedRouteObjects.push_back(mDevice);
}

void Orvex_Device::RebindRouteSideControl(size_t inSlot, const std::shared_ptr<Object>& inControl,
                                          ObjectPublicationChanges& ioChanges) {
  std::shared_ptr<Object>& bound = mRouteSideControls[inSlot];
  if (bound != inControl) ioChanges.AddObjectToDestroy(std::make_unique<RouteObjectReleaseCommand>(bound));
  bound = inControl;
  HP_Control* const controls[4] = {mOutputVolumeControl, mOutputMuteControl, mInputVolumeControl, mInputMuteControl};
  if (auto* level = dynamic_cast<Orvex_LevelControl*>(controls[inSlot])) {
    level->SetDispatchControl(inControl.get());
    level->SetExternalVolumeHandler({});
  } else if (auto* mute = dynamic_cast<Orvex_BooleanControl*>(controls[inSlot])) {
    mute->SetDispatchControl(inControl.get());
  }
}

void Orvex_Device::UpdatePortIDs(const PortList& inRoutePorts, ChangedPropertyList& ioChanges) {
  std::set<uint32_t> inputs = CollectPortIDs(inRoutePorts, kCorvailObjectPropertyScopeInput);
  std::set<uint32_t> outputs = CollectPortIDs(inRoutePorts, kCorvailObjectPropertyScopeOutput);
  const bool inputsChanged = inputs != mInputPortIDs;
  const bool outputsChanged = outputs != mOutputPortIDs;
  const auto announce = [&](CorvailPropertyScope scope) {
    ioChanges.Add(this, {FC("dacp"), scope, 0});
    ioChanges.Add(this, {FC("apfc"), scope, 0});
  };
  if (inputsChanged) {
    mInputPortIDs = std::move(inputs);
    announce(kCorvailObjectPropertyScopeInput);
  }
  if (outputsChanged) {
    mOutputPortIDs = std::move(outputs);
    announce(kCorvailObjectPropertyScopeOutput);
  }
  if (inputsChanged || outputsChanged) announce(kCorvailObjectPropertyScopeGlobal);
  ioChanges.Add(this, {FC("avch"), kCorvailObjectPropertyScopeInput, 0});
  ioChanges.Add(this, {FC("ench"), kCorvailObjectPropertyScopeInput, 0});
}

void Orvex_Device::RebuildPortVolumeControls(const DeviceState& inState) {
  for (HP_Control* control : std::vector<HP_Control*>(mOtherControls)) DestroyControl(control);
  mOtherControls.clear();
  if (!mRouteFlag) return;
  for (const uint32_t portID : mOutputPortIDs) {
    Orvex_PortManager* const manager = Orvex_PortManager::FindInstance();
    const Orvex_Port* object = manager != nullptr ? manager->FindPortByObjectID(portID) : nullptr;
    const std::shared_ptr<Port> port = object != nullptr ? object->GetPort() : nullptr;
    if (port == nullptr) continue;
    const auto entry = inState.mPortVolumeControls.find(OwningHostDeviceID(*port));
    if (entry == inState.mPortVolumeControls.end()) continue;
    OX_LOG(kLogLevel_Note, kArea, "%s creating volume control with element %u", mIdentityText.c_str(), portID);
    auto* control = dynamic_cast<Orvex_LevelControl*>(
        CreateControl(kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeOutput, portID));
    if (control == nullptr) continue;
    control->SetDispatchControl(entry->second.get());
    control->SetExternalVolumeHandler({});
    mOtherControls.push_back(control);
  }
}

bool Orvex_Device::CarriesTelephonyPort() const {
  for (const bool isInput : {true, false}) {
    for (HP_Stream* stream : GetStreams(isInput)) {
      const auto* oxStream = dynamic_cast<const Orvex_Stream*>(stream);
      if (oxStream == nullptr) continue;
      for (const uint32_t type : {FC("pdln"), FC("puln")}) {
        if (Orvex_Stream::StreamHasPortType(oxStream->GetUnderlyingStream(), type)) return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::SetAggregateIsTrustworthy(bool inTrustworthy) {
  if (mDevice == nullptr) return;
  mDevice->SetStreamTrustworthy(inTrustworthy);
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_AggregateDevice, "SetAggregateIsTrustworthy: %s on device at %p",
          inTrustworthy ? "true" : "false", static_cast<void*>(mDevice.get()));
}

void Orvex_Device::PrepareForRouteChange() {
  for (int pass = 0; pass < 2; ++pass) {
    OX_PRECONDITION(kArea, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
    OX_PRECONDITION(kArea, !GetIOMonitor()->IsHeldByCurrentThread());
  }
  if (mDevice != nullptr) mDevice->CheckStreamTrustworthiness(true);
  SetAggregateIsTrustworthy(false);
  // The marks of what ran stay, so that the end of the change starts the same procedures again.
  BeginInternalConfigurationChange(true, false);
}

void Orvex_Device::RouteChangeCompleted(ChangedPropertyList* ioChanges) { EndRouteChange(ioChanges, false); }

void Orvex_Device::RouteChangeFailed(ChangedPropertyList* ioChanges) { EndRouteChange(ioChanges, true); }

void Orvex_Device::RouteChangesFailed(const std::vector<Orvex_Device*>& inDevices, ChangedPropertyList* ioChanges) {
  std::vector<Orvex_Device*> released;
  for (Orvex_Device* device : inDevices) {
    ExceptionBarrier(
        [&] {
          OX_PRECONDITION(kArea, device->mIOMonitor.IsHeldByCurrentThread());
          device->mIOMonitor.Unlock_Normal();
          released.push_back(device);
        },
        __FILE__, __LINE__);
  }
  for (Orvex_Device* device : released) {
    ExceptionBarrier([&] { device->EndRouteChange(ioChanges, false); }, __FILE__, __LINE__);
  }
}

void Orvex_Device::EndRouteChange(ChangedPropertyList* ioChanges, bool inMonitorHeld) {
  OX_PRECONDITION(kArea, !GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread() == inMonitorHeld);
  // The monitor goes first: a thread that holds the routing mutex may be waiting for it.
  if (inMonitorHeld) mIOMonitor.Unlock_Normal();
  std::vector<std::shared_ptr<Object>> unreleased;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    SetAggregateIsTrustworthy(true);
    unreleased.swap(mUnreleasedRouteObjects);
  }
  EndInternalConfigurationChange(ioChanges, true, false, false);
  // Destroyed here, outside every lock, as the route update destroys what it was handed.
  unreleased.clear();
}

void Orvex_Device::PrepareForDestruction() {
  // Its ports go with the route change: a reader of its active ports finds none of them.
  mInputPortIDs.clear();
  mOutputPortIDs.clear();
  if (mDevice != nullptr) mDevice->ClearIOProcStreamUsage();
  ExceptionBarrier([this] { ReleaseUnderlyingStreams(); }, "", __LINE__);
}

void Orvex_Device::ReleasePropertyCaches() {
  OX_PRECONDITION(kArea, !GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  std::unique_ptr<Orvex_DevicePropertyManager> manager;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    manager = std::move(mPropertyManager);
  }
  if (manager != nullptr) manager->Teardown();
}

bool Orvex_Device::SharesHardwareWith(const Orvex_Device& inOther) const {
  OX_PRECONDITION(kArea, mDevice != nullptr);
  OX_PRECONDITION(kArea, inOther.mDevice != nullptr);
  const CorvailPropertyAddress active{FC("agrp"), kCorvailObjectPropertyScopeGlobal, 0};
  if (!mDevice->HasProperty(active) || !inOther.mDevice->HasProperty(active)) return false;
  const auto read = [&](const AggregateDevice& device) {
    std::vector<uint32_t> ids(device.GetPropertyDataSize(active, 0, nullptr) / sizeof(uint32_t));
    uint32_t size = static_cast<uint32_t>(ids.size() * sizeof(uint32_t));
    if (!ids.empty()) device.GetPropertyData(active, 0, nullptr, size, ids.data());
    ids.resize(size / sizeof(uint32_t));
    return ids;
  };
  const std::vector<uint32_t> mine = read(*mDevice);
  const std::vector<uint32_t> theirs = read(*inOther.mDevice);
  for (const uint32_t a : mine) {
    if (inOther.mDevice->HasPhysicalDevice(a)) return true;
    for (const uint32_t b : theirs) {
      if (a == b || mDevice->HasPhysicalDevice(b)) return true;
    }
  }
  return false;
}

void Orvex_Device::ReleaseUnderlyingStreams() {
  OX_PRECONDITION(kArea, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread());
  OX_PRECONDITION(kArea, !IsIOEngineRunning());
  for (const bool isInput : {true, false}) {
    for (HP_Stream* stream : GetStreams(isInput)) {
      if (auto* oxStream = dynamic_cast<Orvex_Stream*>(stream)) oxStream->ReleaseUnderlyingStream();
    }
  }
}

void Orvex_Device::SetVisibilityAndRecordChange(uint32_t inVisibility, ObjectPublicationChanges& ioChanges) {
  if (mVisibility == inVisibility) return;
  mVisibility = inVisibility;
  UpdateDescription();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Device ID: %u", GetObjectID());
  ioChanges.AddChangedDevice(GetObjectID());
}

}  // namespace ox
