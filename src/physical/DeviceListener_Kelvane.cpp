/*
 * Turns the host's notice that its device list changed into batches of arrivals and departures for
 * one registered client. Host callbacks and filter changes queue UpdateDevices on the notification
 * queue, while a registration runs the first update synchronously. An update reads the list,
 * compares it with the cached set, hands the differences over through Report and stores the result
 * as the next cache. A device that the filter holds back or the client refuses is left out of that
 * result and so counts as new next time.
 */
#include "physical/DeviceListener_Kelvane.h"

#include <iterator>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/HALPropertyReaders.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr CorvailPropertyAddress kPhysicalDevicesAddress{kCorvailHardwarePropertyPhysicalDevices,
                                                         kCorvailObjectPropertyScopeGlobal,
                                                         kCorvailObjectPropertyElementMaster};
// Room for devices that arrive between the size query and the read.
constexpr uint32_t kDeviceListSlack = 40;

std::string UIDText(const VLQBString& inUID) {
  return inUID.Get() != nullptr ? QBStringToStdString(inUID.Get()) : std::string();
}

// The queued block holds a bare pointer and does not keep the listener alive, which is why the
// destructor waits for the queue.
void SubmitUpdateOf(DeviceListener_Kelvane* inListener) {
  dispatch::async(NotificationManager::GetInstance().GetQueue(),
                  [inListener] { ExceptionBarrier([inListener] { inListener->UpdateDevices(); }, "", __LINE__); });
}

}  // namespace

// The whole UID must match. With mode 2 and the set {"Actuator"}, "Actuator" passes and
// "Actuator2" does not; with mode 3 and an empty set, every UID passes.
bool DeviceFilter::Admits(const std::string& inUID) const {
  const bool listed = mUIDs.count(inUID) != 0;
  return mMode == 3 ? !listed : listed;
}

DeviceListener::DeviceUpdateException::DeviceUpdateException(const std::deque<CorvailObjectID>& inFailedDevices)
    : std::runtime_error("DeviceUpdate failed"), mFailedDevices(inFailedDevices) {
  // Kept as a member because what() returns a pointer into it, in place of the base class's text.
  // An empty list gives an empty message.
  for (const CorvailObjectID device : mFailedDevices) mMessage += " " + std::to_string(device);
}

DeviceListener_Kelvane::DeviceListener_Kelvane() : mMutex("DeviceListener_Kelvane mutex") {}

DeviceListener_Kelvane::~DeviceListener_Kelvane() {
  // Updates already queued (a filter change) still name this listener: let them finish.
  ExceptionBarrier(
      [] {
        const dispatch::QueueRef& queue = NotificationManager::GetInstance().GetQueue();
        // Waiting synchronously on a serial queue from one of its own blocks would never end, so
        // the wait is skipped there. The empty block returns once the blocks queued before it have
        // run.
        if (!dispatch::is_current_queue(queue)) dispatch::sync(queue, [] {});
      },
      "", __LINE__);
  VLMutex::Locker locker(mMutex);
  // With a client still set, the host still has this object's address as client data, so the
  // host's registration is taken back too.
  if (mDeviceListenerProc != nullptr || mClientData != nullptr) {
    OX_LOG(kLogLevel_Note, kLogArea_DeviceManager,
           "Destructor of DeviceListener_Kelvane called while the DeviceListenerProc / client data was still valid...");
    CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kPhysicalDevicesAddress, &PhysicalDevicesListener,
                                        this);
  }
}

bool DeviceListener_Kelvane::IsListening() const {
  VLMutex::Locker locker(mMutex);
  return mDeviceListenerProc != nullptr;
}

