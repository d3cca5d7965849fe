/*
 * Wraps one real host device from claim to release: the constructor takes hog mode, Initialize
 * wraps the streams, and the destructor lets go of ports, streams and then hog mode. A port enters
 * mPorts only after it has instantiated; UnregisterPort moves it to mRemovedPorts and tears it
 * down, and registering it again takes it back out of that set. Stream IDs read from the host
 * become wrappers in CreateStreams and are published as whole lists, so a reader keeps the
 * snapshot it loaded while a later change swaps in another. Calls into ports and the port manager
 * are made after mPortListMutex is released, apart from type checks and the destructor's final
 * release.
 */
#include "physical/Device_HAL_Common.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "physical/HALPropertyReaders.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "services/GenericRouteUpdateCommand.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyAddress kHogModeAddress{FourCC("oink"), kCorvailObjectPropertyScopeGlobal, 0};
constexpr CorvailPropertyAddress kTapStreamAddress{FourCC("taps"), kCorvailObjectPropertyScopeGlobal, 0};
// Both the value read when no process holds hog mode and the value written to give it back.
constexpr int32_t kNobodyHogs = -1;

CorvailPropertyScope StreamScope(bool inIsOutput) {
  return inIsOutput ? kCorvailObjectPropertyScopeOutput : kCorvailObjectPropertyScopeInput;
}
const char* DirectionText(bool inIsOutput) { return inIsOutput ? "output" : "input"; }

// Answers false when the manager cannot be reached, so the destructor can ask without an exception
// leaving it.
bool DestructionManagerRunsHere() {
  try {
    const ObjectDestructionManager& manager = ObjectDestructionManager::GetInstance();
    return manager.IsExecutingOnCurrentThread(ObjectDestructionKind::kObject) ||
           manager.IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr);
  } catch (...) {
    return false;
  }
}

std::string PortUIDText(const Port& inPort) {
  const VLQBString uid = inPort.CopyUID();
  return uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
}

// A missing device reads "NULL" and a device without a UID reads as empty text, which keeps the
// two apart in the ownership errors.
std::string DeviceUIDText(const PhysicalDevice* inDevice) {
  if (inDevice == nullptr) return "NULL";
  const VLQBString uid = inDevice->CopyUID();
  return uid.Get() != nullptr ? QBStringToStdString(uid.Get()) : std::string();
}

}  // namespace

// --- construction and destruction ----------------------------------------------------------

Device_HAL_Common::Device_HAL_Common(CorvailObjectID inDeviceID, QBStringRef inUID)
    : mDeviceID(inDeviceID),
      mInputStreams(std::make_shared<const StreamList>()),
      mOutputStreams(std::make_shared<const StreamList>()),
      mPortListMutex("Device_HAL_Common Port List Mutex"),
      mUID(inUID) {
  OX_THROW_IF(kLogArea_Utilities, inDeviceID == 0, std::logic_error, "inPhysicalDeviceID passed as 0.");
  OX_THROW_IF_NULL(kLogArea_Utilities, inUID, std::logic_error, "uid passed as NULL.");
  mSampleRateSynchronizer = std::make_unique<HALPropertySynchronizer>(
      mDeviceID, CorvailPropertyAddress{FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0});
  mPeakPowerBudgetSynchronizer = std::make_unique<HALPropertySynchronizer>(
      mDeviceID, CorvailPropertyAddress{FourCC("PPBw"), kCorvailObjectPropertyScopeOutput, 0});
  mThermalBudgetSynchronizer = std::make_unique<HALPropertySynchronizer>(
      mDeviceID, CorvailPropertyAddress{FourCC("ThBw"), kCorvailObjectPropertyScopeOutput, 0});
  // Comes after the synchronizers are built: the destructor does not run when a constructor
  // throws, so a failure while building them must not leave hog mode taken.
  TakeHogMode();
  OX_LOG(kLogLevel_Details, kLogArea_Device, "Created physical device %s.", GetDescription().c_str());
}

