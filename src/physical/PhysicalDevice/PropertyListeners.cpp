// The host property listeners of a physical device and the client listeners behind them.
#include <cstdint>
#include <string>

#include "corvail/CorvailHardware.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// A client asked about a selector the device listens to no host property for.
void LogNoHostListener(CorvailObjectID inDevice, const CorvailPropertyAddress& inAddress, const void* inClientData) {
  OX_LOG(kLogLevel_Note, kLogArea_Device, "Device %d has NOT added listener for client: '%p' '%s' '%s'", inDevice,
         inClientData, FourCCToString(inAddress.mSelector).c_str(), FourCCToString(inAddress.mScope).c_str());
}

}  // namespace

// Orders by procedure, then by client data. Two entries are the same client only if both agree, so
// one procedure may serve several client data pointers and one pointer may have several
// procedures.
bool PhysicalDevice::ClientEntry::operator<(const ClientEntry& inOther) const {
  // The pointers are compared as integers because the built-in < gives no dependable order for
  // unrelated pointers, and std::set needs a consistent one.
  const auto procedure = [](CorvailObjectPropertyListenerProc proc) { return reinterpret_cast<uintptr_t>(proc); };
  if (mProc != inOther.mProc) return procedure(mProc) < procedure(inOther.mProc);
  return reinterpret_cast<uintptr_t>(mClientData) < reinterpret_cast<uintptr_t>(inOther.mClientData);
}

CorvailStatus PhysicalDevice::RemoveHostListener(const CorvailPropertyAddress& inAddress) {
  // The procedure and client data must be the same pair that AddPropertyListeners registered, and
  // the address the one stored in the table, for the host to find the registration.
  return CorvailObjectRemovePropertyListener(GetObjectID(), &inAddress, &CommonPropertyChangeListener, this);
}

// Handles each address on its own: one that is missing, already followed or refused by the host is
// logged and skipped, and the rest still get their turn.
void PhysicalDevice::AddPropertyListeners(const std::vector<CorvailPropertyAddress>& inAddresses) {
  const CorvailObjectID objectID = GetObjectID();
  for (const CorvailPropertyAddress& address : inAddresses) {
    const std::string selector = FourCCToString(address.mSelector);
    const std::string scope = FourCCToString(address.mScope);
    if (!HasProperty(address)) {
      OX_LOG(kLogLevel_Note, kLogArea_Device, "Device %d does not have property '%s' '%s', cannot register listener",
             objectID, selector.c_str(), scope.c_str());
      continue;
    }
    {
      // This lock covers only the lookup and is released at the end of the block, so the host is
      // called below without the mutex held.
      std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
      // The table is keyed by selector alone. A second address with the same selector but another
      // scope or element counts as already added, and the first address remains the registered
      // one.
      if (mPropertyListeners.count(address.mSelector) != 0) {
        OX_LOG(kLogLevel_Info, kLogArea_Device, "Device %d already added listener for property '%s' '%s'", objectID,
               selector.c_str(), scope.c_str());
        continue;
      }
    }
    const CorvailStatus status =
        CorvailObjectAddPropertyListener(objectID, &address, &CommonPropertyChangeListener, this);
    // A refused registration leaves no table entry, so AddClientPropertyListener later returns
    // false for this selector.
    if (status != 0) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Device %d failed to add property '%s' '%s', reason: %u", objectID,
             selector.c_str(), scope.c_str(), static_cast<uint32_t>(status));
      continue;
    }
    std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
    // Entered only after the host has accepted the listener, with no clients yet. An entry
    // therefore stands for a host registration that was made, which is what the removal methods
    // rely on.
    mPropertyListeners.emplace(address.mSelector, PropertyListener{address, {}});
    OX_LOG(kLogLevel_Info, kLogArea_Device, "Device %d added property listener for '%s' '%s'", objectID,
           selector.c_str(), scope.c_str());
  }
}

