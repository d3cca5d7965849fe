/*
 * Runs the simulated host: one Host per process owns a registry of objects, a system object that
 * answers for the whole host, a driver thread for hardware work and the listeners that hear of
 * changes. A HostHold keeps the host alive while its holder works in it, and lookups hand out
 * shared pointers, so an object outlives its removal from the registry while in use.
 * registryMutex_ guards the registry and the plug-in records, and the state mutex guards property
 * values and host settings. The code here changes values under the state mutex and announces them
 * after letting it go. Destruction unloads plug-ins, stops engines, drains the queues and waits
 * for outstanding holds before the implementation is freed.
 */
#include "corvail/HostImpl.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "corvail/AggregatePlugIn.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "corvail/SimDevice.h"
#include "dispatch/Thread.h"
#include "dispatch/Queue.h"
#include "fennick/QBBundle.h"
#include "fennick/QBString.h"
#include "log/Log.h"
#include "tellix/ProfileKeys.h"

namespace corvail {

namespace {
std::atomic<Host*> gCurrentHost{nullptr};
// Serialises Create with the clearing of gCurrentHost in the destructor, so two threads cannot
// both find no host and make one.
std::mutex gCreateMutex;

// Holds: counted before the closing flag is read, so a destruction that sets the flag and then
// reads the count either sees the hold or the hold sees the flag (both sequentially consistent).
std::atomic<uint64_t> gHolds{0};
// Set while a host is being destroyed; HostHold then refuses to enter even though gCurrentHost may
// still point to the host.
std::atomic<bool> gClosing{false};
// Taken by whoever lowers the count during a close before it notifies, so the notification cannot
// fall between the destructor's check of the count and its sleep.
std::mutex gHoldMutex;
// Never destroyed: work-queue threads may still enter the host while the process exits.
std::condition_variable& gHoldReleased = *new std::condition_variable;
// Lets the destructor leave out holds of its own thread, which could not be released while that
// thread waits.
thread_local uint64_t tHoldsOfThisThread = 0;

bool IsDeviceClass(CorvailClassID c) { return c == kCorvailDeviceClassID || c == kCorvailAggregateDeviceClassID; }

// A value's text on its one line of the dump: its description, which escapes what it quotes; hog
// mode held by this process as the word, which no description looks like.
std::string DumpedValue(CorvailPropertySelector selector, const PropertyValue& value) {
  if (!value.IsObject() && value.Size() == sizeof(int32_t)) {
    std::string word = ThisProcessText(selector, value.As<int32_t>(-1));
    if (!word.empty()) return word;
  }
  return value.Describe();
}
}  // namespace

// Gives an empty string for anything but hog mode held by this process. A process ID differs from
// run to run; the word does not.
std::string ThisProcessText(CorvailPropertySelector selector, int64_t value) {
  const bool held = selector == kCorvailDevicePropertyHogMode && value == static_cast<int64_t>(getpid());
  return held ? "<this process>" : std::string();
}

// Null and objects that are not strings give the same empty result as an empty string, so a caller
// that must tell them apart checks the type itself, as GetObjectInfo does.
std::string StringOf(QBTypeRef value) {
  if (value == nullptr || QBGetTypeID(value) != QBStringGetTypeID()) return std::string();
  QBStringRef s = static_cast<QBStringRef>(value);
  // The direct pointer may be null even for a valid string, depending on how it is stored; the
  // copy below covers that case.
  if (const char* p = QBStringGetCStringPtr(s, kQBStringEncodingUTF8)) return p;
  // The extra byte holds the terminating zero. The buffer is sized for the worst case, so it is
  // cut back to the text's real length after the copy.
  const QBIndex max = QBStringGetMaximumSizeForEncoding(QBStringGetLength(s), kQBStringEncodingUTF8) + 1;
  std::string buffer(static_cast<size_t>(max), '\0');
  if (!QBStringGetCString(s, &buffer[0], max, kQBStringEncodingUTF8)) return std::string();
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// The caller owns the result and must release it. Text after an embedded zero byte is lost, since
// it passes as a C string.
QBStringRef MakeString(const std::string& text) {
  return QBStringCreateWithCString(nullptr, text.c_str(), kQBStringEncodingUTF8);
}

// ---------------------------------------------------------------------------------------------
DriverThread::DriverThread() : thread_([this] { Run(); }) {}

// Work still queued is dropped, as Run looks at stop_ before the queue; the item already running
// is finished first, because join waits for it. Must not run on the driver thread, which cannot
// join itself.
DriverThread::~DriverThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void DriverThread::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Work posted after the stop is discarded without notice, as no thread would run it.
    if (stop_) return;
    queue_.push_back(std::move(work));
  }
  // Run and the callers of WaitForIdle sleep on the same condition variable, so waking a single
  // thread could wake a waiter instead of the worker.
  cv_.notify_all();
}

