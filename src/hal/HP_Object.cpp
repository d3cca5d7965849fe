/*
 * Gives plug-in objects their common life: lookup by ID, property dispatch, change reports and
 * destruction. A host call finds its object through HP_ObjectCallHold, which counts the call on
 * the object; property requests then go to the handler registered for the address.
 * ExecuteSynchronized tears an object down under its state mutex and the destroyer lock, and
 * DeleteWhenIdle leaves the deletion to the last counted call if there is one. The object map and
 * the state mutex map are shared by the whole process and are never deleted.
 */
#include "hal/HP_Object.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include "corvail/CorvailPlugIn.h"
#include "hal/IOMonitor.h"
#include "dispatch/Queue.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_StateMutexHold.h"
#include "hal/StatusOfCall.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

// Null until the first object is registered. The release store pairs with the acquire load in
// GetObjectMap, so a reader that sees the pointer also sees a finished map.
std::atomic<VLTokenMap<HP_Object>*> sObjectMap{nullptr};

VLTokenMap<HP_Object>& MakeObjectMap() {
  // The initializer of a local static runs once even when threads race here, so only one map is
  // ever made.
  static VLTokenMap<HP_Object>* const map = [] {
    auto* made = new VLTokenMap<HP_Object>();  // lives for the process
    sObjectMap.store(made, std::memory_order_release);
    return made;
  }();
  return *map;
}

using StateMutexMap = std::map<CorvailObjectID, VLMutex*>;
// The mutexes are borrowed: removing a mapping does not delete the mutex, and whoever owns it must
// take the mapping out before destroying it.
StateMutexMap* sStateMutexMap = nullptr;  // guarded by StateMutexMapLock()

VLReadWriteLock& StateMutexMapLock() {
  // Allocated and never deleted, so it can still be used by code that runs during process exit.
  static auto* const lock = new VLReadWriteLock("HP_Object Object State Mutex Map RWLock");
  return *lock;
}

// Both read-write locks exist from load time on, the state mutex map's first.
[[maybe_unused]] const bool sLocksMadeAtLoad = (StateMutexMapLock(), HP_Object::GetObjectDestroyerLock(), true);

// Releases the write side on every way out of a scope, including a throw from Teardown in
// ExecuteSynchronized.
class WriteHold {
 public:
  explicit WriteHold(VLReadWriteLock& lock) : mLock(lock) { mLock.WriteLock(); }
  ~WriteHold() { mLock.WriteUnlock(); }
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

 private:
  VLReadWriteLock& mLock;
};

// These two selectors are answered by HP_Object itself, without a registered handler.
bool IsListenerSelector(CorvailPropertySelector selector) {
  return selector == kHPObjectPropertyListenerAdded || selector == kHPObjectPropertyListenerRemoved;
}

void ReportToHost(CorvailHardwarePlugInRef plugIn, CorvailObjectID objectID, uint32_t count,
                  const CorvailPropertyAddress* addresses) {
  // A failing status stops here; callers of ReportToHost learn nothing of it.
  const CorvailStatus status = CorvailHardwarePlugIn_PropertiesChanged(plugIn, objectID, count, addresses);
  OX_ASSERT_NOERR(kArea, status, "got an error calling the listeners");
}

