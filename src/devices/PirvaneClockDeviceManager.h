// The network-clock device manager: obtains a network time (gPTP) clock for a virtual device on
// demand, waits until the host lists the clock device that follows it, keeps one clock per
// virtual device, announces each new one on the routing serializer, and answers its UID.
// Its map, pending requests and available UIDs are touched only on its serial queue "OX
// PirvaneClockDeviceManager Queue"; the two lookups run synchronously on it (so never from it).
// The framework's availability callbacks arrive on the framework's threads, the clock-list
// listener on the host's listener thread; both hand their work to the queue. Never IO threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "routing/base/DeviceIdentity.h"
#include "dispatch/Queue.h"
#include "services/Pirvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Option.h"

namespace ox {

class HALSystem;
class SingletonFactory_Kelvane;

// The network time-synchronisation framework's calls, one each.
class PirvaneFrameworkInterface {
 public:
  PirvaneFrameworkInterface() = default;
  virtual ~PirvaneFrameworkInterface() = default;
  PirvaneFrameworkInterface(const PirvaneFrameworkInterface&) = delete;
  PirvaneFrameworkInterface& operator=(const PirvaneFrameworkInterface&) = delete;

  // The callback runs later, on a framework thread, once the clock manager is available.
  virtual void ClockManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext);
  // The gPTP system-domain clock, or kPirvaneNullClockIdentifier.
  virtual PirvaneClockIdentifier SystemDomainClockIdentifier();
  // A new clock, or null.
  virtual PirvaneClockRef ClockCreateWithClockIdentifier(PirvaneClockIdentifier inIdentifier);
  virtual void ClockDispose(PirvaneClockRef inClock);
  // A new string the caller releases: the UID of the host clock device that follows the clock.
  virtual QBStringRef ClockCreateAudioClockDeviceUID(PirvaneClockRef inClock);
  virtual bool AddgPTPServices();
  virtual void gPTPManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext);
};

// Called on the manager's queue for each network clock that the host came to list, with the
// identity of the virtual device it serves.
using PirvaneClockCreatedCallback = std::function<void(const DeviceIdentity& inIdentity)>;

// Tells the device-information listeners, in order with route changes, that the clock of a
// virtual device exists. Changes no route.
class PirvaneClockCreatedHandler final : public SystemSettingsCommand {
 public:
  explicit PirvaneClockCreatedHandler(const DeviceIdentity& inIdentity)
      : SystemSettingsCommand(1), mIdentity(inIdentity) {}

  PluginRouteUpdateResult Execute() override;
  std::string Description() const override;

  // The clock-created callback of the singleton factory: the command goes to the settings
  // manager, which holds it until there is a serializer.
  static void Dispatch(const DeviceIdentity& inIdentity);

 private:
  DeviceIdentity mIdentity;
};

class PirvaneClockDeviceManager {
 public:
  PirvaneClockDeviceManager(std::shared_ptr<HALSystem> inHALSystem,
                            std::shared_ptr<PirvaneFrameworkInterface> inFramework,
                            const PirvaneClockCreatedCallback& inClockCreated);
  // Disposes of every clock it holds; work that arrives later finds no manager.
  virtual ~PirvaneClockDeviceManager();
  PirvaneClockDeviceManager(const PirvaneClockDeviceManager&) = delete;
  PirvaneClockDeviceManager& operator=(const PirvaneClockDeviceManager&) = delete;

  // Throws std::logic_error "sPirvaneClockDeviceManager is NULL!" (logged first) when missing.
  static PirvaneClockDeviceManager& GetInstance();

  // The UID of the virtual device's clock device; without a clock yet it requests one (the
  // framework calls back when it can make it) and gives none. Never throws: failures are logged
  // by a barrier on the queue and give none.
  std::optional<std::string> CopyOrRequestClockUID(const DeviceIdentity& inIdentity);
  // The UID of the clock the virtual device has, or none without requesting one; logged with the
  // caller's context.
  std::optional<std::string> GetPirvaneClockUIDForOXT(const DeviceIdentity& inIdentity, const char* inCallerContext);

  // The manager's state as dump lines, read on its queue.
  std::vector<std::string> DumpState();

  // Registers ClockDeviceListListener on the host system object; the destructor removes it.
  // Called once the manager is reachable through GetInstance.
  void RegisterClockListListener();

  // The host's clock-list listener ('clk#' on the system object; no client data).
  static CorvailStatus ClockDeviceListListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                               const CorvailPropertyAddress* inAddresses, void* inClientData);
  // Reads the host's clock devices' UIDs on the calling thread and matches them on the queue.
  void ReadClockList();

  // The framework's callbacks; the context is a request the manager made.
  static void OnClockManagerAvailable(void* inContext);
  static void OnGPTPManagerAvailable(void* inContext);

 private:
  friend class SingletonFactory_Kelvane;
  static PirvaneClockDeviceManager* sPirvaneClockDeviceManager;  // written by the factory only

  struct PendingRequest {
    DeviceIdentity mIdentity;
    PirvaneClockRef mClock;
  };
  struct Request;  // what the framework's callbacks carry

  // Queue only.
  void CreateClock(const DeviceIdentity& inIdentity);
  void MatchPendingRequests(const std::vector<std::string>& inAvailableUIDs);
  // The clock's UID through the framework (its string released); none when it gives none.
  std::optional<std::string> CopyClockUID(PirvaneClockRef inClock) const;
  std::vector<std::string> ReadHostClockUIDs() const;
  std::optional<std::string> RunGuardedOnQueue(const std::function<std::optional<std::string>()>& inLookup);

  std::shared_ptr<HALSystem> mHALSystem;
  std::shared_ptr<PirvaneFrameworkInterface> mFramework;
  PirvaneClockCreatedCallback mClockCreated;
  std::map<DeviceIdentity, PirvaneClockRef> mDeviceTypeMap;  // queue only
  std::vector<PendingRequest> mPendingRequests;               // queue only
  std::vector<std::string> mAvailableClockUIDs;               // queue only
  std::vector<std::string> mLogMessages;                      // kept empty
  dispatch::QueueRef mQueue;
  // Work that arrives from the framework or the host checks it first: it goes with the manager.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  bool mListening = false;
};

// The network clock UID the manager made for the OXT's type, or none; asked on the manager's
// queue, so not from that queue. The routing handlers hand it to the aggregates they make.
Option<std::string> GetPirvaneClockUIDForOXT(const DeviceIdentity& inIdentity);

}  // namespace ox