// Reads the current owner and decides from three cases: nobody (-1) leads to taking the device,
// another process leaves it unhogged but the wrapper usable, and our own pid is an error. A failed
// read or write throws and so fails the construction.
void Device_HAL_Common::TakeHogMode() {
  // Starts at a value that is neither "nobody" nor a process ID.
  int32_t owner = -2;
  uint32_t size = sizeof(owner);
  const CorvailStatus status = CorvailObjectGetPropertyData(mDeviceID, &kHogModeAddress, 0, nullptr, &size, &owner);
  if (status != 0) {
    // Logged separately because the exception text below does not carry the device's UID.
    OX_LOG(kLogLevel_Error, kLogArea_Device, "Error '%s' reading hog mode status from physical device with UID \"%s\"",
           FourCCToString(static_cast<uint32_t>(status)).c_str(), UIDText().c_str());
  }
  OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unable to read hog mode status.");
  OX_THROW_IF(kLogArea_Utilities, size != sizeof(owner), std::runtime_error, "The HAL returned an oddly sized value");
  const int32_t self = static_cast<int32_t>(getpid());
  // Finding our own pid means this process already claimed the device, for instance through a
  // second wrapper of the same object, whose destructor would give back hog mode for both.
  OX_THROW_IF(kLogArea_Utilities, owner != kNobodyHogs && owner == self, std::logic_error,
              "Yarnoch already has hog mode on CorvailObjectID %u with UID \"%s\"", mDeviceID, UIDText().c_str());
  if (owner != kNobodyHogs) {
    OX_LOG(kLogLevel_Error, kLogArea_Device, "process %u has hog mode on device %u with UID \"%s\"",
           static_cast<uint32_t>(owner), mDeviceID, UIDText().c_str());
    OX_ASSERT(kLogArea_Utilities, false, "Another process has hog mode on a HAL device");
    return;
  }
  // owner still holds the -1 just read; our pid is not what gets written. Only the returned status
  // tells whether the request succeeded.
  const CorvailStatus taken = CorvailObjectSetPropertyData(mDeviceID, &kHogModeAddress, 0, nullptr, sizeof(owner), &owner);
  OX_THROW_IF_ERROR(kLogArea_Utilities, taken, "Unable to take hog mode.");
  OX_LOG(kLogLevel_Details, kLogArea_Device, "took hog mode on device %u with UID \"%s\" (our pid = %u)", mDeviceID,
         UIDText().c_str(), static_cast<uint32_t>(self));
}

// Asks the host for the owner again instead of remembering the result of TakeHogMode. With another
// process as owner, or an unreadable property, nothing is written, so hog mode held elsewhere is
// left alone.
void Device_HAL_Common::ReleaseHogMode() {
  const HALPropertyResult<uint32_t> owner = HALGetPropertyValue<uint32_t>(mDeviceID, kHogModeAddress);
  if (!owner.value || static_cast<int32_t>(owner.value.Value()) != static_cast<int32_t>(getpid())) return;
  const int32_t nobody = kNobodyHogs;
  const CorvailStatus status =
      CorvailObjectSetPropertyData(mDeviceID, &kHogModeAddress, 0, nullptr, sizeof(nobody), &nobody);
  OX_LOG(kLogLevel_Details, kLogArea_Device, "%s reset hog mode on device %u with UID \"%s\"",
         status == 0 ? "Successfully" : "Failed to", mDeviceID, UIDText().c_str());
}