void DriverThread::WaitForIdle() {
  // Work that calls this from the driver thread would wait for itself, as busy_ stays set until it
  // returns.
  if (IsDriverThread()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: an item leaves the queue before it runs, and only busy_ shows it
  // is still under way.
  cv_.wait(lock, [&] { return stop_ || (queue_.empty() && !busy_); });
}

void DriverThread::Run() {
  // A route change runs through this thread: busy CPUs must not hold it back.
  dispatch::RaiseCurrentThreadForControlWork();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so no waiter sees an empty queue with busy_ still false.
    busy_ = true;
    // Work runs unlocked, so it can post further work and other threads are not held up by it.
    lock.unlock();
    try {
      work();
    } catch (...) {
      // A failed hardware write leaves the old value; nothing to report to.
    }
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

// ---------------------------------------------------------------------------------------------
HostImpl::HostImpl(Host& h) : host(h) {
  // Host is still building its impl_ here, so neither constructor may go through host.Impl() or
  // StateMutex(): both would follow a null pointer.
  system = std::make_shared<SystemObject>(host);
  Register(system);
  aggregatePlugIn = std::make_shared<AggregatePlugIn>(host, NewObjectID());
  Register(aggregatePlugIn);
}

HostImpl::~HostImpl() = default;

// Only reserves a number; the object becomes findable with Register. Numbers count upwards and are
// not returned when an object goes.
CorvailObjectID HostImpl::NewObjectID() {
  std::lock_guard<std::mutex> lock(registryMutex_);
  return nextID_++;
}

void HostImpl::Register(std::shared_ptr<HostObject> object) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  // std::move is only a cast, and the pointer is emptied inside the assignment, after ID() has
  // been read. An ID already present gets the new object.
  objects_[object->ID()] = std::move(object);
}

void HostImpl::Unregister(CorvailObjectID id) {
  std::shared_ptr<HostObject> gone;  // released outside the lock
  // Locals are destroyed in reverse order, so this lock, declared after gone, is let go before the
  // object is released. Its destructor can therefore use the registry again. An unknown ID is
  // ignored.
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  gone = std::move(it->second);
  objects_.erase(it);
}

// The caller shares ownership, so the object stays valid after an Unregister on another thread.
// Null means no such ID.
std::shared_ptr<HostObject> HostImpl::Find(CorvailObjectID id) const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

// A snapshot, so callers can take other locks or call into objects while walking it. It may still
// hold objects unregistered in the meantime.
std::vector<std::shared_ptr<HostObject>> HostImpl::AllObjects() const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  std::vector<std::shared_ptr<HostObject>> all;
  for (auto& [id, o] : objects_) all.push_back(o);
  return all;
}

// The class check leaves out aggregate devices, even those that are SimDevice objects.
std::vector<std::shared_ptr<SimDevice>> HostImpl::SimDevices() const {
  std::vector<std::shared_ptr<SimDevice>> out;
  for (auto& o : AllObjects()) {
    if (o->ClassID() != kCorvailDeviceClassID) continue;
    if (auto d = std::dynamic_pointer_cast<SimDevice>(o)) out.push_back(d);
  }
  return out;
}

// The public list: it leaves out plug-in devices not yet published and devices marked private. A
// private SimDevice can still be found by UID, since DeviceForUID does not filter.
std::vector<CorvailObjectID> HostImpl::DeviceList() const {
  std::vector<CorvailObjectID> ids;
  for (auto& o : AllObjects()) {
    if (!IsDeviceClass(o->ClassID())) continue;
    if (auto p = std::dynamic_pointer_cast<PlugInObject>(o)) {
      // published belongs to the registry lock, while the private flag below is a property under
      // the state lock. Each lock ends with its own block, so the two are not nested here.
      std::lock_guard<std::mutex> lock(registryMutex_);
      if (!p->published) continue;
    }
    if (auto a = std::dynamic_pointer_cast<SimDevice>(o)) {
      std::lock_guard<std::mutex> lock(state);
      const Property* priv = a->FindLocked({kCorvailAggregateDevicePropertyIsPrivate, kCorvailObjectPropertyScopeGlobal, 0});
      if (priv != nullptr && priv->value.As<uint32_t>() != 0) continue;
    }
    ids.push_back(o->ID());
  }
  return ids;
}

std::vector<CorvailObjectID> HostImpl::PhysicalDeviceList() const {
  std::vector<CorvailObjectID> ids;
  for (auto& d : SimDevices()) ids.push_back(d->ID());
  return ids;
}

// The built-in aggregate plug-in comes first, followed by the loaded ones in the order they are
// kept.
std::vector<CorvailObjectID> HostImpl::PlugInList() const {
  std::vector<CorvailObjectID> ids{aggregatePlugIn->ID()};
  std::lock_guard<std::mutex> lock(registryMutex_);
  for (auto& p : plugIns_) ids.push_back(p->objectID);
  return ids;
}

// Compares SimDevice objects only, so a device that a plug-in publishes as a PlugInObject is not
// found here. The state lock is taken anew for each device.
CorvailObjectID HostImpl::DeviceForUID(const std::string& uid) const {
  for (auto& o : AllObjects()) {
    auto d = std::dynamic_pointer_cast<SimDevice>(o);
    if (!d) continue;
    std::lock_guard<std::mutex> lock(state);
    if (d->UIDLocked() == uid) return d->ID();
  }
  return kCorvailObjectUnknown;
}

// Looks first at IDs already known, then asks the plug-ins whose ID is not. What a plug-in answers
// is stored, so it is asked once; one that gives nothing is asked again on the next call.
CorvailObjectID HostImpl::PlugInForBundleID(const std::string& bundleID) const {
  if (bundleID == kCorvailAggregatePlugInBundleID) return aggregatePlugIn->ID();
  std::vector<std::shared_ptr<LoadedPlugIn>> unasked;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    for (auto& p : plugIns_) {
      // Empty means not learnt yet. The check also keeps an empty search string from matching such
      // a plug-in.
      if (!p->bundleID.empty() && p->bundleID == bundleID) return p->objectID;
      if (p->bundleID.empty()) unasked.push_back(p);
    }
  }
  // Asked with no host lock held: the plug-in answers through its own table. One that does not is,
  // when loaded from a library, the plug-in bundle's executable, as a host knows it from the bundle
  // it loaded.
  for (const auto& p : unasked) {
    std::string text = ReadPlugInBundleID(p->objectID);
    if (text.empty() && !p->path.empty()) text = StringOf(QBBundleGetIdentifier(QBBundleGetPlugInBundle()));
    if (text.empty()) continue;
    {
      // bundleID is read under this lock by the first pass, so it is written under it too, after
      // the plug-in has answered.
      std::lock_guard<std::mutex> lock(registryMutex_);
      p->bundleID = text;
    }
    if (text == bundleID) return p->objectID;
  }
  return kCorvailObjectUnknown;
}

void HostImpl::Announce(CorvailObjectID object, std::vector<CorvailPropertyAddress> addresses) {
  listeners.Notify(object, std::move(addresses));
}

