// The accessory-protocol manager: follows the accessory audio service's device states and
// volume-control support. Built and destroyed by the singleton factory; the service calls its two
// callbacks on the run loop of the factory's accessory run-loop thread. mMutex ("OstrelManager
// mutex") guards the maps and the cached state; the volume-support listeners run under their own
// call mutex only, so a removal waits for them. Nothing here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "fennick/QBRunLoop.h"
#include "services/OstrelAudio.h"
#include "utilities/VLMutex.h"

namespace ox {

class SingletonFactory_Kelvane;

class OstrelManager {
 public:
  // Registers both callbacks with the service on the given run loop and reads the state once.
  // A registration answering anything but 1 throws std::runtime_error.
  explicit OstrelManager(QBRunLoopRef inRunLoop);
  virtual ~OstrelManager();
  OstrelManager(const OstrelManager&) = delete;
  OstrelManager& operator=(const OstrelManager&) = delete;

  // Throws std::logic_error "sOstrelManager is NULL!" (logged first) when missing.
  static OstrelManager& GetInstance();
  // The manager, or null, without a log line.
  static OstrelManager* FindInstance() { return sOstrelManager; }

  // Called with the accessory port type and its client data after each volume-control support
  // change reported by the service, on the manager's callback thread without the manager's mutex.
  using VolumeSupportListenerProc = void (*)(uint32_t inPortType, void* inClientData);
  // Called with the accessory port type that connected or disconnected and its client data.
  using PortConnectionListenerProc = void (*)(uint32_t inPortType, void* inClientData);
  // One registration per accessory port type and procedure; a duplicate throws std::logic_error.
  void AddVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc, void* inClientData);
  // A registration that does not exist is ignored.
  void RemoveVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc);

  // std::invalid_argument "inProc is NULL." for no procedure; std::logic_error for a duplicate
  // (add) or an unknown procedure (remove).
  void AddPortConnectionListener(PortConnectionListenerProc inProc, void* inClientData);
  void RemovePortConnectionListener(PortConnectionListenerProc inProc);

  // The accessory's volume (a scalar 0..1) and mute, cached so that reads never reach the
  // service. A volume set while muted is only cached; unmuting sends it. A refused volume throws
  // std::runtime_error and keeps the cache.
  bool GetVolumeControlSupport() const;
  float GetVolume() const;
  void SetVolume(float inVolume);
  bool GetMute() const;
  void SetMute(bool inMute);
  // Starts or stops playback on the current transport; true when the service agreed.
  bool SetPlaybackAccessoryEnabled(bool inEnable);

  // Re-reads the service's state.
  void UpdateState();
  void HandleOstrelStateChange();

  // The service's callbacks; the context is the manager.
  static void OstrelStateChangeListener(void* inContext);
  static void OstrelVolumeControlSupportChangeListener(void* inContext);
  void HandleVolumeControlSupportChange();

  // Whether the accessory reports the output ('lnou' line out, 'dgou' digital out) connected.
  // The connected set is not followed yet: every output reads as not connected.
  bool IsPortConnected(uint32_t inPortType) const;

  bool IsFollowingService() const { return mRegistered; }
  uint32_t GetStateUpdateCount() const;

 private:
  friend class SingletonFactory_Kelvane;
  static OstrelManager* sOstrelManager;  // written by the factory only

  mutable VLMutex mMutex;
  std::map<std::string, uint32_t> mDeviceStates;
  std::map<std::string, bool> mVolumeControlSupport;
  std::map<PortConnectionListenerProc, void*> mPortConnectionListenerMap;
  std::set<uint32_t> mConnectedPorts;
  std::map<std::pair<uint32_t, VolumeSupportListenerProc>, void*> mVolumeSupportListeners;
  std::mutex mVolumeSupportCallMutex;  // held while listeners run; taken before mMutex
  uint32_t mStateUpdateCount = 0;
  uint32_t mTransport = 0;
  std::atomic<bool> mVolumeControlSupported{false};  // read without the mutex
  float mVolume = 0.0f;
  bool mMute = false;
  bool mRegistered = false;
};

}  // namespace ox
