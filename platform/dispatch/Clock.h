// The host clock: nanoseconds of CLOCK_MONOTONIC, with a 1/1 time base, so host time and
// nanoseconds are the same number. Lock-free, allocation-free; safe on any thread, IO included.
#pragma once

#include <cstdint>

namespace dispatch {

struct TimeBase {
  uint32_t numerator;
  uint32_t denominator;
};

// Forever, as a delay or a time-out.
constexpr uint64_t kTimeForever = UINT64_MAX;

uint64_t HostTimeNanoseconds() noexcept;

constexpr TimeBase HostTimeBase() noexcept { return TimeBase{1, 1}; }
constexpr uint64_t NanosecondsToHostTime(uint64_t ns) noexcept { return ns; }
constexpr uint64_t HostTimeToNanoseconds(uint64_t hostTime) noexcept { return hostTime; }

// Now plus a delay, saturating at kTimeForever.
uint64_t DeadlineAfter(uint64_t delayNs) noexcept;

}  // namespace dispatch
