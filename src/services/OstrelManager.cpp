#include "services/OstrelManager.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "services/NotificationManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr OstrelPortType kLineOut = FourCC("lnou");
constexpr OstrelPortType kUSBAudio = FourCC("dgou");
constexpr uint32_t kLineOutSlot = 2;
constexpr uint32_t kUSBAudioSlot = 4;
constexpr uint32_t kConnectedBit = 2;
constexpr uint32_t kPreferredRate = 44100;

bool IsConnectedState(uint32_t inState) { return (inState & kConnectedBit) != 0; }

// The state of a slot, 0 when absent.
uint32_t SlotState(const std::map<uint32_t, uint32_t>& inSlots, uint32_t inSlot) {
  const auto found = inSlots.find(inSlot);
  return found == inSlots.end() ? 0 : found->second;
}

// Releases the service's array at the end of the read.
struct OwnedArray {
  explicit OwnedArray(QBArrayRef inArray) : mArray(inArray) {}
  ~OwnedArray() {
    if (mArray != nullptr) QBRelease(mArray);
  }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  QBIndex Count() const { return mArray == nullptr ? 0 : QBArrayGetCount(mArray); }
  QBArrayRef mArray;
};

}  // namespace

OstrelManager* OstrelManager::sOstrelManager = nullptr;

OstrelManager::OstrelManager(QBRunLoopRef inRunLoop) : mMutex("OstrelManager mutex") {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Singleton, "+ OstrelManager[%p]::OstrelManager()",
          static_cast<void*>(this));
  const uint32_t stateResult =
      OstrelAudioRegisterDeviceStateChangedCallback(&OstrelStateChangeListener, this, inRunLoop);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "OstrelAudioRegisterDeviceStateChangedCallback() returned %u.",
         stateResult);
  OX_THROW_IF(kLogArea_OstrelManager, stateResult != 1, std::runtime_error,
              "OstrelAudioRegisterDeviceStateChangedCallback() returned FALSE.");
  const uint32_t volumeResult = OstrelAudioRegisterVolumeControlSupportChangedCallback(
      &OstrelVolumeControlSupportChangeListener, this, inRunLoop);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         "OstrelAudioRegisterVolumeControlSupportChangedCallback() returned %u.", volumeResult);
  if (volumeResult != 1) {
    // The first registration must not outlive a manager that is never built.
    OstrelAudioUnregisterDeviceStateChangedCallback();
    OX_THROW(kLogArea_OstrelManager, std::runtime_error,
             "OstrelAudioRegisterVolumeControlSupportChangedCallback() returned FALSE.");
  }
  try {
    UpdateState();
  } catch (...) {
    OstrelAudioUnregisterDeviceStateChangedCallback();
    OstrelAudioUnregisterVolumeControlSupportChangedCallback();
    throw;
  }
  mRegistered = true;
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