void HostImpl::AnnounceDeviceLists() {
  Announce(kCorvailObjectSystemObject, {{kCorvailHardwarePropertyDevices, kCorvailObjectPropertyScopeGlobal, 0},
                                        {kCorvailHardwarePropertyPhysicalDevices, kCorvailObjectPropertyScopeGlobal, 0}});
}

// Takes the device apart from the inside out: the engine first, so that it is gone before its
// streams leave the registry, then the streams, the other objects the device owns directly, and
// last the device. Default roles and announcements are left to the caller, as in RemoveDevice.
void HostImpl::DropDevice(const std::shared_ptr<SimDevice>& device) {
  device->DestroyEngine();
  for (bool input : {true, false}) {
    for (auto& s : device->Streams(input)) Unregister(s->ID());
  }
  std::vector<CorvailObjectID> owned;
  for (auto& o : AllObjects()) {
    // The device itself is passed over in case it is its own owner; it is unregistered last.
    if (o->Owner() == device->ID() && o->ID() != device->ID()) owned.push_back(o->ID());
  }
  for (CorvailObjectID id : owned) Unregister(id);
  Unregister(device->ID());
}

std::shared_ptr<LoadedPlugIn> HostImpl::PlugInByRef(CorvailHardwarePlugInRef ref) const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  for (auto& p : plugIns_) {
    if (p->ref == ref) return p;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
SystemObject::SystemObject(Host& host)
    : HostObject(host, kCorvailObjectSystemObject, kCorvailSystemObjectClassID, kCorvailObjectClassID,
                 kCorvailObjectUnknown) {
  // The Locked setters run without the lock here: the object is not registered yet, and the state
  // mutex cannot be reached through the host until its impl_ is set.
  auto glob = [](CorvailPropertySelector s) { return PropertyKey{s, kCorvailObjectPropertyScopeGlobal, 0}; };
  SetPropertyLocked(glob(kCorvailObjectPropertyClass), PropertyValue::Of(kCorvailSystemObjectClassID));
  SetPropertyLocked(glob(kCorvailObjectPropertyBaseClass), PropertyValue::Of(kCorvailObjectClassID));
  SetPropertyLocked(glob(kCorvailObjectPropertyOwner), PropertyValue::Of(kCorvailObjectUnknown));
  QBStringRef name = MakeString("Orvex simulated host");
  SetPropertyLocked(glob(kCorvailObjectPropertyName), PropertyValue::Object(name));
  QBRelease(name);
  SetPropertyLocked(glob(kCorvailHardwarePropertyUserSessionIsActiveOrHeadless), PropertyValue::Of(uint32_t{1}));
  SetPropertyLocked(glob(kCorvailHardwarePropertyProcessIsMuted), PropertyValue::Of(uint32_t{0}), true);
  SetPropertyLocked(glob(kCorvailHardwarePropertySleepingIsAllowed), PropertyValue::Of(uint32_t{0}), true);
  // Initialising until the first plug-in has been initialised.
  SetPropertyLocked(glob(kCorvailHardwarePropertyIsInitingOrExiting), PropertyValue::Of(uint32_t{1}));
  SetPropertyLocked(glob(kCorvailHardwarePropertyProcessIsMain), PropertyValue::Of(uint32_t{1}));
  // The three default roles start as unknown, which FillDefaultRole takes to mean not decided yet.
  for (CorvailPropertySelector s : {kCorvailHardwarePropertyDefaultInputDevice, kCorvailHardwarePropertyDefaultOutputDevice,
                                    kCorvailHardwarePropertyDefaultSystemOutputDevice}) {
    SetPropertyLocked(glob(s), PropertyValue::Of(kCorvailObjectUnknown), true);
  }
}

namespace {
// Answered afresh from the host on each query and refused by SetPropertyData. A selector added
// here needs its own case in Computed, or it falls into the default and answers with a zeroed
// translation record.
const CorvailPropertySelector kComputedSelectors[] = {
    kCorvailHardwarePropertyDevices,         kCorvailHardwarePropertyPhysicalDevices,
    kCorvailHardwarePropertyPlugInList,      kCorvailHardwarePropertyClockDevices,
    kCorvailObjectPropertyOwnedObjects,      kCorvailHardwarePropertyTranslateUIDToDevice,
    kCorvailHardwarePropertyTranslateBundleIDToPlugIn, kCorvailHardwarePropertyPlugInForBundleID,
};

bool IsComputed(CorvailPropertySelector s) {
  return std::find(std::begin(kComputedSelectors), std::end(kComputedSelectors), s) != std::end(kComputedSelectors);
}

// The elements' bytes in memory order: three 4-byte IDs become 12 bytes, and an empty list becomes
// an empty vector.
template <typename T>
std::vector<uint8_t> BytesOf(const std::vector<T>& v) {
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

// A framework string passed by pointer in a qualifier: only a string object is accepted.
bool StringQualifier(uint32_t size, const void* data, std::string* out) {
  // The qualifier carries the reference itself, not the characters, so its size is that of a
  // pointer. An empty string object is accepted.
  if (size != sizeof(QBStringRef) || data == nullptr) return false;
  QBTypeRef s = nullptr;
  std::memcpy(&s, data, sizeof(s));
  if (s == nullptr || QBGetTypeID(s) != QBStringGetTypeID()) return false;
  *out = StringOf(s);
  return true;
}
}  // namespace

// isComputed is kept apart from the status because a computed selector can fail too, on a bad
// qualifier; only when it is false does the caller turn to the stored properties.
CorvailStatus SystemObject::Computed(const CorvailPropertyAddress& a, uint32_t qualifierSize, const void* qualifier,
                                     std::vector<uint8_t>* out, bool* isComputed) const {
  *isComputed = IsComputed(a.mSelector);
  if (!*isComputed) return kCorvailHardwareUnknownPropertyError;
  HostImpl& impl = host_.Impl();
  switch (a.mSelector) {
    case kCorvailHardwarePropertyDevices:
      *out = BytesOf(impl.DeviceList());
      return kCorvailHardwareNoError;
    case kCorvailHardwarePropertyPhysicalDevices:
      *out = BytesOf(impl.PhysicalDeviceList());
      return kCorvailHardwareNoError;
    case kCorvailHardwarePropertyPlugInList:
      *out = BytesOf(impl.PlugInList());
      return kCorvailHardwareNoError;
    case kCorvailHardwarePropertyClockDevices:
    {
      std::vector<CorvailObjectID> clocks;
      for (auto& o : impl.AllObjects()) {
        if (o->ClassID() == kCorvailClockDeviceClassID) clocks.push_back(o->ID());
      }
      *out = BytesOf(clocks);
      return kCorvailHardwareNoError;
    }
    // The public devices followed by the plug-ins; streams and other objects further down are not
    // listed.
    case kCorvailObjectPropertyOwnedObjects: {
      std::vector<CorvailObjectID> ids = impl.DeviceList();
      for (CorvailObjectID p : impl.PlugInList()) ids.push_back(p);
      *out = BytesOf(ids);
      return kCorvailHardwareNoError;
    }
    case kCorvailHardwarePropertyTranslateUIDToDevice:
    case kCorvailHardwarePropertyTranslateBundleIDToPlugIn: {
      std::string key;
      if (!StringQualifier(qualifierSize, qualifier, &key)) return kCorvailHardwareBadPropertySizeError;
      // A key that matches nothing is not an error: the answer is then kCorvailObjectUnknown with
      // a success status.
      const CorvailObjectID id = a.mSelector == kCorvailHardwarePropertyTranslateUIDToDevice
                                     ? impl.DeviceForUID(key)
                                     : impl.PlugInForBundleID(key);
      *out = BytesOf(std::vector<CorvailObjectID>{id});
      return kCorvailHardwareNoError;
    }
    default:
      out->assign(sizeof(CorvailValueTranslation), 0);  // 'pibi': filled by GetPropertyData
      return kCorvailHardwareNoError;
  }
}

// Computed selectors exist at any scope and element, since only the selector is compared.
bool SystemObject::HasProperty(const CorvailPropertyAddress& address) const {
  if (IsComputed(address.mSelector)) return true;
  return HostObject::HasProperty(address);
}

CorvailStatus SystemObject::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  if (IsComputed(address.mSelector)) {
    *outSettable = false;
    return kCorvailHardwareNoError;
  }
  return HostObject::IsPropertySettable(address, outSettable);
}

namespace {
bool IsDefaultRole(CorvailPropertySelector s) {
  return s == kCorvailHardwarePropertyDefaultInputDevice || s == kCorvailHardwarePropertyDefaultOutputDevice ||
         s == kCorvailHardwarePropertyDefaultSystemOutputDevice;
}
}  // namespace

// Runs before a default role is read. A role that already names a device is left alone, so the
// plug-ins' devices are considered only while it is unknown, including after ForgetDeviceLocked
// has reset it.
void SystemObject::FillDefaultRole(const CorvailPropertyAddress& address) const {
  if (!IsDefaultRole(address.mSelector)) return;
  {
    // Held for the check alone; the plug-in devices are gathered and adopted after it is released.
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    const Property* p = FindLocked({address.mSelector, kCorvailObjectPropertyScopeGlobal, 0});
    if (p == nullptr || p->value.As<CorvailObjectID>() != kCorvailObjectUnknown) return;
  }
  // A role no hardware holds is decided when first asked: by then the plug-ins have published.
  HostImpl& impl = host_.Impl();
  impl.AdoptPlugInDefaults(impl.PublishedPlugInDevices());
}

CorvailStatus SystemObject::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                                const void* qualifier, uint32_t* outSize) const {
  // The answer is one ID whatever the key, so its size is given without checking the qualifier or
  // asking a plug-in.
  if (address.mSelector == kCorvailHardwarePropertyTranslateUIDToDevice ||
      address.mSelector == kCorvailHardwarePropertyTranslateBundleIDToPlugIn) {
    *outSize = sizeof(CorvailObjectID);
    return kCorvailHardwareNoError;
  }
  std::vector<uint8_t> bytes;
  bool computed = false;
  const CorvailStatus status = Computed(address, qualifierSize, qualifier, &bytes, &computed);
  if (!computed) return HostObject::GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
  // A failed query leaves outSize as the caller had it.
  if (status == kCorvailHardwareNoError) *outSize = static_cast<uint32_t>(bytes.size());
  return status;
}