Device_HAL_Common::~Device_HAL_Common() {
  {
    // First pass: ports still listed were never unregistered. They join the removed set without a
    // TearDown, so that the second pass releases every port in one way.
    VLMutex::Locker locker(mPortListMutex);
    for (const std::shared_ptr<Port>& port : mPorts) {
      if (mRemovedPorts.count(port) != 0) continue;
      OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Port,
              "Port at %p was not torn down by the device, adding it to the removed port list",
              static_cast<const void*>(port.get()));
      mRemovedPorts.insert(port);
    }
  }
  {
    VLMutex::Locker locker(mPortListMutex);
    if (!mRemovedPorts.empty()) {
      if (!DestructionManagerRunsHere()) {
        OX_LOG(kLogLevel_Note, kLogArea_Utilities,
               "Synchronously deleting objects from outside of a managed ObjectDestruction event");
      }
      // mPorts goes first, so that each erase from the removed set drops the device's last
      // reference. The ports are then destroyed one by one here, unless someone outside still
      // holds one.
      mPorts.clear();
      while (!mRemovedPorts.empty()) mRemovedPorts.erase(mRemovedPorts.begin());
    }
  }
  // Stores null pointers, not empty lists. Streams() returns null from here on, so nothing called
  // later in the destruction may query the streams.
  std::atomic_store(&mInputStreams, StreamSnapshot());
  std::atomic_store(&mOutputStreams, StreamSnapshot());
  ReleaseHogMode();
  mThermalBudgetSynchronizer.reset();
  mPeakPowerBudgetSynchronizer.reset();
  mSampleRateSynchronizer.reset();
}

std::string Device_HAL_Common::UIDText() const {
  return mUID.Get() != nullptr ? QBStringToStdString(mUID.Get()) : std::string();
}

// Separate from the constructor because CreateStream is virtual: a base constructor would not
// reach a kind's override. Failure shows as an exception from CreateStreams, as the result is true
// otherwise.
bool Device_HAL_Common::Initialize() {
  CreateStreams(false);
  CreateStreams(true);
  return true;
}

// --- ports -----------------------------------------------------------------------------------

void Device_HAL_Common::SynchronizeWithPortListMutex() const {
  VLMutex::Locker locker(mPortListMutex);
}

// Copies the owners under the mutex, so callers can walk the list and call into ports unlocked,
// and a port removed meanwhile stays alive for them. Ports in mRemovedPorts are not included.
PortList Device_HAL_Common::CopyPorts() const {
  VLMutex::Locker locker(mPortListMutex);
  return PortList(mPorts.begin(), mPorts.end());
}

// The answer describes the moment of the copy; another thread may unregister the port right after,
// which is why UnregisterPort searches the list again under the mutex.
bool Device_HAL_Common::IsPortRegistered(const Port* inPort) const {
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    if (port.get() == inPort) return true;
  }
  return false;
}

PortList Device_HAL_Common::CopyPortsMatching(const PortFilter& inFilter) const {
  PortList matching;
  for (const std::shared_ptr<Port>& port : CopyPorts()) {
    if (PortFilter::Matches(*port, inFilter)) matching.push_back(port);
  }
  return matching;
}

bool Device_HAL_Common::HasSpeakerPort() const {
  VLMutex::Locker locker(mPortListMutex);
  for (const std::shared_ptr<Port>& port : mPorts) {
    if (port->GetPortType() == FourCC("pspk")) return true;
  }
  return false;
}

// The shared owner is a local that RegisterPort empties on success and on a failed initialisation,
// so a caller that gets null has nothing left to clean up.
std::shared_ptr<Port> Device_HAL_Common::AddPort(std::unique_ptr<Port> inPort) {
  std::shared_ptr<Port> owner(std::move(inPort));
  return RegisterPort(this, owner);
}

// Does nothing when ioPort is empty, which is how a successful RegisterPort cancels its own
// rollback. Otherwise the reference is moved, not copied, into the list handed to the destruction
// manager.
void Device_HAL_Common::DiscardUnregisteredPort(Device_HAL_Common* inDevice, std::shared_ptr<Port>& ioPort) {
  if (!ioPort) return;
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_PortManager,
          "Initialization failed for port %s of device %s. The port has not been registered and will be queued for "
          "destruction.",
          PortUIDText(*ioPort).c_str(), DeviceUIDText(inDevice).c_str());
  ObjectPtrList doomed{std::shared_ptr<Object>(std::move(ioPort))};
  ObjectDestructionManager::GetInstance().DestroyObjects(doomed, true);
  doomed.clear();  // the destruction command's copy is to be the last one
}

