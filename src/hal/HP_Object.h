// The base of every object the plug-in publishes to the host: ID, class, registration in the
// process-wide object registry, dispatch of the host's property protocol to property handlers,
// change reports to the host and a cached description.
// Threads: host request threads call the property protocol while the entry frame holds the
// object's state mutex; the handler list has no lock of its own (derived classes change it in
// Initialize and Teardown). The registry, the state mutex map, the destroyer lock and the
// description cache have their own locks. Nothing here runs on an IO thread.
// Lock order, everywhere: an object's state mutex (the plug-in object's is the routing mutex),
// then the destroyer lock (read by the read-type entries, write by whoever destroys objects),
// then the registry's and the state mutex map's own locks. A destroyer may hold state mutexes;
// nothing run under the destroyer lock (a Teardown) takes a state mutex it does not hold yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "hal/VLTokenMap.h"
#include "utilities/VLMutex.h"
#include "utilities/VLReadWriteLock.h"

namespace ox {

class HP_HardwarePlugIn;

// The listener-bookkeeping properties every published object answers itself.
constexpr CorvailPropertySelector kHPObjectPropertyListenerAdded = corvail::FourCC("lisa");
constexpr CorvailPropertySelector kHPObjectPropertyListenerRemoved = corvail::FourCC("lisr");

// A property handler; the derived object owns it and registers it for the addresses it serves.
class HP_Property {
 public:
  virtual ~HP_Property() = default;
  virtual void Initialize() {}
  virtual void Teardown() {}
  // Whether the handler answers this address at present.
  virtual bool IsActive(const CorvailPropertyAddress& inAddress) const = 0;
  virtual bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const = 0;
  virtual uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData) const = 0;
  virtual void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const = 0;
  virtual void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t inDataSize, const void* inData,
                               const CorvailTimeStamp* inWhen) = 0;
  virtual uint32_t GetNumberAddressesImplemented() const = 0;
  // ioAddress arrives as {0, 'glob', 0}; the handler overwrites what it serves.
  virtual void GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const = 0;
};

class HP_Object {
 public:
  // A non-zero ID registers the object at once; the plug-in object registers later.
  HP_Object(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inOwningPlugIn);
  virtual ~HP_Object();
  HP_Object(const HP_Object&) = delete;
  HP_Object& operator=(const HP_Object&) = delete;

  virtual void Initialize() {}
  virtual void Teardown() {}
  virtual VLMutex* GetObjectStateMutex() { return nullptr; }
  virtual void Show() const;

  virtual bool HasProperty(const CorvailPropertyAddress& inAddress) const;
  virtual bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const;
  virtual uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData) const;
  virtual void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  virtual void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t inDataSize, const void* inData,
                               const CorvailTimeStamp* inWhen);
  // Report now: the host hears of it before this returns, with the state mutex released around
  // the call. Report later: a worker thread tells the host; the object may be gone by then.
  virtual void PropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                 bool inReportNow);
  virtual void PropertyListenerAdded(const CorvailPropertyAddress& /*inAddress*/) {}
  virtual void PropertyListenerRemoved(const CorvailPropertyAddress& /*inAddress*/) {}
  virtual std::string GetDescription() const;

  CorvailObjectID GetObjectID() const { return mObjectID.load(std::memory_order_acquire); }
  CorvailClassID GetClassID() const { return mClassID; }
  HP_HardwarePlugIn* GetOwningPlugIn() const { return mOwningPlugIn; }

  // Throws VLException 'nope' "redefined address" when one of its addresses is served already;
  // the addresses registered before that stay registered.
  void AddPropertyHandler(HP_Property* inHandler);
  void RemovePropertyHandler(HP_Property* inHandler);
  // The first active handler whose address matches, or null.
  HP_Property* FindPropertyHandler(const CorvailPropertyAddress& inAddress) const;

  // The object registry; null until the first registration.
  static VLTokenMap<HP_Object>* GetObjectMap();
  static VLTokenMap<HP_Object>& GetOrCreateObjectMap();
  static void SetObjectStateMutexForID(CorvailObjectID inObjectID, VLMutex* inMutex);
  static VLMutex* GetObjectStateMutexForID(CorvailObjectID inObjectID);
  // Held for reading by the read-type host entries, for writing by whoever destroys objects.
  static VLReadWriteLock& GetObjectDestroyerLock();

  // Destruction path: under the object's state mutex and the destroyer lock (write), checks that the registry still maps the
  // object's ID to it, tears it down, deletes it (once no host call runs in it any more) and
  // drops its state mutex entry; ioObject becomes null. Failures are logged, never thrown; the
  // answer says whether the object went.
  static bool ExecuteSynchronized(HP_Object*& ioObject);
  // Unregisters the object and deletes it now, or when the last host call still running in it
  // returns. For every path that deletes a published object (the destroyer lock held).
  static void DeleteWhenIdle(HP_Object* inObject);

 protected:
  // The object's 'lnam' for Show, at most 255 bytes cut at a whole character; empty when it has
  // none or the read fails.
  std::string CopyNameForShow() const;
  // The plug-in object changes its ID when the host initialises it.
  void SetObjectID(CorvailObjectID inObjectID) { mObjectID.store(inObjectID, std::memory_order_release); }

 private:
  friend class HP_ObjectCallHold;
  static constexpr uint32_t kDeletePending = 0x80000000u;

  std::atomic<CorvailObjectID> mObjectID;
  const CorvailClassID mClassID;
  HP_HardwarePlugIn* const mOwningPlugIn;
  mutable std::mutex mDescriptionLock;
  mutable std::string mDescription;
  std::vector<std::pair<CorvailPropertyAddress, HP_Property*>> mPropertyHandlers;
  // Host calls running in the object, plus kDeletePending once it waits to be deleted.
  std::atomic<uint32_t> mCallsInFlight{0};
};

// Keeps a published object from being deleted while a host call runs in it: the object is
// looked up and marked under the registry's mutex, and a deletion asked for meanwhile happens
// when the hold is released. Owned by one entry call on one thread.
class HP_ObjectCallHold {
 public:
  HP_ObjectCallHold() = default;
  ~HP_ObjectCallHold() { Release(); }
  HP_ObjectCallHold(const HP_ObjectCallHold&) = delete;
  HP_ObjectCallHold& operator=(const HP_ObjectCallHold&) = delete;

  // The object registered under the ID (null when none), held until Release.
  HP_Object* Acquire(CorvailObjectID inObjectID);
  HP_Object* Get() const { return mObject; }
  void Release();

 private:
  HP_Object* mObject = nullptr;
};

// Exception-safe callers: the size or 0; the status of the get (0, the VLException's, or 'what').
uint32_t HP_ObjectGetPropertyDataSize(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                      uint32_t inQualifierDataSize, const void* inQualifierData);
CorvailStatus HP_ObjectGetPropertyData(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize, const void* inQualifierData,
                                       uint32_t& ioDataSize, void* outData);

}  // namespace ox