CorvailStatus SystemObject::GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                            const void* qualifier, uint32_t* ioSize, void* outData) const {
  // Handled before everything else because outData is an input here: the record in it says where
  // the bundle ID is and where the answer goes. The record and ioSize stay as they were.
  if (address.mSelector == kCorvailHardwarePropertyPlugInForBundleID) {
    // A translation record: the caller's pointers are used only with the sizes they must have.
    if (*ioSize != sizeof(CorvailValueTranslation) || outData == nullptr) return kCorvailHardwareBadPropertySizeError;
    CorvailValueTranslation t;
    // Works on a copy, so the pointers used below are the very ones whose sizes were checked.
    std::memcpy(&t, outData, sizeof(t));
    if (t.mInputData == nullptr || t.mOutputData == nullptr || t.mOutputDataSize != sizeof(CorvailObjectID)) {
      return kCorvailHardwareBadPropertySizeError;
    }
    std::string bundle;
    if (!StringQualifier(t.mInputDataSize, t.mInputData, &bundle)) return kCorvailHardwareBadPropertySizeError;
    const CorvailObjectID id = host_.Impl().PlugInForBundleID(bundle);
    std::memcpy(t.mOutputData, &id, sizeof(id));
    return kCorvailHardwareNoError;
  }
  FillDefaultRole(address);
  std::vector<uint8_t> bytes;
  bool computed = false;
  const CorvailStatus status = Computed(address, qualifierSize, qualifier, &bytes, &computed);
  if (!computed) return HostObject::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
  if (status != kCorvailHardwareNoError) return status;
  // Lists are cut to whole entries that fit, as the size may have changed since it was asked.
  uint32_t n = static_cast<uint32_t>(bytes.size());
  if (address.mSelector == kCorvailHardwarePropertyTranslateUIDToDevice ||
      address.mSelector == kCorvailHardwarePropertyTranslateBundleIDToPlugIn) {
    // A single ID cannot be cut, so a buffer too small for it is an error, unlike a list.
    if (*ioSize < n) return kCorvailHardwareBadPropertySizeError;
  } else {
    // With room for 10 bytes, 10 / 4 * 4 gives 8, so two whole IDs are copied and ioSize comes
    // back as 8.
    n = std::min(n, *ioSize / 4 * 4);
  }
  // A null buffer is refused only when there is something to copy; an empty list succeeds with
  // size zero.
  if (n > 0 && outData == nullptr) return kCorvailHardwareIllegalOperationError;
  if (n > 0) std::memcpy(outData, bytes.data(), n);
  *ioSize = n;
  return kCorvailHardwareNoError;
}