std::shared_ptr<Port> Device_HAL_Common::RegisterPort(Device_HAL_Common* inDevice, std::shared_ptr<Port>& ioPort) {
  OX_PRECONDITION(kLogArea_Utilities, ioPort != nullptr);
  // Checked before the rollback exists: a port the device already holds must not be queued for
  // destruction.
  if (inDevice != nullptr && inDevice->IsPortRegistered(ioPort.get())) {
    const void* const port = ioPort.get();
    ioPort.reset();  // the device holds it already
    OX_THROW(kLogArea_Utilities, std::logic_error, "Port at %p has already been registered to device at %p", port,
             static_cast<const void*>(inDevice));
  }
  if (inDevice != nullptr) {
    VLMutex::Locker locker(inDevice->mPortListMutex);
    // A port registered again must leave the removed set; otherwise the insert in UnregisterPort
    // would fail and its next teardown would be skipped as redundant.
    inDevice->mRemovedPorts.erase(ioPort);
  }
  // Covers each way out below, by return or by exception, for as long as ioPort still holds the
  // port.
  Oath rollback(false, [inDevice, &ioPort] { DiscardUnregisteredPort(inDevice, ioPort); });

  // Taken before Instantiate, which may change the connection; only a difference is reported to
  // the port manager below.
  const bool wasConnected = ioPort->IsConnected();
  if (!ioPort->Instantiate()) return nullptr;
  PhysicalDevice* const owner = ioPort->GetOwningDevice();
  OX_THROW_IF(kLogArea_Utilities, owner != inDevice, std::logic_error,
              "Port (%s) is owned by an unexpected physical device (owner: %s, expected: %s)",
              PortUIDText(*ioPort).c_str(), DeviceUIDText(owner).c_str(), DeviceUIDText(inDevice).c_str());

  // Emptying ioPort disarms the rollback. From here the port counts as registered, even if the
  // port manager call below throws.
  std::shared_ptr<Port> port = std::move(ioPort);
  if (inDevice != nullptr) {
    VLMutex::Locker locker(inDevice->mPortListMutex);
    inDevice->mPorts.push_back(port);
  }
  if (port->IsConnected() != wasConnected) {
    const uint32_t key = (port->GetFlags() & kPortFlag_Cacheable) != 0 ? FourCC("fcru") : FourCC("ncru");
    PortManager::GetInstance().UpdatePort(key, port, false);
  }
  return port;
}

