// Helpers of the thread and messenger tests: the process's messenger, waiting with a generous
// bound, flushing the executor, and the heap-allocation counter of this test program.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <thread>

#include "CountingHeap.h"
#include "WaitFor.h"
#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"
#include "utilities/AsyncExecutorImpl.h"

namespace oxtest {

// Bound for things that happen "soon" on another thread; never a speed claim.
constexpr std::chrono::seconds kPatience{10};

inline void EnsureRealtimeMessenger() {
  static const bool made = [] {
    ox::NotificationManager::Create("OX");
    ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue);
    return true;
  }();
  (void)made;
}

inline bool WaitUntil(const std::function<bool()>& condition) { return WaitFor(condition, kPatience); }

// Returns once everything handed to the executor before the call has been performed.
inline bool FlushExecutor() {
  ox::AsyncExecutorImpl::InitializeShared();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> performed = done->get_future();
  ox::AsyncExecutorImpl::Shared()->Async([done] { done->set_value(); });
  return performed.wait_for(kPatience) == std::future_status::ready;
}

// Counts heap allocations made on the calling thread while it lives.
class HeapAllocationCounter {
 public:
  HeapAllocationCounter() { countingheap::Begin(); }
  ~HeapAllocationCounter() { countingheap::End(); }
  HeapAllocationCounter(const HeapAllocationCounter&) = delete;
  HeapAllocationCounter& operator=(const HeapAllocationCounter&) = delete;
  std::size_t Count() const { return countingheap::Count(); }
};

}  // namespace oxtest