CorvailStatus SystemObject::SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                            const void* qualifier, uint32_t size, const void* data) {
  if (IsComputed(address.mSelector)) return kCorvailHardwareIllegalOperationError;
  const CorvailPropertySelector s = address.mSelector;
  // A default role must name a registered object of a device class, aggregates included. The class
  // ID decides, not the C++ type, so devices from plug-ins qualify.
  if (IsDefaultRole(s)) {
    if (size != sizeof(CorvailObjectID) || data == nullptr) return kCorvailHardwareBadPropertySizeError;
    CorvailObjectID id;
    std::memcpy(&id, data, sizeof(id));
    auto target = host_.Impl().Find(id);
    if (!target || !IsDeviceClass(target->ClassID())) return kCorvailHardwareBadDeviceError;
  }
  return HostObject::SetPropertyData(address, qualifierSize, qualifier, size, data);
}

// The caller holds the state lock and announces what is added to changed once it has let go. A
// device that is both default output and system output adds two addresses.
void SystemObject::ForgetDeviceLocked(CorvailObjectID device, std::vector<CorvailPropertyAddress>* changed) {
  for (CorvailPropertySelector s : {kCorvailHardwarePropertyDefaultInputDevice, kCorvailHardwarePropertyDefaultOutputDevice,
                                    kCorvailHardwarePropertyDefaultSystemOutputDevice}) {
    const PropertyKey key{s, kCorvailObjectPropertyScopeGlobal, 0};
    Property* p = FindLocked({s, kCorvailObjectPropertyScopeGlobal, 0});
    if (p == nullptr || p->value.As<CorvailObjectID>() != device) continue;
    UpdateValueLocked(key, PropertyValue::Of(kCorvailObjectUnknown));
    changed->push_back({s, kCorvailObjectPropertyScopeGlobal, 0});
  }
}

// ---------------------------------------------------------------------------------------------
// Host

Host::Host() : impl_(std::make_unique<HostImpl>(*this)) {}

std::unique_ptr<Host> Host::Create() {
  std::lock_guard<std::mutex> lock(gCreateMutex);
  // One host per process: C API calls find it through this single pointer.
  if (gCurrentHost.load() != nullptr) throw std::logic_error("a host already exists in this process");
  std::unique_ptr<Host> host(new Host());
  // Stored only once the host is fully built, so no other thread can reach a half-made one.
  gCurrentHost.store(host.get());
  return host;
}

// The plain pointer does not keep the host alive; a HostHold does.
Host* Host::Current() { return gCurrentHost.load(std::memory_order_acquire); }

Host::~Host() {
  // Plug-ins go first, while calls they make into the host are still answered. Then the engines
  // stop and queued work settles, all before new holds are refused.
  UnloadPlugIns();
  for (auto& o : impl_->AllObjects()) {
    if (auto d = std::dynamic_pointer_cast<SimDevice>(o)) d->DestroyEngine();
  }
  WaitForIdle();
  // Threads the plug-ins left behind may still be inside the C API: new calls are refused, the
  // running ones are waited for (this thread's own holds, if any, cannot be).
  gClosing.store(true);
  {
    std::unique_lock<std::mutex> lock(gHoldMutex);
    const uint64_t inside = gHolds.load() - tHoldsOfThisThread;
    if (inside > 0) {
      logging::EmitFormat(logging::Create("corvail", "host"), logging::Type::Default,
                          "host: waiting for %llu call(s) still inside the host before it goes",
                          static_cast<unsigned long long>(inside));
    }
    // If this thread has one hold and two other threads have one each, the count is 3 and the wait
    // ends when it reaches 1.
    gHoldReleased.wait(lock, [] { return gHolds.load() == tHoldsOfThisThread; });
  }
  {
    std::lock_guard<std::mutex> lock(gCreateMutex);
    gCurrentHost.store(nullptr);
  }
  // Freed explicitly while gClosing is still set, so no hold can be taken until the implementation
  // is gone.
  impl_.reset();
  gClosing.store(false);
}

// Refused when there is no host or it is closing; host_ then stays null, and the destructor has
// nothing to undo. One thread may have several holds at a time, each counted.
HostHold::HostHold() {
  gHolds.fetch_add(1);
  Host* host = gCurrentHost.load();
  if (host == nullptr || gClosing.load()) {
    // The count was raised for a moment, and a closing host may have seen it and gone to sleep.
    // Taking it back must therefore wake the destructor like any other release.
    gHolds.fetch_sub(1);
    if (gClosing.load()) {
      std::lock_guard<std::mutex> lock(gHoldMutex);
      gHoldReleased.notify_all();
    }
    return;
  }
  host_ = host;
  ++tHoldsOfThisThread;
}

