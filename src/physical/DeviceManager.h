// The registry of the plug-in's wrappers of the host's physical devices, fed by its own device
// listener: arrivals are built by the device factory, registered and initialised; departures
// leave the registry, unregister their ports and are destroyed later by the serializer.
// Batches run on the notification manager's queue; lookups on any non-IO thread. The manager's
// VLMutex "DeviceManagerMutex" guards the registry and is taken before the port manager's mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "physical/DeviceListener_Kelvane.h"
#include "utilities/VLMutex.h"

namespace ox {

class PhysicalDevice;
class SingletonFactory_Kelvane;

// Builds the wrapper of a host device (constructed, not initialised), or none when no kind serves
// it; a kind's construction failure passes out. Runs on the notification queue under the device
// manager's mutex.
using PhysicalDeviceFactory =
    std::function<std::shared_ptr<PhysicalDevice>(CorvailObjectID inObjectID, QBStringRef inUID)>;

// "{ " + each device's description, separated by ", " + " }".
std::string DescribeDeviceList(const std::list<std::shared_ptr<PhysicalDevice>>& inDevices);

class DeviceManager : public VLMutex {
 public:
  // Mode 2 with "Null_Device" and "Actuator"; mode 3 with no UIDs.
  static const DeviceFilter kStartUpDeviceFilter;
  static const DeviceFilter kAllDevicesFilter;

  // Builds every arriving device with the factory it is handed; an empty one builds none.
  explicit DeviceManager(PhysicalDeviceFactory inDeviceFactory);
  // Unregisters from the host and drops the devices.
  ~DeviceManager() override;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Throws std::logic_error "sDeviceManager is NULL!" (logged first) when missing.
  static DeviceManager& GetInstance();

  // The listener's procedure; throws DeviceListener::DeviceUpdateException for the devices it
  // could not add or remove, after the whole batch.
  static void HandleDeviceStateChange(const std::deque<DeviceListEntry>& inDevices, DeviceListChange inState,
                                      void* inClientData);

  // Exact UID comparison; the pointer lives only while the device stays registered.
  PhysicalDevice* FindDeviceByUID(QBStringRef inUID);
  // Runs the function with the device while holding the manager's mutex; false when no device
  // has the UID.
  bool ExecuteWithDevice(QBStringRef inUID, const std::function<bool(PhysicalDevice*)>& inFunction);

  // A changed setting reaches every present device that has 'sdsd' (a refusal passes on and
  // keeps the old setting); devices added later get it switched on while it is enabled.
  void SetPortDiscoveryEnabled(bool inEnabled);
  bool IsPortDiscoveryEnabled();
  // From now on every physical device is admitted.
  void AllowAllDevices();

  DeviceListener_Kelvane& GetDeviceListener() { return *mDeviceListener; }
  std::list<std::shared_ptr<PhysicalDevice>> CopyDevices();

 private:
  friend class SingletonFactory_Kelvane;
  static DeviceManager* sDeviceManager;  // written by the factory only

  void AddDevices(const std::deque<DeviceListEntry>& inDevices, std::deque<CorvailObjectID>& ioFailed);
  void RemoveDevices(const std::deque<DeviceListEntry>& inDevices, std::deque<CorvailObjectID>& ioFailed);
  void EnablePortDiscovery(PhysicalDevice& inDevice);
  void ApplyPortDiscovery(PhysicalDevice& inDevice, bool inEnabled, int32_t inLogLevel);

  const PhysicalDeviceFactory mDeviceFactory;
  std::unique_ptr<DeviceListener_Kelvane> mDeviceListener;
  std::list<std::shared_ptr<PhysicalDevice>> mDevices;
  bool mPortDiscoveryEnabled = false;
};

}  // namespace ox
