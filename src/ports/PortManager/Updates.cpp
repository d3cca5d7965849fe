// Port updates: classification against the registry, the held batch while notifications are
// suspended, the resume that delivers it, the delivery itself and the three commands that carry
// updates to the routing engine and the client listener. Any non-IO thread; see PortManager.h
// for the locks.
#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

#include "physical/DeviceInfoListener.h"
#include "ports/PortManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kCacheable = corvail::FourCC("fcru");
constexpr uint32_t kNonCacheable = corvail::FourCC("ncru");
constexpr uint32_t kReconnect = corvail::FourCC("dcru");
constexpr uint32_t kProperties = corvail::FourCC("ppup");
constexpr uint64_t kResumeWaitNs = 50ull * 1000 * 1000;

using PortSet = std::set<const Port*>;

PortSet SetOf(const PortList& inPorts) {
  PortSet set;
  for (const std::shared_ptr<Port>& port : inPorts) set.insert(port.get());
  return set;
}

bool Contains(const PortList& inPorts, const Port* inPort) {
  return std::any_of(inPorts.begin(), inPorts.end(), [inPort](const std::shared_ptr<Port>& p) { return p.get() == inPort; });
}

void RemoveAll(PortList& ioPorts, const Port* inPort) {
  ioPorts.erase(std::remove_if(ioPorts.begin(), ioPorts.end(),
                               [inPort](const std::shared_ptr<Port>& p) { return p.get() == inPort; }),
                ioPorts.end());
}

void RemoveFromConnectionKeys(PortUpdateMap& ioMap, const Port* inPort) {
  for (const uint32_t key : {kCacheable, kNonCacheable}) {
    const auto found = ioMap.find(key);
    if (found != ioMap.end()) RemoveAll(found->second, inPort);
  }
}

// The set form: the ports in pointer order.
std::string DescribePortSet(const PortSet& inPorts, const PortList& inOwners) {
  PortList ordered;
  for (const Port* port : inPorts) {
    const auto owner = std::find_if(inOwners.begin(), inOwners.end(),
                                    [port](const std::shared_ptr<Port>& p) { return p.get() == port; });
    if (owner != inOwners.end()) ordered.push_back(*owner);
  }
  return DescribePortList(ordered);
}

// The connection keys of a map, or "NULL" for a missing one.
std::string DescribeKey(const PortUpdateMap& inMap, uint32_t inKey) {
  const auto found = inMap.find(inKey);
  return found != inMap.end() ? DescribePortList(found->second) : std::string("NULL");
}

std::vector<const Port*> SortedPointers(const PortList& a, const PortList& b) {
  std::vector<const Port*> pointers;
  for (const PortList* list : {&a, &b}) {
    for (const std::shared_ptr<Port>& port : *list) pointers.push_back(port.get());
  }
  std::sort(pointers.begin(), pointers.end());
  return pointers;
}

// The port's first entry in every list of the map.
void RemoveFromEveryList(PortUpdateMap& ioUpdates, const std::shared_ptr<Port>& inPort) {
  for (auto& entry : ioUpdates) {
    PortList& ports = entry.second;
    const auto found = std::find(ports.begin(), ports.end(), inPort);
    if (found != ports.end()) ports.erase(found);
  }
}

// A connection that went again before its command ran reaches nobody: its disconnection then finds
// it unregistered and goes the same way.
void DropStaleConnections(PortUpdateMap& ioUpdates, PortList& ioConnections) {
  for (auto connection = ioConnections.begin(); connection != ioConnections.end();) {
    const std::shared_ptr<Port> port = *connection;
    if (port->IsConnected()) {
      ++connection;
      continue;
    }
    connection = ioConnections.erase(connection);
    OX_LOG(kLogLevel_Note, kLogArea_PortManager,
           "Connected port %p is disconnected again. Removing from the update map", static_cast<const void*>(port.get()));
    RemoveFromEveryList(ioUpdates, port);
  }
}

