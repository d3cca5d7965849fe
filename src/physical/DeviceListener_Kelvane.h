// Follows the host's list of physical devices ('rdv#' on the system object) for one client, the
// device manager: each change is compared with the devices already dealt with, and the arrivals
// that the UID filter admits, then the departures, are handed over in two batches.
// All updates run on the notification manager's serial queue; the host's listener thread only
// submits. mMutex ("DeviceListener_Kelvane mutex") guards the fields and is held only while they
// are copied or stored, except across the first update of a registration.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <stdexcept>
#include <string>

#include "corvail/CorvailTypes.h"
#include "utilities/VLMutex.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

struct DeviceListEntry {
  CorvailObjectID mObjectID;
  VLQBString mUID;  // may hold null
};

// What happened to a batch of reported devices.
enum class DeviceListChange : uint32_t { Added = 0, Removed = 1 };

using DeviceListenerProc = void (*)(const std::deque<DeviceListEntry>& inDevices, DeviceListChange inState,
                                    void* inClientData);

// Mode 3 admits every UID not in the set; any other mode only the UIDs in it.
struct DeviceFilter {
  uint32_t mMode = 3;
  std::set<std::string> mUIDs;

  bool Admits(const std::string& inUID) const;
};

class DeviceListener {
 public:
  // Thrown by a client for the devices of a batch it could not take.
  class DeviceUpdateException : public std::runtime_error {
   public:
    explicit DeviceUpdateException(const std::deque<CorvailObjectID>& inFailedDevices);
    const char* what() const noexcept override { return mMessage.c_str(); }
    const std::deque<CorvailObjectID>& GetFailedDevices() const { return mFailedDevices; }

   private:
    std::string mMessage;  // " 45 61" for the IDs 45 and 61
    std::deque<CorvailObjectID> mFailedDevices;
  };

  virtual ~DeviceListener() = default;
  virtual void SetDeviceListener(DeviceListenerProc inProc, void* inClientData, const DeviceFilter& inFilter) = 0;
  virtual void SetDeviceFilter(const DeviceFilter& inFilter) = 0;
};

class DeviceListener_Kelvane : public DeviceListener {
 public:
  DeviceListener_Kelvane();
  ~DeviceListener_Kelvane() override;
  DeviceListener_Kelvane(const DeviceListener_Kelvane&) = delete;
  DeviceListener_Kelvane& operator=(const DeviceListener_Kelvane&) = delete;

  // A procedure registers (the first update runs before this returns), none unregisters;
  // std::logic_error for a second registration, a missing one, or client data without a
  // procedure. VLException when the host refuses the listener.
  void SetDeviceListener(DeviceListenerProc inProc, void* inClientData, const DeviceFilter& inFilter) override;
  // Replaces the filter and re-examines the list later on the queue.
  void SetDeviceFilter(const DeviceFilter& inFilter) override;
  bool IsListening() const;

  static CorvailStatus PhysicalDevicesListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                               const CorvailPropertyAddress* inAddresses, void* inClientData);

  // One full re-examination; the notification queue only.
  void UpdateDevices();
  // VLException when the host cannot answer.
  static std::set<CorvailObjectID> CopyPhysicalDeviceList();
  // Null (and a debug line) when the UID cannot be read.
  static VLQBString CopyDeviceUID(CorvailObjectID inObjectID);
  static void LogDeviceSet(const std::set<CorvailObjectID>& inDevices, const char* inTitle);

 private:
  // Hands one batch over; the IDs the client refused, or none when it threw something else.
  bool Report(const std::deque<DeviceListEntry>& inBatch, DeviceListChange inState, std::set<CorvailObjectID>& ioFetched,
              const std::set<CorvailObjectID>& inCached);

  mutable VLMutex mMutex;
  std::set<CorvailObjectID> mCachedDevices;
  // Arrivals the manager refused: it keeps them, so one that leaves is reported gone all the same.
  std::set<CorvailObjectID> mRefusedDevices;
  DeviceListenerProc mDeviceListenerProc = nullptr;
  void* mClientData = nullptr;
  DeviceFilter mFilter;
};

}  // namespace ox