void DeviceListener_Kelvane::SetDeviceListener(DeviceListenerProc inProc, void* inClientData,
                                               const DeviceFilter& inFilter) {
  VLMutex::Locker locker(mMutex);
  // Two null procedures mean an unregistration without a registration, two non-null ones a second
  // registration. Both checks come before the first assignment, so a rejected call changes
  // nothing.
  OX_THROW_IF(kLogArea_Utilities, (inProc == nullptr) == (mDeviceListenerProc == nullptr), std::logic_error,
              "DeviceListener_Kelvane::SetDeviceListener requires that either proc be valid (non-NULL) if no listener "
              "is registered, or NULL, if a listener is already registered.");
  OX_THROW_IF(kLogArea_Utilities, inProc == nullptr && inClientData != nullptr, std::logic_error,
              "DeviceListener_Kelvane::SetDeviceListener requires that clientData be NULL if proc is NULL");
  if (&inFilter != &mFilter) mFilter = inFilter;
  mDeviceListenerProc = inProc;
  mClientData = inClientData;
  if (inProc == nullptr) {
    CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kPhysicalDevicesAddress, &PhysicalDevicesListener,
                                        this);
    mCachedDevices.clear();
    return;
  }
  // Runs on this thread, which holds mMutex; the update's own locking of it passes.
  dispatch::sync(NotificationManager::GetInstance().GetQueue(), [this] {
    ExceptionBarrier(
        [this] {
          try {
            UpdateDevices();
          } catch (...) {
            mDeviceListenerProc = nullptr;
            mClientData = nullptr;
            throw;
          }
        },
        "", __LINE__);
  });
  const CorvailStatus status = CorvailObjectAddPropertyListener(kCorvailObjectSystemObject, &kPhysicalDevicesAddress,
                                                                &PhysicalDevicesListener, this);
  OX_THROW_IF_ERROR(kLogArea_DeviceManager, status, "failed to add device listener");
}

// Devices the old filter held back are not in the cache, so the queued update finds them new and
// asks the new filter. Cached devices are not asked about again: a stricter filter does not
// withdraw them.
void DeviceListener_Kelvane::SetDeviceFilter(const DeviceFilter& inFilter) {
  VLMutex::Locker locker(mMutex);
  if (&inFilter != &mFilter) mFilter = inFilter;
  SubmitUpdateOf(this);
}

CorvailStatus DeviceListener_Kelvane::PhysicalDevicesListener(CorvailObjectID, uint32_t inNumberAddresses,
                                                              const CorvailPropertyAddress* inAddresses,
                                                              void* inClientData) {
  ExceptionBarrier(
      [&] {
        OX_PRECONDITION(kLogArea_Utilities, inNumberAddresses != 0 && inAddresses != nullptr && inClientData != nullptr);
        for (uint32_t i = 0; i < inNumberAddresses; ++i) {
          // One matching address is enough, since the update reads the whole list anew and a
          // second one would add nothing.
          if (inAddresses[i].mSelector != kCorvailHardwarePropertyPhysicalDevices) continue;
          SubmitUpdateOf(static_cast<DeviceListener_Kelvane*>(inClientData));
          return;
        }
        throw std::runtime_error("Unable to locate kCorvailHardwarePropertyPhysicalDevices in inAddresses");
      },
      "", __LINE__);
  return 0;
}

std::set<CorvailObjectID> DeviceListener_Kelvane::CopyPhysicalDeviceList() {
  uint32_t size = 0;
  CorvailStatus status =
      CorvailObjectGetPropertyDataSize(kCorvailObjectSystemObject, &kPhysicalDevicesAddress, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_DeviceManager, status,
                    "failed to read the property size for kCorvailHardwarePropertyPhysicalDevices");
  // With 4-byte IDs and a reported size of 12, this makes (12 + 40) / 4 = 13 slots and offers the
  // host 52 bytes. If 16 bytes come back, four IDs are kept below.
  std::vector<CorvailObjectID> devices((size + kDeviceListSlack) / sizeof(CorvailObjectID));
  size = static_cast<uint32_t>(devices.size() * sizeof(CorvailObjectID));
  status = CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &kPhysicalDevicesAddress, 0, nullptr, &size,
                                        devices.data());
  OX_THROW_IF_ERROR(kLogArea_DeviceManager, status, "failed to read current device list");
  // The returned byte count tells how many slots were filled; the minimum keeps a larger count
  // from adding zero IDs.
  devices.resize(std::min<size_t>(devices.size(), size / sizeof(CorvailObjectID)));
  return std::set<CorvailObjectID>(devices.begin(), devices.end());
}