// No route reason: what a command answers when it could not reach the routing engine.
PluginRouteUpdateResult FailedResult() { return PluginRouteUpdateResult::Failed(); }

std::atomic<PortUpdateApplier> sPortUpdateApplier{nullptr};

bool ApplyPortUpdates(const PortUpdateMap& inUpdates, PluginRouteUpdateResult& outResult) {
  const PortUpdateApplier applier = sPortUpdateApplier.load(std::memory_order_acquire);
  return applier != nullptr && applier(inUpdates, outResult);
}

}  // namespace

void SetPortUpdateApplier(PortUpdateApplier inApplier) { sPortUpdateApplier.store(inApplier, std::memory_order_release); }

// --- the commands ------------------------------------------------------------------------------

class PortManager::NotifyPortsAndUpdateRouteCommand : public SystemSettingsCommand {
 public:
  NotifyPortsAndUpdateRouteCommand(PortManager& inManager, PortUpdateMap inUpdates, PortList inConnections,
                                   PortList inDisconnections)
      : SystemSettingsCommand(0),
        mManager(&inManager),
        mUpdates(std::move(inUpdates)),
        mConnections(std::move(inConnections)),
        mDisconnections(std::move(inDisconnections)) {}

  PluginRouteUpdateResult Execute() override {
    PluginRouteUpdateResult result = FailedResult();
    // A command that outlived its manager has nobody to tell.
    if (PortManager::FindInstance() != mManager) {
      OX_LOG_ERROR(kLogArea_PortManager, "PortManager does not exist -- cannot execute Notify Command");
      return result;
    }
    DropStaleConnections(mUpdates, mConnections);
    mManager->NotifyClientListener(mConnections);
    mManager->UpdateConnectedPorts(mUpdates, mConnections, mDisconnections);
    for (const std::shared_ptr<Port>& port : mConnections) mManager->MatchPartnerPorts(port);
    if (!ApplyPortUpdates(mUpdates, result)) {
      OX_LOG_ERROR(kLogArea_PortManager, "Routing manager does not exist -- cannot execute Notify Command");
    }
    if (!mDisconnections.empty()) mManager->NotifyClientListener(mDisconnections);
    return result;
  }

  std::string Description() const override {
    // Ports that left the registry may be gone: only their address is shown.
    PortManager* const manager = PortManager::FindInstance() == mManager ? mManager : nullptr;
    std::string text = "Notify Ports and Update Route in PortManager: { ";
    bool first = true;
    for (const auto& [key, ports] : mUpdates) {
      if (!first) text += ", ";
      first = false;
      text += "'" + FourCCToString(key) + "': { ";
      for (size_t i = 0; i < ports.size(); ++i) {
        if (i != 0) text += ", ";
        const std::shared_ptr<Port>& port = ports[i];
        const bool known = port != nullptr && ((manager != nullptr && manager->IsConnected(*port)) ||
                                               Contains(mConnections, port.get()));
        text += port == nullptr ? std::string("NULL") : known ? port->GetDescription() : ObjectAddressText(port.get());
      }
      text += " }";
    }
    return text + " }";
  }

 private:
  PortManager* mManager;  // not owned
  PortUpdateMap mUpdates;
  PortList mConnections;
  PortList mDisconnections;
};

class PortManager::PortUpdateCommand : public SystemSettingsCommand {
 public:
  explicit PortUpdateCommand(PortUpdateMap inUpdates) : SystemSettingsCommand(0), mUpdates(std::move(inUpdates)) {}

  PluginRouteUpdateResult Execute() override {
    PluginRouteUpdateResult result = FailedResult();
    if (!ApplyPortUpdates(mUpdates, result)) {
      OX_LOG_ERROR(kLogArea_PortManager, "Routing manager does not exist -- cannot execute command");
    }
    return result;
  }

