/*
 * Reads the monotonic clock as one nanosecond count and turns delays into absolute deadlines on
 * it.
 */
#include "dispatch/Clock.h"

#include <time.h>

namespace dispatch {

uint64_t HostTimeNanoseconds() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t DeadlineAfter(uint64_t delayNs) noexcept {
  const uint64_t now = HostTimeNanoseconds();
  // Comparing with the room left above now avoids the wrap that now + delayNs could make.
  if (delayNs == kTimeForever || delayNs > kTimeForever - now) return kTimeForever;
  return now + delayNs;
}

}  // namespace dispatch
