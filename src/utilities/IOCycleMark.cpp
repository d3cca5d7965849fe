#include "utilities/IOCycleMark.h"

#include <cstdio>
#include <cstdlib>

namespace ox {

namespace {
// Initial-exec: one thread-pointer-relative access instead of a __tls_get_addr call per use (the
// IO thread sets and reads it every cycle); the library is loaded by the host, not unloaded.
thread_local bool tInsideIOCycle __attribute__((tls_model("initial-exec"))) = false;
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