// Clients are attached to a host listener that already exists; nothing is registered with the host
// here. AddPropertyListeners must have run for the selector first.
bool PhysicalDevice::AddClientPropertyListener(const CorvailPropertyAddress& inAddress,
                                               CorvailObjectPropertyListenerProc inProc, void* inClientData) {
  std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
  // Only the selector decides the match. The scope in the client's address goes no further than
  // the log lines.
  const auto found = mPropertyListeners.find(inAddress.mSelector);
  if (found == mPropertyListeners.end()) {
    LogNoHostListener(GetObjectID(), inAddress, inClientData);
    return false;
  }
  // Adding the same procedure and client data again leaves the set unchanged, and the method still
  // returns true. Such a client is called once per change.
  found->second.mClients.insert(ClientEntry{inProc, inClientData});
  OX_LOG(kLogLevel_Info, kLogArea_Device, "PlaybackDosimetry: Device %d registered listener for client: '%p' '%s' '%s'",
         GetObjectID(), inClientData, FourCCToString(inAddress.mSelector).c_str(),
         FourCCToString(inAddress.mScope).c_str());
  return true;
}

void PhysicalDevice::RemoveClientPropertyListener(const CorvailPropertyAddress& inAddress, void* inClientData) {
  std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
  const auto found = mPropertyListeners.find(inAddress.mSelector);
  if (found == mPropertyListeners.end()) {
    LogNoHostListener(GetObjectID(), inAddress, inClientData);
    return;
  }
  std::set<ClientEntry>& clients = found->second.mClients;
  for (auto it = clients.begin(); it != clients.end(); ++it) {
    // Matches on client data alone, since the caller passes no procedure. One call removes one
    // entry, so a client registered with two procedures under the same pointer needs two calls.
    if (it->mClientData != inClientData) continue;
    clients.erase(it);
    OX_LOG(kLogLevel_Info, kLogArea_Device, "Device %d removed listener for client: '%p' '%s' '%s'", GetObjectID(),
           inClientData, FourCCToString(inAddress.mSelector).c_str(), FourCCToString(inAddress.mScope).c_str());
    // Leaving at once also keeps the loop from advancing an iterator that the erase has just
    // invalidated.
    return;
  }
}

void PhysicalDevice::RemovePropertyListeners(const std::vector<CorvailPropertyAddress>& inAddresses) {
  std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
  for (const CorvailPropertyAddress& address : inAddresses) {
    const auto found = mPropertyListeners.find(address.mSelector);
    if (found == mPropertyListeners.end()) continue;
    // Uses the stored address, not the caller's, because the two may share a selector and still
    // differ in scope or element.
    const CorvailStatus status = RemoveHostListener(found->second.mAddress);
    if (status != 0) {
      OX_LOG(kLogLevel_Info, kLogArea_Device,
             "Device [%u] FAILED to remove device property [%s] listener with error code: %llx", GetObjectID(),
             FourCCToString(address.mSelector).c_str(), static_cast<unsigned long long>(static_cast<uint32_t>(status)));
      // The entry and its clients stay when the host refuses, so notifications that keep arriving
      // still reach them and a later call can try again.
      continue;
    }
    // Takes the clients of the selector away with it; they are not told. The log line below reads
    // the caller's address, which the erase does not touch.
    mPropertyListeners.erase(found);
    OX_LOG(kLogLevel_Info, kLogArea_Device, "Device [%u] removed device property [%s] listener", GetObjectID(),
           FourCCToString(address.mSelector).c_str());
  }
}

void PhysicalDevice::RemoveAllPropertyListeners() {
  std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
  for (const auto& [selector, listener] : mPropertyListeners) {
    // Leftover clients do not hold up the removal. They are named in the log by their client data,
    // which helps to find who failed to unregister.
    if (!listener.mClients.empty()) {
      std::string clients;
      for (const ClientEntry& entry : listener.mClients) clients += ObjectAddressText(entry.mClientData) + " ";
      OX_LOG(kLogLevel_Info, kLogArea_Device,
             "Device [%u] contains property [%s] listeners that have not been un-registered by clients: %s",
             GetObjectID(), FourCCToString(selector).c_str(), clients.c_str());
    }
    // The registered address, so that no registration naming this device outlives it.
    const CorvailStatus status = RemoveHostListener(listener.mAddress);
    if (status != 0) {
      OX_LOG(kLogLevel_Info, kLogArea_Device,
             "Device [%u] FAILED to remove device property [%s] listener with error code: %llx", GetObjectID(),
             FourCCToString(selector).c_str(), static_cast<unsigned long long>(static_cast<uint32_t>(status)));
    } else {
      OX_LOG(kLogLevel_Info, kLogArea_Device, "Device [%u] removed device property [%s] listener", GetObjectID(),
             FourCCToString(selector).c_str());
    }
  }
  // Empties the table even where the host reported an error, unlike RemovePropertyListeners. A
  // change handled after this finds no entry, and HandlePropertyChange returns false.
  mPropertyListeners.clear();
}

