/*
 * Mirrors selected properties of one current object, remembers their values and carries them over
 * when another object takes its place. An object's report runs through PropertyListener to
 * PropertyChanged, which reads the value again and drops reports without a change; the rest are
 * queued or passed to NotifyClients, which acts by the owner's class. The cache mutex guards the
 * properties, the queue and the current object, and is released while clients are called.
 * SetCurrentObject expects queueing to be on and only notes the old listeners, so
 * RemovePendingListeners has to follow.
 */
#include "device/Orvex_DevicePropertyCache.h"

#include <cfloat>
#include <cstring>
#include <stdexcept>

#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_Stream.h"
#include "hal/Object.h"
#include "objects/ObjectPublicationChanges.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLMutex.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

namespace {

using namespace device_files;

// An exact comparison without wildcards: the same selector on another scope or element is a
// different property.
bool SameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

// --- the value kinds: the type, its equality and its value before anything was read
template <class Value>
struct ScalarKind {
  using Type = Value;
  static Type Initial() { return Type{}; }
  // For the floating-point kinds a NaN equals nothing, itself included, so it is taken as a change
  // at each read.
  static bool Equal(Type a, Type b) { return a == b; }
};
using UInt32Kind = ScalarKind<uint32_t>;
using Float32Kind = ScalarKind<float>;
using Float64Kind = ScalarKind<double>;
struct RangeKind {
  using Type = CorvailValueRange;
  // An empty range is not upside down, so a reading of 0 to 0 matches this starting value.
  static Type Initial() { return {0.0, 0.0}; }
  // A cached range upside down never matches: it was never a real answer.
  static bool Equal(const Type& cached, const Type& read) {
    // Only the cached side is tested. With {5, 1} cached, even a reading of {5, 1} counts as
    // different, and Refresh then stores it again.
    if (cached.mMaximum < cached.mMinimum) return false;
    return cached.mMinimum == read.mMinimum && cached.mMaximum == read.mMaximum;
  }
};
struct FormatKind {
  using Type = CorvailStreamBasicDescription;
  // Fills every field with its extreme value instead of the zeros the other kinds start with,
  // which keeps "nothing read yet" apart from a real format.
  static Type Initial() {
    Type unknown;
    unknown.mSampleRate = DBL_MAX;
    unknown.mFormatID = unknown.mFormatFlags = unknown.mBytesPerPacket = unknown.mFramesPerPacket =
        unknown.mBytesPerFrame = unknown.mChannelsPerFrame = unknown.mBitsPerChannel = unknown.mReserved =
            0xFFFFFFFFu;
    return unknown;
  }
  // Equality here is a wildcard match and not a field-by-field one. When it holds, Refresh keeps
  // the cached format, even if the reading differs in detail.
  static bool Equal(const Type& a, const Type& b) { return StreamFormatsMatch(a, b, kStreamFormatCompare_Wildcards); }
};
// The 64-bit references and counters ('srcs', 'saci', ...): compared bit for bit.
struct UInt64Kind {
  using Type = uint64_t;
  static Type Initial() { return 0; }
  static bool Equal(Type a, Type b) { return a == b; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
template <class Kind>
class Orvex_DevicePropertyCache::TypedProperty : public Orvex_DevicePropertyCache::Property {
 public:
  using Type = typename Kind::Type;

  TypedProperty(const CorvailPropertyAddress& inAddress, Orvex_DevicePropertyCache& inCache, uint32_t inFlags)
      : mAddress(inAddress),
        mCache(inCache),
        mUntracked((inFlags & kCachedPropertyUntracked) != 0),
        mDeviceOwned((inFlags & kCachedPropertyDeviceOwned) != 0),
        mQuietWhenQueued((inFlags & kCachedPropertyQuietWhenQueued) != 0),
        mValue(Kind::Initial()),
        mInitialValue(Kind::Initial()) {}

  const CorvailPropertyAddress& GetAddress() const override { return mAddress; }
  bool IsQuietWhenQueued() const override { return mQuietWhenQueued; }
  bool IsActive() const override { return mActive; }

  // The size must be exact, for instance 4 bytes for a uint32_t kind and 8 for a double. Nothing
  // is sent to an object here; the stored value is what later readings are compared with and what
  // Restore writes into the next object.
  void SetCachedValue(uint32_t inDataSize, const void* inData) override {
    OX_THROW_IF(kArea, inDataSize != sizeof(Type) || inData == nullptr, std::logic_error, "incorrect data size");
    std::memcpy(&mValue, inData, sizeof(Type));
  }

  bool UpdatePresence(const Object* inObject) override {
    // A null object makes the property inactive, which is how ClearCurrentObject switches the
    // whole set off.
    mActive = inObject != nullptr && inObject->HasProperty(mAddress);
    return mActive;
  }

  bool Refresh(const Object* inObject) override {
    // An untracked property is never read, so every report about it counts as a change and is
    // passed on.
    if (mUntracked) return true;
    Type read = mInitialValue;
    if (ReadMatches(inObject, read)) return false;
    // After a failed read this stores the initial value, so the cache falls back to "unknown" and
    // the caller is told of a change.
    mValue = read;
    return true;
  }

  // Tries to make a new object carry the cached value; true means that nothing needs announcing.
  // With 0.5 cached and 0.8 read, a settable property is written back to 0.5 and gives true. If it
  // is device-owned or not settable the result is false, and SetCurrentObject then adopts 0.8
  // through Refresh.
  bool Restore(Object* inObject) override {
    if (mUntracked) return true;
    Type read = mInitialValue;
    if (ReadMatches(inObject, read)) return true;
    // Tested only after the comparison, so a device-owned property that already agrees still
    // counts as restored.
    if (mDeviceOwned) return false;
    try {
      if (!inObject->IsPropertySettable(mAddress)) return false;
      inObject->SetPropertyData(mAddress, 0, nullptr, sizeof(Type), &mValue);
      return true;
    } catch (const VLException& e) {
      OX_LOG(kLogLevel_Error, kArea, "VLException (error = 0x%.08X) trying to set property %s",
             static_cast<uint32_t>(e.GetStatus()), PropertyAddressToString(mAddress).c_str());
    } catch (...) {
      OX_LOG(kLogLevel_Error, kArea, "fatal exception trying to set property %s",
             PropertyAddressToString(mAddress).c_str());
    }
    // A failed write ends here as well, so the caller falls back to the object's own value.
    return false;
  }

  void StartListening(Object* inObject) override {
    // Passing this as client data lets PropertyListener find its way back to the property. A
    // failure is only logged: the property stays active but gets no reports.
    const CorvailStatus status =
        Object::AddListenerRelay(inObject, mAddress, &Orvex_DevicePropertyCache::PropertyListener, this);
    if (status != kCorvailHardwareNoError) {
      OX_LOG(kLogLevel_Error, kArea, "Error %d adding listener for property %s", static_cast<int>(status),
             PropertyAddressToString(mAddress).c_str());
    }
  }

  // Uses the same address, function and client data as StartListening, since together they
  // identify the registration.
  void StopListening(Object* inObject) override {
    (void)Object::RemoveListenerRelay(inObject, mAddress, &Orvex_DevicePropertyCache::PropertyListener, this);
  }

  void PropertiesChanged(Object* inObject, uint32_t inNumberAddresses,
                         const CorvailPropertyAddress* inAddresses) override {
    for (uint32_t i = 0; i < inNumberAddresses; ++i) {
      if (!SameAddress(inAddresses[i], mAddress)) continue;
      mCache.PropertyChanged(*this, inObject);
      // One report leads to at most one refresh, even if the address is listed twice, because the
      // value is read anew anyway.
      return;
    }
  }

 private:
  // Reads into outRead; true when it equals the cached value. A failed read is a difference.
  bool ReadMatches(const Object* inObject, Type& outRead) const {
    try {
      uint32_t size = sizeof(Type);
      inObject->GetPropertyData(mAddress, 0, nullptr, size, &outRead);
    } catch (const VLException& e) {
      OX_LOG(kLogLevel_Details, kArea, "VLException (error = 0x%.08X) trying to read property %s",
             static_cast<uint32_t>(e.GetStatus()), PropertyAddressToString(mAddress).c_str());
      // Callers may store outRead, so whatever a failed read left in it is replaced by the initial
      // value.
      outRead = mInitialValue;
      return false;
    } catch (...) {
      OX_LOG(kLogLevel_Error, kArea, "fatal exception trying to read property %s",
             PropertyAddressToString(mAddress).c_str());
      outRead = mInitialValue;
      return false;
    }
    return Kind::Equal(mValue, outRead);
  }

  const CorvailPropertyAddress mAddress;
  // The cache owns its properties through unique pointers, so this reference stays valid for the
  // property's lifetime.
  Orvex_DevicePropertyCache& mCache;
  // The value is neither read nor written; reports are forwarded as they come.
  const bool mUntracked;
  // The object's own value wins over the cached one in a swap, so Restore never writes it.
  const bool mDeviceOwned;
  // Changes update the cached value but are not announced while notifications are queued or during
  // a swap.
  const bool mQuietWhenQueued;
  // Whether the object of the last UpdatePresence has the property. SetCurrentObject reads it
  // before updating it, to tell a value to carry over from one to read for the first time.
  bool mActive = false;
  Type mValue;
  const Type mInitialValue;
};

namespace {

// The selector alone decides the value type; scope and element play no part. The type must have
// the width the object delivers, because it sets the buffer size of each read and the size
// SetCachedValue accepts. An unlisted selector gives null, which AddProperty reports.
std::unique_ptr<Orvex_DevicePropertyCache::Property> MakeProperty(const CorvailPropertyAddress& inAddress,
                                                                  Orvex_DevicePropertyCache& inCache,
                                                                  uint32_t inFlags) {
  using Cache = Orvex_DevicePropertyCache;
  switch (inAddress.mSelector) {
    case FC("over"): case FC("saft"): case FC("slat"): case FC("vcdt"): case FC("vcsp"): case FC("?vls"):
    case FC("hwlt"): case FC("ltnc"): case FC("goin"): case FC("mute"): case FC("dac3"): case FC("divc"):
    case FC("fsiz"):
      return std::make_unique<Cache::TypedProperty<UInt32Kind>>(inAddress, inCache, inFlags);
    case FC("ncyc"): case FC("vlma"): case FC("vold"): case FC("volm"):
      return std::make_unique<Cache::TypedProperty<Float32Kind>>(inAddress, inCache, inFlags);
    case FC("nsrt"): case FC("vcdr"): case FC("thsr"):
      return std::make_unique<Cache::TypedProperty<Float64Kind>>(inAddress, inCache, inFlags);
    case FC("vdb#"): case FC("fsz#"):
      return std::make_unique<Cache::TypedProperty<RangeKind>>(inAddress, inCache, inFlags);
    case FC("pft "): case FC("sfmt"):
      return std::make_unique<Cache::TypedProperty<FormatKind>>(inAddress, inCache, inFlags);
    case FC("srcs"): case FC("dsts"): case FC("saci"): case FC("thbd"): case FC("aoam"): case FC("aoem"):
    case FC("aolg"): case FC("aosr"): case FC("avta"): case FC("avtc"): case FC("avte"): case FC("avto"):
      return std::make_unique<Cache::TypedProperty<UInt64Kind>>(inAddress, inCache, inFlags);
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
Orvex_DevicePropertyCache::Orvex_DevicePropertyCache(HP_Object* inOwner, VLMutex& inCacheMutex)
    : mOwner(inOwner), mCacheMutex(inCacheMutex) {}

Orvex_DevicePropertyCache::~Orvex_DevicePropertyCache() = default;

void Orvex_DevicePropertyCache::AddProperty(const CorvailPropertyAddress& inAddress, uint32_t inFlags) {
  std::unique_ptr<Property> property = MakeProperty(inAddress, *this, inFlags);
  if (property == nullptr) {
    OX_LOG(kLogLevel_Error, kArea, "unhandled selector '%s'", FourCCToString(inAddress.mSelector).c_str());
    OX_ASSERT(kArea, false, "got NULL property");
    return;
  }
  // The property was built without the lock, which is needed only for the list. The new entry is
  // inactive and takes part from the next swap on.
  VLMutex::Locker locker(mCacheMutex);
  mProperties.push_back(std::move(property));
}

Orvex_DevicePropertyCache::Property& Orvex_DevicePropertyCache::FindProperty(
    const CorvailPropertyAddress& inAddress) const {
  // The returned reference outlives the lock: the property sits behind a unique pointer, so growth
  // of the vector does not move it. If an address was added twice, the first entry is found.
  VLMutex::Locker locker(mCacheMutex);
  Property* theProperty = nullptr;
  for (const std::unique_ptr<Property>& property : mProperties) {
    if (SameAddress(property->GetAddress(), inAddress)) {
      theProperty = property.get();
      break;
    }
  }
  OX_THROW_IF_NULL(kArea, theProperty, std::logic_error, "could not find property for given address");
  return *theProperty;
}

void Orvex_DevicePropertyCache::SetCurrentObject(Object* inObject, ChangedPropertyList& ioChanges) {
  if (inObject == mCurrentOXObject) return;
  VLMutex::Locker locker(mCacheMutex);
  // With queueing on, a change reported around the swap goes to mQueuedNotifications and no client
  // is called in the middle of it.
  OX_ASSERT(kArea, mQueueNotifications, "notifications must be queued during swap");
  Object* const previous = mCurrentOXObject;
  for (const std::unique_ptr<Property>& property : mProperties) {
    // Must be read before UpdatePresence overwrites it.
    const bool wasActive = property->IsActive();
    if (wasActive) {
      OX_ASSERT(kArea, previous != nullptr, "mCurrentOXObject is NULL but there is an active property");
      // The listener is only noted for removal, because removing it now would wait with the cache
      // mutex held. The entry keeps a plain pointer, so the previous object must live until
      // RemovePendingListeners has run.
      mPendingListenerRemovals.emplace_back(property.get(), previous);
    }
    // A property the new object lacks keeps its cached value but becomes inactive, and gets no
    // listener.
    if (!property->UpdatePresence(inObject)) continue;
    if (wasActive) {
      // A value carried over successfully is no change for clients. Otherwise the object's own
      // value is adopted and, unless the property is quiet, announced through ioChanges.
      if (!property->Restore(inObject)) {
        property->Refresh(inObject);
        if (!property->IsQuietWhenQueued()) ioChanges.Add(mOwner, property->GetAddress());
      }
    } else {
      // Values carry over only between direct successors. If A has the property, B lacks it and C
      // has it again, C's value is read here and A's is not written back.
      property->Refresh(inObject);
    }
    // Listening begins after Restore, so the write above happens before this property is
    // registered with the new object.
    property->StartListening(inObject);
  }
  // Set last: until then PropertyChanged drops reports from the new object made on this thread,
  // and those from other threads wait for the mutex.
  mCurrentOXObject = inObject;
}

void Orvex_DevicePropertyCache::ClearCurrentObject() {
  if (mCurrentOXObject == nullptr) return;
  // Stays empty, because with a null object no property is present and the swap never reaches the
  // line that adds changes.
  ChangedPropertyList dropped;
  VLMutex::Locker locker(mCacheMutex);
  // Meets the condition that SetCurrentObject asserts, and stays on when this method returns.
  mQueueNotifications = true;
  // SetCurrentObject locks the cache mutex again, so that mutex has to be recursive.
  SetCurrentObject(nullptr, dropped);
}

// Must be entered with the cache mutex held, which it releases while it works, and without the
// routing mutex.
void Orvex_DevicePropertyCache::RemovePendingListeners() {
  OX_ASSERT(kArea, mCacheMutex.IsOwnedByCurrentThread(), "cache mutex not held by current thread");
  OX_ASSERT(kArea, !GetGlobalRoutingMutex().IsOwnedByCurrentThread(),
            "the routing mutex is held by the current thread");
  if (mPendingListenerRemovals.empty()) return;
  // Taking the list while still locked gives each removal to one caller only, and entries noted
  // during the unlocked part wait for the next call.
  const std::list<std::pair<Property*, Object*>> removals = std::move(mPendingListenerRemovals);
  mPendingListenerRemovals.clear();
  // Removing a listener waits for its calls in flight, which may wait for the cache mutex.
  Unlocker unlocker(mCacheMutex);
  for (const auto& removal : removals) removal.first->StopListening(removal.second);
}

// Hands the queue to the caller's list without going through NotifyClients. A queued 'fsiz' is
// thus only announced, whereas SendQueuedNotifications would also have the device update its
// buffer size.
void Orvex_DevicePropertyCache::MoveQueuedNotifications(ChangedPropertyList& ioChanges) {
  VLMutex::Locker locker(mCacheMutex);
  if (!mQueuedNotifications.empty()) {
    ioChanges.Add(mOwner, static_cast<uint32_t>(mQueuedNotifications.size()), mQueuedNotifications.data());
  }
  mQueuedNotifications.clear();
}

void Orvex_DevicePropertyCache::SendQueuedNotifications() {
  OX_ASSERT(kArea, mCacheMutex.IsOwnedByCurrentThread(), "cache mutex not held by current thread");
  // Emptied before the lock is released, so changes that arrive during the delivery start a new
  // queue. An empty queue is harmless, as NotifyClients returns at once for zero addresses.
  const std::vector<CorvailPropertyAddress> queued = std::move(mQueuedNotifications);
  mQueuedNotifications.clear();
  Unlocker unlocker(mCacheMutex);
  NotifyClients(static_cast<uint32_t>(queued.size()), queued.data(), true);
}

void Orvex_DevicePropertyCache::PropertyChanged(Property& inProperty, const Object* inObject) {
  VLMutex::Locker locker(mCacheMutex);
  // A late report from an object this cache no longer mirrors.
  if (mCurrentOXObject == nullptr || mCurrentOXObject != inObject) return;
  // The cached value is updated here and an unchanged one ends the report. After Restore wrote
  // 0.5, a report that reads 0.5 again goes no further.
  if (!inProperty.Refresh(inObject)) return;
  const CorvailPropertyAddress address = inProperty.GetAddress();
  if (address.mSelector == FC("avto")) {
    OX_LOG(kLogLevel_Note, kArea, "The Quillon driver reports a Hey Nembra trigger.");
  }
  if (mQueueNotifications) {
    // Several changes of one property leave a single entry in the queue. A quiet property leaves
    // none, though its cached value is already the new one.
    if (!inProperty.IsQuietWhenQueued()) AddUniquePropertyAddress(mQueuedNotifications, address);
    return;
  }
  // Clients may call back into the cache, so they are notified without the lock; address is a
  // local copy for that reason.
  Unlocker unlocker(mCacheMutex);
  NotifyClients(1, &address, false);
}

// Entry point for the objects' reports. The client data is the property that StartListening
// registered, and a null list is accepted only together with a count of zero.
CorvailStatus Orvex_DevicePropertyCache::PropertyListener(Object* inObject, uint32_t inNumberAddresses,
                                                          const CorvailPropertyAddress* inAddresses,
                                                          void* inClientData) {
  OX_THROW_IF_NULL(kArea, inObject, std::logic_error, "inObject is NULL.");
  if (inNumberAddresses != 0 && inAddresses == nullptr) {
    OX_THROW(kArea, std::logic_error, "inAddresses is NULL, but inNumberAddresses is %u.", inNumberAddresses);
  }
  OX_THROW_IF_NULL(kArea, inClientData, std::logic_error, "inClientData is NULL.");
  static_cast<Property*>(inClientData)->PropertiesChanged(inObject, inNumberAddresses, inAddresses);
  return kCorvailHardwareNoError;
}

void Orvex_DevicePropertyCache::Teardown() {
  VLMutex::Locker locker(mCacheMutex);
  OX_ASSERT(kArea, mCurrentOXObject == nullptr,
            "Property cache at %p is being torn down while an active object is selected", static_cast<void*>(this));
  OX_ASSERT(kArea, !GetGlobalRoutingMutex().IsOwnedByCurrentThread(),
            "Property cache at %p is being torn down while the routing mutex is held", static_cast<void*>(this));
  // Does nothing when the object was already cleared, as the assertion above expects.
  ClearCurrentObject();
  // The locker above provides the cache mutex that this call requires on entry.
  RemovePendingListeners();
}

// ---------------------------------------------------------------------------------------------
void Orvex_DevicePropertyCache::NotifyClients(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                              bool inFlushing) {
  // The handlers below take other locks and run client code, so the cache mutex must be free by
  // now.
  OX_ASSERT(kArea, !mCacheMutex.IsOwnedByCurrentThread(), "cache mutex is held");
  if (inNumberAddresses == 0) return;
  try {
    switch (mOwner->GetClassID()) {
      case kCorvailDeviceClassID:
        NotifyDevice(inNumberAddresses, inAddresses, inFlushing);
        break;
      case kCorvailStreamClassID:
        NotifyStream(inNumberAddresses, inAddresses);
        break;
      case kCorvailMuteControlClassID:
        // A control is announced through its own class; if the owner has the class ID but not the
        // C++ type, nothing is sent.
        if (auto* mute = dynamic_cast<Orvex_BooleanControl*>(mOwner)) mute->AnnounceValueChange();
        break;
      case kCorvailVolumeControlClassID:
        if (auto* volume = dynamic_cast<Orvex_LevelControl*>(mOwner)) {
          volume->HandleDispatchControlPropertiesChanged(inNumberAddresses, inAddresses);
        }
        break;
      default:
        mOwner->PropertiesChanged(inNumberAddresses, inAddresses, true);
        break;
    }
  } catch (...) {
    // An exception stops here, so one failing handler does not unwind into the caller that
    // delivers the report.
    OX_LOG(kLogLevel_Note, kArea, "Exception thrown from notification");
  }
}

// First lets the device react to each change, then announces the addresses, so a client that asks
// back in its listener meets the updated device.
void Orvex_DevicePropertyCache::NotifyDevice(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                             bool inFlushing) {
  auto* device = dynamic_cast<Orvex_Device*>(mOwner);
  if (device == nullptr) {
    mOwner->PropertiesChanged(inNumberAddresses, inAddresses, true);
    return;
  }
  std::vector<CorvailPropertyAddress> running;
  // The listener thread stands in for the device's IO thread while it reports 'goin'; the record
  // is the device's own notification field, never the IO monitor's IO-thread record.
  Orvex_Device::GoingNotificationScope going(*device);
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    switch (address.mSelector) {
      case FC("avto"):
        OX_LOG(kLogLevel_Details, kArea, "voice trigger occurred");
        break;
      case FC("dac3"):
        // No lock is taken around this call: the handler takes the state mutex and the IO monitor
        // itself and requires that the monitor is not held.
        device->HandleStreamFormatPreferenceChange();
        break;
      case FC("fsiz"):
        device->UpdateIOBufferFrameSize();
        break;
      case FC("saci"): {
        // The strips go to the route device of the moment: it may not change meanwhile.
        VLMutex::Locker state(*device->GetObjectStateMutex());
        device->HandleSoundAutoConfigChange();
        break;
      }
      case FC("goin"):
        // Only a live report is recorded. One delivered later from the queue is still announced,
        // but without the record.
        if (!inFlushing) going.Record();
        AddUniquePropertyAddress(running, address);
        break;
      case FC("thsr"):
      case FC("vcdr"):
        device->HandleTelephonySampleRateChange();
        break;
      default:
        break;
    }
  }

  IOMonitor& monitor = *device->GetIOMonitor();
  // Clients must not be called under the IO monitor. The flag remembers whether this thread held
  // it, so that relock takes back only what was released here.
  const bool monitorHeld = monitor.IsHeldByCurrentThread();
  if (monitorHeld) monitor.Unlock_Normal();
  Oath relock(false, [&monitor, monitorHeld] {
    if (monitorHeld) monitor.Lock_Normal();
  });
  if (running.empty()) {
    device->PropertiesChanged(inNumberAddresses, inAddresses, true);
  } else {
    // 'goin' is announced apart and last, with a different final argument. For {'fsiz', 'goin',
    // 'vcsp'} the first call carries 'fsiz' and 'vcsp' with true, the second 'goin' with false.
    std::vector<CorvailPropertyAddress> others;
    for (uint32_t i = 0; i < inNumberAddresses; ++i) {
      if (!SameAddress(inAddresses[i], running.front())) others.push_back(inAddresses[i]);
    }
    if (!others.empty()) device->PropertiesChanged(static_cast<uint32_t>(others.size()), others.data(), true);
    device->PropertiesChanged(static_cast<uint32_t>(running.size()), running.data(), false);
  }
  relock.Fulfill();
}

void Orvex_DevicePropertyCache::NotifyStream(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses) {
  auto* stream = dynamic_cast<Orvex_Stream*>(mOwner);
  ChangedPropertyList changes;
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    // Only a format change of an Orvex_Stream needs translating; other addresses, and other kinds
    // of owner, are passed on unchanged.
    if (address.mSelector != FC("sfmt") || stream == nullptr) {
      changes.Add(mOwner, address);
      continue;
    }
    std::vector<CorvailPropertyAddress> deviceAddresses;
    std::vector<CorvailPropertyAddress> streamAddresses;
    // The stream takes over the new format and lists which of its own and its device's properties
    // changed with it. False means there is nothing to announce for this address.
    if (!stream->UpdateCurrentFormat(deviceAddresses, streamAddresses)) continue;
    if (!streamAddresses.empty()) {
      changes.Add(stream, static_cast<uint32_t>(streamAddresses.size()), streamAddresses.data());
    }
    // These addresses belong to the device, so they are added under it and not under the stream; a
    // stream without an owning device skips them.
    if (!deviceAddresses.empty() && stream->GetOwningDevice() != nullptr) {
      changes.Add(stream->GetOwningDevice(), static_cast<uint32_t>(deviceAddresses.size()), deviceAddresses.data());
    }
  }
  // Sent once after the loop, when every format update is done.
  changes.Send();
}

}  // namespace ox