// The scope among the five object areas with the highest threshold, the first named on ties.
const LogScope* DestructionLogScope() {
  const LogScope* first = ChooseLogScope(kLogArea_OrvexControl, kLogArea_OrvexDevice, kLogArea_OrvexPlugIn);
  const LogScope* second = ChooseLogScope(kLogArea_OrvexPort, kLogArea_OrvexStream);
  // The strict comparison is what gives a tie to the first three areas.
  return second->Threshold() > first->Threshold() ? second : first;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
HP_Object::HP_Object(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inOwningPlugIn)
    : mObjectID(inObjectID), mClassID(inClassID), mOwningPlugIn(inOwningPlugIn) {
  // With ID 0 no mapping is made, so a lookup by ID does not lead to this object.
  if (inObjectID != 0) GetOrCreateObjectMap().AddMapping(inObjectID, this);
}

HP_Object::~HP_Object() {
  // Only this object's own mapping: an object registered later under the same ID keeps its own.
  if (VLTokenMap<HP_Object>* map = GetObjectMap()) map->RemoveMappingOf(GetObjectID(), this);
}

// Never creates the map, so callers must cope with null when no object has been registered yet.
VLTokenMap<HP_Object>* HP_Object::GetObjectMap() { return sObjectMap.load(std::memory_order_acquire); }

VLTokenMap<HP_Object>& HP_Object::GetOrCreateObjectMap() { return MakeObjectMap(); }

void HP_Object::SetObjectStateMutexForID(CorvailObjectID inObjectID, VLMutex* inMutex) {
  WriteHold hold(StateMutexMapLock());
  if (sStateMutexMap == nullptr) sStateMutexMap = new StateMutexMap();  // lives for the process
  if (inMutex == nullptr) {
    // A null mutex means removal; erasing an ID that has no mapping does nothing.
    sStateMutexMap->erase(inObjectID);
  } else {
    (*sStateMutexMap)[inObjectID] = inMutex;
  }
}

VLMutex* HP_Object::GetObjectStateMutexForID(CorvailObjectID inObjectID) {
  VLReadWriteLock& lock = StateMutexMapLock();
  lock.ReadLock();
  // Stays null for an ID without a mapping, and also before the first mapping is made.
  VLMutex* mutex = nullptr;
  if (sStateMutexMap != nullptr) {
    auto it = sStateMutexMap->find(inObjectID);
    if (it != sStateMutexMap->end()) mutex = it->second;
  }
  // A failing unlock is swallowed, so the mutex already found is still returned to the caller.
  try {
    lock.ReadUnlock();
  } catch (...) {
  }
  return mutex;
}

// ExecuteSynchronized takes the write side, so a teardown waits for the holders of the read side
// and keeps new ones out.
VLReadWriteLock& HP_Object::GetObjectDestroyerLock() {
  static auto* const lock = new VLReadWriteLock("HP_Object Object Destroyer Mutex RWLock");
  return *lock;
}

// ---------------------------------------------------------------------------------------------
bool HP_Object::ExecuteSynchronized(HP_Object*& ioObject) {
  // Nothing to destroy counts as success.
  if (ioObject == nullptr) return true;
  try {
    // The object's state mutex before the destroyer lock, as the host entries take them: its
    // teardown locks the state mutexes of its parts (the same one) under the destroyer lock.
    HP_StateMutexHold state;
    state.Take(ioObject->GetObjectID());
    // Declared after the state hold and so released before it, the reverse of the order of taking.
    WriteHold hold(GetObjectDestroyerLock());
    // Copied now because the object may be gone by the time its mutex mapping is removed below.
    const CorvailObjectID objectID = ioObject->GetObjectID();
    VLTokenMap<HP_Object>* map = GetObjectMap();
    HP_Object* found = map != nullptr ? map->GetObject(objectID) : nullptr;
    // Compares pointers and not just for null: while this thread waited for the locks the object
    // may have been unmapped, or another one registered under the same ID.
    OX_THROW_STATUS_IF(kArea, found != ioObject, kCorvailHardwareBadObjectError,
                       "HP_Object::ExecuteSynchronized: no object with given ID after locking");
    // If this throws, ioObject is still set and the object has not been deleted; the caller gets
    // false.
    ioObject->Teardown();
    HP_Object* object = ioObject;
    // Cleared before the deletion, so the caller is not left with a pointer to an object that may
    // be gone.
    ioObject = nullptr;
    DeleteWhenIdle(object);
    // Done last; a lookup of the ID then finds no mutex. This takes the map's lock inside the
    // destroyer lock, so code holding the map's lock must not ask for the destroyer lock.
    SetObjectStateMutexForID(objectID, nullptr);
    return true;
  } catch (const VLException& e) {
    // The status is logged as its four characters, the form in which these codes are written.
    OX_LOG_WITH_SCOPE_(kLogLevel_Error, DestructionLogScope(), "VLException thrown during object destruction: '%s'.",
                       FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str());
  } catch (const std::exception& e) {
    OX_LOG_WITH_SCOPE_(kLogLevel_Error, DestructionLogScope(),
                       "Standard Library exception thrown during object destruction: %s.", e.what());
  } catch (...) {
    OX_LOG_WITH_SCOPE_(kLogLevel_Error, DestructionLogScope(), "%s",
                       "Unknown exception thrown during object destruction.");
  }
  // Reached only after one of the handlers above has logged an exception.
  return false;
}

void HP_Object::DeleteWhenIdle(HP_Object* inObject) {
  if (inObject == nullptr) return;
  // Unmapped first, so that no new host call can find it; then whoever sees no call left deletes.
  if (VLTokenMap<HP_Object>* map = GetObjectMap()) map->RemoveMappingOf(inObject->GetObjectID(), inObject);
  // Sets the flag and reads the former count in one step. With no calls the former value is 0 and
  // the object is deleted here. With two calls it is 2: the first Release leaves the flag and 1,
  // and the second one deletes. Done as two steps, a call ending in between could leave the object
  // to nobody or to both.
  const uint32_t before = inObject->mCallsInFlight.fetch_or(kDeletePending, std::memory_order_acq_rel);
  if (before == 0) delete inObject;
}

HP_Object* HP_ObjectCallHold::Acquire(CorvailObjectID inObjectID) {
  // A hold covers one object at a time, so an earlier one is let go before the new lookup.
  Release();
  VLTokenMap<HP_Object>* map = HP_Object::GetObjectMap();
  if (map == nullptr) return nullptr;
  // The count is raised from within the lookup. Raising it afterwards would leave a gap in which
  // DeleteWhenIdle could see no calls and delete the object.
  mObject = map->GetObject(inObjectID, [](HP_Object* object) {
    object->mCallsInFlight.fetch_add(1, std::memory_order_acq_rel);
  });
  return mObject;
}

void HP_ObjectCallHold::Release() {
  HP_Object* object = mObject;
  // Cleared first, so a second Release finds nothing and does not count down again.
  mObject = nullptr;
  if (object == nullptr) return;
  const uint32_t before = object->mCallsInFlight.fetch_sub(1, std::memory_order_acq_rel);
  // The former value includes this call, so flag plus one means that a deletion is waiting and
  // this was the last call. The destructor then runs on the thread of that call.
  if (before == (HP_Object::kDeletePending | 1u)) delete object;
}

// ---------------------------------------------------------------------------------------------
void HP_Object::AddPropertyHandler(HP_Property* inHandler) {
  // Stores one pair per address, so a handler with three addresses appears three times. The
  // pointer is borrowed: RemovePropertyHandler does not delete it, and the handler must stay alive
  // while it is listed.
  const uint32_t count = inHandler->GetNumberAddressesImplemented();
  for (uint32_t i = 0; i < count; ++i) {
    CorvailPropertyAddress address{0, kCorvailObjectPropertyScopeGlobal, 0};
    inHandler->GetImplementedAddressByIndex(i, address);
    for (const auto& entry : mPropertyHandlers) {
      // Also compares with addresses this same handler added a moment ago, so a handler whose own
      // addresses are congruent is refused as well.
      OX_THROW_STATUS_IF(kArea, IsCongruentPropertyAddress(entry.first, address),
                         kCorvailHardwareIllegalOperationError, "redefined address");
    }
    mPropertyHandlers.emplace_back(address, inHandler);
  }
}

void HP_Object::RemovePropertyHandler(HP_Property* inHandler) {
  const uint32_t count = inHandler->GetNumberAddressesImplemented();
  for (uint32_t i = 0; i < count; ++i) {
    CorvailPropertyAddress address{0, kCorvailObjectPropertyScopeGlobal, 0};
    inHandler->GetImplementedAddressByIndex(i, address);
    for (auto it = mPropertyHandlers.begin(); it != mPropertyHandlers.end(); ++it) {
      // Matched by address alone, without comparing the handler, so pass only a handler that was
      // added before.
      if (IsCongruentPropertyAddress(it->first, address)) {
        mPropertyHandlers.erase(it);
        // The erase invalidates the iterator, so the walk must end here; one pair goes for each
        // address.
        break;
      }
    }
  }
}

HP_Property* HP_Object::FindPropertyHandler(const CorvailPropertyAddress& inAddress) const {
  for (const auto& entry : mPropertyHandlers) {
    // An inactive handler is passed over as if it were not there, and the search goes on. IsActive
    // is asked about the caller's address, not the registered one.
    if (IsCongruentPropertyAddress(entry.first, inAddress) && entry.second->IsActive(inAddress)) return entry.second;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
bool HP_Object::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsListenerSelector(inAddress.mSelector)) return true;
  return FindPropertyHandler(inAddress) != nullptr;
}

bool HP_Object::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsListenerSelector(inAddress.mSelector)) return true;
  HP_Property* handler = FindPropertyHandler(inAddress);
  // An unknown property throws instead of returning false, so callers can tell it from one that is
  // read-only.
  OX_THROW_STATUS_IF_NULL(kArea, handler, kCorvailHardwareUnknownPropertyError, "unknown property");
  return handler->IsPropertySettable(inAddress);
}

