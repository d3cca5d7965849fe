#include "services/OstrelManager.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "utilities/StandardUtilities.h"

namespace ox {

OstrelManager* OstrelManager::sOstrelManager = nullptr;

OstrelManager::OstrelManager(QBRunLoopRef inRunLoop) : mMutex("OstrelManager mutex") {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Singleton, "+ OstrelManager[%p]::OstrelManager()",
          static_cast<void*>(this));
  const uint32_t stateResult =
      OstrelAudioRegisterDeviceStateChangedCallback(&OstrelStateChangeListener, this, inRunLoop);
  OX_THROW_IF(kLogArea_OstrelManager, stateResult != 1, std::runtime_error,
              "OstrelAudioRegisterDeviceStateChangedCallback() returned FALSE.");
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "OstrelAudioRegisterDeviceStateChangedCallback() returned %u.",
         stateResult);
  const uint32_t volumeResult =
      OstrelAudioRegisterVolumeControlSupportChangedCallback(&OstrelVolumeControlSupportChangeListener, this,
                                                             inRunLoop);
  if (volumeResult != 1) {
    // The first registration must not outlive a manager that is never built.
    OstrelAudioUnregisterDeviceStateChangedCallback();
    OX_THROW(kLogArea_OstrelManager, std::runtime_error,
             "OstrelAudioRegisterVolumeControlSupportChangedCallback() returned FALSE.");
  }
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         "OstrelAudioRegisterVolumeControlSupportChangedCallback() returned %u.", volumeResult);
  mRegistered = true;
  UpdateState();
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Singleton, "- OstrelManager[%p]::OstrelManager()",
          static_cast<void*>(this));
}

OstrelManager::~OstrelManager() {
  VLMutex::Locker locker(mMutex);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Singleton, "+ OstrelManager[%p]::~OstrelManager()",
          static_cast<void*>(this));
  if (mRegistered) {
    const uint32_t stateResult = OstrelAudioUnregisterDeviceStateChangedCallback();
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "OstrelAudioUnregisterDeviceStateChangedCallback() returned %u.",
           stateResult);
    const uint32_t volumeResult = OstrelAudioUnregisterVolumeControlSupportChangedCallback();
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
           "OstrelAudioUnregisterVolumeControlSupportChangedCallback() returned %u.", volumeResult);
  }
  if (!mPortConnectionListenerMap.empty()) {
    OX_LOG(kLogLevel_Warning, kLogArea_OstrelManager, "mPortConnectionListenerMap is not empty on destruction.");
  }
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Singleton, "- OstrelManager[%p]::~OstrelManager()",
          static_cast<void*>(this));
}

OstrelManager& OstrelManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sOstrelManager, std::logic_error, "sOstrelManager is NULL!");
  return *sOstrelManager;
}

void OstrelManager::UpdateState() {
  // The service offers no state query here; a refresh only records that one ran.
  VLMutex::Locker locker(mMutex);
  ++mStateUpdateCount;
}

void OstrelManager::HandleOstrelStateChange() { UpdateState(); }

void OstrelManager::AddVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc,
                                             void* inClientData) {
  VLMutex::Locker locker(mMutex);
  const bool added = mVolumeSupportListeners.emplace(std::make_pair(inPortType, inProc), inClientData).second;
  OX_THROW_IF(kLogArea_Utilities, !added, std::logic_error, "Volume support listener is already registered.");
}

void OstrelManager::RemoveVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc) {
  // Waits for calls under way, so that the client data may go once this returns.
  const std::lock_guard<std::mutex> calls(mVolumeSupportCallMutex);
  VLMutex::Locker locker(mMutex);
  mVolumeSupportListeners.erase(std::make_pair(inPortType, inProc));
}

void OstrelManager::HandleVolumeControlSupportChange() {
  HandleOstrelStateChange();
  const std::lock_guard<std::mutex> calls(mVolumeSupportCallMutex);
  std::vector<std::pair<VolumeSupportListenerProc, void*>> listeners;
  {
    VLMutex::Locker locker(mMutex);
    for (const auto& [key, clientData] : mVolumeSupportListeners) listeners.emplace_back(key.second, clientData);
  }
  for (const auto& [proc, clientData] : listeners) proc(clientData);
}

uint32_t OstrelManager::GetStateUpdateCount() const {
  VLMutex::Locker locker(mMutex);
  return mStateUpdateCount;
}

void OstrelManager::OstrelStateChangeListener(void* inContext) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager::OstrelStateChangeListener(context %p)",
         inContext);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         "Ostrel executed the callback registered with OstrelAudioRegisterDeviceStateChangedCallback().");
  OX_ASSERT(kLogArea_Utilities, inContext != nullptr, "Ostrel passed context as NULL.");
  if (inContext != nullptr) static_cast<OstrelManager*>(inContext)->HandleOstrelStateChange();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager::OstrelStateChangeListener(context %p)",
         inContext);
}

void OstrelManager::OstrelVolumeControlSupportChangeListener(void* inContext) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "+ OstrelManager::OstrelVolumeControlSupportChangeListener(context %p)", inContext);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Received callback from ostreld for volume control support changed.");
  OX_ASSERT(kLogArea_Utilities, inContext != nullptr, "Ostrel passed context as NULL.");
  if (inContext != nullptr) static_cast<OstrelManager*>(inContext)->HandleVolumeControlSupportChange();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "- OstrelManager::OstrelVolumeControlSupportChangeListener(context %p)", inContext);
}

}  // namespace ox
