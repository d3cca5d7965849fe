/*
 * Sets the name, signal mask and scheduling of the calling thread through direct kernel and
 * pthread calls. A time-constraint request tries a deadline policy and falls back to round-robin;
 * a fixed priority asks for first-in first-out, and other priorities become nice values. Those
 * nice values are offsets from the one read while the library loads. Refusals come back as error
 * numbers inside a SchedulingResult, whose defaults already describe a request that changed
 * nothing.
 */
#include "dispatch/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dispatch {
namespace {

// The kernel's sched_setattr argument; glibc does not declare it.
struct KernelSchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;
  uint64_t sched_deadline;
  uint64_t sched_period;
};

constexpr uint32_t kSchedDeadline = 6;
constexpr int kNormalPriority = 31;

// The nice value the process was started with (10 under `nice`): the normal level's, since a
// thread may go back to it without privilege. Read as the library loads, before any thread of
// ours changes its own.
int StartedNice() {
  // -1 is a valid nice value as well as the failure return, so only errno, cleared beforehand,
  // tells the two apart.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? nice : 0;
}
const int kStartedNice = StartedNice();
// The kernel refuses deadline runtimes below this.
constexpr uint32_t kMinimumDeadlineRuntime = 1024;

int TryDeadline(uint32_t period, uint32_t computation, uint32_t constraint) {
#ifdef SYS_sched_setattr
  // The kernel wants runtime <= deadline <= period. Checking here spares a system call that must
  // fail, and the caller goes on to round-robin either way.
  if (computation < kMinimumDeadlineRuntime || computation > constraint || constraint > period) {
    return EINVAL;
  }
  KernelSchedAttr attr{};
  attr.size = sizeof(attr);
  attr.sched_policy = kSchedDeadline;
  attr.sched_runtime = computation;
  attr.sched_deadline = constraint;
  attr.sched_period = period;
  // Thread 0 stands for the caller. The size field set above tells the kernel which layout of the
  // structure it is reading.
  if (syscall(SYS_sched_setattr, 0, &attr, 0) == 0) return 0;
  return errno;
#else
  (void)period;
  (void)computation;
  (void)constraint;
  return ENOSYS;
#endif
}

int TryRealTime(int policy, int priority) {
  const int lo = sched_get_priority_min(policy);
  const int hi = sched_get_priority_max(policy);
  sched_param param{};
  param.sched_priority = std::clamp(priority, lo, hi);
  // pthread_setschedparam returns the error number itself and need not set errno, so its result is
  // passed on directly.
  return pthread_setschedparam(pthread_self(), policy, &param);
}

}  // namespace

ThreadID CurrentThreadID() noexcept {
  return static_cast<ThreadID>(syscall(SYS_gettid));
}

bool SetCurrentThreadName(const std::string& name) {
  char shortName[16] = {};
  // At most 15 bytes are copied into a zeroed array, so the terminator is always there; a longer
  // name would be refused whole with ERANGE.
  std::strncpy(shortName, name.c_str(), sizeof(shortName) - 1);
  return pthread_setname_np(pthread_self(), shortName) == 0;
}

std::string CurrentThreadName() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return std::string();
  return name;
}

SchedulingResult SetCurrentThreadTimeConstraint(uint32_t period, uint32_t computation,
                                                uint32_t constraint, bool /*preemptible*/) {
  SchedulingResult result;
  int error = TryDeadline(period, computation, constraint);
  if (error == 0) {
    result.applied = true;
    result.policy = SchedulingPolicy::kDeadline;
    return result;
  }
  // A deadline thread's nearest stand-in: round-robin high in the real-time range.
  error = TryRealTime(SCHED_RR, 90);
  if (error == 0) {
    result.applied = true;
    result.policy = SchedulingPolicy::kRoundRobin;
    return result;
  }
  result.error = error;
  return result;
}

SchedulingResult SetCurrentThreadPriority(int priority, bool fixedPriority) {
  SchedulingResult result;
  if (fixedPriority) {
    const int error = TryRealTime(SCHED_FIFO, priority);
    if (error == 0) {
      result.applied = true;
      result.policy = SchedulingPolicy::kFirstInFirstOut;
    } else {
      result.error = error;
    }
    return result;
  }
  // The division truncates toward zero: from a starting nice of 0, priorities 29 to 33 all give 0,
  // 63 gives -32 / 3 = -10, and 127 gives -32, clamped to -20.
  const int nice = std::clamp(kStartedNice + (kNormalPriority - priority) / 3, -20, 19);
  // On Linux a thread ID given with PRIO_PROCESS changes that one thread, not the whole process.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadID()), nice) == 0) {
    result.applied = true;
    result.policy = SchedulingPolicy::kTimeShare;
  } else {
    result.error = errno;
  }
  return result;
}

bool RaiseCurrentThreadForControlWork() { return SetCurrentThreadPriority(kControlWorkPriority, true).applied; }

void BlockSignalInCurrentThread(int signo) noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace dispatch