uint32_t HP_Object::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData) const {
  // The data of a listener property is the address being listened to, hence this size.
  if (IsListenerSelector(inAddress.mSelector)) return sizeof(CorvailPropertyAddress);
  HP_Property* handler = FindPropertyHandler(inAddress);
  OX_THROW_STATUS_IF_NULL(kArea, handler, kCorvailHardwareUnknownPropertyError, "unknown property %s.",
                          PropertyAddressToString(inAddress).c_str());
  return handler->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void HP_Object::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (IsListenerSelector(inAddress.mSelector)) {
    OX_THROW_STATUS_IF(kArea, ioDataSize != sizeof(CorvailPropertyAddress), kCorvailHardwareBadPropertySizeError,
                       "wrong data size for kCorvailObjectPropertyListenerAdded or "
                       "kCorvailObjectPropertyListenerRemoved");
    // There is no stored value to read back, so a get yields an all-zero address.
    const CorvailPropertyAddress none{0, 0, 0};
    std::memcpy(outData, &none, sizeof(none));
    return;
  }
  HP_Property* handler = FindPropertyHandler(inAddress);
  OX_THROW_STATUS_IF_NULL(kArea, handler, kCorvailHardwareUnknownPropertyError, "unknown property %s.",
                          PropertyAddressToString(inAddress).c_str());
  handler->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void HP_Object::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                const CorvailTimeStamp* inWhen) {
  // The call is virtual, so a derived class decides for its own properties. For an unknown one the
  // base version throws kCorvailHardwareUnknownPropertyError before this check can report an
  // unsettable address.
  OX_THROW_STATUS_IF(kArea, !IsPropertySettable(inAddress), kCorvailHardwareIllegalOperationError,
                     "address isn't settable");
  if (inAddress.mSelector == kHPObjectPropertyListenerRemoved) {
    OX_THROW_STATUS_IF(kArea, inDataSize != sizeof(CorvailPropertyAddress), kCorvailHardwareBadPropertySizeError,
                       "wrong data size for kCorvailObjectPropertyListenerRemoved");
    CorvailPropertyAddress address;
    // Copied to a local, so the hook gets an aligned address whatever the alignment of the
    // caller's data.
    std::memcpy(&address, inData, sizeof(address));
    PropertyListenerRemoved(address);
    return;
  }
  if (inAddress.mSelector == kHPObjectPropertyListenerAdded) {
    OX_THROW_STATUS_IF(kArea, inDataSize != sizeof(CorvailPropertyAddress), kCorvailHardwareBadPropertySizeError,
                       "wrong data size for kCorvailObjectPropertyListenerAdded");
    CorvailPropertyAddress address;
    std::memcpy(&address, inData, sizeof(address));
    PropertyListenerAdded(address);
    return;
  }
  // Looked up again because the settable test returns only a yes or no. A derived class may also
  // call an address settable that has no handler, and the null check catches that.
  HP_Property* handler = FindPropertyHandler(inAddress);
  OX_THROW_STATUS_IF_NULL(kArea, handler, kCorvailHardwareUnknownPropertyError, "unknown property %s.",
                          PropertyAddressToString(inAddress).c_str());
  handler->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

// ---------------------------------------------------------------------------------------------
void HP_Object::PropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                  bool inReportNow) {
  // The reference is the address of the plug-in's table field: computing it reads nothing.
  CorvailHardwarePlugInRef plugIn = mOwningPlugIn != nullptr ? mOwningPlugIn->GetInterface() : nullptr;
  // Read up front, so that neither path needs the object itself once the report is under way.
  const CorvailObjectID objectID = GetObjectID();
  if (inReportNow) {
    // The host may call back into this object, on this thread or another.
    VLMutex* stateMutex = GetObjectStateMutex();
    // The state mutex is let go for as long as this pointer lives, that is, during the host call.
    // Callers must expect the object's state to have changed when PropertiesChanged returns.
    // Without a state mutex there is nothing to release.
    const std::unique_ptr<VLMutex::Unlocker> released = stateMutex != nullptr ? ReleaseForHostCall(*stateMutex) : nullptr;
    ReportToHost(plugIn, objectID, inNumberAddresses, inAddresses);
    return;
  }
  // The caller's array may be gone when the block runs, so the block carries its own copy.
  std::vector<CorvailPropertyAddress> addresses(inAddresses, inAddresses + inNumberAddresses);
  // Captures the plug-in reference, the ID and the addresses but not the object, which may be
  // deleted before the block runs. The global queue is concurrent, so two reports may reach the
  // host in either order.
  dispatch::async(dispatch::get_global_queue(dispatch::Priority::kDefault), [plugIn, objectID, addresses] {
    // On the queue there is no caller to catch an exception, so it is stopped inside the block.
    ExceptionBarrier(
        [&] {
          ReportToHost(plugIn, objectID, static_cast<uint32_t>(addresses.size()),
                       addresses.empty() ? nullptr : addresses.data());
        },
        "", __LINE__);
  });
}