// Must run on the thread that took the hold, because part of the count is thread-local.
HostHold::~HostHold() {
  if (host_ == nullptr) return;
  --tHoldsOfThisThread;
  gHolds.fetch_sub(1);
  // The flag is read after the count has dropped: if it is still clear, a later close sees the
  // lower count and needs no wake-up.
  if (gClosing.load()) {
    std::lock_guard<std::mutex> lock(gHoldMutex);
    gHoldReleased.notify_all();
  }
}

std::mutex& Host::StateMutex() const { return impl_->state; }

bool Host::IsListenerThread() const { return impl_->listeners.IsListenerThread(); }

void Host::WaitForIdle() {
  // Called from one of the two threads it waits for, this would wait for itself, so it returns at
  // once. Elsewhere the eight rounds are a limit: work that keeps causing more work may still be
  // pending afterwards.
  if (impl_->listeners.IsListenerThread() || impl_->driver.IsDriverThread()) return;
  // Driver work announces; listeners may write again: settle both a few rounds.
  for (int round = 0; round < 8; ++round) {
    impl_->driver.WaitForIdle();
    impl_->listeners.WaitForIdle();
  }
}

std::vector<ObjectInfo> Host::ListObjects() const {
  std::vector<ObjectInfo> out;
  for (auto& o : impl_->AllObjects()) {
    ObjectInfo info;
    // An object unregistered since the snapshot is left out.
    if (GetObjectInfo(o->ID(), &info)) out.push_back(std::move(info));
  }
  return out;
}

// No value means that the object is unknown, comes from a plug-in or does not store this property;
// false means that a stored value is not a framework object.
std::optional<bool> Host::StoresFrameworkObject(CorvailObjectID id, const CorvailPropertyAddress& address) const {
  auto o = impl_->Find(id);
  if (!o || std::dynamic_pointer_cast<PlugInObject>(o)) return std::nullopt;
  std::lock_guard<std::mutex> lock(StateMutex());
  const Property* p = o->FindLocked(address);
  if (p == nullptr) return std::nullopt;
  return p->value.IsObject();
}

// Plug-in objects are asked through their own calls, the host's own objects are read under the
// state lock. An unknown ID returns false and leaves out untouched.
bool Host::GetObjectInfo(CorvailObjectID id, ObjectInfo* out) const {
  auto o = impl_->Find(id);
  if (!o) return false;
  out->id = o->ID();
  out->classID = o->ClassID();
  out->owner = o->Owner();
  if (auto p = std::dynamic_pointer_cast<PlugInObject>(o)) {
    out->fromPlugIn = true;
    {
      std::lock_guard<std::mutex> lock(impl_->registryMutex_);
      out->published = p->published;
    }
    // Asked through the plug-in's table, no host lock held.
    auto read = [&](CorvailPropertySelector s, bool* has) {
      CorvailPropertyAddress a{s, kCorvailObjectPropertyScopeGlobal, 0};
      QBTypeRef value = nullptr;
      uint32_t size = sizeof(value);
      if (!p->HasProperty(a)) return std::string();
      // The answer must be exactly one reference; anything else counts as no text and leaves the
      // has flag alone.
      if (p->GetPropertyData(a, 0, nullptr, &size, &value) != 0 || size != sizeof(value)) return std::string();
      *has = value != nullptr && QBGetTypeID(value) == QBStringGetTypeID();
      std::string text = StringOf(value);
      QBRelease(value);
      return text;
    };
    // Cleared first because read leaves the flag alone when the property is missing, and out may
    // hold values from earlier use.
    out->hasName = false;
    out->hasUID = false;
    out->name = read(kCorvailObjectPropertyName, &out->hasName);
    if (o->ClassID() == kCorvailDeviceClassID || o->ClassID() == kCorvailAggregateDeviceClassID) {
      out->uid = read(kCorvailDevicePropertyDeviceUID, &out->hasUID);
    }
    return true;
  }
  std::lock_guard<std::mutex> lock(impl_->state);
  out->fromPlugIn = false;
  out->name = o->NameLocked();
  out->uid = o->UIDLocked();
  // NameLocked and UIDLocked return plain text, so the stored value's type is checked here to tell
  // an empty string from none.
  const auto holdsString = [&](CorvailPropertySelector s) {
    const Property* p = o->FindLocked({s, kCorvailObjectPropertyScopeGlobal, 0});
    return p != nullptr && p->value.IsObject() && QBGetTypeID(p->value.ObjectRef()) == QBStringGetTypeID();
  };
  out->hasName = holdsString(kCorvailObjectPropertyName);
  out->hasUID = holdsString(kCorvailDevicePropertyDeviceUID);
  return true;
}

CorvailObjectID Host::FindDeviceByUID(const std::string& uid) const { return impl_->DeviceForUID(uid); }

CorvailObjectID Host::AggregatePlugInID() const { return impl_->aggregatePlugIn->ID(); }

namespace {

// Every simulated device's engine as it is now (later ones take the host's settings when made).
template <class Apply>
void ForEachEngine(HostImpl& host, Apply&& apply) {
  for (auto& o : host.AllObjects()) {
    if (auto d = std::dynamic_pointer_cast<SimDevice>(o)) {
      if (d->Engine() != nullptr) apply(*d->Engine());
    }
  }
}

}  // namespace

void Host::SetClockMode(ClockMode mode) {
  {
    // The setting is stored before the engines are walked: a device made in between already takes
    // the new mode, whereas the reverse order could leave it with the old one.
    std::lock_guard<std::mutex> lock(impl_->state);
    impl_->clockMode = mode;
  }
  ForEachEngine(*impl_, [&](DeviceIOEngine& engine) { engine.SetClockMode(mode); });
}

void Host::RecordCycleTimes(std::shared_ptr<CycleTimes> record) {
  {
    // Stored first for the same reason as the clock mode. The host and its engines are all handed
    // the same record.
    std::lock_guard<std::mutex> lock(impl_->state);
    impl_->cycleTimes = record;
  }
  ForEachEngine(*impl_, [&](DeviceIOEngine& engine) { engine.RecordCycleTimes(record); });
}

