// The host's insides: registry, driver thread, listener hub, plug-ins, aggregate plug-in.
// Threads: any. registryMutex_ guards the registry and the plug-in list; the host state mutex
// (state) guards every simulated object's properties. Lock order: state, then registryMutex_;
// neither is held while a plug-in, a listener or an IO engine is called. No IO-thread use.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corvail/PlugInSerializer.h"
#include "corvail/Clock.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "corvail/HostObject.h"
#include "corvail/ListenerHub.h"

namespace corvail {

class SimDevice;
class SystemObject;
class AggregatePlugIn;
struct LoadedPlugIn;

// A serial work thread: the "driver" that applies hardware writes later.
class DriverThread {
 public:
  DriverThread();
  ~DriverThread();
  void Post(std::function<void()> work);
  void WaitForIdle();
  bool IsDriverThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// An object a plug-in created; every call on it goes through the plug-in's table.
class PlugInObject : public HostObject {
 public:
  PlugInObject(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailObjectID owner,
               std::shared_ptr<LoadedPlugIn> plugIn);
  bool HasProperty(const CorvailPropertyAddress& address) const override;
  CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const override;
  CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* outSize) const override;
  CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t* ioSize, void* outData) const override;
  CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t size, const void* data) override;
  void Show() const;
  const std::shared_ptr<LoadedPlugIn>& PlugIn() const { return plugIn_; }
  CorvailHardwarePlugInRef Ref() const;
  bool published = false;  // registry mutex

 private:
  std::shared_ptr<LoadedPlugIn> plugIn_;
};

struct LoadedPlugIn {
  std::string path;            // empty for a linked-in factory
  void* library = nullptr;     // dlopen handle
  CorvailHardwarePlugInRef ref = nullptr;
  CorvailObjectID objectID = 0;
  std::string bundleID;
  std::set<CorvailObjectID> objects;  // created by it and not dead (registry mutex)
  // Died with the object that owned them, not yet reported dead themselves (registry mutex).
  std::set<CorvailObjectID> diedWithOwner;
  std::unique_ptr<PlugInSerializer> serializer;  // made by the first ConnectSerializer (registry mutex)
};

class HostImpl {
 public:
  explicit HostImpl(Host& host);
  ~HostImpl();

  Host& host;
  mutable std::mutex state;  // the host state mutex
  ListenerHub listeners;
  DriverThread driver;

  // Registry
  CorvailObjectID NewObjectID();
  void Register(std::shared_ptr<HostObject> object);
  void Unregister(CorvailObjectID id);
  std::shared_ptr<HostObject> Find(CorvailObjectID id) const;
  std::vector<std::shared_ptr<HostObject>> AllObjects() const;
  template <typename T>
  std::shared_ptr<T> FindAs(CorvailObjectID id) const {
    return std::dynamic_pointer_cast<T>(Find(id));
  }

  // Devices and lists
  std::vector<std::shared_ptr<SimDevice>> SimDevices() const;  // simulated physical devices
  std::vector<CorvailObjectID> DeviceList() const;             // 'dev#'
  std::vector<CorvailObjectID> PhysicalDeviceList() const;     // 'rdv#'
  std::vector<CorvailObjectID> PlugInList() const;             // 'plg#'
  CorvailObjectID DeviceForUID(const std::string& uid) const;
  // A plug-in's bundle ID is asked of it at the first lookup that needs it, not at load: a
  // plug-in may answer nothing until its own deferred set-up has ended.
  CorvailObjectID PlugInForBundleID(const std::string& bundleID) const;
  std::string ReadPlugInBundleID(CorvailObjectID plugInObject) const;  // empty when it answers none
  void AnnounceDeviceLists();  // 'dev#' and 'rdv#' on the system object
  // Gives each output stream of the device that has none a capture with the cap below; the state
  // mutex is held.
  void CaptureOutputsLocked(const SimDevice& device);
  void Announce(CorvailObjectID object, std::vector<CorvailPropertyAddress> addresses);
  // Removes a device with its streams and controls (no announcement).
  void DropDevice(const std::shared_ptr<SimDevice>& device);

  // Plug-ins
  std::shared_ptr<LoadedPlugIn> PlugInByRef(CorvailHardwarePlugInRef ref) const;
  CorvailObjectID LoadFactory(CorvailPlugInFactoryFunction factory, void* library, const std::string& path,
                              std::string* error);
  void UnloadAll();
  CorvailStatus CreatePlugInObject(CorvailHardwarePlugInRef ref, CorvailObjectID owner, CorvailClassID classID,
                                   CorvailObjectID* outID);
  CorvailStatus PublishAndKill(CorvailHardwarePlugInRef ref, uint32_t numberNew, const CorvailObjectID* newObjects,
                               uint32_t numberDead, const CorvailObjectID* deadObjects);
  // A default role that no device holds goes to the first of the devices that can take it
  // ('dflt', 'sflt' of the direction), announced. Asks the devices: no host lock may be held.
  void AdoptPlugInDefaults(const std::vector<CorvailObjectID>& devices);
  std::vector<CorvailObjectID> PublishedPlugInDevices() const;

  std::shared_ptr<SystemObject> system;
  std::shared_ptr<AggregatePlugIn> aggregatePlugIn;
  ClockMode clockMode = ClockMode::kAsFastAsPossible;  // state
  std::shared_ptr<CycleTimes> cycleTimes;              // state
  // The host clock while the clock mode is stepped; pauses move it (CorvailPauseForHostTime).
  std::atomic<uint64_t> steppedHostTime{kSimulatedHostTimeOrigin};
  size_t captureCapFrames = 48000 * 60;                // state
  bool captureEveryOutput = false;                     // state: SetCaptureEveryOutput
  std::array<std::atomic<CorvailStatus>, static_cast<size_t>(FailingCall::kCount)> callFailures{};
  std::atomic<bool> hasPropertyCallHook{false};
  mutable std::mutex propertyCallHookMutex;
  Host::PropertyCallHook propertyCallHook;  // propertyCallHookMutex

 private:
  mutable std::mutex registryMutex_;
  std::map<CorvailObjectID, std::shared_ptr<HostObject>> objects_;
  std::map<CorvailClassID, uint32_t> refusedCreations_;  // registryMutex_
  std::vector<std::shared_ptr<LoadedPlugIn>> plugIns_;
  CorvailObjectID nextID_ = 2;
  friend class Host;
};

// The system object (ID 1).
class SystemObject : public HostObject {
 public:
  explicit SystemObject(Host& host);
  bool HasProperty(const CorvailPropertyAddress& address) const override;
  CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const override;
  CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* outSize) const override;
  CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t* ioSize, void* outData) const override;
  CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t size, const void* data) override;
  // Host state mutex held: moves a default device selector away from a device that left.
  void ForgetDeviceLocked(CorvailObjectID device, std::vector<CorvailPropertyAddress>* changed);
  // No host lock held: an unset default role goes to a published plug-in device that takes it.
  void FillDefaultRole(const CorvailPropertyAddress& address) const;

 private:
  // The computed properties: 0 when the selector is one, else 'who?'.
  CorvailStatus Computed(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                         std::vector<uint8_t>* out, bool* isComputed) const;
};

// Text of a framework string (empty for null or a non-string).
std::string StringOf(QBTypeRef value);
// A +1 framework string.
QBStringRef MakeString(const std::string& text);

}  // namespace corvail
