/*
 * Keeps the list of physical devices in step with the batches that the device listener reports.
 * HandleDeviceStateChange receives each batch with the manager as client data, locks the manager,
 * which is itself the mutex, and passes the batch to AddDevices or RemoveDevices. These work
 * through the entries and collect the IDs that failed, which go back to the listener as one
 * exception. Removed devices are taken off the list at once but destroyed through the destruction
 * manager. Lookups and port discovery use the same list under the same mutex.
 */
#include "physical/DeviceManager.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/PortManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

const CorvailPropertyAddress kPortDiscoveryAddress{corvail::FourCC("sdsd"), kCorvailObjectPropertyScopeGlobal,
                                                   kCorvailObjectPropertyElementMaster};

// Departures come without a UID, so their log lines show an empty one.
std::string UIDText(QBStringRef inUID) { return inUID != nullptr ? QBStringToStdString(inUID) : std::string(); }

}  // namespace

const DeviceFilter DeviceManager::kStartUpDeviceFilter{2, {"Null_Device", "Actuator"}};
const DeviceFilter DeviceManager::kAllDevicesFilter{3, {}};

DeviceManager* DeviceManager::sDeviceManager = nullptr;

// Two devices give "{ A, B }". Entries must not be null, and AddDevices stores none that is.
std::string DescribeDeviceList(const std::list<std::shared_ptr<PhysicalDevice>>& inDevices) {
  std::string text = "{ ";
  bool first = true;
  for (const std::shared_ptr<PhysicalDevice>& device : inDevices) {
    if (!first) text += ", ";
    text += device->GetDescription();
    first = false;
  }
  return text + " }";
}

// Creates the listener without registering it. An empty factory is accepted: AddDevices then skips
// each new device.
DeviceManager::DeviceManager(PhysicalDeviceFactory inDeviceFactory)
    : VLMutex("DeviceManagerMutex"),
      mDeviceFactory(std::move(inDeviceFactory)),
      mDeviceListener(std::make_unique<DeviceListener_Kelvane>()) {}

DeviceManager::~DeviceManager() {
  // Unregistered before the manager's mutex is taken: registration nests the listener's mutex
  // outside the manager's, and teardown keeps that one order.
  if (mDeviceListener->IsListening()) mDeviceListener->SetDeviceListener(nullptr, nullptr, kAllDevicesFilter);
  // The devices go after the manager's mutex is let go: a device's teardown may let the routing
  // mutex go and take it again, which must not happen under the manager's mutex.
  std::list<std::shared_ptr<PhysicalDevice>> devices;
  {
    VLMutex::Locker locker(*this);
    devices.swap(mDevices);
  }
  // Each device lets its ports go first, as a removed one does.
  for (const std::shared_ptr<PhysicalDevice>& device : devices) {
    // Each device has its own barrier, so that one whose ports fail to unregister does not stop
    // the next.
    ExceptionBarrier([&device] { device->UnregisterAllPorts(); }, "", __LINE__);
  }
  devices.clear();
  mDeviceListener.reset();
}

// Does not create the manager: called while the pointer is unset, it throws std::logic_error.
DeviceManager& DeviceManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sDeviceManager, std::logic_error, "sDeviceManager is NULL!");
  return *sDeviceManager;
}

// The copy shares ownership, so a caller can walk it without the mutex, and its devices outlive
// their removal from mDevices.
std::list<std::shared_ptr<PhysicalDevice>> DeviceManager::CopyDevices() {
  VLMutex::Locker locker(*this);
  return mDevices;
}

// The bare pointer does not keep the device alive. A caller must hold the manager's mutex across
// both the call and the use, as ExecuteWithDevice does. A null UID matches nothing.
PhysicalDevice* DeviceManager::FindDeviceByUID(QBStringRef inUID) {
  VLMutex::Locker locker(*this);
  for (const std::shared_ptr<PhysicalDevice>& device : mDevices) {
    const VLQBString uid = device->CopyUID();
    if (uid.Get() != nullptr && inUID != nullptr && QBStringCompare(uid.Get(), inUID, 0) == kQBCompareEqualTo) {
      return device.get();
    }
  }
  return nullptr;
}

// The mutex is held while inFunction runs, so another thread cannot remove the device meanwhile.
// False means either no such device or the function's own answer.
bool DeviceManager::ExecuteWithDevice(QBStringRef inUID, const std::function<bool(PhysicalDevice*)>& inFunction) {
  VLMutex::Locker locker(*this);
  PhysicalDevice* const device = GetInstance().FindDeviceByUID(inUID);
  if (device == nullptr) return false;
  return inFunction(device);
}

