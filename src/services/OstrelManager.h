// The accessory-protocol manager: follows the accessory audio service's device states and
// volume-control support. Built and destroyed by the singleton factory; the service calls its two
// callbacks on the run loop of the factory's accessory run-loop thread. mMutex ("OstrelManager
// mutex") guards the maps and the cached state; the volume-support listeners run under their own
// call mutex only, so a removal waits for them. Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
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

  // Called, with its client data, after each volume-control support change reported by the
  // service, on the manager's callback thread without the manager's mutex.
  using VolumeSupportListenerProc = void (*)(void* inClientData);
  // One registration per accessory port type and procedure; a duplicate throws std::logic_error.
  void AddVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc, void* inClientData);
  // A registration that does not exist is ignored.
  void RemoveVolumeSupportListener(uint32_t inPortType, VolumeSupportListenerProc inProc);

  // Re-reads the service's state.
  void UpdateState();
  void HandleOstrelStateChange();

  // The service's callbacks; the context is the manager.
  static void OstrelStateChangeListener(void* inContext);
  static void OstrelVolumeControlSupportChangeListener(void* inContext);
  void HandleVolumeControlSupportChange();

  bool IsFollowingService() const { return mRegistered; }
  uint32_t GetStateUpdateCount() const;

 private:
  friend class SingletonFactory_Kelvane;
  static OstrelManager* sOstrelManager;  // written by the factory only

  mutable VLMutex mMutex;
  std::map<std::string, uint32_t> mDeviceStates;
  std::map<std::string, bool> mVolumeControlSupport;
  std::map<uint32_t, void*> mPortConnectionListenerMap;
  std::map<std::pair<uint32_t, VolumeSupportListenerProc>, void*> mVolumeSupportListeners;
  std::mutex mVolumeSupportCallMutex;  // held while listeners run; taken before mMutex
  uint32_t mStateUpdateCount = 0;
  bool mRegistered = false;
};

}  // namespace ox