VLQBString DeviceListener_Kelvane::CopyDeviceUID(CorvailObjectID inObjectID) {
  const CorvailPropertyAddress uidAddress{kCorvailDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal,
                                          kCorvailObjectPropertyElementMaster};
  QBStringRef uid = nullptr;
  uint32_t size = sizeof(uid);
  const CorvailStatus status = CorvailObjectGetPropertyData(inObjectID, &uidAddress, 0, nullptr, &size, &uid);
  // A device can vanish after the list was read, so this is answered with null and left to the
  // caller, not thrown.
  if (status != 0 || size != sizeof(uid) || uid == nullptr) {
    OX_LOG(kLogLevel_Details, kLogArea_DeviceManager,
           "failed to read device UID for device %u; device may have already been removed (status = %d, propSize = "
           "%u, uid = %p)",
           inObjectID, status, size, static_cast<const void*>(uid));
    // With status 0 a string was handed over although the size is wrong; no wrapper owns it yet,
    // so it is released here.
    if (uid != nullptr && status == 0) QBRelease(uid);
    return VLQBString();
  }
  VLQBString owned(uid);
  if (OX_LOG_ENABLED(kLogLevel_Details, kLogArea_DeviceManager)) {
    const CorvailPropertyAddress nameAddress{kCorvailObjectPropertyName, kCorvailObjectPropertyScopeGlobal,
                                             kCorvailObjectPropertyElementMaster};
    // A name that cannot be read must not cost the device its UID.
    std::string name = "<unknown>";
    if (CorvailObjectHasProperty(inObjectID, &nameAddress)) {
      const HALPropertyResult<TL::QB::StringRef> read = HALGetPropertyObject<TL::QB::StringRef>(inObjectID, nameAddress);
      if (read.status == 0 && read.value.Value().get() != nullptr) name = QBStringToStdString(read.value.Value().get());
    }
    OX_LOG(kLogLevel_Details, kLogArea_DeviceManager, "CorvailObjectID %u is kCorvailObjectPropertyName \"%s\".",
           inObjectID, name.c_str());
  }
  return owned;
}

void DeviceListener_Kelvane::LogDeviceSet(const std::set<CorvailObjectID>& inDevices, const char* inTitle) {
  if (inTitle != nullptr && !inDevices.empty()) OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "%s", inTitle);
  for (const CorvailObjectID device : inDevices) {
    const VLQBString uid = CopyDeviceUID(device);
    if (uid.Get() == nullptr) {
      OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "CorvailObjectID: %u, UID is NULL", device);
    } else {
      OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "CorvailObjectID: %u, UID = \"%s\"", device,
             UIDText(uid).c_str());
    }
  }
}

// True lets UpdateDevices go on, even when the client refused some devices; false makes it stop
// with the old cache in place. Refused arrivals are erased from ioFetched, the set that becomes
// the cache.
bool DeviceListener_Kelvane::Report(const std::deque<DeviceListEntry>& inBatch, DeviceListChange inState,
                                    std::set<CorvailObjectID>& ioFetched, const std::set<CorvailObjectID>& inCached) {
  DeviceListenerProc proc = nullptr;
  void* clientData = nullptr;
  {
    // Both fields are copied under one lock so that they belong together, and the procedure is
    // called after this lock is released.
    VLMutex::Locker locker(mMutex);
    proc = mDeviceListenerProc;
    clientData = mClientData;
  }
  if (proc == nullptr) return true;
  try {
    proc(inBatch, inState, clientData);
  } catch (const DeviceListener::DeviceUpdateException& e) {
    OX_LOG(kLogLevel_Error, kLogArea_DeviceManager,
           inState == DeviceListChange::Added ? "Error adding devices: %s" : "Error removing old devices: %s", e.what());
    OX_LOG(kLogLevel_Error, kLogArea_DeviceManager, "Error Occured handling a Device Update");
    LogDeviceSet(inCached, "Cached Devices");
    LogDeviceSet(ioFetched, "Fetched Devices");
    // Refused arrivals count as new again next time; refused departures are forgotten.
    if (inState == DeviceListChange::Added) {
      VLMutex::Locker locker(mMutex);
      for (const CorvailObjectID device : e.GetFailedDevices()) {
        ioFetched.erase(device);
        mRefusedDevices.insert(device);
      }
    }
  } catch (...) {
    // The client did not say which devices it failed on. The cache stays as it was and the next
    // update offers the differences again, so the client must cope with a device it already has.
    return false;
  }
  return true;
}

