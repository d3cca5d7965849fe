// Helpers that act on the calling thread: name, priority, time-constraint scheduling, IDs.
// Each call touches only the calling thread and takes no lock of ours. Scheduling is best
// effort: a refusal (the usual case without privilege) comes back as a status, never a log.
#pragma once

#include <cstdint>
#include <string>

namespace dispatch {

using ThreadID = uint64_t;

// The kernel's ID of the calling thread; never 0.
ThreadID CurrentThreadID() noexcept;

// Names longer than the kernel keeps (15 bytes) are cut. Returns false when refused.
bool SetCurrentThreadName(const std::string& name);
std::string CurrentThreadName();

enum class SchedulingPolicy { kNone, kDeadline, kRoundRobin, kFirstInFirstOut, kTimeShare };

struct SchedulingResult {
  bool applied = false;                              // the request took effect
  SchedulingPolicy policy = SchedulingPolicy::kNone; // the policy now in force
  int error = 0;                                     // errno of the last refusal, 0 when applied
};

// Period, computation and constraint are in host time (nanoseconds). Tries a deadline policy
// (runtime = computation, deadline = constraint, period), then round-robin at a high
// real-time priority. The preemptible flag has no Linux counterpart and is accepted as is.
SchedulingResult SetCurrentThreadTimeConstraint(uint32_t period, uint32_t computation,
                                                uint32_t constraint, bool preemptible);

// Priority on the platform's 0..127 scale, 31 being the normal level: the nice value the process
// was started with, so a niced process's threads stay at its level. Time-share threads get that
// value plus (31 - priority) / 3, clamped to -20..19; fixed priority asks for first-in first-out
// at the priority clamped to the kernel's real-time range.
SchedulingResult SetCurrentThreadPriority(int priority, bool fixedPriority = false);

// The fixed priority of threads that carry latency-bound control work (a route change from the
// hardware's event to the new route's start): above every time-shared thread, so that busy CPUs
// do not hold it back, and below real-time IO threads. RaiseCurrentThreadForControlWork asks
// for it; where the system refuses, the thread runs on at its priority (false, nothing logged).
constexpr int kControlWorkPriority = 20;
bool RaiseCurrentThreadForControlWork();

// Blocks a signal in the calling thread; threads it creates afterwards inherit the mask.
// Signal sources need every thread of the process to block their signal.
void BlockSignalInCurrentThread(int signo) noexcept;

}  // namespace dispatch