// Moves the port from mPorts to mRemovedPorts in one locked step, then tears it down unlocked. Of
// two threads removing the same port, one finds it and the other sees a redundant call and
// returns. The port manager hears of it only if the connection changed: a port connected before
// and not after is reported, one that was never connected is not.
void Device_HAL_Common::UnregisterPort(Device_HAL_Common* inDevice, Port* inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr && (inDevice == nullptr || inDevice->IsPortRegistered(inPort)));
  PhysicalDevice* const owner = inPort->GetOwningDevice();
  OX_THROW_IF(kLogArea_Utilities, owner != inDevice, std::logic_error,
              "Port (%s) is owned by an unexpected physical device (owner: %s, expected: %s)",
              PortUIDText(*inPort).c_str(), DeviceUIDText(owner).c_str(), DeviceUIDText(inDevice).c_str());
  std::shared_ptr<Port> port;
  if (inDevice != nullptr) {
    bool redundant = false;
    {
      VLMutex::Locker locker(inDevice->mPortListMutex);
      for (auto it = inDevice->mPorts.begin(); it != inDevice->mPorts.end(); ++it) {
        if (it->get() != inPort) continue;
        port = *it;
        inDevice->mPorts.erase(it);
        break;
      }
      // Either the port has already left the list or it is already in the removed set. In both
      // cases inPort can still be used for the log line, because the removed set keeps it alive.
      redundant = port == nullptr || !inDevice->mRemovedPorts.insert(port).second;
    }
    if (redundant) {
      OX_LOG(kLogLevel_Note, kLogArea_Device,
             "Port %s was unregistered multiple times. Skipping redundant unregistration and teardown.",
             PortUIDText(*inPort).c_str());
      return;
    }
  } else {
    // Without a device there is no list to take the owner from, so the port must already be held
    // by a shared_ptr.
    port = inPort->shared_from_this();
  }
  const bool wasConnected = port->IsConnected();
  port->TearDown();
  const std::string uid = PortUIDText(*port);
  OX_ASSERT(kLogArea_Utilities, !port->IsConnected(), "Port %s is connected after teardown", uid.c_str());
  OX_ASSERT(kLogArea_Utilities, !port->IsRoutable(), "Port %s is routable after teardown", uid.c_str());
  if (port->IsConnected() == wasConnected) return;
  OX_LOG2(kLogLevel_Minutiae, kLogArea_Device, kLogArea_PortManager, "Port %s is now %sconnected", uid.c_str(),
          wasConnected ? "dis" : "");
  PortManager::GetInstance().UpdatePortConnectionState(port);
}

// Non-blocking: a removal nested in the device manager's own suspension (a device leaving) must
// not wait for a batch that only its caller can deliver.
void Device_HAL_Common::RemovePort(Port* inPort) {
  PortManager::NotificationSuspender suspender(false, nullptr);
  UnregisterPort(this, inPort);
}

void Device_HAL_Common::UnregisterAllPorts() {
  SynchronizeWithPortListMutex();
  PortManager::NotificationSuspender suspender(false, nullptr);
  // Fetches the front anew each round, because the mutex is released during teardown and the list
  // may change meanwhile. Each UnregisterPort takes its port off the list, which is what ends the
  // loop.
  while (true) {
    Port* first = nullptr;
    {
      VLMutex::Locker locker(mPortListMutex);
      if (mPorts.empty()) break;
      first = mPorts.front().get();
    }
    UnregisterPort(this, first);
  }
}

// --- streams ---------------------------------------------------------------------------------

Device_HAL_Common::StreamSnapshot Device_HAL_Common::Streams(bool inIsOutput) const {
  return std::atomic_load(inIsOutput ? &mOutputStreams : &mInputStreams);
}

void Device_HAL_Common::PublishStreams(bool inIsOutput, StreamList inStreams) {
  std::atomic_store(inIsOutput ? &mOutputStreams : &mInputStreams,
                    StreamSnapshot(std::make_shared<const StreamList>(std::move(inStreams))));
}

uint32_t Device_HAL_Common::GetNumberStreams(bool inIsOutput) const {
  return static_cast<uint32_t>(Streams(inIsOutput)->size());
}

// The bounds check and the access use the same snapshot, so a stream change in between cannot
// invalidate the index. With two streams, indexes 0 and 1 succeed and 2 throws.
std::shared_ptr<Stream_HAL_Common> Device_HAL_Common::CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const {
  SynchronizeWithPortListMutex();
  const StreamSnapshot streams = Streams(inIsOutput);
  OX_THROW_IF(kLogArea_Utilities, inIndex >= streams->size(), std::range_error,
              "Requested index %u, but %s stream has only %lu streams.", inIndex, DirectionText(inIsOutput),
              static_cast<unsigned long>(streams->size()));
  return (*streams)[inIndex];
}

// The list's old streams are released on the serializer, so the pointer outlives a change.
Stream_HAL_Common* Device_HAL_Common::GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const {
  return CopyStreamByIndex(inIsOutput, inIndex).get();
}

