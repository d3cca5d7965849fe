#include "services/OstrelManager.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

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
  // The service is asked without the mutex; only the stores take it.
  uint32_t transport = 0;
  {
    VLMutex::Locker locker(mMutex);
    transport = mTransport;
  }
  uint8_t supported = 0;
  const bool answered = OstrelAudioIsVolumeControlSupportedForTransport(transport, &supported) == 1;
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Accessory supports volume control = %u",
         answered && supported == 1 ? 1u : 0u);
  VLMutex::Locker locker(mMutex);
  mVolumeControlSupported = answered && supported == 1;
  ++mStateUpdateCount;
}

void OstrelManager::AddPortConnectionListener(PortConnectionListenerProc inProc, void* inClientData) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  VLMutex::Locker locker(mMutex);
  const bool added = mPortConnectionListenerMap.emplace(inProc, inClientData).second;
  OX_THROW_IF(kLogArea_OstrelManager, !added, std::logic_error,
              "Attempt to add a listener for which the proc has already been added.");
}

void OstrelManager::RemovePortConnectionListener(PortConnectionListenerProc inProc) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  VLMutex::Locker locker(mMutex);
  OX_THROW_IF(kLogArea_OstrelManager, mPortConnectionListenerMap.erase(inProc) == 0, std::logic_error,
              "Attempt to remove a listener that does not exist in mPortConnectionListenerMap.");
}

bool OstrelManager::GetVolumeControlSupport() const {
  const bool supported = mVolumeControlSupported.load();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "Get volume control support value of %u. Value is cached -- did not call ostreld.", supported ? 1u : 0u);
  return supported;
}

float OstrelManager::GetVolume() const {
  VLMutex::Locker locker(mMutex);
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "Get volume value of %f (cached).", mVolume);
  return mVolume;
}

void OstrelManager::SetVolume(float inVolume) {
  if (GetMute()) {
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Ignoring call to set volume value of %f on ostreld (muted).",
           inVolume);
  } else {
    uint32_t transport = 0;
    {
      VLMutex::Locker locker(mMutex);
      transport = mTransport;
    }
    const uint32_t status = OstrelAudioSetVolumeForTransport(transport, inVolume);
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Set volume value of %f on ostreld (status: %u).", inVolume,
           status);
    OX_THROW_IF(kLogArea_OstrelManager, status != 1, std::runtime_error,
                "OstrelAudioSetVolumeForTransport() returned FALSE.");
  }
  VLMutex::Locker locker(mMutex);
  mVolume = inVolume;
}

bool OstrelManager::GetMute() const {
  VLMutex::Locker locker(mMutex);
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "Get mute value of %u (cached).", mMute ? 1u : 0u);
  return mMute;
}

void OstrelManager::SetMute(bool inMute) {
  uint32_t transport = 0;
  float volume = 0.0f;
  {
    VLMutex::Locker locker(mMutex);
    if (mMute == inMute) {
      OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
             "Ignoring call to set mute (cached value identical to parameter value).");
      return;
    }
    transport = mTransport;
    volume = inMute ? 0.0f : mVolume;
  }
  // Muting silences the accessory by volume while the cache keeps the volume to restore.
  const uint32_t status = OstrelAudioSetVolumeForTransport(transport, volume);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Set mute value of %u. Set volume value of %f on ostreld (status: %u).",
         inMute ? 1u : 0u, volume, status);
  VLMutex::Locker locker(mMutex);
  mMute = inMute;
}

bool OstrelManager::SetPlaybackAccessoryEnabled(bool inEnable) {
  uint32_t transport = 0;
  {
    VLMutex::Locker locker(mMutex);
    transport = mTransport;
  }
  const uint32_t status =
      inEnable ? OstrelAudioStartPlaybackForTransport(transport) : OstrelAudioStopPlaybackForTransport(transport);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         inEnable ? "OstrelAudioStartPlaybackForTransport() returned %u." : "OstrelAudioStopPlaybackForTransport() returned %u.",
         status);
  return status == 1;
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
  std::vector<std::pair<std::pair<uint32_t, VolumeSupportListenerProc>, void*>> listeners;
  {
    VLMutex::Locker locker(mMutex);
    listeners.assign(mVolumeSupportListeners.begin(), mVolumeSupportListeners.end());
  }
  for (const auto& [key, clientData] : listeners) key.second(key.first, clientData);
}

bool OstrelManager::IsPortConnected(uint32_t inPortType) const {
  VLMutex::Locker locker(mMutex);
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::IsPortConnected(portType '%s')",
         static_cast<const void*>(this), FourCCToString(inPortType).c_str());
  return mConnectedPorts.count(inPortType) != 0;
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