OstrelManager::DeviceStateMap OstrelManager::ReadDeviceStates() {
  const OwnedArray states(OstrelAudioCopyDeviceStates());
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "ostreld OstrelAudioCopyDeviceStates() dictionary contains %u items.",
         static_cast<uint32_t>(states.Count()));
  DeviceStateMap map;
  for (QBIndex i = 0; i < states.Count(); ++i) {
    const QBTypeRef item = QBArrayGetValueAtIndex(states.mArray, i);
    OX_THROW_IF(kLogArea_OstrelManager, item == nullptr || QBGetTypeID(item) != QBDictionaryGetTypeID(),
                std::runtime_error, "OstrelAudioGetDeviceStates() returned a QBArray item that is not a QBDictionaryRef.");
    const auto entry = static_cast<QBDictionaryRef>(item);
    OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "ostreld state dictionary contains %ld items.",
           static_cast<long>(QBDictionaryGetCount(entry)));
    uint32_t transport = 0;
    OX_THROW_IF(kLogArea_OstrelManager, !VLQBDictionary::GetUInt32(entry, OstrelAudioTransportNameKey, transport),
                std::runtime_error,
                "OstrelAudioGetDeviceStates() returned a QBDictionaryRef item that does not contain key "
                "OstrelAudioTransportNameKey.");
    OX_THROW_IF(kLogArea_OstrelManager, transport > 1, std::runtime_error,
                "OstrelAudioGetDeviceStates() returned a QBDictionaryRef item with an invalid value for "
                "OstrelAudioTransportNameKey: %d.",
                static_cast<int>(transport));
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Current transport is: %d.", static_cast<int>(transport));
    std::map<uint32_t, uint32_t> slots;
    struct Slot {
      QBStringRef mKey;
      uint32_t mSlot;
      const char* mLine;
    };
    const Slot kSlots[] = {
        {OstrelAudioTransportLineoutStateKey, kLineOutSlot, "Added line-out to DeviceStateMap with state %d for transport %u."},
        {OstrelAudioTransportUSBAudioStateKey, kUSBAudioSlot, "Added USB to DeviceStateMap with state %d for transport %u."},
    };
    for (const Slot& slot : kSlots) {
      uint32_t state = 0;
      VLQBDictionary::GetUInt32(entry, slot.mKey, state);
      if (!IsConnectedState(state)) continue;
      slots[slot.mSlot] = state;
      OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, slot.mLine, static_cast<int>(state), transport);
    }
    if (slots.empty()) continue;
    const size_t count = slots.size();
    // A second entry of one transport is dropped.
    map.emplace(transport, std::move(slots));
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Added DeviceStateMap with %lu items for transport %u.",
           static_cast<unsigned long>(count), transport);
  }
  return map;
}

void OstrelManager::UpdateState() {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::UpdateState()", static_cast<void*>(this));
  OX_ASSERT(kLogArea_OstrelManager, !mMutex.IsOwnedByCurrentThread(),
            "Mutex is held during state update. This should not happen.");
  // The service is asked without the mutex.
  const DeviceStateMap states = ReadDeviceStates();
  const uint32_t transport = states.empty() ? 0 : states.begin()->first;
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Current transport is %d.", static_cast<int>(transport));
  OstrelPortTypeSet connected;
  bool supported = false;
  if (transport != 0) {
    const std::map<uint32_t, uint32_t>& slots = states.begin()->second;
    const uint32_t lineOut = SlotState(slots, kLineOutSlot);
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Line-out state = %u, connected = %d", lineOut,
           IsConnectedState(lineOut) ? 1 : 0);
    if (IsConnectedState(lineOut)) {
      connected.insert(kLineOut);
      // Read as the service expects; the cache keeps the volume the plug-in last set.
      float accessoryVolume = 0.0f;
      OstrelAudioGetVolumeForTransport(transport, &accessoryVolume);
    }
    const uint32_t usbAudio = SlotState(slots, kUSBAudioSlot);
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "USB audio state = %u, connected = %d", usbAudio,
           IsConnectedState(usbAudio) ? 1 : 0);
    if (IsConnectedState(usbAudio)) connected.insert(kUSBAudio);
    uint8_t flag = 0;
    supported = OstrelAudioIsVolumeControlSupportedForTransport(transport, &flag) == 1 && flag == 1;
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Accessory supports volume control = %u", supported ? 1u : 0u);
  }

  const std::lock_guard<std::recursive_mutex> notifying(mNotificationMutex);
  VLMutex::Locker locker(mMutex);
  OstrelPortTypeSet changed;
  std::set_symmetric_difference(mConnectedPorts.begin(), mConnectedPorts.end(), connected.begin(), connected.end(),
                                std::inserter(changed, changed.end()), OstrelPortTypeOrder());
  for (const OstrelPortType port : changed) {
    OX_LOG(kLogLevel_Note, kLogArea_OstrelManager, "Ostrel reports that port type %s was %sconnected.",
           FourCCToString(port).c_str(), connected.count(port) != 0 ? "" : "dis");
  }
  const bool wasSupported = mVolumeControlSupported.load();
  if (changed.empty() && wasSupported == supported) {
    OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Redundant Ostrel notification");
  }
  mTransport = transport;
  mConnectedPorts = connected;
  mVolumeControlSupported = supported;
  if (!changed.empty()) NotifyConnectionListeners(changed);
  if (wasSupported != supported) {
    OX_LOG(kLogLevel_Note, kLogArea_OstrelManager,
           "Volume control support state changed to %u. Updated cache and will notify listeners.",
           supported ? 1u : 0u);
    NotifyVolumeControlSupportListeners();
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager[%p]::UpdateState()", static_cast<void*>(this));
}