bool DeviceManager::IsPortDiscoveryEnabled() {
  VLMutex::Locker locker(*this);
  return mPortDiscoveryEnabled;
}

// Reaches the devices listed now; later ones get the setting in AddDevices. As the flag changes
// last, repeating a call that threw goes over the devices again.
void DeviceManager::SetPortDiscoveryEnabled(bool inEnabled) {
  VLMutex::Locker locker(*this);
  if (mPortDiscoveryEnabled == inEnabled) return;
  // A device that refuses leaves the flag as it was; those before it keep the new setting.
  for (const std::shared_ptr<PhysicalDevice>& device : mDevices) {
    ApplyPortDiscovery(*device, inEnabled, kLogLevel_Minutiae);
  }
  mPortDiscoveryEnabled = inEnabled;
  OX_LOG(kLogLevel_Details, kLogArea_DeviceManager, "%sabled port discovery for the OXT.", inEnabled ? "En" : "Dis");
}

void DeviceManager::AllowAllDevices() { mDeviceListener->SetDeviceFilter(kAllDevicesFilter); }

void DeviceManager::EnablePortDiscovery(PhysicalDevice& inDevice) {
  ApplyPortDiscovery(inDevice, true, kLogLevel_Details);
}

void DeviceManager::ApplyPortDiscovery(PhysicalDevice& inDevice, bool inEnabled, int32_t inLogLevel) {
  if (!inDevice.HasProperty(kPortDiscoveryAddress)) return;
  const uint32_t value = inEnabled ? 1 : 0;
  inDevice.SetPropertyData(kPortDiscoveryAddress, 0, nullptr, sizeof(value), &value);
  OX_LOG(inLogLevel, kLogArea_DeviceManager, "%sabled port discovery on device ID %u (uid '%s').",
         inEnabled ? "En" : "Dis", inDevice.GetObjectID(), UIDText(inDevice.CopyUID().Get()).c_str());
}

void DeviceManager::HandleDeviceStateChange(const std::deque<DeviceListEntry>& inDevices, DeviceListChange inState,
                                            void* inClientData) {
  // These checks only log, and the batch goes on with the odd entries in it. Null UIDs are looked
  // for in arrivals alone, since departures carry none.
  for (const DeviceListEntry& entry : inDevices) {
    if (entry.mObjectID != kCorvailObjectUnknown) continue;
    OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "invalid CorvailObjectID");
    break;
  }
  if (inState == DeviceListChange::Added) {
    for (const DeviceListEntry& entry : inDevices) {
      if (entry.mUID.Get() != nullptr) continue;
      OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "uid is NULL for a new PhysicalDevice");
      break;
    }
  }
  if (inClientData == nullptr) {
    OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "clientData is NULL");
    return;
  }
  DeviceManager& manager = *static_cast<DeviceManager*>(inClientData);
  VLMutex::Locker locker(manager);
  // Taken before the batch changes mDevices, so that the failure log shows the list as it was.
  const std::list<std::shared_ptr<PhysicalDevice>> before = manager.mDevices;
  ScopeFailGuard failureGuard([&before] {
    OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Error Occured handling a Device Update");
    OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "Cached Device List: %s", DescribeDeviceList(before).c_str());
  });
  // Failed IDs are gathered and thrown after the batch has been worked through, so one bad device
  // does not cost the others their turn. The listener offers refused arrivals again.
  std::deque<CorvailObjectID> failed;
  if (inState == DeviceListChange::Added) {
    // Routing hears of the whole batch's ports once, with the manager's mutex released meanwhile.
    PortManager::NotificationSuspender suspender(true, &manager);
    manager.AddDevices(inDevices, failed);
    if (!failed.empty()) throw DeviceListener::DeviceUpdateException(failed);
    return;
  }
  manager.RemoveDevices(inDevices, failed);
  if (!failed.empty()) throw DeviceListener::DeviceUpdateException(failed);
}

