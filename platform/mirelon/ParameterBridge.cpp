/*
 * Keeps a process-wide table of publishers, each a set of callbacks with a context, a list of
 * units and counts of announced changes. The C functions fill and edit the table under one mutex;
 * the functions in the bridge namespace read it or call into a publisher. Those calls go through
 * WithPublisher, which counts them while the mutex is free. Unregistering removes the entry first
 * and then waits for that count to reach zero, so a publisher can tear down its context once
 * MRPBUnregister returns.
 */
#include "mirelon/ParameterBridge.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The callbacks and context are set before the publisher enters the table and stay unchanged, so
// WithPublisher can read them unlocked. The other fields are touched only under the registry's
// mutex.
struct Publisher {
  MRPBCallbacks callbacks{};
  void* context = nullptr;
  std::vector<uint64_t> units;
  std::map<uint32_t, uint32_t> announcements;
  uint32_t callsInFlight = 0;
};

struct Registry {
  std::mutex mutex;
  // Shared by all publishers, so a waiter must recheck its own publisher's count after each wake.
  std::condition_variable callsDone;
  std::map<MRPBHandle, std::shared_ptr<Publisher>> publishers;
  // Only ever counts up, so a stale handle finds no publisher instead of a newer one.
  MRPBHandle nextHandle = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives publishers destroyed at exit
  return *registry;
}

// The caller must hold the registry's mutex. The returned pointer keeps the publisher alive even
// after its entry is erased.
std::shared_ptr<Publisher> Find(Registry& registry, MRPBHandle handle) {
  const auto found = registry.publishers.find(handle);
  return found == registry.publishers.end() ? nullptr : found->second;
}

// Runs one callback of a registered publisher with the registry unlocked.
template <typename Call>
int32_t WithPublisher(MRPBHandle handle, Call call) {
  Registry& registry = TheRegistry();
  std::shared_ptr<Publisher> publisher;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    publisher = Find(registry, handle);
    if (publisher == nullptr) return kMRPBErr_NoPublisher;
    // Counted under the same lock as the lookup: an unregister either comes first and the lookup
    // fails, or it sees this call and waits.
    ++publisher->callsInFlight;
  }
  const int32_t status = call(publisher->callbacks, publisher->context);
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    --publisher->callsInFlight;
  }
  // Wakes all waiters, since a single wake could reach a thread waiting on a different publisher.
  registry.callsDone.notify_all();
  return status;
}

}  // namespace

extern "C" {

int32_t MRPBRegister(const MRPBCallbacks* callbacks, void* context, MRPBHandle* outHandle) {
  if (callbacks == nullptr || outHandle == nullptr) return -50;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto publisher = std::make_shared<Publisher>();
  // The callback table is copied, but the context is kept as a bare pointer and must stay valid
  // until MRPBUnregister returns.
  publisher->callbacks = *callbacks;
  publisher->context = context;
  *outHandle = registry.nextHandle++;
  registry.publishers[*outHandle] = publisher;
  return 0;
}

int32_t MRPBUnregister(MRPBHandle handle) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  if (publisher == nullptr) return kMRPBErr_NoPublisher;
  // Erased before the wait, so no new call can start and the count can only fall.
  registry.publishers.erase(handle);
  // The wait releases the mutex, which finishing calls need to lower the count. A callback must
  // not unregister its own publisher, as its own call would keep the count above zero.
  registry.callsDone.wait(lock, [&] { return publisher->callsInFlight == 0; });
  return 0;
}

int32_t MRPBRegisterMR(MRPBHandle handle, uint64_t unit) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  if (publisher == nullptr) return kMRPBErr_NoPublisher;
  publisher->units.push_back(unit);
  return 0;
}

int32_t MRPBUnregisterMR(MRPBHandle handle, uint64_t unit) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  if (publisher == nullptr) return kMRPBErr_NoPublisher;
  // Removes one entry per call: with 7, 9, 7 registered, removing 7 leaves 9, 7.
  const auto found = std::find(publisher->units.begin(), publisher->units.end(), unit);
  if (found == publisher->units.end()) return -50;
  publisher->units.erase(found);
  return 0;
}

int32_t MRPBPropertiesChanged(MRPBHandle handle, uint32_t count, const uint32_t* selectors, uint64_t, uint64_t) {
  if (count != 0 && selectors == nullptr) return -50;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  if (publisher == nullptr) return kMRPBErr_NoPublisher;
  // A selector's count starts at zero on first use, and one listed twice in a call counts twice.
  for (uint32_t i = 0; i < count; ++i) ++publisher->announcements[selectors[i]];
  return 0;
}

}  // extern "C"

namespace mirelon {
namespace bridge {

std::vector<MRPBHandle> Publishers() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<MRPBHandle> handles;
  // Map order is ascending by handle, which is also the order of registration.
  for (const auto& entry : registry.publishers) handles.push_back(entry.first);
  return handles;
}

std::vector<uint64_t> RegisteredUnits(MRPBHandle handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  // An unknown handle and a publisher without units both give an empty list.
  return publisher == nullptr ? std::vector<uint64_t>{} : publisher->units;
}

uint32_t AnnouncementCount(MRPBHandle handle, uint32_t selector) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::shared_ptr<Publisher> publisher = Find(registry, handle);
  if (publisher == nullptr) return 0;
  const auto found = publisher->announcements.find(selector);
  return found == publisher->announcements.end() ? 0 : found->second;
}

int32_t GetBridgeProperty(MRPBHandle handle, uint32_t selector, QBTypeRef* outValue) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.getBridgeProperty(context, selector, outValue);
  });
}

int32_t SetBridgeProperty(MRPBHandle handle, uint32_t selector, QBTypeRef value) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.setBridgeProperty(context, selector, value);
  });
}

// The unit goes to the callback as given, without a check against the registered units; the same
// holds for the property and parameter calls below.
int32_t GetPropertyInfo(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                        uint32_t* outSize, bool* outWritable) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.getPropertyInfo(context, unit, propertyID, scope, element, outSize, outWritable);
  });
}

int32_t GetProperty(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                    void* outData, uint32_t* ioSize) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.getProperty(context, unit, propertyID, scope, element, outData, ioSize);
  });
}

int32_t SetProperty(MRPBHandle handle, uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element,
                    const void* data, uint32_t size) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.setProperty(context, unit, propertyID, scope, element, data, size);
  });
}

int32_t GetParameter(MRPBHandle handle, uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                     float* outValue) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.getParameter(context, unit, parameterID, scope, element, outValue);
  });
}

int32_t SetParameter(MRPBHandle handle, uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                     float value) {
  return WithPublisher(handle, [&](const MRPBCallbacks& c, void* context) {
    return c.setParameter(context, unit, parameterID, scope, element, value);
  });
}

}  // namespace bridge
}  // namespace mirelon
