/*
 * Builds one cache each for the device, its two volume controls, its two mute controls and its
 * streams, and points them at the objects of the current route. A route change runs as
 * BeginChanges, UpdateForRoute, EndChanges: the caches queue what they see, move to the new
 * objects, then drop old listeners and hand over or send the queue. Caches that fall out of use
 * wait in mStaleCaches until EndChanges, because their listeners must not be removed under the
 * Global Routing Mutex. One mutex guards them all; the route-change operations take it, and the
 * helpers they call rely on that.
 */
#include "device/Orvex_DevicePropertyManager.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyCache.h"
#include "hal/HP_Control.h"
#include "hal/HP_Stream.h"
#include "objects/ObjectPublicationChanges.h"
#include "streams/DeviceState.h"
#include "streams/VirtualStream.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using namespace device_files;

// Short enough for the tables below.
constexpr CorvailPropertyScope kGlob = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailPropertyScope kInpt = kCorvailObjectPropertyScopeInput;
constexpr CorvailPropertyScope kOutp = kCorvailObjectPropertyScopeOutput;
constexpr uint32_t kUntracked = kCachedPropertyUntracked;
constexpr uint32_t kOwned = kCachedPropertyDeviceOwned;
constexpr uint32_t kQuietOwned = kCachedPropertyDeviceOwned | kCachedPropertyQuietWhenQueued;

// One row of the tables below. There is no element column, because AddAddresses registers each row
// for element 0.
struct CachedAddress {
  CorvailPropertySelector selector;
  CorvailPropertyScope scope;
  uint32_t flags;
};

// Only 'fsiz' is written back to a new route device: it is the client's buffer size.
const CachedAddress kDeviceAddresses[] = {
    {FC("over"), kGlob, kUntracked}, {FC("goin"), kGlob, kUntracked}, {FC("ltnc"), kInpt, kOwned},
    {FC("ltnc"), kOutp, kOwned},     {FC("hwlt"), kInpt, kOwned},     {FC("hwlt"), kOutp, kOwned},
    {FC("saft"), kInpt, kOwned},     {FC("saft"), kOutp, kOwned},     {FC("fsiz"), kGlob, 0},
    {FC("fsz#"), kGlob, kOwned},     {FC("nsrt"), kGlob, kOwned},     {FC("dac3"), kGlob, kUntracked},
    {FC("srcs"), kInpt, kOwned},     {FC("dsts"), kOutp, kOwned},     {FC("vcdt"), kGlob, kUntracked},
    {FC("vcdr"), kGlob, kUntracked}, {FC("thsr"), kGlob, kUntracked}, {FC("thbd"), kOutp, kUntracked},
    {FC("avta"), kGlob, kUntracked}, {FC("avtc"), kGlob, kUntracked}, {FC("avte"), kGlob, kUntracked},
    {FC("avto"), kGlob, kUntracked}, {FC("aoem"), kGlob, kUntracked}, {FC("aoam"), kGlob, kUntracked},
    {FC("aosr"), kGlob, kUntracked}, {FC("aolg"), kGlob, kUntracked}, {FC("saci"), kGlob, kUntracked},
};
// The scopes are global because the owner is the control itself; the direction matters only when
// MakeVolumeCache looks the control up on the device.
const CachedAddress kInputVolumeAddresses[] = {
    {FC("vold"), kGlob, kQuietOwned}, {FC("vdb#"), kGlob, kOwned}, {FC("vcsp"), kGlob, kOwned},
    {FC("?vls"), kGlob, kOwned}};
const CachedAddress kOutputVolumeAddresses[] = {
    {FC("volm"), kGlob, kQuietOwned}, {FC("vlma"), kGlob, kQuietOwned}, {FC("divc"), kGlob, kUntracked},
    {FC("vcsp"), kGlob, kOwned},      {FC("?vls"), kGlob, kOwned}};

template <size_t N>
void AddAddresses(Orvex_DevicePropertyCache& ioCache, const CachedAddress (&inAddresses)[N]) {
  for (const CachedAddress& address : inAddresses) ioCache.AddProperty({address.selector, address.scope, 0}, address.flags);
}