// Works on copies, so that it takes no lock of its own across host reads and client calls. It
// relies on the serial queue to keep updates from overlapping, since each overwrites the whole
// cache.
void DeviceListener_Kelvane::UpdateDevices() {
  std::set<CorvailObjectID> cached;
  std::set<CorvailObjectID> refused;
  DeviceFilter filter;
  {
    VLMutex::Locker locker(mMutex);
    cached = mCachedDevices;
    refused = mRefusedDevices;
    filter = mFilter;
  }
  std::set<CorvailObjectID> fetched = CopyPhysicalDeviceList();
  std::set<CorvailObjectID> added;
  std::set<CorvailObjectID> removed;
  // Cached {41, 45} against fetched {41, 61} gives added {61} and removed {45}.
  for (const CorvailObjectID device : fetched) {
    if (cached.count(device) == 0) added.insert(device);
  }
  for (const CorvailObjectID device : cached) {
    if (fetched.count(device) == 0) removed.insert(device);
  }
  // Refused devices are not in the cache, so the loop above cannot see them leave. If 45 was
  // refused and is no longer fetched, this loop adds it to removed.
  for (const CorvailObjectID device : refused) {
    if (fetched.count(device) == 0) removed.insert(device);
  }
  if (OX_LOG_ENABLED(kLogLevel_Details, kLogArea_DeviceManager)) {
    LogDeviceSet(cached, "Cached Devices");
    LogDeviceSet(fetched, "Fetched Devices");
  }
  LogDeviceSet(added, "New Devices");
  LogDeviceSet(removed, "Old Devices");

  std::deque<DeviceListEntry> addedBatch;
  for (const CorvailObjectID device : added) {
    VLQBString uid = CopyDeviceUID(device);
    // The device stays in fetched and is cached, so its UID is not asked for again until it has
    // left and come back.
    if (uid.Get() == nullptr) {
      OX_LOG(kLogLevel_Error, kLogArea_DeviceManager,
             "UID is NULL for newly connected device with CorvailObjectID %u ... ignoring device", device);
      continue;
    }
    const std::string text = UIDText(uid);
    if (text.find("OrvexDevice_") != std::string::npos) continue;  // the plug-in's own devices
    if (!filter.Admits(text)) {
      fetched.erase(device);  // looked at again with the next update
      continue;
    }
    OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "Newly connected device located. UID: \"%s\", CorvailObjectID: %u",
           text.c_str(), device);
    addedBatch.push_back(DeviceListEntry{device, uid});
  }
  if (!Report(addedBatch, DeviceListChange::Added, fetched, cached)) return;

  std::deque<DeviceListEntry> removedBatch;
  for (const CorvailObjectID device : removed) {
    // The ID alone identifies a departed device, which may no longer answer for its UID. The batch
    // can hold IDs the client never received, such as one cached with an unreadable UID.
    removedBatch.push_back(DeviceListEntry{device, VLQBString()});
    OX_LOG(kLogLevel_Info, kLogArea_DeviceManager, "Newly disconnected device located. CorvailObjectID: %u", device);
  }
  if (!Report(removedBatch, DeviceListChange::Removed, fetched, cached)) return;

  VLMutex::Locker locker(mMutex);
  mCachedDevices = fetched;
  // Gone now, or taken on a later offer.
  for (auto it = mRefusedDevices.begin(); it != mRefusedDevices.end();) {
    // If 45 was refused before and is accepted now, it is in fetched and leaves this set. Refused
    // again or held back by the filter, it was erased from fetched and stays.
    it = removed.count(*it) != 0 || fetched.count(*it) != 0 ? mRefusedDevices.erase(it) : std::next(it);
  }
}

}  // namespace ox
