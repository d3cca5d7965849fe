// The property cache of one published object of a virtual device (the device, one of its
// controls or streams): the last values of a fixed set of addresses as the route-side object
// that stands behind it reports them, so that only real changes reach the clients and values a
// client set move to the next route-side object.
// Threads: the route-changing thread and host listener threads, all under "PropertyCacheMutex",
// which the device's property manager owns and its caches share. Clients are told, and listeners
// removed, only with that mutex released. Not for IO threads.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class ChangedPropertyList;
class HP_Object;
class Object;
class VLMutex;

// Flags of a cached address.
enum : uint32_t {
  kCachedPropertyUntracked = 1,        // every report is a change; nothing read or written back
  kCachedPropertyDeviceOwned = 2,      // a new route-side value is taken, never overwritten
  kCachedPropertyQuietWhenQueued = 4,  // nothing queued or announced while the cache queues
};

class Orvex_DevicePropertyCache {
 public:
  // One cached address; the value is only compared, never handed out.
  class Property {
   public:
    Property() = default;
    virtual ~Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual const CorvailPropertyAddress& GetAddress() const = 0;
    virtual bool IsQuietWhenQueued() const = 0;
    virtual bool IsActive() const = 0;
    // std::logic_error "incorrect data size" unless the size is the value's width.
    virtual void SetCachedValue(uint32_t inDataSize, const void* inData) = 0;
    // Active while the object has the address; HasProperty's exceptions pass on.
    virtual bool UpdatePresence(const Object* inObject) = 0;
    // Reads the object's value: true when it differs (a failed read takes the initial value).
    virtual bool Refresh(const Object* inObject) = 0;
    // True when the object holds the cached value afterwards (written when allowed).
    virtual bool Restore(Object* inObject) = 0;
    virtual void StartListening(Object* inObject) = 0;
    virtual void StopListening(Object* inObject) = 0;
    // Enters the cache when one reported address is exactly this one.
    virtual void PropertiesChanged(Object* inObject, uint32_t inNumberAddresses,
                                   const CorvailPropertyAddress* inAddresses) = 0;
  };

  template <class Kind>
  class TypedProperty;

  Orvex_DevicePropertyCache(HP_Object* inOwner, VLMutex& inCacheMutex);
  // Removes no listener: Teardown comes first.
  ~Orvex_DevicePropertyCache();
  Orvex_DevicePropertyCache(const Orvex_DevicePropertyCache&) = delete;
  Orvex_DevicePropertyCache& operator=(const Orvex_DevicePropertyCache&) = delete;

  // An unknown selector is logged ("unhandled selector '%s'") and nothing is added.
  void AddProperty(const CorvailPropertyAddress& inAddress, uint32_t inFlags);
  // Exact match; std::logic_error "could not find property for given address".
  Property& FindProperty(const CorvailPropertyAddress& inAddress) const;

  // Moves to another route-side object (or none); what changed is added to ioChanges for the owner.
  void SetCurrentObject(Object* inObject, ChangedPropertyList& ioChanges);
  // Moves to none and drops what that would announce.
  void ClearCurrentObject();
  // The caller holds the cache mutex.
  void SetQueueNotifications(bool inQueue) { mQueueNotifications = inQueue; }
  // The caller holds the cache mutex and not the Global Routing Mutex.
  void RemovePendingListeners();
  void MoveQueuedNotifications(ChangedPropertyList& ioChanges);
  // The caller holds the cache mutex; it is released while the clients are told.
  void SendQueuedNotifications();
  // Tells the owner's clients; the caller must not hold the cache mutex. Never throws.
  void NotifyClients(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses, bool inFlushing);
  // An entry's address changed on the reporting object.
  void PropertyChanged(Property& inProperty, const Object* inObject);
  // The listener the entries register through the object relay; the client data is the entry.
  static CorvailStatus PropertyListener(Object* inObject, uint32_t inNumberAddresses,
                                        const CorvailPropertyAddress* inAddresses, void* inClientData);
  // Clears the object and removes every listener; not under the Global Routing Mutex.
  void Teardown();

  HP_Object* GetOwner() const { return mOwner; }
  Object* GetCurrentObject() const { return mCurrentOXObject; }
  const std::vector<CorvailPropertyAddress>& GetQueuedNotifications() const { return mQueuedNotifications; }
  size_t GetPendingListenerRemovalCount() const { return mPendingListenerRemovals.size(); }
  size_t GetPropertyCount() const { return mProperties.size(); }

 private:
  void NotifyDevice(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses, bool inFlushing);
  void NotifyStream(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);

  HP_Object* const mOwner;
  VLMutex& mCacheMutex;
  Object* mCurrentOXObject = nullptr;
  std::list<std::unique_ptr<Property>> mProperties;
  std::vector<CorvailPropertyAddress> mQueuedNotifications;
  bool mQueueNotifications = true;
  std::list<std::pair<Property*, Object*>> mPendingListenerRemovals;
};

}  // namespace ox
