#include "ports/PortManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ports/Port.h"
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
  // Matching a filter needs the port model's filter rules, which are not built yet: until they
  // are, no filter selects a connected port.
  return {};
}

bool PortManager::IsConnected(const Port& inPort) const {
  VLMutex::Locker locker(mMutex);
  return std::any_of(mConnectedPorts.begin(), mConnectedPorts.end(),
                     [&inPort](const std::shared_ptr<Port>& port) { return port.get() == &inPort; });
}

PortList::iterator PortManager::FindConnectedPort(const Port& inPort) {
  return std::find_if(mConnectedPorts.begin(), mConnectedPorts.end(),
                      [&inPort](const std::shared_ptr<Port>& port) { return port.get() == &inPort; });
}

namespace {
// Removes every occurrence; whether there was one.
bool RemovePort(PortList& ioList, const std::shared_ptr<Port>& inPort) {
  const auto end = std::remove(ioList.begin(), ioList.end(), inPort);
  const bool found = end != ioList.end();
  ioList.erase(end, ioList.end());
  return found;
}
}  // namespace

void PortManager::UpdatePortConnectionState(const std::shared_ptr<Port>& inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  VLMutex::Locker locker(mMutex);
  const bool known = FindConnectedPort(*inPort) != mConnectedPorts.end();
  PortList connections;
  PortList disconnections;
  if (inPort->IsConnected()) {
    if (known) return;  // nothing changed for the connected-port list
    connections.push_back(inPort);
  } else {
    OX_THROW_IF(kLogArea_Utilities, inPort->IsRoutable(), std::logic_error,
                "Illegal state. Port claims to be disconnected and routable.");
    if (!known) {
      OX_LOG(kLogLevel_Note, kLogArea_PortManager,
             "Unable to locate the disconnected Port at %p in PortManager's connected port list (yet). Adding to the "
             "disconnections list",
             static_cast<const void*>(inPort.get()));
    }
    disconnections.push_back(inPort);
  }
  if (mNotificationSuspensionCount == 0) {
    NotifyPortUpdates(std::move(connections), std::move(disconnections));
    return;
  }
  // Held for the last resume; an opposite change held before cancels out with this one.
  for (const std::shared_ptr<Port>& port : connections) {
    if (!RemovePort(mCachedRemoved, port)) {
      RemovePort(mCachedAdded, port);
      mCachedAdded.push_back(port);
    }
  }
  for (const std::shared_ptr<Port>& port : disconnections) {
    if (!RemovePort(mCachedAdded, port)) {
      RemovePort(mCachedRemoved, port);
      mCachedRemoved.push_back(port);
    }
  }
}

void PortManager::NotifyPortUpdates(PortList inConnections, PortList inDisconnections) {
  const ClientPortUpdateListenerProc proc = mClientListenerProc;
  void* const clientData = mClientListenerData;
  if (proc != nullptr) {
    VLMutex::Unlocker unlocker(mMutex);
    proc(clientData, inConnections, inDisconnections);
  }
  for (const std::shared_ptr<Port>& port : inConnections) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Adding port %s", port->GetDescription().c_str());
    if (FindConnectedPort(*port) == mConnectedPorts.end()) mConnectedPorts.push_back(port);
  }
  for (const std::shared_ptr<Port>& port : inDisconnections) {
    const PortList::iterator found = FindConnectedPort(*port);
    if (found == mConnectedPorts.end()) continue;
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Removing port %s", port->GetDescription().c_str());
    mConnectedPorts.erase(found);
  }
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
  NotifyPortUpdates(std::move(added), std::move(removed));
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
