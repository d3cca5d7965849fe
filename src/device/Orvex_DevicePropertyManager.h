// The property caches of one virtual device and of what it publishes (its four controls, its
// per-port volume controls, its streams), the mutex they share, and the caches that fell out
// of use. It moves them all to each new route's objects and brackets route changes.
// Threads: the route-changing and tearing-down threads; every operation holds
// "PropertyCacheMutex" for its length. EndChanges, ClearStaleCaches and Teardown remove host
// listeners and must not run under the Global Routing Mutex. Not for IO threads.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>

#include "corvail/CorvailTypes.h"
#include "utilities/VLMutex.h"

namespace ox {

class ChangedPropertyList;
class HP_Object;
class Orvex_Device;
class Orvex_DevicePropertyCache;
struct DeviceState;

class Orvex_DevicePropertyManager {
 public:
  // Builds every cache on the route's objects. std::runtime_error when one of the device's four
  // controls is missing; std::logic_error "The Plugin Device and the Core Device do not have the
  // same number of streams." when the route device's stream counts differ from the device's.
  Orvex_DevicePropertyManager(Orvex_Device& inDevice, const DeviceState& inRoute);
  // Removes no listener: Teardown comes first.
  virtual ~Orvex_DevicePropertyManager();
  Orvex_DevicePropertyManager(const Orvex_DevicePropertyManager&) = delete;
  Orvex_DevicePropertyManager& operator=(const Orvex_DevicePropertyManager&) = delete;

  // Moves every cache to the route's objects; what changed is added to ioChanges.
  void UpdateForRoute(const DeviceState& inRoute, ChangedPropertyList& ioChanges);
  // The start of a route change: stale caches go, every cache queues.
  void BeginChanges();
  // The end: stale caches go, pending listeners are removed, queueing stops, and what was
  // queued joins ioChanges (or, without a list, is sent).
  void EndChanges(ChangedPropertyList* ioChanges);
  void MoveQueuedNotifications(ChangedPropertyList& ioChanges);
  // A value a client set, kept for the next route device: the entry of the address in the cache
  // the object owns. std::logic_error when there is no such cache or entry, or the size is wrong.
  void SetCachedPropertyValue(const HP_Object* inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                              const void* inData);
  void Teardown();

  VLMutex& GetCacheMutex() { return mCacheMutex; }
  // The cache the object owns, or null.
  Orvex_DevicePropertyCache* FindCache(const HP_Object* inObject) const;
  size_t GetStaleCacheCount() const { return mStaleCaches.size(); }

 private:
  using CacheList = std::list<std::unique_ptr<Orvex_DevicePropertyCache>>;

  std::unique_ptr<Orvex_DevicePropertyCache> MakeDeviceCache(const DeviceState& inRoute);
  std::unique_ptr<Orvex_DevicePropertyCache> MakeVolumeCache(bool inIsInput, const DeviceState& inRoute);
  std::unique_ptr<Orvex_DevicePropertyCache> MakeMuteCache(bool inIsInput, const DeviceState& inRoute);
  CacheList MakeStreamCaches(bool inIsInput, const DeviceState& inRoute);
  void UpdateStreamCaches(bool inIsInput, const DeviceState& inRoute, ChangedPropertyList& ioChanges);
  void RetirePortVolumeCaches();
  void ClearStaleCaches();
  // Every current cache in the fixed order: device, input volume, output volume, input mute,
  // output mute, port volumes, input streams, output streams.
  template <class Visit>
  void ForEachCache(Visit&& inVisit) const;

  Orvex_Device& mDevice;
  VLMutex mCacheMutex;
  std::unique_ptr<Orvex_DevicePropertyCache> mDevicePropertyCache;
  std::unique_ptr<Orvex_DevicePropertyCache> mInputVolumeControlPropertyCache;
  std::unique_ptr<Orvex_DevicePropertyCache> mOutputVolumeControlPropertyCache;
  std::unique_ptr<Orvex_DevicePropertyCache> mInputMutePropertyCache;
  std::unique_ptr<Orvex_DevicePropertyCache> mOutputMutePropertyCache;
  CacheList mPortVolumeCaches;
  CacheList mInputStreamCaches;
  CacheList mOutputStreamCaches;
  std::set<std::unique_ptr<Orvex_DevicePropertyCache>> mStaleCaches;
};

}  // namespace ox
