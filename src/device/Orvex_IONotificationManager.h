// Posts the system-wide IO-running and active-ports notifications of the virtual devices.
// Owned by the plug-in object; SendNotifications may be called from any non-IO thread and runs
// on the serial queue "IONotificationManager", which alone touches the stored values.
#pragma once

#include <cstdint>
#include <vector>

#include "dispatch/Queue.h"
#include "services/SystemNotifier.h"

namespace ox {

class Orvex_IONotificationManager {
 public:
  Orvex_IONotificationManager();
  // Waits for a send in progress; the notifiers go last-created first.
  ~Orvex_IONotificationManager();
  Orvex_IONotificationManager(const Orvex_IONotificationManager&) = delete;
  Orvex_IONotificationManager& operator=(const Orvex_IONotificationManager&) = delete;

  // Stores the values and posts each one that changed (each one, with inForce) as the state of
  // its notification. Returns once posted.
  void SendNotifications(uint64_t inIORunningCount, uint64_t inActivePorts, bool inForce);

  const SystemNotifier& GetIORunningNotifier() const { return mIORunning; }
  const SystemNotifier& GetActivePortsNotifier() const { return mActivePorts; }
  const SystemNotifier& GetRoutingConfigurationNotifier() const { return mRoutingConfiguration; }

 private:
  SystemNotifier mIORunning;
  SystemNotifier mActivePorts;
  SystemNotifier mRoutingConfiguration;
  std::vector<uint32_t> mActiveDevices;
  uint64_t mIORunningCount = 0;
  uint64_t mActivePortsValue = 0;
  dispatch::QueueRef mQueue;
};

}  // namespace ox