void OstrelManager::NotifyConnectionListeners(const OstrelPortTypeSet& inChangedPorts) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::NotifyConnectionListeners(changedPorts %p)",
         static_cast<void*>(this), static_cast<const void*>(&inChangedPorts));
  OX_ASSERT(kLogArea_OstrelManager, mMutex.IsOwnedByCurrentThread(), "called while mutex is not held by the current thread.");
  if (!mPortConnectionListenerMap.empty()) {
    for (const OstrelPortType port : inChangedPorts) {
      OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Ostrel Port (type '%s') was %s", FourCCToString(port).c_str(),
             IsPortConnected(port) ? "connected" : "disconnected");
    }
    const ListenerMap listeners = mPortConnectionListenerMap;
    VLMutex::Unlocker unlocker(mMutex);
    for (const OstrelPortType port : inChangedPorts) {
      for (const auto& [proc, context] : listeners) proc(port, context);
    }
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager[%p]::NotifyConnectionListeners(changedPorts %p)",
         static_cast<void*>(this), static_cast<const void*>(&inChangedPorts));
}

void OstrelManager::NotifyVolumeControlSupportListeners() {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::VolumeControlSupport()",
         static_cast<void*>(this));
  OX_ASSERT(kLogArea_OstrelManager, mMutex.IsOwnedByCurrentThread(), "called while mutex is not held by the current thread.");
  if (!mConnectedPorts.empty() && !mVolumeSupportListenerMap.empty()) {
    const OstrelPortTypeSet connected = mConnectedPorts;
    const std::map<OstrelPortType, ListenerMap> listeners = mVolumeSupportListenerMap;
    VLMutex::Unlocker unlocker(mMutex);
    for (const OstrelPortType port : connected) {
      const auto entry = listeners.find(port);
      if (entry == listeners.end()) continue;
      for (const auto& [proc, context] : entry->second) proc(port, context);
    }
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager[%p]::VolumeControlSupport()",
         static_cast<void*>(this));
}

void OstrelManager::HandleOstrelStateChange() {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::HandleOstrelStateChange()",
         static_cast<void*>(this));
  const dispatch::QueueRef& queue = NotificationManager::GetInstance().GetQueue();
  // The run loop waits: one update at a time, all of them on the queue.
  const auto update = [this] { ExceptionBarrier([this] { UpdateState(); }, __FILE__, __LINE__); };
  if (dispatch::is_current_queue(queue)) {
    update();
  } else {
    dispatch::sync(queue, update);
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager[%p]::HandleOstrelStateChange()",
         static_cast<void*>(this));
}

void OstrelManager::OstrelStateChangeListener(void* inContext) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager::OstrelStateChangeListener(context %p)",
         inContext);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         "Ostrel executed the callback registered with OstrelAudioRegisterDeviceStateChangedCallback().");
  OX_ASSERT(kLogArea_OstrelManager, inContext != nullptr, "Ostrel passed context as NULL.");
  if (inContext != nullptr) static_cast<OstrelManager*>(inContext)->HandleOstrelStateChange();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager::OstrelStateChangeListener(context %p)",
         inContext);
}

void OstrelManager::OstrelVolumeControlSupportChangeListener(void* inContext) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "+ OstrelManager::OstrelVolumeControlSupportChangeListener(context %p)", inContext);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Received callback from ostreld for volume control support changed.");
  OX_ASSERT(kLogArea_OstrelManager, inContext != nullptr, "Ostrel passed context as NULL.");
  if (inContext != nullptr) static_cast<OstrelManager*>(inContext)->HandleOstrelStateChange();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "- OstrelManager::OstrelVolumeControlSupportChangeListener(context %p)", inContext);
}

