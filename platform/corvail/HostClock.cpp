// The host clock that plug-ins read and pause on: real, or simulated on a stepped host.
#include <time.h>

#include <cerrno>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"

namespace {

// The simulated clock of a live stepped host, or null.
std::atomic<uint64_t>* SteppedClock(const corvail::HostHold& host) {
  if (!host || host->GetClockMode() != corvail::ClockMode::kStepped) return nullptr;
  return &host->Impl().steppedHostTime;
}

}  // namespace

extern "C" {

uint64_t CorvailGetCurrentHostTime(void) {
  const corvail::HostHold host;
  if (std::atomic<uint64_t>* stepped = SteppedClock(host)) return stepped->load(std::memory_order_acquire);
  return corvail::HostTimeNow();
}

void CorvailPauseForHostTime(uint64_t inNanoseconds) {
  {
    const corvail::HostHold host;
    if (std::atomic<uint64_t>* stepped = SteppedClock(host)) {
      stepped->fetch_add(inNanoseconds, std::memory_order_acq_rel);
      return;
    }
  }
  timespec remaining{static_cast<time_t>(inNanoseconds / 1000000000u), static_cast<long>(inNanoseconds % 1000000000u)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // extern "C"
