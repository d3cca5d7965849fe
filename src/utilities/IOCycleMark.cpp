#include "utilities/IOCycleMark.h"

#include <cstdio>
#include <cstdlib>

namespace ox {

namespace {
// Initial-exec: one thread-pointer-relative access instead of a __tls_get_addr call per use (the
// IO thread sets and reads it every cycle); the library is loaded by the host, not unloaded.
thread_local bool tInsideIOCycle __attribute__((tls_model("initial-exec"))) = false;

// The IO monitors this thread holds, by rank; initial-exec like the mark above. Ranks past the
// first few held monitors are counted, not kept.
constexpr uint32_t kKeptRanks = 16;
thread_local uint32_t tHeldMonitors __attribute__((tls_model("initial-exec"))) = 0;
thread_local uint64_t tHeldRanks[kKeptRanks] __attribute__((tls_model("initial-exec")));
}  // namespace

void NoteIOMonitorTaken(uint64_t inRank) noexcept {
  if (tHeldMonitors < kKeptRanks) tHeldRanks[tHeldMonitors] = inRank;
  ++tHeldMonitors;
}

void NoteIOMonitorReleased(uint64_t inRank) noexcept {
  if (tHeldMonitors == 0) return;
  const uint32_t kept = tHeldMonitors < kKeptRanks ? tHeldMonitors : kKeptRanks;
  for (uint32_t i = 0; i < kept; ++i) {
    if (tHeldRanks[i] != inRank) continue;
    tHeldRanks[i] = tHeldRanks[kept - 1];
    break;
  }
  --tHeldMonitors;
}

uint32_t HeldIOMonitorCount() noexcept { return tHeldMonitors; }

bool HoldsIOMonitorMadeAfter(uint64_t inRank) noexcept {
  const uint32_t kept = tHeldMonitors < kKeptRanks ? tHeldMonitors : kKeptRanks;
  for (uint32_t i = 0; i < kept; ++i) {
    if (tHeldRanks[i] > inRank) return true;
  }
  return false;
}

void StopForLockOrderFault(const char* what, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: %s, against the lock order\n", file, line, what);
  std::abort();
}

OX_IO_CYCLE_CODE bool IsInsideIOCycle() noexcept { return tInsideIOCycle; }

OX_IO_CYCLE_CODE IOCycleScope::IOCycleScope() noexcept : mOuterMark(tInsideIOCycle) { tInsideIOCycle = true; }

OX_IO_CYCLE_CODE IOCycleScope::~IOCycleScope() { tInsideIOCycle = mOuterMark; }

void StopForIOCycleFault(const char* what, const char* file, int line) noexcept {
  // The log itself is what may not run here: stderr, unbuffered, then the stop.
  std::fprintf(stderr, "%s:%d: %s inside an IO cycle\n", file, line, what);
  std::abort();
}

}  // namespace ox
