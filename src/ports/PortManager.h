// The process-wide registry of connected ports: the connected list with its per-type index, the
// filter queries and their first-match cache, partner pairing, the one client listener, and the
// batching of port updates while notifications are suspended, delivered to the client listener
// and the routing engine at once or through the routing-command serializer.
// Any non-IO thread. mMutex ("PortManager mutex") guards every field; it is taken before a
// port's own mutexes and before mBatchUpdateGuard ("PortManager batch update guard"), on which
// blocking resumes wait. The client listener, the routing engine and the broker are always
// called with mMutex released completely.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "corvail/FourCC.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "utilities/VLGuard.h"
#include "utilities/VLMutex.h"

namespace ox {

class PluginRouteUpdateResult;
class SingletonFactory_Kelvane;

// Update key → ports, in key order; each list keeps the order in which ports were added.
// 'fcru' cacheable and 'ncru' non-cacheable connection or routability changes, 'dcru' ports that
// reconnect on update, 'ppup' property changes.
using PortUpdateMap = std::map<uint32_t, PortList>;

// What the port manager's commands ask of the routing engine: to apply a batch of port updates as
// a route change. The engine installs it when the plug-in loads; it answers false, leaving the
// result as it was, while there is no routing manager to apply them (none installed, or none in
// the serialization context). Called on the serializer's thread.
using PortUpdateApplier = bool (*)(const PortUpdateMap& inUpdates, PluginRouteUpdateResult& outResult);
void SetPortUpdateApplier(PortUpdateApplier inApplier);

// "{ 'fcru': { ... }, 'ppup': { ... } }"
std::string DescribePortUpdateMap(const PortUpdateMap& inMap);
// "{ a, b }" with each port's description, "NULL" for a null entry; "{  }" when empty.
std::string DescribePortList(const PortList& inPorts);

class PortManager {
 public:
  using ClientPortUpdateListenerProc = void (*)(const PortList& inPorts, void* inClientData);

  // A scope during which port updates are only collected; the end of the last one delivers them
  // as one batch. A blocking one waits (50 ms at most) for that delivery when others remain.
  // The client mutex, held by the creating thread, is released around the resume.
  class NotificationSuspender {
   public:
    NotificationSuspender(bool inBlocking, VLMutex* inClientMutex);
    // Never throws: a failing resume is logged.
    ~NotificationSuspender();
    NotificationSuspender(const NotificationSuspender&) = delete;
    NotificationSuspender& operator=(const NotificationSuspender&) = delete;

   private:
    bool mBlocking;
    VLMutex* mClientMutex;
  };

  // The three commands that carry updates to the routing engine and the client listener.
  class NotifyPortsAndUpdateRouteCommand;
  class PortUpdateCommand;
  class PortDisconnectionCommand;

  PortManager();
  // Warns about what is left (listener, ports, suspension); the held batch is dropped.
  virtual ~PortManager();
  PortManager(const PortManager&) = delete;
  PortManager& operator=(const PortManager&) = delete;

  // Throws std::logic_error "sPortManager is NULL!" (logged first) when missing.
  static PortManager& GetInstance();
  // The instance, or null; for clean-up paths that run after the singletons may be gone.
  static PortManager* FindInstance() { return sPortManager; }

  VLMutex& GetMutex() { return mMutex; }
  bool Lock() { return mMutex.Lock(); }
  void Unlock() { mMutex.Unlock(); }

  // std::logic_error "The ClientPortUpdateListenerProc has already been set" when one is.
  void SetClientPortUpdateListener(ClientPortUpdateListenerProc inProc, void* inClientData);
  // std::logic_error "inProc does not match the client port listener." for another procedure.
  void RemoveClientPortUpdateListener(ClientPortUpdateListenerProc inProc);
  bool HasClientPortUpdateListener() const;
  bool IsClientPortUpdateListener(ClientPortUpdateListenerProc inProc, const void* inClientData) const;

  // The connected ports that match, in registry order.
  PortList CopyConnectedPortsMatching(const PortFilter& inFilter);
  PortList GetConnectedPortsMatching(const PortFilter& inFilter) { return CopyConnectedPortsMatching(inFilter); }
  PortList CopyAllConnectedPorts();
  // The first connected port, in registry order, that matches the filter, passes the predicate
  // and is not excluded; null when none does.
  std::shared_ptr<Port> FindFirstConnectedPortMatching(const PortFilter& inFilter,
                                                       const std::set<const Port*>& inExcluded,
                                                       const std::function<bool(const Port&)>& inPredicate);
  // Membership in the registry (not the port's own connected answer).
  bool IsConnected(const Port& inPort) const;
  // Pairs the port with the connected and held ports of the same non-empty partner key.
  void MatchPartnerPorts(const std::shared_ptr<Port>& inPort);

