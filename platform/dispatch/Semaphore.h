// A counting semaphore on a futex. Any thread may wait; Signal() is realtime-safe (no lock,
// no allocation; one wake-up syscall only when a waiter sleeps), so IO threads may call it.
#pragma once

#include "dispatch/Clock.h"

#include <atomic>
#include <cstdint>

namespace dispatch {

class Semaphore {
 public:
  explicit Semaphore(int32_t initialCount = 0) noexcept
      : state_(initialCount > 0 ? static_cast<uint64_t>(initialCount) : 0) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Returns true when a waiter was woken (as the platform's signal does).
  bool Signal() noexcept;
  // Waits at most timeoutNs (kTimeForever: without end; 0: just tries). True when the count
  // was taken, false on time-out.
  bool Wait(uint64_t timeoutNs = kTimeForever) noexcept;

 private:
  // Low half: the count, the word the kernel sleeps on. High half: waiters about to sleep or
  // asleep. One word, so Signal() raises the count and learns of sleepers in one step.
  std::atomic<uint64_t> state_;
};

}  // namespace dispatch
