// One-time initialisation. Any thread; no lock, one atomic state word per flag. Callers racing
// the first call wait until it is done (not for IO threads, except on a flag already done).
// When the work throws, the flag stays unset, the exception passes on and a later call tries
// again. Calling once() on the same flag from inside its own work never returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace dispatch {

class OnceFlag {
 public:
  constexpr OnceFlag() noexcept = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;
  bool IsDone() const noexcept { return state_.load(std::memory_order_acquire) == kDone; }

 private:
  friend void once(OnceFlag& flag, const std::function<void()>& work);
  static constexpr int32_t kIdle = 0;
  static constexpr int32_t kRunning = 1;
  static constexpr int32_t kDone = 2;
  std::atomic<int32_t> state_{kIdle};
};

void once(OnceFlag& flag, const std::function<void()>& work);

}  // namespace dispatch
