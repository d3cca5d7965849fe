// A counting semaphore on a futex. Any thread may wait; Signal() is realtime-safe (no lock,
// no allocation; one wake-up syscall only when a waiter sleeps), so IO threads may call it.
#pragma once

#include "dispatch/Clock.h"

#include <atomic>
#include <cstdint>

namespace dispatch {

class Semaphore {
 public:
  explicit Semaphore(int32_t initialCount = 0) noexcept : count_(initialCount) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Returns true when a waiter was woken (as the platform's signal does).
  bool Signal() noexcept;
  // Waits at most timeoutNs (kTimeForever: without end; 0: just tries). True when the count
  // was taken, false on time-out.
  bool Wait(uint64_t timeoutNs = kTimeForever) noexcept;

 private:
  std::atomic<int32_t> count_;
  std::atomic<int32_t> sleepers_{0};
};

}  // namespace dispatch