bool OstrelManager::IsPortConnected(OstrelPortType inPortType) const {
  VLMutex::Locker locker(mMutex);
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+ OstrelManager[%p]::IsPortConnected(portType '%s')",
         static_cast<const void*>(this), FourCCToString(inPortType).c_str());
  const bool connected = mConnectedPorts.count(inPortType) != 0;
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "- OstrelManager[%p]::IsPortConnected(portType '%s') returned %u",
         static_cast<const void*>(this), FourCCToString(inPortType).c_str(), connected ? 1u : 0u);
  return connected;
}

void OstrelManager::AddPortConnectionListener(PortConnectionListenerProc inProc, void* inContext) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  VLMutex::Locker locker(mMutex);
  const bool added = mPortConnectionListenerMap.emplace(inProc, inContext).second;
  OX_THROW_IF(kLogArea_OstrelManager, !added, std::logic_error,
              "Attempt to add a listener for which the proc has already been added.");
}

void OstrelManager::RemovePortConnectionListener(PortConnectionListenerProc inProc) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  // Calls under way on another thread finish first, so that the context may go once this returns.
  const std::lock_guard<std::recursive_mutex> notifying(mNotificationMutex);
  VLMutex::Locker locker(mMutex);
  OX_THROW_IF(kLogArea_OstrelManager, mPortConnectionListenerMap.erase(inProc) == 0, std::logic_error,
              "Attempt to remove a listener that does not exist in mPortConnectionListenerMap.");
}

void OstrelManager::AddVolumeSupportListener(OstrelPortType inPortType, VolumeSupportListenerProc inProc,
                                             void* inContext) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  VLMutex::Locker locker(mMutex);
  const bool added = mVolumeSupportListenerMap[inPortType].emplace(inProc, inContext).second;
  OX_THROW_IF(kLogArea_OstrelManager, !added, std::logic_error,
              "Attempt to add a listener for which the proc has already been added.");
}

void OstrelManager::RemoveVolumeSupportListener(OstrelPortType inPortType, VolumeSupportListenerProc inProc) {
  OX_THROW_IF(kLogArea_OstrelManager, inProc == nullptr, std::invalid_argument, "inProc is NULL.");
  const std::lock_guard<std::recursive_mutex> notifying(mNotificationMutex);
  VLMutex::Locker locker(mMutex);
  const auto entry = mVolumeSupportListenerMap.find(inPortType);
  OX_THROW_IF(kLogArea_OstrelManager, entry == mVolumeSupportListenerMap.end(), std::logic_error,
              "Attempt to remove a listener for an OstrelPortType that has never received a listener.");
  OX_THROW_IF(kLogArea_OstrelManager, entry->second.erase(inProc) == 0, std::logic_error,
              "Attempt to remove a listener that does not exist in mVolumeSupportListenerMap.");
}

uint32_t OstrelManager::CurrentTransport() const {
  VLMutex::Locker locker(mMutex);
  return mTransport;
}

bool OstrelManager::GetVolumeControlSupport() const {
  const bool supported = mVolumeControlSupported.load();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager,
         "Get volume control support value of %u. Value is cached -- did not call ostreld.", supported ? 1u : 0u);
  return supported;
}

float OstrelManager::GetVolume() const {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "+ OstrelManager::GetVolume()");
  float volume = 0.0f;
  {
    VLMutex::Locker locker(mMutex);
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "Get volume value of %f (cached).", mVolume);
    volume = mVolume;
  }
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "- OstrelManager::GetVolume() returned %f",
          volume);
  return volume;
}

void OstrelManager::SetVolume(float inVolume) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "+ OstrelManager::SetVolume(inVolume: %f)",
          inVolume);
  if (GetMute()) {
    OX_LOG2(kLogLevel_Details, kLogArea_OstrelManager, kLogArea_Volume,
            "Ignoring call to set volume value of %f on ostreld (muted).", inVolume);
  } else {
    const uint32_t status = OstrelAudioSetVolumeForTransport(CurrentTransport(), inVolume);
    OX_LOG2(kLogLevel_Details, kLogArea_OstrelManager, kLogArea_Volume, "Set volume value of %f on ostreld (status: %u).",
            inVolume, status);
    OX_THROW_IF(kLogArea_OstrelManager, status != 1, std::runtime_error,
                "OstrelAudioSetVolumeForTransport() returned FALSE.");
  }
  {
    VLMutex::Locker locker(mMutex);
    mVolume = inVolume;
  }
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "- OstrelManager::SetVolume(inVolume: %f)",
          inVolume);
}

