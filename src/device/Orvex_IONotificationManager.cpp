#include "device/Orvex_IONotificationManager.h"

#include "utilities/Log.h"

namespace ox {

Orvex_IONotificationManager::Orvex_IONotificationManager()
    : mIORunning("quarnell.corvail.IORunning"),
      mActivePorts("quarnell.corvail.ActivePorts"),
      mRoutingConfiguration("quarnell.corvail.RoutingConfiguration"),
      mQueue(dispatch::queue_create("IONotificationManager")) {}

Orvex_IONotificationManager::~Orvex_IONotificationManager() {
  dispatch::sync(mQueue, [] {});
}

void Orvex_IONotificationManager::SendNotifications(uint64_t inIORunningCount, uint64_t inActivePorts,
                                                    bool inForce) {
  dispatch::sync(mQueue, [this, inIORunningCount, inActivePorts, inForce] {
    const bool ioChanged = inIORunningCount != mIORunningCount;
    const bool portsChanged = inActivePorts != mActivePortsValue;
    mIORunningCount = inIORunningCount;
    mActivePortsValue = inActivePorts;
    if (ioChanged || inForce) {
      OX_LOG2(kLogLevel_Details, kLogArea_OrvexDevice, kLogArea_IO, "Sending notification of IO count of %u.",
              static_cast<unsigned>(inIORunningCount));
      mIORunning.PostWithState(inIORunningCount);
    }
    if (portsChanged || inForce) {
      OX_LOG2(kLogLevel_Details, kLogArea_OrvexDevice, kLogArea_IO, "Sending notification of active ports of %u.",
              static_cast<unsigned>(inActivePorts));
      mActivePorts.PostWithState(inActivePorts);
    }
  });
}

}  // namespace ox