  std::string Description() const override {
    std::string text = "Port update(s): { ";
    bool first = true;
    for (const auto& [key, ports] : mUpdates) {
      if (!first) text += ", ";
      first = false;
      text += FourCCToString(key) + ": " + DescribePortList(ports);
    }
    return text + " }";
  }

 private:
  PortUpdateMap mUpdates;
};

class PortManager::PortDisconnectionCommand : public SystemSettingsCommand {
 public:
  PortDisconnectionCommand(ClientPortUpdateListenerProc inProc, void* inClientData, PortList inDisconnections)
      : SystemSettingsCommand(0), mProc(inProc), mClientData(inClientData), mDisconnections(std::move(inDisconnections)) {}

  PluginRouteUpdateResult Execute() override {
    mProc(mDisconnections, mClientData);
    return PluginRouteUpdateResult(corvail::FourCC("rred"));
  }

  std::string Description() const override { return "Port disconnection(s): " + DescribePortList(mDisconnections); }

 private:
  ClientPortUpdateListenerProc mProc;
  void* mClientData;
  PortList mDisconnections;
};

// --- classification and the held batch ------------------------------------------------------------

void PortManager::Classify(const PortUpdateMap& inUpdates, uint32_t inKey, Classification& ioResult) {
  const auto found = inUpdates.find(inKey);
  if (found == inUpdates.end()) return;
  AssertLocked();
  mQueryCache.clear();
  for (const std::shared_ptr<Port>& port : found->second) {
    OX_THROW_IF_NULL(kLogArea_Utilities, port, std::runtime_error, "Encountered a NULL port");
    const PortIterator position = FindConnectedPort(*port);
    const bool registered = position != mConnectedPorts.mList.end();
    const bool connected = port->IsConnected();
    if (!registered && connected) {
      ioResult.mConnections.push_back(port);
    } else if (!connected) {
      OX_THROW_IF(kLogArea_Utilities, port->IsRoutable(), std::logic_error,
                  "Illegal state. Port claims to be disconnected and routable.");
      if (!registered) {
        OX_LOG(kLogLevel_Note, kLogArea_PortManager,
               "Unable to locate the disconnected Port at %p in PortManager's connected port list (yet). Adding to "
               "the disconnections list",
               static_cast<const void*>(port.get()));
      }
      ioResult.mDisconnections.push_back(port);
    } else {
      // Still connected: it moves to the end of the registry.
      RemoveConnectedPort(position);
      AddConnectedPort(port);
      ioResult.mRefreshed.push_back(port);
    }
  }
}