std::shared_ptr<CycleTimes> Host::GetCycleTimesRecord() const {
  std::lock_guard<std::mutex> lock(impl_->state);
  return impl_->cycleTimes;
}

ClockMode Host::GetClockMode() const {
  std::lock_guard<std::mutex> lock(impl_->state);
  return impl_->clockMode;
}

// False for an unknown device, a device without an engine, or when the engine's own Step returns
// false.
bool Host::StepDevice(CorvailObjectID device, uint32_t cycles) {
  auto d = impl_->FindAs<SimDevice>(device);
  return d && d->Engine() != nullptr && d->Engine()->Step(cycles);
}

// The index counts within one direction, so input 0 and output 0 are different streams. Null when
// the device or the index does not exist.
std::shared_ptr<StreamEndpoint> Host::GetStreamEndpoint(CorvailObjectID device, bool isInput, uint32_t index) const {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d) return nullptr;
  auto streams = d->Streams(isInput);
  if (index >= streams.size()) return nullptr;
  return streams[index]->Endpoint();
}

bool Host::SetInputSource(CorvailObjectID device, uint32_t inputIndex, std::shared_ptr<InputSource> source) {
  auto endpoint = GetStreamEndpoint(device, true, inputIndex);
  if (!endpoint) return false;
  // The state lock covers the endpoint's source, and it is taken only after the endpoint has been
  // looked up.
  std::lock_guard<std::mutex> lock(impl_->state);
  endpoint->source = std::move(source);
  return true;
}

namespace {

// The caller holds the state lock. A capture already there is kept with its contents and its cap;
// a new one takes the channel count and sample rate the stream has at this moment.
void CaptureLocked(SimStream& stream, size_t capFrames) {
  const std::shared_ptr<StreamEndpoint> endpoint = stream.Endpoint();
  if (endpoint->capture) return;
  const IOStreamConfig config = stream.ConfigLocked();
  endpoint->capture = std::make_shared<OutputCapture>();
  endpoint->capture->Reset(config.virtualFormat.mChannelsPerFrame, config.virtualFormat.mSampleRate, capFrames);
}

}  // namespace

void HostImpl::CaptureOutputsLocked(const SimDevice& device) {
  for (const std::shared_ptr<SimStream>& stream : device.StreamsLocked(false)) CaptureLocked(*stream, captureCapFrames);
}

// The first call for an output starts its capture, and later calls return the same one, so audio
// played before the first call is not in it.
std::shared_ptr<OutputCapture> Host::GetCapture(CorvailObjectID device, uint32_t outputIndex) {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d) return nullptr;
  auto streams = d->Streams(false);
  if (outputIndex >= streams.size()) return nullptr;
  std::lock_guard<std::mutex> lock(impl_->state);
  CaptureLocked(*streams[outputIndex], impl_->captureCapFrames);
  return streams[outputIndex]->Endpoint()->capture;
}

void Host::SetCaptureEveryOutput(bool on) {
  // The devices are collected before the state lock is taken, because ListObjects locks it itself
  // and a second lock on the same thread would hang.
  std::vector<std::shared_ptr<SimDevice>> devices;
  for (const ObjectInfo& info : ListObjects()) {
    if (auto d = impl_->FindAs<SimDevice>(info.id)) devices.push_back(std::move(d));
  }
  std::lock_guard<std::mutex> lock(impl_->state);
  impl_->captureEveryOutput = on;
  // Switching off only clears the setting; captures already attached stay.
  if (!on) return;
  for (const std::shared_ptr<SimDevice>& d : devices) impl_->CaptureOutputsLocked(*d);
}

// Applies to captures created from now on; existing ones keep the cap they were made with.
void Host::SetCaptureCapFrames(size_t frames) {
  std::lock_guard<std::mutex> lock(impl_->state);
  impl_->captureCapFrames = frames;
}

// Only for plain simulated devices; aggregates and plug-in devices return false. After the drop,
// any default role naming the device is cleared, and listeners hear in turn of the device, the
// device lists and the changed roles.
bool Host::RemoveDevice(CorvailObjectID device) {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d || d->ClassID() != kCorvailDeviceClassID) return false;
  impl_->DropDevice(d);
  std::vector<CorvailPropertyAddress> changed;
  {
    std::lock_guard<std::mutex> lock(impl_->state);
    impl_->system->ForgetDeviceLocked(device, &changed);
  }
  // The device's own listeners learn that it is gone.
  impl_->Announce(device, {{kCorvailDevicePropertyDeviceIsAlive, kCorvailObjectPropertyScopeGlobal, 0}});
  impl_->AnnounceDeviceLists();
  if (!changed.empty()) impl_->Announce(kCorvailObjectSystemObject, std::move(changed));
  return true;
}

// Changes a value as the hardware would, whether or not clients may set it. Plug-in objects are
// refused, simulated devices apply their own checks in HardwareChange, and the rest are checked,
// stored and announced here. error is written here only when a fault is found.
CorvailStatus Host::ChangeObjectProperty(CorvailObjectID object, const CorvailPropertyAddress& address,
                                         const PropertyValue& value, std::string* error, const GivenValue& given) {
  auto o = impl_->Find(object);
  if (!o || std::dynamic_pointer_cast<PlugInObject>(o)) return kCorvailHardwareBadObjectError;
  if (auto d = std::dynamic_pointer_cast<SimDevice>(o)) return d->HardwareChange(address, value, error, given);
  {
    std::lock_guard<std::mutex> lock(impl_->state);
    const std::string fault = HardwareChangeFaultLocked(*o, address, value, given);
    if (!fault.empty()) {
      if (error != nullptr) *error = fault;
      return kCorvailHardwareIllegalOperationError;
    }
    const PropertyKey key{address.mSelector, address.mScope, address.mElement};
    // An address the object does not store yet is created rather than refused.
    if (o->FindLocked(address) != nullptr) {
      o->UpdateValueLocked(key, value);
    } else {
      o->SetPropertyLocked(key, value);
    }
  }
  // Sent after the state lock is let go, and even when the new value equals the old one.
  impl_->Announce(object, {address});
  return kCorvailHardwareNoError;
}

