#include "dispatch/Semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace dispatch {
namespace {

int* FutexWord(std::atomic<int32_t>& word) { return reinterpret_cast<int*>(&word); }

bool TryTake(std::atomic<int32_t>& count) {
  int32_t value = count.load(std::memory_order_seq_cst);
  while (value > 0) {
    if (count.compare_exchange_weak(value, value - 1, std::memory_order_acquire)) return true;
  }
  return false;
}

}  // namespace

bool Semaphore::Signal() noexcept {
  count_.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) == 0) return false;
  syscall(SYS_futex, FutexWord(count_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  return true;
}

bool Semaphore::Wait(uint64_t timeoutNs) noexcept {
  if (TryTake(count_)) return true;
  if (timeoutNs == 0) return false;
  const uint64_t deadline = DeadlineAfter(timeoutNs);
  timespec until{};
  if (deadline != kTimeForever) {
    until.tv_sec = static_cast<time_t>(deadline / 1000000000ULL);
    until.tv_nsec = static_cast<long>(deadline % 1000000000ULL);
  }
  for (;;) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    // Checked after announcing ourselves: a Signal() that missed the announcement has
    // already raised the count, which the futex sees and refuses to sleep on.
    if (TryTake(count_)) {
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
    // Absolute CLOCK_MONOTONIC deadline, so wake-ups do not stretch the time-out.
    syscall(SYS_futex, FutexWord(count_), FUTEX_WAIT_BITSET_PRIVATE, 0,
            deadline == kTimeForever ? nullptr : &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    if (TryTake(count_)) return true;
    if (deadline != kTimeForever && HostTimeNanoseconds() >= deadline) return false;
  }
}

}  // namespace dispatch
