// Posts the system-wide IO-running, active-ports and routing-configuration notifications of the
// virtual devices. Owned by the plug-in object.
// Threads: all work after construction runs on the serial queue "IONotificationManager", which
// alone touches the device list and the stored values; the host's listener thread only logs and
// queues a recomputation. Listeners go when their device leaves the list and at destruction.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "services/SystemNotifier.h"

namespace ox {

class Orvex_IONotificationManager {
 public:
  // Posts IORunning and ActivePorts with 0 (again, after their registration).
  Orvex_IONotificationManager();
  // Removes every listener, then waits for the queued work; no report reaches it afterwards.
  ~Orvex_IONotificationManager();
  Orvex_IONotificationManager(const Orvex_IONotificationManager&) = delete;
  Orvex_IONotificationManager& operator=(const Orvex_IONotificationManager&) = delete;

  // The virtual devices to follow, after every applied route update; queued, returns at once.
  // Posts RoutingConfiguration each time.
  void SetMonitoredDevices(std::vector<CorvailObjectID> inDeviceIDs);

  // Stores the values and posts each one that changed (each one, with inForce) as the state of
  // its notification. Returns once posted; not from the manager's own queue.
  void SendNotifications(uint64_t inIORunningCount, uint64_t inActivePorts, bool inForce);

  // Returns once the work queued so far has run.
  void WaitForQueuedWork();

  const SystemNotifier& GetIORunningNotifier() const { return mIORunning; }
  const SystemNotifier& GetActivePortsNotifier() const { return mActivePorts; }
  const SystemNotifier& GetRoutingConfigurationNotifier() const { return mRoutingConfiguration; }

 private:
  static CorvailStatus OnIsRunningChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                          const CorvailPropertyAddress inAddresses[], void* inClientData);
  void UpdateMonitoredDevices(std::vector<CorvailObjectID> inDeviceIDs);
  void RecomputeIOState();
  void Send(uint64_t inIORunningCount, uint64_t inActivePorts, bool inForce);
  void AddListener(CorvailObjectID inDeviceID);
  void RemoveListener(CorvailObjectID inDeviceID);

  SystemNotifier mIORunning;
  SystemNotifier mActivePorts;
  SystemNotifier mRoutingConfiguration;
  std::vector<CorvailObjectID> mMonitoredDevices;
  uint64_t mIORunningCount = 0;
  uint64_t mActivePortsValue = 0;
  dispatch::QueueRef mQueue;
};

}  // namespace ox
