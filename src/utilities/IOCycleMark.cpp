#include "utilities/IOCycleMark.h"

#include <cstdio>
#include <cstdlib>

namespace ox {

namespace {
thread_local bool tInsideIOCycle = false;
}  // namespace

bool IsInsideIOCycle() noexcept { return tInsideIOCycle; }

IOCycleScope::IOCycleScope() noexcept : mOuterMark(tInsideIOCycle) { tInsideIOCycle = true; }

IOCycleScope::~IOCycleScope() { tInsideIOCycle = mOuterMark; }

void StopForIOCycleFault(const char* what, const char* file, int line) noexcept {
  // The log itself is what may not run here: stderr, unbuffered, then the stop.
  std::fprintf(stderr, "%s:%d: %s inside an IO cycle\n", file, line, what);
  std::abort();
}

}  // namespace ox