bool OstrelManager::GetMute() const {
  VLMutex::Locker locker(mMutex);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OstrelManager, kLogArea_Volume, "Get mute value of %u (cached).",
          mMute ? 1u : 0u);
  return mMute;
}

void OstrelManager::SetMute(bool inMute) {
  if (GetMute() == inMute) {
    OX_LOG2(kLogLevel_Details, kLogArea_OstrelManager, kLogArea_Volume,
            "Ignoring call to set mute (cached value identical to parameter value).");
    return;
  }
  // Muting silences the accessory by volume while the cache keeps the volume to restore.
  const float volume = inMute ? 0.0f : GetVolume();
  const uint32_t status = OstrelAudioSetVolumeForTransport(CurrentTransport(), volume);
  OX_LOG2(kLogLevel_Details, kLogArea_OstrelManager, kLogArea_Volume,
          "Set mute value of %u. Set volume value of %f on ostreld (status: %u).", inMute ? 1u : 0u, volume, status);
  // A refused mute leaves the accessory as it was: so does the cache.
  OX_THROW_IF(kLogArea_OstrelManager, status != 1, std::runtime_error,
              "OstrelAudioSetVolumeForTransport() returned FALSE.");
  VLMutex::Locker locker(mMutex);
  mMute = inMute;
}

bool OstrelManager::SetPlaybackAccessoryEnabled(bool inEnable) {
  const uint32_t transport = CurrentTransport();
  const uint32_t status =
      inEnable ? OstrelAudioStartPlaybackForTransport(transport) : OstrelAudioStopPlaybackForTransport(transport);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager,
         inEnable ? "OstrelAudioStartPlaybackForTransport() returned %u." : "OstrelAudioStopPlaybackForTransport() returned %u.",
         status);
  return status == 1;
}

uint32_t OstrelManager::GetNearestSampleRateForUSB(uint32_t inSampleRate) const {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+- OstrelManager::GetNearestSampleRateForUSB(inSampleRate: %u)",
         inSampleRate);
  const uint32_t nearest = OstrelDigitalAudioSupportedSampleRate(inSampleRate);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "OstrelDigitalAudioSupportedSampleRate(%u) returned %u.",
         inSampleRate, nearest);
  return nearest;
}

bool OstrelManager::SetSampleRateForUSB(uint32_t inSampleRate) const {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+- OstrelManager::SetSampleRateForUSB(inSampleRate: %u)",
         inSampleRate);
  const uint32_t status = OstrelDigitalAudioSetSampleRate(inSampleRate);
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "OstrelDigitalAudioSetSampleRate(%u) returned status %u.",
         inSampleRate, status);
  return status == 1;
}

VLQBArray OstrelManager::GetSupportedSampleRatesForUSB() const {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OstrelManager, "+- OstrelManager::GetSupportedSampleRatesForUSB()");
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Calling OstrelDigitalAudioCopySupportSampleRates().");
  const VLQBArray rates(OstrelDigitalAudioCopySupportSampleRates());
  const QBIndex count = rates.Get() == nullptr ? 0 : QBArrayGetCount(rates.Get());
  uint32_t chosen = 0;
  for (QBIndex i = 0; i < count; ++i) {
    uint32_t rate = 0;
    if (!rates.GetUInt32(static_cast<uint32_t>(i), rate)) rate = 0;
    if (rate == kPreferredRate) {
      chosen = rate;
      break;
    }
    chosen = std::max(chosen, rate);
  }
  OX_THROW_IF(kLogArea_OstrelManager, chosen == 0, std::runtime_error, "Unable to find a sample rate!");
  OX_LOG(kLogLevel_Details, kLogArea_OstrelManager, "Returning sample rate: %u", chosen);
  return VLQBArray::FromUInt32Vector({chosen});
}

}  // namespace ox
