// The accessory-protocol manager: mirrors the accessory audio service's picture of the attached
// accessory (current transport, connected accessory ports, volume-control support) and keeps the
// last volume and mute, so that reads never reach the service. Built and destroyed by the
// singleton factory; the service calls its two callbacks on the factory's accessory run loop and
// every refresh after the first runs on the notification queue.
// mMutex ("OstrelManager mutex") guards every field; the support flag is also read without it.
// mNotificationMutex (recursive) is held while listeners run, with mMutex released: a listener
// may call back in (remove itself included), a removal from another thread waits for the calls
// under way. It is taken before mMutex. Nothing here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "fennick/QBRunLoop.h"
#include "services/OstrelAudio.h"
#include "utilities/VLMutex.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class SingletonFactory_Kelvane;

// An accessory port: 'lnou' line out, 'dgou' USB digital audio.
using OstrelPortType = uint32_t;

// Ordered by the code taken as a signed number ('dgou' before 'lnou').
struct OstrelPortTypeOrder {
  bool operator()(OstrelPortType a, OstrelPortType b) const {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
  }
};
using OstrelPortTypeSet = std::set<OstrelPortType, OstrelPortTypeOrder>;

class OstrelManager {
 public:
  // Registers both callbacks with the service on the given run loop and reads the state once; a
  // registration answering anything but 1, or malformed service data, throws std::runtime_error.
  explicit OstrelManager(QBRunLoopRef inRunLoop);
  virtual ~OstrelManager();
  OstrelManager(const OstrelManager&) = delete;
  OstrelManager& operator=(const OstrelManager&) = delete;

  // Throws std::logic_error "sOstrelManager is NULL!" (logged first) when missing.
  static OstrelManager& GetInstance();
  // The manager, or null, without a log line.
  static OstrelManager* FindInstance() { return sOstrelManager; }

  // Both listener kinds: called with an accessory port type and the listener's context on the
  // notification queue, without the manager's mutex.
  using ListenerProc = void (*)(OstrelPortType inPortType, void* inContext);
  using VolumeSupportListenerProc = ListenerProc;
  using PortConnectionListenerProc = ListenerProc;

  // Told each port type that connected or disconnected, in set order, listeners in the order of
  // their addresses. std::invalid_argument "inProc is NULL." for no procedure; std::logic_error for
  // a duplicate (add) or an unknown procedure (remove).
  void AddPortConnectionListener(PortConnectionListenerProc inProc, void* inContext);
  void RemovePortConnectionListener(PortConnectionListenerProc inProc);
  // Told, per connected port type, of a change of the accessory's volume-control support. The
  // same errors; removing from a port type that never had a listener is std::logic_error too.
  void AddVolumeSupportListener(OstrelPortType inPortType, VolumeSupportListenerProc inProc, void* inContext);
  void RemoveVolumeSupportListener(OstrelPortType inPortType, VolumeSupportListenerProc inProc);

  // Whether the accessory reports the port type connected.
  bool IsPortConnected(OstrelPortType inPortType) const;

  // The accessory's volume (a scalar 0..1) and mute from the cache. A volume set while muted is
  // only cached; unmuting sends it. A refused volume, or a refused mute, throws
  // std::runtime_error "OstrelAudioSetVolumeForTransport() returned FALSE." and keeps the cache.
  bool GetVolumeControlSupport() const;
  float GetVolume() const;
  void SetVolume(float inVolume);
  bool GetMute() const;
  void SetMute(bool inMute);
  // Starts or stops playback on the current transport; true when the service agreed.
  bool SetPlaybackAccessoryEnabled(bool inEnable);

  // The USB digital audio's rates: the service's nearest rate, unchanged; whether it took a rate;
  // and the one rate to use (44100 when offered, else the highest), as a one-element array. No
  // usable rate throws std::runtime_error "Unable to find a sample rate!" (logged first).
  uint32_t GetNearestSampleRateForUSB(uint32_t inSampleRate) const;
  bool SetSampleRateForUSB(uint32_t inSampleRate) const;
  VLQBArray GetSupportedSampleRatesForUSB() const;

  // The full refresh: the service asked without the mutex, the changes stored under it, then the
  // listeners told. Malformed service data throws std::runtime_error and changes nothing.
  void UpdateState();
  // Runs UpdateState on the notification queue and waits for it.
  void HandleOstrelStateChange();

  // The service's callbacks; the context is the manager.
  static void OstrelStateChangeListener(void* inContext);
  static void OstrelVolumeControlSupportChangeListener(void* inContext);

  bool IsFollowingService() const { return mRegistered; }

 private:
  friend class SingletonFactory_Kelvane;
  static OstrelManager* sOstrelManager;  // written by the factory only

  // Transport → state slot (2 line out, 4 USB audio) → port state.
  using DeviceStateMap = std::map<uint32_t, std::map<uint32_t, uint32_t>>;
  using ListenerMap = std::map<ListenerProc, void*>;

  static DeviceStateMap ReadDeviceStates();
  // mMutex held on entry and exit; released while the listeners run.
  void NotifyConnectionListeners(const OstrelPortTypeSet& inChangedPorts);
  void NotifyVolumeControlSupportListeners();
  uint32_t CurrentTransport() const;

  mutable VLMutex mMutex;
  std::recursive_mutex mNotificationMutex;
  uint32_t mTransport = 0;
  OstrelPortTypeSet mConnectedPorts;
  std::atomic<bool> mVolumeControlSupported{false};
  float mVolume = 0.0f;
  bool mMute = false;
  ListenerMap mPortConnectionListenerMap;
  std::map<OstrelPortType, ListenerMap> mVolumeSupportListenerMap;
  bool mRegistered = false;
};

}  // namespace ox
