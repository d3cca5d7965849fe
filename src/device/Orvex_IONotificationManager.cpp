/*
 * Watches whether a set of devices is running IO and posts two system-wide states, the sum of
 * their running values and a bit mask of active port types. Listener reports, new device lists and
 * requested sends all run as blocks on mQueue, which is what protects the device list and the last
 * posted values. A report only triggers a new reading of the monitored devices, whose result goes
 * through Send, where unchanged states are held back. The blocks carry a plain pointer to the
 * manager, so the destructor drains the queue.
 */
#include "device/Orvex_IONotificationManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/HALPropertyReaders.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {
using corvail::FourCC;
constexpr CorvailPropertyAddress kIsRunningAddress{FourCC("goin"), FourCC("glob"), 0};

bool Contains(const std::vector<CorvailObjectID>& inIDs, CorvailObjectID inID) {
  return std::find(inIDs.begin(), inIDs.end(), inID) != inIDs.end();
}

std::string IDListText(const std::vector<CorvailObjectID>& inIDs) {
  std::string text = "{ ";
  for (size_t i = 0; i < inIDs.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(inIDs[i]);
  return text + " }";
}

// The word a read answered; a failed read throws with its status.
uint32_t WordOf(const HALPropertyResult<uint32_t>& result) {
  // A read that gives status 0 but no value throws 'what', since a thrown 0 would read as success.
  OX_THROW_STATUS_IF(kLogArea_Utilities, result.status != 0 || !result.value.HasValue(),
                     result.status != 0 ? result.status : FourCC("what"), "property read failed");
  return result.value.Value();
}

// Each known type has its own bit, so active 'pmbi' and 'pspk' ports combine to 1 | 2 = 3. Other
// types give 0 and leave the mask as it is.
uint64_t PortBit(uint32_t inPortType) {
  if (inPortType == FourCC("pmbi")) return 1;
  if (inPortType == FourCC("pspk")) return 2;
  if (inPortType == FourCC("phpB")) return 4;
  return 0;
}
}  // namespace

Orvex_IONotificationManager::Orvex_IONotificationManager()
    : mIORunning("quarnell.corvail.IORunning"),
      mActivePorts("quarnell.corvail.ActivePorts"),
      mRoutingConfiguration("quarnell.corvail.RoutingConfiguration"),
      mQueue(dispatch::queue_create("IONotificationManager")) {
  OX_LOG2(kLogLevel_Details, kLogArea_OrvexDevice, kLogArea_IO, "Instantiated Orvex_IONotificationManager.");
  // Both system-wide states start at 0, changed or not; nothing is queued yet.
  Send(0, 0, true);
}

Orvex_IONotificationManager::~Orvex_IONotificationManager() {
  // Removal waits for a report in progress, so after it nothing more is queued.
  dispatch::sync(mQueue, [this] {
    for (const CorvailObjectID id : mMonitoredDevices) RemoveListener(id);
    mMonitoredDevices.clear();
  });
  // Reports that came in during the removal may have queued blocks behind the one above. This
  // empty block waits for them, as they use the manager.
  dispatch::sync(mQueue, [] {});
}

void Orvex_IONotificationManager::SetMonitoredDevices(std::vector<CorvailObjectID> inDeviceIDs) {
  dispatch::async(mQueue, [this, ids = std::move(inDeviceIDs)]() mutable { UpdateMonitoredDevices(std::move(ids)); });
}

void Orvex_IONotificationManager::SendNotifications(uint64_t inIORunningCount, uint64_t inActivePorts,
                                                    bool inForce) {
  // Waits until the posts are done, so it must not be called from a block on mQueue, where it
  // would deadlock.
  dispatch::sync(mQueue, [this, inIORunningCount, inActivePorts, inForce] {
    Send(inIORunningCount, inActivePorts, inForce);
  });
}

void Orvex_IONotificationManager::WaitForQueuedWork() { dispatch::sync(mQueue, [] {}); }

void Orvex_IONotificationManager::AddListener(CorvailObjectID inDeviceID) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexDevice, kLogArea_IO, "Adding IsRunning listener for OXT %u.", inDeviceID);
  // The answer is not needed: a refused device is still read on other devices' reports.
  (void)CorvailObjectAddPropertyListener(inDeviceID, &kIsRunningAddress, &OnIsRunningChanged, this);
}

void Orvex_IONotificationManager::RemoveListener(CorvailObjectID inDeviceID) {
  (void)CorvailObjectRemovePropertyListener(inDeviceID, &kIsRunningAddress, &OnIsRunningChanged, this);
}