CorvailHardwarePlugInRef Host::PlugInRef(CorvailObjectID plugInObject) const {
  auto p = impl_->FindAs<PlugInObject>(plugInObject);
  return p ? p->Ref() : nullptr;
}

void Host::UnloadPlugIns() { impl_->UnloadAll(); }

CorvailStatus Host::ConnectSerializer(CorvailObjectID plugInObject) {
  auto object = impl_->FindAs<PlugInObject>(plugInObject);
  // The ID must be the plug-in's own, not that of a device or other object it has published.
  if (!object || object->PlugIn()->objectID != plugInObject) return kCorvailHardwareBadObjectError;
  uint64_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->registryMutex_);
    std::unique_ptr<PlugInSerializer>& serializer = object->PlugIn()->serializer;
    // Made once and kept with the plug-in, so connecting again sends the same handle.
    if (!serializer) serializer = std::make_unique<PlugInSerializer>(plugInObject);
    handle = serializer->Handle();
  }
  const uint64_t context[2] = {handle, 0};
  const CorvailPropertyAddress address{FourCC("srzl"), kCorvailObjectPropertyScopeGlobal, 0};
  // Goes through the public call with the registry lock already released, so the plug-in may call
  // back into the host while it handles this.
  return CorvailObjectSetPropertyData(plugInObject, &address, 0, nullptr, sizeof(context), context);
}

// Returns at once for an object that is not from a plug-in or has no serializer connected.
void Host::WaitForSerializer(CorvailObjectID plugInObject) {
  auto object = impl_->FindAs<PlugInObject>(plugInObject);
  if (!object) return;
  PlugInSerializer* serializer = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->registryMutex_);
    serializer = object->PlugIn()->serializer.get();
  }
  // Unloading, which destroys it, happens on the host owner's thread, which is this one.
  if (serializer != nullptr) serializer->WaitForIdle();
}

void Host::WaitForPlugInToSettle(CorvailObjectID plugInObject) {
  constexpr uint64_t kQueueWaitNs = 2000000000ull;
  // Each kind of work can start another, so one pass is not enough. Both dispatch waits are given
  // 2 seconds, which over eight rounds comes to 8 * 2 * 2 = 32 seconds.
  for (int round = 0; round < 8; ++round) {
    WaitForIdle();
    // Work handed to a thread of its own (a messenger's, from an IO thread) reaches the queues
    // from there.
    dispatch::wait_for_settle_hooks(kQueueWaitNs);
    dispatch::wait_for_idle(kQueueWaitNs);
    WaitForSerializer(plugInObject);
  }
  // Picks up announcements caused by the last round's serializer work.
  WaitForIdle();
}

CorvailObjectID Host::LoadPlugInFactory(CorvailPlugInFactoryFunction factory, std::string* error) {
  return impl_->LoadFactory(factory, nullptr, std::string(), error);
}

// A plug-in object takes a single line: ID 7, class 'aplg', owner 1 and no name give "object 7
// 'aplg' owner 1 (plug-in object)". Other objects add a line for the engine, if there is one, and
// one for each property.
std::string DumpedObjectText(const DumpedObject& object) {
  // Escaped as JSON writes a string: a newline or a quote in a name cannot break its line.
  const ObjectInfo& info = object.info;
  std::ostringstream out;
  out << "object " << info.id << " " << QuotedFourCC(info.classID) << " owner " << info.owner;
  if (info.hasName) out << " name " << tellix::JsonQuoted(info.name);
  if (info.hasUID) out << " uid " << tellix::JsonQuoted(info.uid);
  if (info.fromPlugIn) {
    out << " (plug-in object)\n";
    return out.str();
  }
  out << "\n";
  if (object.hasEngine) out << "  running " << (object.running ? 1 : 0) << ", cycles " << object.cycles << "\n";
  for (const DumpedProperty& p : object.properties) {
    out << "  " << QuotedFourCC(p.selector) << " " << QuotedFourCC(p.scope) << " ";
    if (p.element == kCorvailObjectPropertyElementWildcard) {
      out << "*";
    } else {
      out << p.element;
    }
    // Both markers are four characters wide, so the values line up.
    out << (p.settable ? " rw " : " r  ") << p.value << "\n";
  }
  return out.str();
}

// Each object is read under its own short lock, so values of different objects may come from
// slightly different moments. Plug-in objects are listed without their properties.
std::vector<DumpedObject> Host::DumpObjects() const {
  std::vector<DumpedObject> objects;
  for (auto& o : impl_->AllObjects()) {
    DumpedObject dumped;
    // Must come before the state lock below, which GetObjectInfo takes itself. An object gone
    // since the snapshot is left out.
    if (!GetObjectInfo(o->ID(), &dumped.info)) continue;
    if (dumped.info.fromPlugIn) {
      objects.push_back(std::move(dumped));
      continue;
    }
    if (auto d = std::dynamic_pointer_cast<SimDevice>(o)) {
      if (d->Engine() != nullptr) {
        dumped.hasEngine = true;
        dumped.running = d->Engine()->IsRunning();
        dumped.cycles = d->Engine()->CyclesRun();
      }
    }
    std::lock_guard<std::mutex> lock(impl_->state);
    for (auto& [k, p] : o->PropertiesLocked()) {
      dumped.properties.push_back({k.selector, k.scope, k.element, p.settable, DumpedValue(k.selector, p.value)});
    }
    objects.push_back(std::move(dumped));
  }
  return objects;
}

// The clock mode is read now, not when the objects were gathered, so an older list is headed by
// the current mode.
std::string Host::DumpText(const std::vector<DumpedObject>& objects) const {
  std::string text = "host: clock " + std::string(ClockModeName(GetClockMode())) + "\n";
  for (const DumpedObject& object : objects) text += DumpedObjectText(object);
  return text;
}

std::string Host::DumpState() const { return DumpText(DumpObjects()); }

}  // namespace corvail
