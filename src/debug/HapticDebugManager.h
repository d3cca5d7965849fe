// The process-wide owner of haptic debug capture: follows the haptic debug level of the
// "PettrinDebugLevel" preference (off, while routed IO runs, always), keeps the haptic debug
// devices that registered, a weak reference to the shared IO delegate adapter and, while the
// level is Always, the always-on capture.
// Threads: the routing thread (capture policy), device initialisation, the settings manager's
// listener calls and the device-info listener's queue. mMutex guards the fields for short reads
// and writes only; mTransitionMutex lets one level change run at a time, and is held while the
// change calls into the host (never into the routing engine). Never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "aggregate/Aggregate_HAL_Common.h"
#include "debug/Device_HapticDebug_Kelvane.h"
#include "physical/DeviceInfoListener.h"

namespace ox {

class AlwaysOnHapticDebug;
class HapticDebugIODelegateAdapter;

enum class HapticDebugLevel : int32_t { Off = 0, IO = 1, Always = 2 };

// "Off", "IO", "Always"; "Unknown" for any other value.
const char* HapticDebugLevelToString(HapticDebugLevel inLevel);

class HapticDebugManager {
 public:
  // The global instance, made on first use.
  static std::shared_ptr<HapticDebugManager> GetInstance();
  // Makes a manager, listens for connected haptic debug input ports and the level preference,
  // and makes it the global instance. Throws when the device-info listener is missing.
  static std::shared_ptr<HapticDebugManager> CreateInstance();

  // Never throws.
  ~HapticDebugManager();
  HapticDebugManager(const HapticDebugManager&) = delete;
  HapticDebugManager& operator=(const HapticDebugManager&) = delete;

  // Replaces the device list; an empty one is a precondition failure.
  void SetDevices(const HapticDebugDeviceList& inDevices);
  // The registered devices that still exist, in their order.
  HapticDebugDeviceList GetDevices() const;

  // Leaves the current level and enters the new one (also when they are equal); the new level is
  // stored first, so an action that throws leaves it stored.
  void SetState(HapticDebugLevel inLevel);
  HapticDebugLevel GetState() const;

  std::shared_ptr<HapticDebugIODelegateAdapter> GetAdapter() const;
  void SetAdapter(const std::shared_ptr<HapticDebugIODelegateAdapter>& inAdapter);
  bool HasAlwaysOn() const;

  // A private host aggregate over the registered devices, or null (errors are logged).
  std::unique_ptr<HALAggregateDeviceHolder> CreatePrivateAggregate() const;

  // The settings manager's listener; inClientData is the global instance's address.
  static void HandlePreferenceUpdate(void* inClientData);
  // The device-info listener's procedure: the first connected haptic debug input port of the
  // process applies the stored level.
  static void HandleDeviceInfoNotification(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inPortTypes,
                                           DeviceInfoNotificationType inType, void* inClientData);

 private:
  HapticDebugManager();

  void LeaveLevel(HapticDebugLevel inLevel);
  void EnterLevel(HapticDebugLevel inLevel);

  mutable std::mutex mMutex;
  std::mutex mTransitionMutex;
  HapticDebugLevel mState = HapticDebugLevel::Off;                 // mMutex
  std::unique_ptr<AlwaysOnHapticDebug> mAlwaysOn;                  // mMutex
  std::weak_ptr<HapticDebugIODelegateAdapter> mAdapter;            // mMutex
  std::vector<std::weak_ptr<Device_HapticDebug_Kelvane>> mDevices;  // mMutex
  DeviceInfoListenerRecord mListenerRecord;
};

}  // namespace ox
