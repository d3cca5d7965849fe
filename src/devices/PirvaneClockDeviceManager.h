// The network-clock device manager: the network time-sync clock devices made for virtual devices,
// and the command that announces a new one on the routing serializer.
// Its operations run synchronously on its serial queue "OX PirvaneClockDeviceManager Queue",
// which owns the clock map (no lock); callers are non-IO threads. The clock-list listener runs on
// the host's notification thread and hands its work to that queue; so does the framework's
// availability callback. The command runs on the serializer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "device/DeviceIdentity.h"
#include "dispatch/Queue.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

class HALSystem;
class SingletonFactory_Kelvane;

// The network time-sync framework's calls. This process has no such framework, so no clock
// gets an audio clock device UID; the manager then has nothing to create.
class PirvaneFrameworkInterface {
 public:
  PirvaneFrameworkInterface() = default;
  virtual ~PirvaneFrameworkInterface() = default;
  PirvaneFrameworkInterface(const PirvaneFrameworkInterface&) = delete;
  PirvaneFrameworkInterface& operator=(const PirvaneFrameworkInterface&) = delete;

  // The clock of a virtual device type, or none when the framework offers none.
  virtual std::optional<uint64_t> CopyClockForOXT(uint32_t inDeviceType);
  // The audio clock device UID of a clock; none when the framework cannot make one.
  virtual std::optional<std::string> CreateAudioClockDeviceUID(uint64_t inClockID);
  virtual void DisposeClock(uint64_t inClockID);
  // Calls the function once, on any thread, when the framework's clock manager becomes
  // available. This process has none, so it is never called.
  virtual void NotifyWhenClockManagerAvailable(std::function<void()> inAvailable);
};

// Called on the manager's queue for each network clock device created, with the identity of the
// virtual device it serves.
using PirvaneClockCreatedCallback = std::function<void(const DeviceIdentity& inIdentity)>;

// Tells the device-information listeners, in order with route changes, that the clock of a
// virtual device exists. Changes no route.
class PirvaneClockCreatedHandler final : public SystemSettingsCommand {
 public:
  explicit PirvaneClockCreatedHandler(const DeviceIdentity& inIdentity)
      : SystemSettingsCommand(1), mIdentity(inIdentity) {}

  Orvex_PlugIn::PluginRouteUpdateResult Execute() override;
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
  virtual ~PirvaneClockDeviceManager();
  PirvaneClockDeviceManager(const PirvaneClockDeviceManager&) = delete;
  PirvaneClockDeviceManager& operator=(const PirvaneClockDeviceManager&) = delete;

  // Throws std::logic_error "sPirvaneClockDeviceManager is NULL!" (logged first) when missing.
  static PirvaneClockDeviceManager& GetInstance();

  // The UID of the clock device made (or already there) for the virtual device, or none; without
  // a clock from the framework it asks to hear when the framework's clock manager is available
  // and makes the clock then. Never throws: failures are logged by a barrier on the queue and
  // give none.
  std::optional<std::string> CreateClockDeviceForOXT(const DeviceIdentity& inIdentity);
  // The UID made earlier for the virtual device, or none; failures as above.
  std::optional<std::string> GetClockUIDForOXT(const DeviceIdentity& inIdentity);

  // The manager's state as dump lines, read on its queue. Throws std::runtime_error "Could not
  // construct" when the framework gives a clock no UID.
  std::vector<std::string> DumpState();

  // Registers ClockDeviceListListener on the host system object; the destructor removes it.
  // Called once the manager is reachable through GetInstance.
  void RegisterClockListListener();

  // The host's clock-list listener ('clk#' on the system object; no client data).
  static CorvailStatus ClockDeviceListListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                               const CorvailPropertyAddress* inAddresses, void* inClientData);

 private:
  friend class SingletonFactory_Kelvane;
  static PirvaneClockDeviceManager* sPirvaneClockDeviceManager;  // written by the factory only

  struct ClockDevice {
    uint64_t mClockID;
    std::string mUID;
  };

  std::optional<std::string> CreateClockDeviceOnQueue(const DeviceIdentity& inIdentity);
  // Runs the lookup on the queue inside a barrier, so that a failure never leaves the queue.
  std::optional<std::string> RunGuardedOnQueue(const std::function<std::optional<std::string>()>& inLookup);
  void RefreshClocks();

  std::shared_ptr<HALSystem> mHALSystem;
  std::shared_ptr<PirvaneFrameworkInterface> mFramework;
  PirvaneClockCreatedCallback mClockCreated;
  std::map<DeviceIdentity, ClockDevice> mClockDevices;  // queue only
  dispatch::QueueRef mQueue;
  // Work that arrives from the framework checks it first: it goes with the manager.
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  bool mListening = false;
};

}  // namespace ox
