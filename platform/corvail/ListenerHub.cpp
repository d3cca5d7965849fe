/*
 * Queues property-change notifications from any thread and delivers them one at a time on a thread
 * the hub owns. Notify appends to the queue, Run takes the oldest entry, and Deliver calls the
 * registrations whose object and addresses fit it. One mutex covers the registrations, the queue
 * and the counters. One condition variable serves the waits for work, for idleness and for the end
 * of a running callback, so wake-ups go to all waiters and each rechecks its own condition.
 */
#include "corvail/ListenerHub.h"

#include <algorithm>

#include "corvail/HostObject.h"
#include "dispatch/Thread.h"

namespace corvail {

namespace {
bool SameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}
}  // namespace

// thread_ is the last member declared, so the mutex, the queue and the flags exist before Run
// starts to use them.
ListenerHub::ListenerHub() : thread_([this] { Run(); }) {}

ListenerHub::~ListenerHub() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ListenerHub::Add(CorvailObjectID object, const CorvailPropertyAddress& address,
                      CorvailObjectPropertyListenerProc proc, void* clientData) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& r : registrations_) {
    if (r->object == object && SameAddress(r->address, address) && r->proc == proc && r->clientData == clientData) {
      ++r->count;
      return;
    }
  }
  auto r = std::make_shared<Registration>();
  r->object = object;
  r->address = address;
  r->proc = proc;
  r->clientData = clientData;
  registrations_.push_back(std::move(r));
}

CorvailStatus ListenerHub::Remove(CorvailObjectID object, const CorvailPropertyAddress& address,
                                  CorvailObjectPropertyListenerProc proc, void* clientData) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const std::shared_ptr<Registration>& r) {
    return r->object == object && SameAddress(r->address, address) && r->proc == proc && r->clientData == clientData;
  });
  if (it == registrations_.end()) return kCorvailHardwareUnknownPropertyError;
  std::shared_ptr<Registration> r = *it;
  if (--r->count > 0) return kCorvailHardwareNoError;
  r->removed = true;
  registrations_.erase(it);
  // A callback of this registration may be running: wait it out, unless we are inside it.
  if (!IsListenerThread()) cv_.wait(lock, [&] { return running_ != r.get(); });
  return kCorvailHardwareNoError;
}

void ListenerHub::Notify(CorvailObjectID object, std::vector<CorvailPropertyAddress> addresses) {
  if (addresses.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    queue_.push_back(Notification{object, std::move(addresses)});
    ++queued_;
  }
  cv_.notify_all();
}

void ListenerHub::WaitForIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Notifications queued later do not extend the wait: with 5 queued and 3 delivered it ends at
  // delivered_ 5, even if queued_ is 8 by then. A callback must not call this, as Run counts a
  // notification only after Deliver returns.
  const uint64_t target = queued_;
  cv_.wait(lock, [&] { return delivered_ >= target || stop_; });
}

size_t ListenerHub::RegistrationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (auto& r : registrations_) n += r->count;
  return n;
}

void ListenerHub::Run() {
  // A route change runs through this thread: busy CPUs must not hold it back.
  dispatch::RaiseCurrentThreadForControlWork();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Notification n = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Deliver(n);
    lock.lock();
    ++delivered_;
    cv_.notify_all();
  }
}

void ListenerHub::Deliver(const Notification& n) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : registrations_) {
      if (r->object == n.object) targets.push_back(r);
    }
  }
  std::vector<CorvailPropertyAddress> matched;
  for (auto& r : targets) {
    matched.clear();
    for (const auto& a : n.addresses) {
      if (AddressesMatch(a, r->address)) matched.push_back(a);
    }
    if (matched.empty()) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked under the same lock that sets running_: either Remove came first and the callback
      // is skipped, or Remove finds running_ set and waits. The shared pointer in targets keeps
      // the registration alive after Remove has erased it.
      if (r->removed) continue;
      running_ = r.get();
    }
    r->proc(n.object, static_cast<uint32_t>(matched.size()), matched.data(), r->clientData);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = nullptr;
    }
    cv_.notify_all();
  }
}

}  // namespace corvail
