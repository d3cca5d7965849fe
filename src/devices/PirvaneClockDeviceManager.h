// The network-clock device manager: the network time-sync clock devices made for virtual devices.
// Its operations run synchronously on its serial queue "OX PirvaneClockDeviceManager Queue",
// which owns the clock map (no lock); callers are non-IO threads. The clock-list listener runs on
// the host's notification thread and hands its work to that queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"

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
};

// Called on the manager's queue for each network clock device created, with its UID.
using PirvaneClockCreatedCallback = std::function<void(const std::string& inClockUID)>;

// The factory's callback: hands a command naming the clock to the settings manager's serializer.
class PirvaneClockCreatedHandler {
 public:
  void operator()(const std::string& inClockUID) const;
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

  // The UID of the clock device made (or already there) for the virtual device type, or none.
  // Never throws: failures are logged by a barrier and give none.
  std::optional<std::string> CreateClockDeviceForOXT(uint32_t inDeviceType);
  // The UID made earlier for the type, asked on the queue.
  std::optional<std::string> GetClockUIDForOXT(uint32_t inDeviceType);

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

  std::optional<std::string> CreateClockDeviceOnQueue(uint32_t inDeviceType);
  void RefreshClocks();

  std::shared_ptr<HALSystem> mHALSystem;
  std::shared_ptr<PirvaneFrameworkInterface> mFramework;
  PirvaneClockCreatedCallback mClockCreated;
  std::map<uint32_t, ClockDevice> mClockDevices;  // by virtual device type; queue only
  dispatch::QueueRef mQueue;
  bool mListening = false;
};

}  // namespace ox