void PortManager::MergeIntoHeldBatch(PortUpdateMap ioUpdates, Classification ioResult) {
  AssertLocked();
  PortUpdateMap& held = mCachedPortUpdateMap;
  PortList& connected = mCachedConnectedPorts;
  PortList& disconnected = mCachedDisconnectedPorts;
  PortList& connections = ioResult.mConnections;
  PortList& disconnections = ioResult.mDisconnections;

  // A port's latest property update is its only one.
  const auto heldProperties = held.find(kProperties);
  const auto newProperties = ioUpdates.find(kProperties);
  if (heldProperties != held.end() && newProperties != ioUpdates.end()) {
    for (const std::shared_ptr<Port>& port : newProperties->second) RemoveAll(heldProperties->second, port.get());
  }

  if (!connections.empty() || !disconnections.empty()) {
    PortSet repeated;
    PortSet repeatedConnections;
    const PortSet connectedSet = SetOf(connected);
    const PortSet disconnectedSet = SetOf(disconnected);
    for (const std::shared_ptr<Port>& port : connections) {
      if (connectedSet.count(port.get()) != 0) repeatedConnections.insert(port.get());
    }
    repeated = repeatedConnections;
    for (const std::shared_ptr<Port>& port : disconnections) {
      if (disconnectedSet.count(port.get()) != 0) repeated.insert(port.get());
    }
    if (!repeated.empty()) {
      PortList owners = connections;
      owners.insert(owners.end(), disconnections.begin(), disconnections.end());
      OX_LOG(kLogLevel_Note, kLogArea_PortManager,
             "The following ports are being redundantly connected or disconnected. Ignoring prior "
             "connections/disconnections. %s",
             DescribePortSet(repeated, owners).c_str());
      for (const Port* port : repeated) {
        RemoveFromConnectionKeys(held, port);
        RemoveAll(repeatedConnections.count(port) != 0 ? connected : disconnected, port);
      }
    }
    // Connected and disconnected within one suspension, in either order: no trace is left.
    const auto dropBoth = [&](PortList& ioFirst, PortList& ioThen) {
      if (ioThen.empty()) return;
      for (const Port* port : SetOf(ioFirst)) {
        if (!Contains(ioThen, port)) continue;
        RemoveAll(ioFirst, port);
        RemoveAll(ioThen, port);
        RemoveFromConnectionKeys(held, port);
        RemoveFromConnectionKeys(ioUpdates, port);
      }
    };
    dropBoth(connected, disconnections);
    dropBoth(disconnected, connections);
  }
  // A refreshed port's entries come from this update only.
  for (const std::shared_ptr<Port>& port : ioResult.mRefreshed) RemoveFromConnectionKeys(held, port.get());

  for (auto& [key, ports] : ioUpdates) {
    PortList& heldPorts = held[key];
    heldPorts.insert(heldPorts.end(), ports.begin(), ports.end());
  }
  for (auto entry = held.begin(); entry != held.end();) {
    entry = entry->second.empty() ? held.erase(entry) : std::next(entry);
  }
  connected.insert(connected.end(), connections.begin(), connections.end());
  disconnected.insert(disconnected.end(), disconnections.begin(), disconnections.end());
  CheckHeldBatch();
}

void PortManager::CheckHeldBatch() const {
  if (!SystemSettingsManager_Kelvane::GetInstance().IsInternalBuild()) return;
  const PortSet connectedSet = SetOf(mCachedConnectedPorts);
  const bool overlap = std::any_of(mCachedDisconnectedPorts.begin(), mCachedDisconnectedPorts.end(),
                                   [&connectedSet](const std::shared_ptr<Port>& p) { return connectedSet.count(p.get()) != 0; });
  if (overlap) {
    OX_ASSERT(kLogArea_Utilities, false,
              "Batch notification corruption: overlap between port connectins and disconnections. Connection list: "
              "%s; Disconnection list: %s",
              DescribePortList(mCachedConnectedPorts).c_str(), DescribePortList(mCachedDisconnectedPorts).c_str());
  }
  const auto cacheable = mCachedPortUpdateMap.find(kCacheable);
  const auto nonCacheable = mCachedPortUpdateMap.find(kNonCacheable);
  const PortList none;
  const std::vector<const Port*> changes = SortedPointers(mCachedConnectedPorts, mCachedDisconnectedPorts);
  const std::vector<const Port*> keyed =
      SortedPointers(cacheable != mCachedPortUpdateMap.end() ? cacheable->second : none,
                     nonCacheable != mCachedPortUpdateMap.end() ? nonCacheable->second : none);
  if (changes != keyed) {
    OX_ASSERT(kLogArea_Utilities, false,
              "Batch notification corruption: connection/disconnection list contents do not match cached "
              "PortUpdateMap. Connection list: %s; Disconnection list: %s; Cacheable update list: %s; NonCacheable "
              "update list: %s",
              DescribePortList(mCachedConnectedPorts).c_str(), DescribePortList(mCachedDisconnectedPorts).c_str(),
              DescribeKey(mCachedPortUpdateMap, kCacheable).c_str(),
              DescribeKey(mCachedPortUpdateMap, kNonCacheable).c_str());
  }
}

// --- the entry points of port changes -----------------------------------------------------------

