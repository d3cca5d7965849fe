// The device manager and its host device-list listener. The listener's callback runs on the
// host's listener thread; SetDeviceListener runs on the singleton factory's thread. Each class
// guards its state with its own VLMutex ("DeviceManagerMutex", "DeviceListener_Kelvane mutex");
// the listener calls the device manager with its own mutex released. No IO-thread code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/VLMutex.h"

namespace ox {

class PhysicalDevice;
class SingletonFactory_Kelvane;

// Follows the host system object's device list ('dev#') and reports the devices that pass the
// filter to one callback.
class DeviceListener_Kelvane {
 public:
  using DeviceFilter = bool (*)(CorvailObjectID inDeviceID);
  using DeviceListenerProc = void (*)(void* inClientData, const std::vector<CorvailObjectID>& inDevices);

  DeviceListener_Kelvane();
  virtual ~DeviceListener_Kelvane();
  DeviceListener_Kelvane(const DeviceListener_Kelvane&) = delete;
  DeviceListener_Kelvane& operator=(const DeviceListener_Kelvane&) = delete;

  // Installs the callback and starts listening; no procedure and no client data remove it and
  // stop listening (no callback runs after that returns).
  void SetDeviceListener(DeviceListenerProc inProc, void* inClientData, DeviceFilter inFilter);
  bool IsListening() const;

  // The host listener's procedure: the client data is the listener.
  static CorvailStatus DeviceListChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                         const CorvailPropertyAddress* inAddresses, void* inClientData);

 private:
  void Deliver();

  mutable VLMutex mMutex;
  DeviceListenerProc mProc = nullptr;
  void* mClientData = nullptr;
  DeviceFilter mFilter = nullptr;
  std::vector<CorvailObjectID> mCachedDevices;
  [[maybe_unused]] uint32_t mField = 3;
  bool mListening = false;
};

class DeviceManager {
 public:
  DeviceManager();
  virtual ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Throws std::logic_error "sDeviceManager is NULL!" (logged first) when missing.
  static DeviceManager& GetInstance();

  // Installs the device-list callback (this manager's handler and static filter).
  void StartListening();
  // Removes it and drops the manager's references to its devices, under the manager's mutex.
  void StopListening();

  DeviceListener_Kelvane& GetDeviceListener() { return *mDeviceListener; }
  // How many device lists reached the handler, and the last one.
  uint32_t GetDeviceListUpdateCount() const;
  std::vector<CorvailObjectID> CopyHostDeviceIDs() const;

  static void DeviceListUpdated(void* inClientData, const std::vector<CorvailObjectID>& inDevices);
  static bool DeviceFilter(CorvailObjectID inDeviceID);

 private:
  friend class SingletonFactory_Kelvane;
  static DeviceManager* sDeviceManager;  // written by the factory only

  mutable VLMutex mMutex;
  std::unique_ptr<DeviceListener_Kelvane> mDeviceListener;
  std::vector<std::shared_ptr<PhysicalDevice>> mDevices;
  std::vector<CorvailObjectID> mHostDeviceIDs;
  uint32_t mDeviceListUpdateCount = 0;
  bool mFlag = false;
};

}  // namespace ox
