#include "dispatch/Semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace dispatch {
namespace {

constexpr uint64_t kSleeper = uint64_t{1} << 32;

uint32_t CountOf(uint64_t state) { return static_cast<uint32_t>(state); }

// The count half of the state word.
int* FutexWord(std::atomic<uint64_t>& state) {
  static_assert(sizeof(std::atomic<uint64_t>) == sizeof(uint64_t), "the kernel reads the word in place");
  auto* bytes = reinterpret_cast<char*>(&state);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bytes += sizeof(uint32_t);
#endif
  return reinterpret_cast<int*>(bytes);
}

bool TryTake(std::atomic<uint64_t>& state) {
  uint64_t value = state.load(std::memory_order_seq_cst);
  while (CountOf(value) > 0) {
    if (state.compare_exchange_weak(value, value - 1, std::memory_order_acquire)) return true;
  }
  return false;
}

}  // namespace

bool Semaphore::Signal() noexcept {
  int* const word = FutexWord(state_);
  // The waiter that takes this count may destroy the semaphore at once: after this step nothing
  // of it is read, and a wake-up sent to a freed word only finds no sleeper (or a spurious one).
  const uint64_t before = state_.fetch_add(1, std::memory_order_seq_cst);
  if ((before >> 32) == 0) return false;
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  return true;
}

bool Semaphore::Wait(uint64_t timeoutNs) noexcept {
  if (TryTake(state_)) return true;
  if (timeoutNs == 0) return false;
  const uint64_t deadline = DeadlineAfter(timeoutNs);
  timespec until{};
  if (deadline != kTimeForever) {
    until.tv_sec = static_cast<time_t>(deadline / 1000000000ULL);
    until.tv_nsec = static_cast<long>(deadline % 1000000000ULL);
  }
  for (;;) {
    state_.fetch_add(kSleeper, std::memory_order_seq_cst);
    // Checked after announcing ourselves: a Signal() that missed the announcement has
    // already raised the count, which the futex sees and refuses to sleep on.
    if (TryTake(state_)) {
      state_.fetch_sub(kSleeper, std::memory_order_relaxed);
      return true;
    }
    // Absolute CLOCK_MONOTONIC deadline, so wake-ups do not stretch the time-out.
    syscall(SYS_futex, FutexWord(state_), FUTEX_WAIT_BITSET_PRIVATE, 0,
            deadline == kTimeForever ? nullptr : &until, nullptr, FUTEX_BITSET_MATCH_ANY);
    state_.fetch_sub(kSleeper, std::memory_order_relaxed);
    if (TryTake(state_)) return true;
    if (deadline != kTimeForever && HostTimeNanoseconds() >= deadline) return false;
  }
}

}  // namespace dispatch