// Runs on the host's thread and only packs up work for the notification queue. It does not take
// mPropertyListenerMutex itself, which matters because the removal methods call the host while
// holding that mutex.
CorvailStatus PhysicalDevice::CommonPropertyChangeListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                           const CorvailPropertyAddress* inAddresses,
                                                           void* inClientData) {
  ExceptionBarrier(
      [&] {
        OX_LOG(kLogLevel_Note, kLogArea_Device, "CommonPropertyChangeListener called on device : %u", inObjectID);
        const auto* const device = static_cast<const PhysicalDevice*>(inClientData);
        if (device == nullptr || inAddresses == nullptr) return;
        const dispatch::QueueRef& queue = NotificationManager::GetInstance().GetQueue();
        for (uint32_t i = 0; i < inNumberAddresses; ++i) {
          // Copies the address, object ID and UID instead of keeping pointers: the host's array is
          // only good during this callback, and the device may be gone when the queued block runs.
          PropertyNotification notification{inAddresses[i], device->GetObjectID(), device->CopyUID()};
          OX_LOG(kLogLevel_Note, kLogArea_Device, "Received notification (%s) from audio device %u with UID \"%s\"",
                 FourCCToString(inAddresses[i].mSelector).c_str(), inObjectID,
                 QBStringToStdString(notification.mUID.Get()).c_str());
          // Delivered only while the manager holds a device of this UID, and to that device.
          dispatch::async(queue, [notification] {
            // The block runs after the outer barrier has been left, so it needs a barrier of its
            // own.
            ExceptionBarrier(
                [&notification] {
                  DeviceManager::GetInstance().ExecuteWithDevice(
                      notification.mUID.Get(), [&notification](PhysicalDevice* inDevice) {
                        // The same UID can come back under a new object ID. If the change came
                        // from object 41 and the manager now holds 57 under that UID, the
                        // notification is dropped.
                        if (inDevice->GetObjectID() != notification.mObjectID) return false;
                        return inDevice->HandlePropertyChange(notification);
                      });
                },
                "", __LINE__);
          });
        }
      },
      "", __LINE__);
  return 0;
}

bool PhysicalDevice::HandlePropertyChange(const PropertyNotification& inNotification) {
  // Held while the clients are called, and std::mutex is not recursive. A client procedure must
  // therefore not add or remove listeners on this device from within its call.
  std::lock_guard<std::mutex> lock(mPropertyListenerMutex);
  const std::string uid = QBStringToStdString(inNotification.mUID.Get());
  const auto found = mPropertyListeners.find(inNotification.mAddress.mSelector);
  // A selector that is not followed and one without clients are treated alike: nothing is called
  // and the result is false.
  if (found == mPropertyListeners.end() || found->second.mClients.empty()) {
    OX_LOG(kLogLevel_Info, kLogArea_Device, "No property change handler registered on device: %u [%s]",
           inNotification.mObjectID, uid.c_str());
    return false;
  }
  OX_LOG(kLogLevel_Info, kLogArea_Device, "Handle property (%s) change from device: %u [%s]",
         FourCCToString(inNotification.mAddress.mSelector).c_str(), inNotification.mObjectID, uid.c_str());
  std::set<ClientEntry>& clients = found->second.mClients;
  // The loop header does not advance the iterator. A normal return steps on with ++it, while a
  // throw continues from the iterator that erase returns, so no client is skipped.
  for (auto it = clients.begin(); it != clients.end();) {
    try {
      // The count is 1 because the host's batch was split into one notification per address. The
      // client sees the address the host reported, not the one it registered with.
      it->mProc(inNotification.mObjectID, 1, &inNotification.mAddress, it->mClientData);
      ++it;
    } catch (...) {
      // A client that throws hears of no further changes of this selector until it registers
      // again; the clients after it are still called for this one.
      it = clients.erase(it);
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Remove property handler in response to exception for device:  %u [%s]",
             inNotification.mObjectID, uid.c_str());
    }
  }
  // True means that clients were found, not that they succeeded: it is also returned when each of
  // them threw and was dropped.
  return true;
}

}  // namespace ox
