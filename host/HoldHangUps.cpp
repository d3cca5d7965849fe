// A hang-up is the plug-in's once it has started, and one that comes before is dropped: it is held
// from the program's first instruction on, before any library's initializer runs, and the
// plug-in's signal source discards what is pending as it begins. Linked into the program as an
// object of its own, so that its entry stays. The system call itself, since a sanitizer's runtime
// may not be ready this early.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void HoldHangUps(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  unsigned long mask = 1UL << (SIGHUP - 1);
  (void)::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kHoldHangUps)(int, char**, char**) = &HoldHangUps;

}  // namespace