void PortManager::UpdatePorts(const PortUpdateMap& inUpdates, bool inSkipNotification) {
  VLMutex::Locker locker(mMutex);
  Classification result;
  Classify(inUpdates, kCacheable, result);
  Classify(inUpdates, kNonCacheable, result);
  if (inSkipNotification) return;
  if (mSuspendCount == 0) {
    // Delivered with mMutex released, also where an outer scope of this thread holds it.
    VLMutex::Unlocker unlocker(mMutex);
    NotifyPortUpdates(inUpdates, result.mConnections, result.mDisconnections);
    return;
  }
  MergeIntoHeldBatch(inUpdates, std::move(result));
}

void PortManager::UpdatePort(uint32_t inKey, const std::shared_ptr<Port>& inPort, bool inSkipNotification) {
  PortUpdateMap updates{{inKey, PortList{inPort}}};
  if (inPort != nullptr && inPort->RequiresReconnectOnUpdate() && inPort->IsConnected()) {
    updates.emplace(kReconnect, PortList{inPort});
  }
  UpdatePorts(updates, inSkipNotification);
}

void PortManager::UpdatePortConnectionState(const std::shared_ptr<Port>& inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  UpdatePort((inPort->GetFlags() & kPortFlag_Cacheable) != 0 ? kCacheable : kNonCacheable, inPort, false);
}

void PortManager::SetPortsRoutable(const PortList& inPorts, bool inRoutable, bool inSkipNotification) {
  VLMutex::Locker locker(mMutex);
  PortList available;
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port != nullptr && FindConnectedPort(*port) != mConnectedPorts.mList.end()) available.push_back(port);
  }
  if (available.size() != inPorts.size()) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Skipping %d ports from input list, as these ports are not available",
           static_cast<int>(inPorts.size() - available.size()));
  }
  // Siblings, then partners, go ahead of the given ports, each in its own list's order.
  PortList targets = available;
  const auto pullIn = [&targets](const PortList& inRelated) {
    PortList front;
    for (const std::shared_ptr<Port>& related : inRelated) {
      if (!Contains(targets, related.get()) && !Contains(front, related.get())) front.push_back(related);
    }
    targets.insert(targets.begin(), front.begin(), front.end());
  };
  for (const std::shared_ptr<Port>& port : available) {
    if ((port->GetFlags() & kPortFlag_RoutabilityToSiblings) != 0) pullIn(port->CopySiblingPorts());
  }
  for (const std::shared_ptr<Port>& port : available) {
    if ((port->GetFlags() & kPortFlag_RoutabilityToPartners) != 0) pullIn(port->CopyPartnerPorts());
  }
  for (const std::shared_ptr<Port>& target : targets) {
    if (FindConnectedPort(*target) == mConnectedPorts.mList.end()) {
      OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Port not available: %p. Skipping ... ",
             static_cast<const void*>(target.get()));
      continue;
    }
    target->SetRoutable(inRoutable);
  }
  UpdatePorts(PortUpdateMap{{kCacheable, targets}}, inSkipNotification);
}

// --- suspension -------------------------------------------------------------------------------

PortManager::NotificationSuspender::NotificationSuspender(bool inBlocking, VLMutex* inClientMutex)
    : mBlocking(inBlocking), mClientMutex(inClientMutex) {
  if (!inBlocking && inClientMutex != nullptr) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager,
           "Unexpected configuration: non-blocking with non-null client mutex; mutex is NOT guaranteed to be unlocked "
           "around resulting port update notifications");
  }
  PortManager::GetInstance().SuspendNotifications(inClientMutex);
}

PortManager::NotificationSuspender::~NotificationSuspender() {
  // A destructor may run while an exception unwinds: nothing leaves it.
  ExceptionBarrier(
      [this] {
        std::optional<Unlocker> unlocker;
        if (mClientMutex != nullptr) unlocker.emplace(*mClientMutex);
        PortManager::GetInstance().ResumeNotifications(mBlocking);
      },
      "", __LINE__);
}

