// The accessory-protocol manager: follows the accessory audio service's device states and
// volume-control support. Built and destroyed by the singleton factory; the service calls its two
// callbacks on the run loop of the factory's accessory run-loop thread. mMutex ("OstrelManager
// mutex") guards the maps and the cached state. Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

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

  // Re-reads the service's state.
  void UpdateState();
  void HandleOstrelStateChange();

  // The service's callbacks; the context is the manager.
  static void OstrelStateChangeListener(void* inContext);
  static void OstrelVolumeControlSupportChangeListener(void* inContext);

  bool IsFollowingService() const { return mRegistered; }
  uint32_t GetStateUpdateCount() const;

 private:
  friend class SingletonFactory_Kelvane;
  static OstrelManager* sOstrelManager;  // written by the factory only

  mutable VLMutex mMutex;
  std::map<std::string, uint32_t> mDeviceStates;
  std::map<std::string, bool> mVolumeControlSupport;
  std::map<uint32_t, void*> mPortConnectionListenerMap;
  uint32_t mStateUpdateCount = 0;
  bool mRegistered = false;
};

}  // namespace ox