void Orvex_IONotificationManager::UpdateMonitoredDevices(std::vector<CorvailObjectID> inDeviceIDs) {
  // New IDs first, known ones last.
  std::vector<CorvailObjectID> list = std::move(inDeviceIDs);
  // With 41 and 52 monitored and a new list of 52, 63, the list becomes 63, 52: 63 gets a listener
  // here, and 41 loses its own below.
  const auto firstKnown = std::stable_partition(
      list.begin(), list.end(), [this](CorvailObjectID id) { return !Contains(mMonitoredDevices, id); });
  const bool added = firstKnown != list.begin();
  for (auto id = list.begin(); id != firstKnown; ++id) AddListener(*id);
  // With nothing added, the list holds known IDs only, so an equal size means the same set. This
  // counts on a list without duplicates.
  if (added || list.size() != mMonitoredDevices.size()) {
    for (const CorvailObjectID id : mMonitoredDevices) {
      if (!Contains(list, id)) RemoveListener(id);
    }
    mMonitoredDevices = std::move(list);
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexDevice, kLogArea_IO, "Monitoring IO state for %lu OXTs %s.",
            static_cast<unsigned long>(mMonitoredDevices.size()), IDListText(mMonitoredDevices).c_str());
  }
  // Posted on each call, even when the set of devices is the same.
  mRoutingConfiguration.Post();
}

CorvailStatus Orvex_IONotificationManager::OnIsRunningChanged(CorvailObjectID inObjectID, uint32_t,
                                                               const CorvailPropertyAddress[], void* inClientData) {
  auto* const manager = static_cast<Orvex_IONotificationManager*>(inClientData);
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexDevice, kLogArea_IO, "IO State for OXT %u changed.", inObjectID);
  // Must not wait for the queue: removal runs on mQueue and waits for a report in progress, so a
  // sync here could deadlock. Reading later on the queue also keeps mMonitoredDevices off this
  // thread.
  dispatch::async(manager->mQueue, [manager] { manager->RecomputeIOState(); });
  return 0;
}

void Orvex_IONotificationManager::RecomputeIOState() {
  uint64_t count = 0;
  uint64_t ports = 0;
  for (const CorvailObjectID device : mMonitoredDevices) {
    // Each device has its own barrier, so a failed read costs that device's share and the others
    // still count.
    ExceptionBarrier(
        [&] {
          // A device the route removed since the list was set counts nothing.
          const HALPropertyResult<uint32_t> runningRead =
              HALGetPropertyValue<uint32_t>(device, {FourCC("goin"), FourCC("glob"), 0});
          if (runningRead.status == kCorvailHardwareBadObjectError ||
              runningRead.status == kCorvailHardwareUnknownPropertyError) {
            return;
          }
          const uint32_t running = WordOf(runningRead);
          // Added before the ports are read, so a device whose port list can't be read still
          // counts as running.
          count += running;
          if (running == 0) return;
          const HALPropertyResult<QBArrayHolder> active =
              HALGetPropertyObject<QBArrayHolder>(device, {FourCC("dacp"), FourCC("glob"), 0});
          // Gone since its IO state was read: the route change reports the devices again.
          if (active.status == kCorvailHardwareBadObjectError) return;
          OX_THROW_STATUS_IF(kLogArea_Utilities, active.status != 0 || !active.value.HasValue(),
                             active.status != 0 ? active.status : FourCC("what"), "property read failed");
          const QBArrayHolder& array = active.value.Value();
          for (QBIndex index = 0; index < array.GetCount(); ++index) {
            const uint32_t port = QBNumberHolder::FromArray(array, index).GetValue(kQBNumberSInt32Type, 0);
            // A route change may have destroyed the port since the list was read; the change
            // reports the device again.
            const HALPropertyResult<uint32_t> typeRead =
                HALGetPropertyValue<uint32_t>(port, {FourCC("ptyp"), FourCC("glob"), 0});
            if (typeRead.status != 0 || !typeRead.value.HasValue()) continue;
            const uint32_t type = typeRead.value.Value();
            OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexDevice, kLogArea_IO, "Active port %u, type %u", port, type);
            ports |= PortBit(type);
          }
        },
        __FILE__, __LINE__);
  }
  Send(count, ports, false);
}

void Orvex_IONotificationManager::Send(uint64_t inIORunningCount, uint64_t inActivePorts, bool inForce) {
  // Compared before the members are overwritten. Going from count 1 and ports 3 to count 2 and
  // ports 3 posts the count alone, unless inForce is set, which posts both.
  const bool ioChanged = inIORunningCount != mIORunningCount;
  const bool portsChanged = inActivePorts != mActivePortsValue;
  mIORunningCount = inIORunningCount;
  mActivePortsValue = inActivePorts;
  if (ioChanged || inForce) {
    OX_LOG2(kLogLevel_Details, kLogArea_OrvexDevice, kLogArea_IO, "Sending notification of IO count of %u.",
            static_cast<unsigned>(inIORunningCount));
    mIORunning.PostWithState(inIORunningCount);
  }
  if (portsChanged || inForce) {
    OX_LOG2(kLogLevel_Details, kLogArea_OrvexDevice, kLogArea_IO, "Sending notification of active ports of %u.",
            static_cast<unsigned>(inActivePorts));
    mActivePorts.PostWithState(inActivePorts);
  }
}

}  // namespace ox