void PortManager::SuspendNotifications(VLMutex* inClientMutex) {
  if (inClientMutex != nullptr) {
    OX_ASSERT(kLogArea_Utilities, inClientMutex->IsOwnedByCurrentThread(), "Client mutex is not owned by the current thread");
  }
  VLMutex::Locker locker(mMutex);
  ++mSuspendCount;
}

void PortManager::ResumeNotifications(bool inBlocking) {
  std::optional<VLMutex::Locker> guardLocker;
  uint64_t deliveredBefore = 0;
  // The batch leaves the manager before it is delivered: one that fails is not offered to every
  // later resume, and a suspension begun during the delivery collects a batch of its own. It is
  // delivered after mMutex is let go, since delivery may take the routing mutex.
  bool deliver = false;
  PortUpdateMap updates;
  PortList connections;
  PortList disconnections;
  {
    VLMutex::Locker locker(mMutex);
    OX_PRECONDITION(kLogArea_Utilities, mSuspendCount > 0);
    --mSuspendCount;
    if (mSuspendCount == 0) {
      OX_LOG_DETAILS(kLogArea_PortManager,
                     "Resuming suspended notifications\n    %s connected ports: %s\n    %s disconnected ports: %s\n    "
                     "PortUpdateMap: %s",
                     std::to_string(mCachedConnectedPorts.size()).c_str(), DescribePortList(mCachedConnectedPorts).c_str(),
                     std::to_string(mCachedDisconnectedPorts.size()).c_str(),
                     DescribePortList(mCachedDisconnectedPorts).c_str(), DescribePortUpdateMap(mCachedPortUpdateMap).c_str());
      updates.swap(mCachedPortUpdateMap);
      connections.swap(mCachedConnectedPorts);
      disconnections.swap(mCachedDisconnectedPorts);
      deliver = true;
    } else {
      if (!inBlocking) return;
      // Taken under mMutex: the last resume cannot deliver before this thread waits.
      guardLocker.emplace(mBatchUpdateGuard);
      deliveredBefore = mDeliveredBatches;
    }
  }
  if (deliver) {
    const auto wakeWaiters = [this] {
      VLMutex::Locker guard(mBatchUpdateGuard);
      ++mDeliveredBatches;
      mBatchUpdateGuard.NotifyAll();
    };
    if (!updates.empty()) {
      try {
        NotifyPortUpdates(updates, connections, disconnections);
      } catch (...) {
        OX_LOG_ERROR(kLogArea_PortManager, "Dropping the held port updates after a failed delivery: %s",
                     DescribePortUpdateMap(updates).c_str());
        wakeWaiters();
        throw;
      }
    }
    wakeWaiters();
    return;
  }
  const uint64_t deadline = GetHostClockNanoseconds() + kResumeWaitNs;
  while (mDeliveredBatches == deliveredBefore) {
    if (mBatchUpdateGuard.WaitUntil(deadline)) {
      OX_LOG_ERROR(kLogArea_PortManager,
                   "Timed out while waiting %d ms for notifications to resume. Continuing thread execution.", 50);
      return;
    }
  }
}

uint32_t PortManager::GetNotificationSuspensionCount() const {
  VLMutex::Locker locker(mMutex);
  return mSuspendCount;
}

// --- delivery ---------------------------------------------------------------------------------