std::shared_ptr<Stream_HAL_Common> Device_HAL_Common::CreateStream(CorvailObjectID inStreamID) {
  OX_LOG(kLogLevel_Details, kLogArea_Device, "stream ID = %u", inStreamID);
  return std::make_shared<Stream_HAL_Common>(inStreamID);
}

// A failed size query counts as no streams, whereas a failed data read throws. A list that shrinks
// between the two calls also throws, because the returned size no longer matches.
std::vector<CorvailObjectID> Device_HAL_Common::ReadStreamIDs(bool inIsOutput) const {
  const CorvailPropertyAddress address{FourCC("stm#"), StreamScope(inIsOutput), 0};
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(mDeviceID, &address, 0, nullptr, &size) != 0 || size == 0) return {};

  // Rounds down to whole IDs: with 4-byte IDs, 10 bytes give two IDs and a wholeSize of 8, and 3
  // bytes give none and a null buffer.
  std::vector<CorvailObjectID> ids(size / sizeof(CorvailObjectID));
  const uint32_t wholeSize = static_cast<uint32_t>(ids.size() * sizeof(CorvailObjectID));
  uint32_t returned = wholeSize;
  const CorvailStatus theResult =
      CorvailObjectGetPropertyData(mDeviceID, &address, 0, nullptr, &returned, ids.empty() ? nullptr : ids.data());
  OX_THROW_IF_ERROR(kLogArea_Utilities, theResult,
                    "CorvailObjectGetPropertyData(kCorvailDevicePropertyStreams, '%s') failed.",
                    FourCCToString(address.mScope).c_str());
  OX_THROW_IF(kLogArea_Utilities, returned != wholeSize, std::runtime_error,
              "The HAL returned a size of %u while we expected %u", returned, wholeSize);
  return ids;
}

// Works on a private copy of the list and publishes it again after each append: IDs 41 and 42
// appear to readers first as {41}, then as {41, 42}. If a later stream fails, the earlier ones
// stay published.
void Device_HAL_Common::CreateStreams(bool inIsOutput) {
  const char* const direction = DirectionText(inIsOutput);
  StreamList streams = *Streams(inIsOutput);
  OX_ASSERT(kLogArea_Utilities, streams.empty(), " %s streams already created", direction);
  const std::vector<CorvailObjectID> ids = ReadStreamIDs(inIsOutput);
  for (uint32_t index = 0; index < ids.size(); ++index) {
    OX_THROW_IF(kLogArea_Utilities, ids[index] == 0, std::runtime_error,
                "The HAL returned kCorvailObjectUnknown for %s index %u.", direction, index);
    std::shared_ptr<Stream_HAL_Common> stream = CreateStream(ids[index]);
    streams.push_back(stream);
    // Published before Initialize, so the stream can already be found by index while it
    // initialises; other readers may therefore see it before it is ready.
    PublishStreams(inIsOutput, streams);
    stream->Initialize();
    const auto taps = GetObjectPropertyUInt32(*stream, kTapStreamAddress, 0, nullptr);
    const bool isTap = taps.second.HasValue() && taps.second.Value() != 0;
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Stream, "Created %s stream with ID %u (%p) for device %s, %s",
            direction, ids[index], static_cast<const void*>(stream.get()), GetDescription().c_str(),
            isTap ? "tapstream" : "");
  }
}

// The empty list is published before HandleStreamsRemoved, so a kind's override already sees the
// direction without streams. The old snapshot then travels through the notification queue into a
// settings command, which releases it when it runs.
void Device_HAL_Common::DropStreams(bool inIsOutput) {
  const StreamSnapshot current = Streams(inIsOutput);
  PublishStreams(inIsOutput, {});
  HandleStreamsRemoved();
  // Readers may still hold the old streams: they go on the serializer, later.
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [old = current]() mutable {
    ExceptionBarrier(
        [&old] {
          // The command holds the only reference: the streams go when it runs.
          auto command = std::make_unique<GenericRouteUpdateCommand>(
              "Device_HAL_Common::HandleAudioStreamsChange: Old streams deletion",
              [held = std::move(old)]() mutable {
                held.reset();
                return PluginRouteUpdateResult(FourCC("rred"));
              });
          SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(std::move(command));
        },
        "", __LINE__);
  });
}

