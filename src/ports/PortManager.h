// The process-wide port manager: the connected ports, the client listener told about port
// arrivals and departures, and the suspension of those notifications while a batch is built.
// Any non-IO thread. mMutex ("PortManager mutex") guards every field and is the lock of the
// manager itself (Lock/Unlock); mBatchGuard carries the wait for a suspension to end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/VLGuard.h"
#include "utilities/VLMutex.h"

namespace ox {

class Port;
class SingletonFactory_Kelvane;

using PortList = std::vector<std::shared_ptr<Port>>;

// Which ports a caller asks for. The packed criteria word holds two bits per criterion:
// 0 true required, 1 false required, 2 any; criterion 0 instantiated, 1 routable, 2 and up the
// port's attribute flags 0 and up.
struct PortFilter {
  static constexpr uint32_t kAnyCriteria = 0x2AAAAAA;

  std::vector<uint32_t> mPortTypes;  // empty: any
  uint32_t mDeviceType = corvail::FourCC("vdwc");  // 'vdwc': any
  std::optional<uint32_t> mOptionalValue;
  uint32_t mMatchField = 0;
  std::set<uint32_t> mIDs;
  uint32_t mCriteria = kAnyCriteria;
  std::optional<std::string> mUID;

  // The criterion's two bits (0 true required, 1 false required, 2 any).
  uint32_t Criterion(uint32_t inIndex) const { return (mCriteria >> (2 * inIndex)) & 3u; }
};

class PortManager {
 public:
  using ClientPortUpdateListenerProc = void (*)(void* inClientData, const PortList& inAdded,
                                                const PortList& inRemoved);

  PortManager();
  // Warns about what is left (listener, ports, suspension); cached notifications are dropped.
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

  // Under the manager's lock.
  PortList GetConnectedPortsMatching(const PortFilter& inFilter);
  PortList CopyConnectedPortsMatching(const PortFilter& inFilter) { return GetConnectedPortsMatching(inFilter); }

  // The caller holds the manager's lock for these four.
  bool HasClientPortUpdateListener() const { return mClientListenerProc != nullptr || mClientListenerData != nullptr; }
  void SetClientPortUpdateListener(ClientPortUpdateListenerProc inProc, void* inClientData);
  bool IsClientPortUpdateListener(ClientPortUpdateListenerProc inProc, const void* inClientData) const {
    return mClientListenerProc == inProc && mClientListenerData == inClientData;
  }
  // Throws std::logic_error "inProc does not match the client port listener." for another
  // procedure; otherwise clears the procedure and its client data.
  void RemoveClientPortUpdateListener(ClientPortUpdateListenerProc inProc);

  // Files a port whose connected state may have changed: a new connection or a disconnection is
  // delivered at once, or, while notifications are suspended, held for the last resume (a port
  // that connects and disconnects within one suspension leaves no trace). Delivery tells the
  // client listener, then brings the connected-port list in step. Throws std::logic_error
  // "Precondition failure." for a null port and "Illegal state. Port claims to be disconnected
  // and routable." for such a port.
  void UpdatePortConnectionState(const std::shared_ptr<Port>& inPort);
  // Whether the port is in the connected-port list.
  bool IsConnected(const Port& inPort) const;

  void SuspendNotifications();
  // Lowers the count; at 0 delivers what was cached. Blocking: with the count still above 0,
  // waits up to 50 ms for it to reach 0.
  static void ResumeNotifications(PortManager& inManager, bool inBlocking);
  uint32_t GetNotificationSuspensionCount() const;

  // The application-processor port (none until one is set); a port already there is dropped.
  void SetApplicationProcessorPort(std::shared_ptr<Port> inPort);
  std::shared_ptr<Port> GetApplicationProcessorPort() const;

 private:
  friend class SingletonFactory_Kelvane;
  static PortManager* sPortManager;  // written by the factory only

  void DeliverCachedNotifications();  // called with mMutex held; calls the client unlocked
  // Called with mMutex held: the client hears first (unlocked), then the list changes.
  void NotifyPortUpdates(PortList inConnections, PortList inDisconnections);
  PortList::iterator FindConnectedPort(const Port& inPort);

  mutable VLMutex mMutex;
  PortList mConnectedPorts;
  std::unordered_map<uint32_t, std::shared_ptr<Port>> mPortsByObjectID;
  std::unordered_map<std::string, std::shared_ptr<Port>> mPortsByUID;
  ClientPortUpdateListenerProc mClientListenerProc = nullptr;
  void* mClientListenerData = nullptr;
  std::shared_ptr<Port> mApplicationProcessorPort;
  VLGuard mBatchGuard;
  PortList mCachedAdded;
  PortList mCachedRemoved;
  uint32_t mNotificationSuspensionCount = 0;
};

}  // namespace ox