void DeviceManager::AddDevices(const std::deque<DeviceListEntry>& inDevices, std::deque<CorvailObjectID>& ioFailed) {
  for (const DeviceListEntry& entry : inDevices) {
    const std::string uid = UIDText(entry.mUID.Get());
    try {
      OX_LOG(kLogLevel_Note, kLogArea_DeviceManager, "Handling device state [%s] for Device ID: %u for UID: %s",
             "Added", entry.mObjectID, uid.c_str());
      OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "Creating Device ID: %u with UID: %s", entry.mObjectID,
             uid.c_str());
      bool exists = false;
      // A device kept after a failed Initialize is offered again by the listener and found here.
      // It is skipped without counting as failed, so the listener then caches its ID.
      for (const std::shared_ptr<PhysicalDevice>& device : mDevices) exists = exists || device->GetObjectID() == entry.mObjectID;
      if (exists) {
        OX_LOG(kLogLevel_Error, kLogArea_DeviceManager,
               "PhysicalDevice to add already exists in the DeviceManager database");
        continue;
      }
      std::shared_ptr<PhysicalDevice> device =
          mDeviceFactory ? mDeviceFactory(entry.mObjectID, entry.mUID.Get()) : nullptr;
      // Making no device is not a failure: the ID is not reported back, so the listener caches it
      // and does not offer it with each update.
      if (device == nullptr) {
        OX_LOG(kLogLevel_Info, kLogArea_DeviceManager,
               "PhysicalDevice to add could not be created. Skipping. ID: %u; UID: %s.", entry.mObjectID, uid.c_str());
        continue;
      }
      // Registered before it initialises, and kept when that fails.
      mDevices.push_back(device);
      device->Initialize();
      // Discovery may have been switched on before this device was listed, so it catches up here.
      // A standard exception from this or from Initialize puts the ID into ioFailed.
      if (mPortDiscoveryEnabled) EnablePortDiscovery(*device);
    } catch (const VLException& e) {
      OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Could not add PhysicalDevice ID: %u UID: %s. Reason: %s (%d)",
             entry.mObjectID, uid.c_str(), e.what(), e.GetStatus());
      ioFailed.push_back(entry.mObjectID);
    } catch (const std::exception& e) {
      // An exception that matches neither handler ends the whole batch; the listener then keeps
      // its old cache and offers the batch again.
      OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Could not add PhysicalDevice ID: %u UID: %s. Reason: %s",
             entry.mObjectID, uid.c_str(), e.what());
      ioFailed.push_back(entry.mObjectID);
    }
  }
}

void DeviceManager::RemoveDevices(const std::deque<DeviceListEntry>& inDevices,
                                  std::deque<CorvailObjectID>& ioFailed) {
  ObjectPtrList toDelete;
  {
    // The suspension ends with this block, before the devices are queued for deletion.
    PortManager::NotificationSuspender suspender(false, nullptr);
    for (const DeviceListEntry& entry : inDevices) {
      const std::string uid = UIDText(entry.mUID.Get());
      try {
        OX_LOG(kLogLevel_Note, kLogArea_DeviceManager, "Handling device state [%s] for Device ID: %u for UID: %s",
               "Removed", entry.mObjectID, uid.c_str());
        OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "Deleting Device ID: %u with UID: %s", entry.mObjectID,
               uid.c_str());
        // Matched by object ID, because the listener's departure entries have a null UID.
        auto found = mDevices.begin();
        while (found != mDevices.end() && (*found)->GetObjectID() != entry.mObjectID) ++found;
        if (found == mDevices.end()) {
          OX_LOG(kLogLevel_Error, kLogArea_DeviceManager,
                 "PhysicalDevice to remove does not exist in the DeviceManager database");
          // Not a failure: the listener also reports the departure of devices it never handed
          // over, or for which the factory made nothing.
          continue;
        }
        // Keeps the device alive once its list entry is gone. The entry goes first, so the device
        // is off the list even if UnregisterAllPorts throws.
        const std::shared_ptr<PhysicalDevice> device = *found;
        mDevices.erase(found);
        device->UnregisterAllPorts();
        toDelete.push_back(device);
      } catch (...) {
        OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Could not remove PhysicalDevice ID: %u UID: %s",
               entry.mObjectID, uid.c_str());
        // The listener logs a refused departure but does not offer it again.
        ioFailed.push_back(entry.mObjectID);
      }
    }
  }
  if (toDelete.empty()) return;
  // Always through the serializer, after the port commands that still name the devices' ports:
  // without a serialization context the command waits with them.
  for (const std::shared_ptr<Object>& device : toDelete) {
    OX_LOG(kLogLevel_Details, kLogArea_DeviceManager, "Queueing device %p (%s) for deletion.",
           static_cast<const void*>(device.get()), device->GetDescription().c_str());
  }
  ObjectDestructionManager::GetInstance().DestroyObjects(toDelete, true);
}

}  // namespace ox