// Compares only presence, not IDs: a direction that has streams before and after is left alone
// even if they differ, a case ReplaceChangedStreams handles. Input goes first, so output overrides
// the result: input created and output removed returns 2. A failed size query counts as no streams
// and drops the wrappers.
uint32_t Device_HAL_Common::HandleAudioStreamsChange() {
  uint32_t outcome = 4;
  for (const bool isOutput : {false, true}) {
    const CorvailPropertyAddress address{FourCC("stm#"), StreamScope(isOutput), 0};
    uint32_t size = 0;
    if (CorvailObjectGetPropertyDataSize(mDeviceID, &address, 0, nullptr, &size) != 0) size = 0;
    const StreamSnapshot current = Streams(isOutput);
    if (size != 0 && current->empty()) {
      CreateStreams(isOutput);
      outcome = 1;
    } else if (size == 0 && !current->empty()) {
      DropStreams(isOutput);
      outcome = 2;
    }
  }
  return outcome;
}

bool Device_HAL_Common::ReplaceChangedStreams() {
  bool replaced = false;
  for (const bool isOutput : {false, true}) {
    const std::vector<CorvailObjectID> ids = ReadStreamIDs(isOutput);
    const StreamSnapshot current = Streams(isOutput);
    // Length and order both count: wrappers for {41, 42} against host IDs {42, 41} or {41} are a
    // change, while two empty lists are not.
    const bool unchanged =
        std::equal(ids.begin(), ids.end(), current->begin(), current->end(),
                   [](CorvailObjectID inID, const std::shared_ptr<Stream_HAL_Common>& inStream) {
                     return inStream != nullptr && inStream->GetStreamID() == inID;
                   });
    if (unchanged) continue;
    if (!current->empty()) DropStreams(isOutput);
    // Reads the IDs from the host again, so the new wrappers follow its list at this moment. If it
    // lists none, the direction simply stays empty.
    CreateStreams(isOutput);
    replaced = true;
  }
  return replaced;
}

// Fetches the stream configuration as raw bytes and walks its buffers. Buffers of 2 and 1 channels
// give 3. A VLException from either call, or fewer bytes than the leading count needs, gives 0.
uint32_t Device_HAL_Common::GetTotalChannelCount(bool inIsOutput) const {
  const CorvailPropertyAddress address{FourCC("slay"), StreamScope(inIsOutput), 0};
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  try {
    size = GetPropertyDataSize(address, 0, nullptr);
    if (size < sizeof(uint32_t)) return 0;
    bytes.resize(size);
    GetPropertyData(address, 0, nullptr, size, bytes.data());
  } catch (const VLException&) {
    return 0;
  }
  uint32_t buffers = 0;
  // Copied out because a byte vector's storage is not a buffer list object; the same holds for
  // each buffer below.
  std::memcpy(&buffers, bytes.data(), sizeof(buffers));
  uint32_t total = 0;
  for (uint32_t i = 0; i < buffers; ++i) {
    const size_t offset = offsetof(CorvailBufferList, mBuffers) + i * sizeof(CorvailBuffer);
    // The count comes from the host and may exceed the data: if it says 4 but only two buffers fit
    // in size, the sum covers those two.
    if (offset + sizeof(CorvailBuffer) > size) break;
    CorvailBuffer buffer;
    std::memcpy(&buffer, bytes.data() + offset, sizeof(buffer));
    total += buffer.mNumberChannels;
  }
  return total;
}

}  // namespace ox
