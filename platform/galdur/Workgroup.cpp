/*
 * Tracks workgroup intervals: which ones exist, whether each is started, and which threads have
 * joined. A locked registry holds the addresses of live intervals, while start, update and finish
 * work on atomics in the interval itself. Joining is recorded in a per-thread table, so Join and
 * Leave need no lock but must run on the same thread. An interval goes through Start, optional
 * Updates and Finish, and can then be started again.
 */
#include "galdur/Workgroup.h"

#include <mutex>
#include <set>
#include <utility>

namespace galdur {

namespace {

struct Registry {
  std::mutex mutex;  // guards live and created
  std::set<const void*> live;
  int created = 0;  // live intervals made by Create (the default one is not counted)
};

Registry& TheRegistry() {
  // Never destroyed, so intervals can still be released during static destruction.
  static Registry* registry = new Registry();
  return *registry;
}

// The intervals this thread has joined; a thread joins few, so a small fixed table does.
constexpr int kJoinSlots = 8;
// Plain pointers that hold no reference: a thread should leave an interval before its last
// release.
thread_local const WorkgroupInterval* tJoined[kJoinSlots] = {};

}  // namespace

WorkgroupInterval::WorkgroupInterval(std::string name, std::string workload, bool isDefault)
    : mName(std::move(name)), mWorkload(std::move(workload)), mIsDefault(isDefault) {}

WorkgroupInterval* WorkgroupInterval::Create(const char* name, const char* workloadIdentifier) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Checked under the same lock as the insertion, so concurrent calls cannot exceed the limit. The
  // caller gets null at the limit.
  if (registry.created >= kMaxLiveIntervals) return nullptr;
  auto* interval = new WorkgroupInterval(name ? name : "", workloadIdentifier ? workloadIdentifier : "", false);
  registry.live.insert(interval);
  ++registry.created;
  return interval;
}

WorkgroupInterval* WorkgroupInterval::Default() {
  static WorkgroupInterval* interval = [] {
    auto* made = new WorkgroupInterval("default", "", true);
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.insert(made);
    return made;
  }();
  return interval;
}

bool WorkgroupInterval::IsIssued(const void* candidate) {
  if (candidate == nullptr) return false;
  // Makes sure the default interval is registered. It must run before the lock is taken, since its
  // first call locks the same non-recursive mutex.
  Default();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Compares addresses only and never reads through candidate, so any pointer value may be asked
  // about.
  return registry.live.count(candidate) != 0;
}

void WorkgroupInterval::Retain() {
  if (!mIsDefault) mReferences.fetch_add(1, std::memory_order_relaxed);
}

void WorkgroupInterval::Release() {
  if (mIsDefault) return;
  // fetch_sub returns the previous count, so 1 means this was the last reference.
  if (mReferences.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Unregistered before deletion, so IsIssued does not report an address whose object is gone.
    registry.live.erase(this);
    --registry.created;
  }
  delete this;
}

int WorkgroupInterval::Start(std::uint64_t startNs, std::uint64_t deadlineNs) noexcept {
  // Tested before the flag is touched, so a rejected call leaves the interval unopened. A deadline
  // equal to the start is accepted.
  if (deadlineNs < startNs) return kWorkgroupBadDeadline;
  // The exchange lets only one of several simultaneous starts win.
  if (mOpen.exchange(true, std::memory_order_acq_rel)) return kWorkgroupAlreadyStarted;
  mStart.store(startNs, std::memory_order_relaxed);
  mDeadline.store(deadlineNs, std::memory_order_relaxed);
  return kWorkgroupOK;
}

int WorkgroupInterval::Update(std::uint64_t deadlineNs) noexcept {
  if (!mOpen.load(std::memory_order_acquire)) return kWorkgroupNotStarted;
  if (deadlineNs < mStart.load(std::memory_order_relaxed)) return kWorkgroupBadDeadline;
  mDeadline.store(deadlineNs, std::memory_order_relaxed);
  return kWorkgroupOK;
}

int WorkgroupInterval::Finish() noexcept {
  // Clears the flag and checks it in one step, so each start is counted as finished at most once.
  if (!mOpen.exchange(false, std::memory_order_acq_rel)) return kWorkgroupNotStarted;
  mFinished.fetch_add(1, std::memory_order_relaxed);
  return kWorkgroupOK;
}

int WorkgroupInterval::Join() noexcept {
  int freeSlot = -1;
  for (int i = 0; i < kJoinSlots; ++i) {
    // The scan continues past a free slot because this interval may sit in a later one, for
    // example in slot 3 after slot 0 was vacated.
    if (tJoined[i] == this) return kWorkgroupAlreadyJoined;
    if (tJoined[i] == nullptr && freeSlot < 0) freeSlot = i;
  }
  if (freeSlot < 0) return kWorkgroupTooManyJoins;
  tJoined[freeSlot] = this;
  mJoined.fetch_add(1, std::memory_order_relaxed);
  return kWorkgroupOK;
}

int WorkgroupInterval::Leave() noexcept {
  for (int i = 0; i < kJoinSlots; ++i) {
    if (tJoined[i] == this) {
      tJoined[i] = nullptr;
      mJoined.fetch_sub(1, std::memory_order_relaxed);
      return kWorkgroupOK;
    }
  }
  return kWorkgroupNotJoined;
}

}  // namespace galdur