std::string HP_Object::GetDescription() const {
  // The text is made on first use inside a const method, so threads asking at once must take
  // turns.
  std::lock_guard<std::mutex> lock(mDescriptionLock);
  if (mDescription.empty()) {
    // Room for 0x, 16 hexadecimal digits and the terminating zero: 2 + 16 + 1 = 19.
    char address[19];
    std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(this));
    mDescription = std::string("[ addr: ") + address + " ]";
  }
  return mDescription;
}

std::string HP_Object::CopyNameForShow() const {
  // Zeroed, so the result is an empty string if the object supplies no text.
  char name[256] = {};
  try {
    QBStringRef text = nullptr;
    uint32_t size = sizeof(text);
    GetPropertyData({kCorvailObjectPropertyName, kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, size, &text);
    // Holds the string until the copy below is done and lets go of it on every way out.
    TL::QB::ObjectRef held(text);
    size_t room = sizeof(name);
    if (text != nullptr) QBStringCopyUTF8(text, name, &room);
  } catch (...) {
    // An object without a name property lands here through the unknown property error. Anything
    // partly written is dropped, and Show prints an empty name.
    name[0] = '\0';
  }
  return name;
}

void HP_Object::Show() const {
  // Fetched before printing starts; a failing name request does not stop the ID and the class from
  // being shown.
  const std::string name = CopyNameForShow();
  const CorvailClassID classID = GetClassID();
  std::printf("Object ID:\t\t0x%X\n\tObject Class:\t'%s'\n\tName:\t\t\t%s\n", GetObjectID(),
              corvail::FourCCToString(classID).c_str(), name.c_str());
}

// ---------------------------------------------------------------------------------------------
uint32_t HP_ObjectGetPropertyDataSize(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                      uint32_t inQualifierDataSize, const void* inQualifierData) {
  return PropertyDataSizeOrZero(inObject, inAddress, inQualifierDataSize, inQualifierData);
}

CorvailStatus HP_ObjectGetPropertyData(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize, const void* inQualifierData,
                                       uint32_t& ioDataSize, void* outData) {
  // Gives the caller a status to test, where the member function GetPropertyData throws.
  return PropertyDataStatus(inObject, inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

}  // namespace ox