void PortManager::NotifyPortUpdates(const PortUpdateMap& inUpdates, const PortList& inConnections,
                                    const PortList& inDisconnections) {
  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  if (settings.IsSerializationContextValid()) {
    settings.SubmitCommand(
        std::make_unique<NotifyPortsAndUpdateRouteCommand>(*this, inUpdates, inConnections, inDisconnections));
    return;
  }
  OX_LOG_INFO(kLogArea_PortManager, "synchronously updating Ports: %s", DescribePortUpdateMap(inUpdates).c_str());
  OX_ASSERT(kLogArea_Utilities, !inUpdates.empty(), "called with empty port update map.");
  PortUpdateMap updates = inUpdates;
  PortList disconnections = inDisconnections;
  NotifyClientListener(inConnections);
  UpdateConnectedPorts(updates, inConnections, disconnections);
  for (const std::shared_ptr<Port>& port : inConnections) MatchPartnerPorts(port);
  // Once the host disposed of the serializer (it shuts down), no route follows the ports.
  if (!settings.TakesCommands()) return;
  settings.SubmitCommand(std::make_unique<PortUpdateCommand>(updates));

  std::unique_ptr<PortDisconnectionCommand> disconnectionCommand;
  {
    VLMutex::Locker locker(mMutex);
    if (mClientListenerProc != nullptr && !disconnections.empty()) {
      OX_LOG_DETAILS(kLogArea_PortManager, "Queueing port disconnections (%s) for notification.",
                     DescribePortList(disconnections).c_str());
      disconnectionCommand =
          std::make_unique<PortDisconnectionCommand>(mClientListenerProc, mClientListenerData, disconnections);
    }
  }
  // Submitted unlocked: a serializer that runs it at once calls the client listener.
  if (disconnectionCommand != nullptr) settings.SubmitCommand(std::move(disconnectionCommand));
}

void PortManager::NotifyClientListener(const PortList& inPorts) {
  VLMutex::Locker locker(mMutex);
  if (inPorts.empty() || mClientListenerProc == nullptr) return;
  const ClientPortUpdateListenerProc proc = mClientListenerProc;
  void* const clientData = mClientListenerData;
  VLMutex::Unlocker unlocker(mMutex);
  proc(inPorts, clientData);
}

void PortManager::UpdateConnectedPorts(PortUpdateMap& ioUpdates, const PortList& inConnections,
                                       PortList& ioDisconnections) {
  VLMutex::Locker locker(mMutex);
  mQueryCache.clear();
  for (const std::shared_ptr<Port>& port : inConnections) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Adding port %s", port->GetDescription().c_str());
    AddConnectedPort(port);
  }
  for (auto disconnection = ioDisconnections.begin(); disconnection != ioDisconnections.end();) {
    const std::shared_ptr<Port> port = *disconnection;
    const PortIterator position = FindConnectedPort(*port);
    // Back before this update ran: it stays registered, and its return reaches routing in an
    // update of its own. Checked under mMutex, so that return is classified against this registry.
    if (port->IsConnected()) {
      OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Disconnected port %p is connected again. Removing from the update map",
             static_cast<const void*>(port.get()));
      disconnection = ioDisconnections.erase(disconnection);
      RemoveFromEveryList(ioUpdates, port);
      continue;
    }
    if (position != mConnectedPorts.mList.end()) {
      OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Removing port %s", port->GetDescription().c_str());
      RemoveConnectedPort(position);
      ++disconnection;
      continue;
    }
    // Never registered: routing and the client listener are not told of it.
    disconnection = ioDisconnections.erase(disconnection);
    for (auto& [key, ports] : ioUpdates) {
      const auto found = std::find(ports.begin(), ports.end(), port);
      if (found != ports.end()) {
        OX_LOG(kLogLevel_Note, kLogArea_PortManager,
               "Disconnected port %p not in connected ports list. Removing from the update map",
               static_cast<const void*>(port.get()));
        ports.erase(found);
      } else {
        OX_LOG_ERROR(kLogArea_PortManager, "Disconnected port %p not present in update map",
                     static_cast<const void*>(port.get()));
      }
    }
  }
  std::set<uint32_t> portTypes;
  for (const std::shared_ptr<Port>& port : CopyAllConnectedPorts()) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    portTypes.insert(port->GetPortType());
  }
  DeviceInfoListener::GetInstance().NotifyListeners(DeviceIdentity{corvail::FourCC("vdef"), 0}, portTypes,
                                                    DeviceInfoNotificationType::PortsConnected, 0);
}

}  // namespace ox