// Finds the route's counterpart of a device stream by position. The direction flag is negated for
// GetStreamAtIndex, just as MakeStreamCaches negates it for GetNumberStreams; the two must stay
// alike, or the count would be checked for one direction and the streams taken from the other.
// Without a route device the result is null, which leaves a cache without an object.
VirtualStream* RouteStream(const DeviceState& inRoute, bool inIsInput, uint32_t inIndex) {
  return inRoute.mDevice != nullptr ? inRoute.mDevice->GetStreamAtIndex(!inIsInput, inIndex) : nullptr;
}

// A cache that never reached a caller: its listeners go with it.
void Discard(std::unique_ptr<Orvex_DevicePropertyCache>& ioCache) {
  if (ioCache == nullptr) return;
  // Teardown has to come before the reset, since destroying a cache leaves its listeners
  // registered. The barrier is there so that one failing cache doesn't keep the constructor from
  // discarding the others and rethrowing the first error.
  ExceptionBarrier([&] { ioCache->Teardown(); }, "", __LINE__);
  ioCache.reset();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
Orvex_DevicePropertyManager::Orvex_DevicePropertyManager(Orvex_Device& inDevice, const DeviceState& inRoute)
    : mDevice(inDevice), mCacheMutex("PropertyCacheMutex") {
  // A constructor that throws gets no destructor call, so the catch block has to clean up the
  // members filled so far.
  try {
    mDevicePropertyCache = MakeDeviceCache(inRoute);
    mInputVolumeControlPropertyCache = MakeVolumeCache(true, inRoute);
    mOutputVolumeControlPropertyCache = MakeVolumeCache(false, inRoute);
    mInputMutePropertyCache = MakeMuteCache(true, inRoute);
    mOutputMutePropertyCache = MakeMuteCache(false, inRoute);
    mInputStreamCaches = MakeStreamCaches(true, inRoute);
    mOutputStreamCaches = MakeStreamCaches(false, inRoute);
  } catch (...) {
    // The routing mutex may be held here; the caches made so far still let go of their listeners.
    Discard(mDevicePropertyCache);
    Discard(mInputVolumeControlPropertyCache);
    Discard(mOutputVolumeControlPropertyCache);
    Discard(mInputMutePropertyCache);
    Discard(mOutputMutePropertyCache);
    // mOutputStreamCaches needs no loop: it is filled last, and when MakeStreamCaches throws it
    // has already discarded its own list.
    for (auto& cache : mInputStreamCaches) Discard(cache);
    throw;
  }
}

Orvex_DevicePropertyManager::~Orvex_DevicePropertyManager() {
  VLMutex::Locker locker(mCacheMutex);
  OX_ASSERT(kArea, mStaleCaches.empty(), "Stale property caches were not cleared before property manager destruction");
  mStaleCaches.clear();
  mPortVolumeCaches.clear();
  mInputStreamCaches.clear();
  mOutputStreamCaches.clear();
  mDevicePropertyCache.reset();
  mInputVolumeControlPropertyCache.reset();
  mOutputVolumeControlPropertyCache.reset();
  mInputMutePropertyCache.reset();
  mOutputMutePropertyCache.reset();
}

std::unique_ptr<Orvex_DevicePropertyCache> Orvex_DevicePropertyManager::MakeDeviceCache(const DeviceState& inRoute) {
  auto cache = std::make_unique<Orvex_DevicePropertyCache>(&mDevice, mCacheMutex);
  AddAddresses(*cache, kDeviceAddresses);
  // Whatever the first move reports as changed is thrown away with this list: these are starting
  // values, not changes to announce.
  ChangedPropertyList scratch;
  cache->SetCurrentObject(inRoute.mDevice.get(), scratch);
  return cache;
}

std::unique_ptr<Orvex_DevicePropertyCache> Orvex_DevicePropertyManager::MakeVolumeCache(bool inIsInput,
                                                                                        const DeviceState& inRoute) {
  // The control is looked up on the device by 'vold' in the input scope or 'volm' in the output
  // scope. A missing one throws before the cache exists, so this method has nothing to undo.
  HP_Object* theVolumeControl =
      mDevice.FindControlByAddress({inIsInput ? FC("vold") : FC("volm"), inIsInput ? kInpt : kOutp, 0});
  if (inIsInput) {
    OX_THROW_IF_NULL(kArea, theVolumeControl, std::runtime_error, "couldn't get an input volume control from device.");
  } else {
    OX_THROW_IF_NULL(kArea, theVolumeControl, std::runtime_error, "couldn't get a volume control from device.");
  }
  auto cache = std::make_unique<Orvex_DevicePropertyCache>(theVolumeControl, mCacheMutex);
  if (inIsInput) {
    AddAddresses(*cache, kInputVolumeAddresses);
  } else {
    AddAddresses(*cache, kOutputVolumeAddresses);
  }
  ChangedPropertyList scratch;
  cache->SetCurrentObject(inIsInput ? inRoute.mInputVolumeControl.get() : inRoute.mOutputVolumeControl.get(), scratch);
  return cache;
}

std::unique_ptr<Orvex_DevicePropertyCache> Orvex_DevicePropertyManager::MakeMuteCache(bool inIsInput,
                                                                                      const DeviceState& inRoute) {
  HP_Object* theMuteControl = mDevice.FindControlByAddress({FC("mute"), inIsInput ? kInpt : kOutp, 0});
  OX_THROW_IF_NULL(kArea, theMuteControl, std::runtime_error, "couldn't get a mute control from device");
  auto cache = std::make_unique<Orvex_DevicePropertyCache>(theMuteControl, mCacheMutex);
  // The input mute is the client's and moves to the next route; the output mute follows the route.
  cache->AddProperty({FC("mute"), kGlob, 0}, inIsInput ? 0u : kUntracked);
  ChangedPropertyList scratch;
  cache->SetCurrentObject(inIsInput ? inRoute.mInputMuteControl.get() : inRoute.mOutputMuteControl.get(), scratch);
  return cache;
}

Orvex_DevicePropertyManager::CacheList Orvex_DevicePropertyManager::MakeStreamCaches(bool inIsInput,
                                                                                    const DeviceState& inRoute) {
  const std::vector<HP_Stream*> streams = mDevice.GetStreams(inIsInput);
  // No route device counts as 0 streams, so the check then passes only if the device has none in
  // this direction either. For example, 2 device streams against a route count of 1 or 0 throw
  // before a cache is made.
  const uint32_t routeCount = inRoute.mDevice != nullptr ? inRoute.mDevice->GetNumberStreams(!inIsInput) : 0;
  OX_THROW_IF(kArea, routeCount != streams.size(), std::logic_error,
              "The Plugin Device and the Core Device do not have the same number of streams.");
  CacheList caches;
  try {
    for (uint32_t index = 0; index < streams.size(); ++index) {
      auto cache = std::make_unique<Orvex_DevicePropertyCache>(streams[index], mCacheMutex);
      cache->AddProperty({FC("sfmt"), kGlob, 0}, kOwned);
      cache->AddProperty({FC("slat"), kGlob, 0}, kOwned);
      ChangedPropertyList scratch;
      cache->SetCurrentObject(RouteStream(inRoute, inIsInput, index), scratch);
      caches.push_back(std::move(cache));
    }
  } catch (...) {
    for (auto& cache : caches) Discard(cache);
    throw;
  }
  return caches;
}

// ---------------------------------------------------------------------------------------------
template <class Visit>
void Orvex_DevicePropertyManager::ForEachCache(Visit&& inVisit) const {
  // The list holds pointers to the holders because a unique_ptr can't be copied into an
  // initializer list. Its order is also the order in which EndChanges collects or sends changes.
  for (const std::unique_ptr<Orvex_DevicePropertyCache>* fixed :
       {&mDevicePropertyCache, &mInputVolumeControlPropertyCache, &mOutputVolumeControlPropertyCache,
        &mInputMutePropertyCache, &mOutputMutePropertyCache}) {
    if (*fixed == nullptr) {
      OX_ASSERT(kArea, false, "A property cache is NULL");
      continue;
    }
    inVisit(**fixed);
  }
  // Stale caches are left out, so queueing and lookup no longer reach them. The holders are const
  // but the caches aren't, which lets this const method hand out caches that the visitor changes.
  for (const CacheList* list : {&mPortVolumeCaches, &mInputStreamCaches, &mOutputStreamCaches}) {
    for (const std::unique_ptr<Orvex_DevicePropertyCache>& cache : *list) inVisit(*cache);
  }
}

void Orvex_DevicePropertyManager::UpdateForRoute(const DeviceState& inRoute, ChangedPropertyList& ioChanges) {
  VLMutex::Locker locker(mCacheMutex);
  // Each row ties a cache to its object in the new route; the text is for the assertion. A null
  // object is passed on and leaves the cache without one, while a null cache is skipped.
  const struct {
    Orvex_DevicePropertyCache* cache;
    Object* object;
    const char* missing;
  } fixed[] = {
      {mDevicePropertyCache.get(), inRoute.mDevice.get(), "mDevicePropertyCache is NULL"},
      {mInputVolumeControlPropertyCache.get(), inRoute.mInputVolumeControl.get(),
       "mInputVolumeControlPropertyCache is NULL"},
      {mOutputVolumeControlPropertyCache.get(), inRoute.mOutputVolumeControl.get(),
       "mOutputVolumeControlPropertyCache is NULL"},
      {mInputMutePropertyCache.get(), inRoute.mInputMuteControl.get(), "mInputMutePropertyCache is NULL"},
      {mOutputMutePropertyCache.get(), inRoute.mOutputMuteControl.get(), "mOutputMutePropertyCache is NULL"},
  };
  for (const auto& entry : fixed) {
    if (entry.cache == nullptr) {
      OX_ASSERT(kArea, false, "%s", entry.missing);
      continue;
    }
    entry.cache->SetCurrentObject(entry.object, ioChanges);
  }
  RetirePortVolumeCaches();
  UpdateStreamCaches(true, inRoute, ioChanges);
  UpdateStreamCaches(false, inRoute, ioChanges);
}

// Every update rebuilds the per-port caches; the ones of the former route are stale.
void Orvex_DevicePropertyManager::RetirePortVolumeCaches() {
  for (std::unique_ptr<Orvex_DevicePropertyCache>& cache : mPortVolumeCaches) {
    // Clearing first drops what the cache would announce for the former route; its listeners are
    // left to the Teardown in ClearStaleCaches.
    cache->ClearCurrentObject();
    mStaleCaches.insert(std::move(cache));
  }
  // The moves left null holders behind, and ForEachCache dereferences list entries unchecked.
  mPortVolumeCaches.clear();
}

// Matches caches to streams by owner, so a stream that survives keeps its cache even if its
// position changes. With device streams A and B and caches for A and C, A's cache moves to the new
// route stream, B gets a new cache and C's becomes stale.
void Orvex_DevicePropertyManager::UpdateStreamCaches(bool inIsInput, const DeviceState& inRoute,
                                                     ChangedPropertyList& ioChanges) {
  CacheList& current = inIsInput ? mInputStreamCaches : mOutputStreamCaches;
  CacheList retained;
  const std::vector<HP_Stream*> streams = mDevice.GetStreams(inIsInput);
  for (uint32_t index = 0; index < streams.size(); ++index) {
    VirtualStream* routeStream = RouteStream(inRoute, inIsInput, index);
    auto found = current.begin();
    while (found != current.end() && (*found)->GetOwner() != streams[index]) ++found;
    if (found != current.end()) {
      (*found)->SetCurrentObject(routeStream, ioChanges);
      // The retained list grows in the order of the device's streams. The emptied node is erased
      // at once, so that what remains in current is exactly the caches without a stream.
      retained.push_back(std::move(*found));
      current.erase(found);
      continue;
    }
    auto cache = std::make_unique<Orvex_DevicePropertyCache>(streams[index], mCacheMutex);
    cache->AddProperty({FC("sfmt"), kGlob, 0}, kOwned);
    ChangedPropertyList scratch;
    cache->SetCurrentObject(routeStream, scratch);
    retained.push_back(std::move(cache));
  }
  // Caches of streams the device no longer has.
  for (std::unique_ptr<Orvex_DevicePropertyCache>& leftOver : current) {
    leftOver->ClearCurrentObject();
    mStaleCaches.insert(std::move(leftOver));
  }
  current = std::move(retained);
}

void Orvex_DevicePropertyManager::BeginChanges() {
  VLMutex::Locker locker(mCacheMutex);
  // EndChanges empties the set, so anything found here comes from an update that had no completed
  // EndChanges after it.
  if (!mStaleCaches.empty()) {
    OX_LOG(kLogLevel_Warning, kArea, "Found %s stale property caches (expected 0)",
           std::to_string(mStaleCaches.size()).c_str());
  }
  // This tears caches down, so when stale caches are left, the ban on holding the Global Routing
  // Mutex applies to BeginChanges too.
  ClearStaleCaches();
  ForEachCache([](Orvex_DevicePropertyCache& cache) { cache.SetQueueNotifications(true); });
}

void Orvex_DevicePropertyManager::EndChanges(ChangedPropertyList* ioChanges) {
  VLMutex::Locker locker(mCacheMutex);
  ClearStaleCaches();
  ForEachCache([ioChanges](Orvex_DevicePropertyCache& cache) {
    cache.RemovePendingListeners();
    // Queueing stops before the queue is emptied: sending releases the mutex, and a report that
    // comes in then should not join a queue that is being emptied.
    cache.SetQueueNotifications(false);
    if (ioChanges != nullptr) {
      cache.MoveQueuedNotifications(*ioChanges);
    } else {
      cache.SendQueuedNotifications();
    }
  });
}

void Orvex_DevicePropertyManager::MoveQueuedNotifications(ChangedPropertyList& ioChanges) {
  VLMutex::Locker locker(mCacheMutex);
  ForEachCache([&ioChanges](Orvex_DevicePropertyCache& cache) { cache.MoveQueuedNotifications(ioChanges); });
}

// Takes no lock, so the caller must hold the cache mutex for the search and for as long as it uses
// the pointer; a route change can retire and destroy the cache.
Orvex_DevicePropertyCache* Orvex_DevicePropertyManager::FindCache(const HP_Object* inObject) const {
  Orvex_DevicePropertyCache* found = nullptr;
  ForEachCache([&](Orvex_DevicePropertyCache& cache) {
    if (found == nullptr && cache.GetOwner() == inObject) found = &cache;
  });
  return found;
}

void Orvex_DevicePropertyManager::SetCachedPropertyValue(const HP_Object* inObject,
                                                         const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                                         const void* inData) {
  VLMutex::Locker locker(mCacheMutex);
  Orvex_DevicePropertyCache* thePropertyCache = FindCache(inObject);
  OX_THROW_IF_NULL(kArea, thePropertyCache, std::logic_error, "could not find property cache for given HP_Object");
  // Only the cached copy is set here. For an entry with no flags, such as 'fsiz', it is what the
  // next route device is given.
  thePropertyCache->FindProperty(inAddress).SetCachedValue(inDataSize, inData);
}

void Orvex_DevicePropertyManager::ClearStaleCaches() {
  while (!mStaleCaches.empty()) {
    // Elements of a set are const, so extract is needed to take the holder out. The cache has left
    // the set before Teardown runs and is destroyed with the node at the end of each turn, so a
    // Teardown that throws doesn't leave it behind in the set.
    auto node = mStaleCaches.extract(mStaleCaches.begin());
    OX_THROW_IF(kArea, node.value() == nullptr, std::logic_error, "Encountered a NULL stream property cache pointer");
    node.value()->Teardown();
  }
}

void Orvex_DevicePropertyManager::Teardown() {
  VLMutex::Locker locker(mCacheMutex);
  OX_ASSERT(kArea, mStaleCaches.empty(), "Stale property caches were not cleared before property manager teardown");
  // ForEachCache doesn't reach stale caches, so they need a loop of their own.
  for (const std::unique_ptr<Orvex_DevicePropertyCache>& stale : mStaleCaches) {
    OX_THROW_IF(kArea, stale == nullptr, std::logic_error, "Encountered null cache pointer");
    stale->Teardown();
  }
  // The device is going: its caches let go of the route's objects before their teardown.
  ForEachCache([](Orvex_DevicePropertyCache& cache) {
    cache.ClearCurrentObject();
    cache.Teardown();
  });
}

}  // namespace ox
