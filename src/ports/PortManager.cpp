#include "ports/PortManager.h"

#include <stdexcept>
#include <utility>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr uint64_t kResumeWaitNs = 50ull * 1000 * 1000;
}

PortManager* PortManager::sPortManager = nullptr;

PortManager::PortManager() : mMutex("PortManager mutex"), mBatchGuard("PortManager batch update guard") {
  mPortsByObjectID.max_load_factor(1.0f);
  mPortsByUID.max_load_factor(1.0f);
}

PortManager::~PortManager() {
  if (HasClientPortUpdateListener()) {
    OX_LOG(kLogLevel_Warning, kLogArea_PortManager, "mClientListener is not NULL on destruction.");
  }
  if (!mConnectedPorts.empty()) {
    OX_LOG(kLogLevel_Warning, kLogArea_PortManager, "mConnectedPorts is not empty on destruction.");
  }
  if (mNotificationSuspensionCount != 0) {
    OX_LOG(kLogLevel_Warning, kLogArea_PortManager, "Notifications are suspended on destruction");
  }
}

PortManager& PortManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sPortManager, std::logic_error, "sPortManager is NULL!");
  return *sPortManager;
}

PortList PortManager::GetConnectedPortsMatching(const PortFilter&) {
  VLMutex::Locker locker(mMutex);
  // Ports are connected only through the port model's registration, which does not exist yet;
  // until it does the list stays empty and no filter can select anything.
  return {};
}

void PortManager::SetClientPortUpdateListener(ClientPortUpdateListenerProc inProc, void* inClientData) {
  mClientListenerProc = inProc;
  mClientListenerData = inClientData;
}

void PortManager::RemoveClientPortUpdateListener(ClientPortUpdateListenerProc inProc) {
  OX_THROW_IF(kLogArea_Utilities, inProc != mClientListenerProc, std::logic_error,
              "inProc does not match the client port listener.");
  mClientListenerProc = nullptr;
  mClientListenerData = nullptr;
}

void PortManager::SuspendNotifications() {
  VLMutex::Locker locker(mMutex);
  ++mNotificationSuspensionCount;
}

void PortManager::ResumeNotifications(PortManager& inManager, bool inBlocking) {
  bool resumed = false;
  {
    VLMutex::Locker locker(inManager.mMutex);
    if (inManager.mNotificationSuspensionCount > 0) --inManager.mNotificationSuspensionCount;
    resumed = inManager.mNotificationSuspensionCount == 0;
    if (resumed) inManager.DeliverCachedNotifications();
  }
  // The guard is never taken while mMutex is held, and mMutex only briefly inside the guard.
  VLMutex::Locker guardLocker(inManager.mBatchGuard);
  if (resumed) {
    inManager.mBatchGuard.NotifyAll();
    return;
  }
  if (!inBlocking) return;
  while (inManager.GetNotificationSuspensionCount() != 0) {
    if (inManager.mBatchGuard.WaitFor(kResumeWaitNs)) {
      OX_LOG(kLogLevel_Warning, kLogArea_PortManager,
             "Timed out while waiting %d ms for notifications to resume. Continuing thread execution.", 50);
      return;
    }
  }
}

uint32_t PortManager::GetNotificationSuspensionCount() const {
  VLMutex::Locker locker(mMutex);
  return mNotificationSuspensionCount;
}

void PortManager::DeliverCachedNotifications() {
  if (mCachedAdded.empty() && mCachedRemoved.empty()) return;
  PortList added;
  PortList removed;
  added.swap(mCachedAdded);
  removed.swap(mCachedRemoved);
  const ClientPortUpdateListenerProc proc = mClientListenerProc;
  void* const clientData = mClientListenerData;
  if (proc == nullptr) return;
  VLMutex::Unlocker unlocker(mMutex);
  proc(clientData, added, removed);
}

void PortManager::SetApplicationProcessorPort(std::shared_ptr<Port> inPort) {
  VLMutex::Locker locker(mMutex);
  mApplicationProcessorPort = std::move(inPort);
}

std::shared_ptr<Port> PortManager::GetApplicationProcessorPort() const {
  VLMutex::Locker locker(mMutex);
  return mApplicationProcessorPort;
}

}  // namespace ox
