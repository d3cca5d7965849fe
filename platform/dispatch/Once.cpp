/*
 * Drives a three-state flag: the caller that moves it from idle to running does the work, while
 * others sleep on a futex.
 */
#include "dispatch/Once.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace dispatch {
namespace {

void WakeAll(std::atomic<int32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void once(OnceFlag& flag, const std::function<void()>& work) {
  for (;;) {
    int32_t state = flag.state_.load(std::memory_order_acquire);
    if (state == OnceFlag::kDone) return;
    if (state == OnceFlag::kIdle &&
        flag.state_.compare_exchange_strong(state, OnceFlag::kRunning, std::memory_order_acquire)) {
      try {
        work();
      } catch (...) {
        // Idle must be stored before the wake, so that a woken caller can claim the flag.
        flag.state_.store(OnceFlag::kIdle, std::memory_order_release);
        WakeAll(flag.state_);
        throw;
      }
      flag.state_.store(OnceFlag::kDone, std::memory_order_release);
      WakeAll(flag.state_);
      return;
    }
    if (state == OnceFlag::kRunning) {
      // Sleeps only if the word still reads running, so a wake just before this call is not lost;
      // the loop rechecks after every return.
      syscall(SYS_futex, reinterpret_cast<int*>(&flag.state_), FUTEX_WAIT_PRIVATE,
              OnceFlag::kRunning, nullptr, nullptr, 0);
    }
  }
}

}  // namespace dispatch
