#include "corvail/Clock.h"

#include <cmath>

#include "dispatch/Clock.h"

namespace corvail {

const char* ClockModeName(ClockMode mode) noexcept {
  switch (mode) {
    case ClockMode::kRealTime:
      return "realtime";
    case ClockMode::kAsFastAsPossible:
      return "fast";
    case ClockMode::kStepped:
      return "stepped";
  }
  return "unknown";
}

bool ParseClockMode(const std::string& text, ClockMode* mode) noexcept {
  for (ClockMode m : {ClockMode::kRealTime, ClockMode::kAsFastAsPossible, ClockMode::kStepped}) {
    if (text == ClockModeName(m)) {
      *mode = m;
      return true;
    }
  }
  return false;
}

uint64_t HostTimeNow() noexcept { return dispatch::HostTimeNanoseconds(); }

IOClock::IOClock(ClockMode mode) noexcept : mode_(mode) {}

void IOClock::Start(double sampleRate) noexcept {
  // A rate that is not a positive finite number would make every time stamp meaningless.
  rate_.store(sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0, std::memory_order_release);
  if (Mode() == ClockMode::kStepped) {
    anchor_.store(simulatedNow_.load(std::memory_order_acquire), std::memory_order_release);
  } else {
    const uint64_t now = HostTimeNow();
    anchor_.store(now, std::memory_order_release);
    simulatedNow_.store(now, std::memory_order_release);
  }
  simulatedSample_.store(0.0, std::memory_order_release);
  started_.store(true, std::memory_order_release);
}

uint64_t IOClock::HostTimeOfSample(double sampleTime) const noexcept {
  const uint64_t anchor = AnchorHostTime();
  const double offsetNs = sampleTime * 1e9 / SampleRate();
  if (!(offsetNs > -static_cast<double>(anchor))) return 0;  // before the clock's origin, or NaN
  if (offsetNs >= 9.2e18) return UINT64_MAX;
  const long long offset = std::llround(offsetNs);
  return offset < 0 ? anchor - static_cast<uint64_t>(-offset) : anchor + static_cast<uint64_t>(offset);
}

double IOClock::SampleTimeOfHost(uint64_t hostTime) const noexcept {
  const uint64_t anchor = AnchorHostTime();
  const double delta = hostTime >= anchor ? static_cast<double>(hostTime - anchor)
                                          : -static_cast<double>(anchor - hostTime);
  return delta * SampleRate() / 1e9;
}

uint64_t IOClock::Now() const noexcept {
  if (Mode() == ClockMode::kRealTime) return HostTimeNow();
  return simulatedNow_.load(std::memory_order_acquire);
}

double IOClock::NowSampleTime() const noexcept {
  if (Mode() == ClockMode::kRealTime) return SampleTimeOfHost(HostTimeNow());
  return simulatedSample_.load(std::memory_order_acquire);
}

void IOClock::AdvanceTo(double endSampleTime) noexcept {
  if (Mode() == ClockMode::kRealTime) return;
  simulatedSample_.store(endSampleTime, std::memory_order_release);
  simulatedNow_.store(HostTimeOfSample(endSampleTime), std::memory_order_release);
}

}  // namespace corvail