  // The one entry point of port changes: classifies the 'fcru' and 'ncru' ports, keeps the
  // registry's order in step, and delivers the update or merges it into the held batch. With
  // inSkipNotification nothing is delivered or held.
  void UpdatePorts(const PortUpdateMap& inUpdates, bool inSkipNotification);
  // { key: [port] }, plus 'dcru' for a connected port that reconnects on update.
  void UpdatePort(uint32_t inKey, const std::shared_ptr<Port>& inPort, bool inSkipNotification);
  // 'fcru' for a port with the cacheable flag, else 'ncru'. A null port: "Precondition failure.".
  void UpdatePortConnectionState(const std::shared_ptr<Port>& inPort);
  // Sets the connected ports (and, by their flags, their siblings and partners first) routable
  // and sends them as one 'fcru' update.
  void SetPortsRoutable(const PortList& inPorts, bool inRoutable, bool inSkipNotification);

  void SuspendNotifications(VLMutex* inClientMutex = nullptr);
  // Ends one suspension; the last delivers the held batch. "Precondition failure." without one.
  void ResumeNotifications(bool inBlocking);
  uint32_t GetNotificationSuspensionCount() const;

  // The application-processor port (none until one is set); a port already there is dropped.
  void SetApplicationProcessorPort(std::shared_ptr<Port> inPort);
  std::shared_ptr<Port> GetApplicationProcessorPort() const;

 private:
  friend class SingletonFactory_Kelvane;
  static PortManager* sPortManager;  // written by the factory only

  using PortIterator = std::list<std::shared_ptr<Port>>::iterator;

  // The connected ports: one ordered list, a hash index into it and a per-type index; they
  // change together. A type's entry stays once made.
  struct ConnectedPorts {
    std::list<std::shared_ptr<Port>> mList;
    std::unordered_map<const Port*, PortIterator> mIndex;
    std::unordered_map<uint32_t, std::list<std::shared_ptr<Port>>> mByType;
  };

  struct Classification {
    PortList mConnections;
    PortList mDisconnections;
    PortList mRefreshed;
  };

  // All with mMutex held.
  void AssertLocked() const;
  PortIterator AddConnectedPort(const std::shared_ptr<Port>& inPort);
  PortIterator FindConnectedPort(const Port& inPort);
  void RemoveConnectedPort(PortIterator inPosition);
  // The type's list for a one-type filter, else the whole list; and whether the filter needs no
  // matching over it.
  const std::list<std::shared_ptr<Port>>& SourceFor(const PortFilter& inFilter, bool& outShortcut);
  void Classify(const PortUpdateMap& inUpdates, uint32_t inKey, Classification& ioResult);
  void MergeIntoHeldBatch(PortUpdateMap inUpdates, Classification inResult);
  void CheckHeldBatch() const;
  // The destructor's end of the application-processor port.
  static void DeleteOwnPort(std::shared_ptr<Port> inPort);

  // Delivery of one update: one command when the routing serializer is there, else the
  // registry, the client listener and partners at once and the routing side queued.
  void NotifyPortUpdates(const PortUpdateMap& inUpdates, const PortList& inConnections,
                         const PortList& inDisconnections);
  // Calls the client listener with mMutex released; nothing for an empty list.
  void NotifyClientListener(const PortList& inPorts);
  // Applies a delivered update to the registry (changing the lists in place) and announces the
  // connected port types.
  void UpdateConnectedPorts(PortUpdateMap& ioUpdates, const PortList& inConnections, PortList& ioDisconnections);

  mutable VLMutex mMutex;
  ConnectedPorts mConnectedPorts;
  ClientPortUpdateListenerProc mClientListenerProc = nullptr;
  void* mClientListenerData = nullptr;
  std::shared_ptr<Port> mApplicationProcessorPort;
  VLGuard mBatchUpdateGuard;
  uint64_t mDeliveredBatches = 0;  // under mBatchUpdateGuard: wakes the blocking resumes
  PortUpdateMap mCachedPortUpdateMap;
  PortList mCachedConnectedPorts;
  PortList mCachedDisconnectedPorts;
  uint32_t mSuspendCount = 0;
  // The matches of each filter asked through FindFirstConnectedPortMatching, in registry
  // order; emptied on every change of the registry.
  std::map<PortFilter, PortList, PortFilter::MatchOrder> mQueryCache;
};

}  // namespace ox
