// Internal machinery shared by queues and sources: the worker pool behind the global queues,
// the deadline scheduler (delayed work, timers) and the fd reactor (ports, signals).
// Each is a process-wide object made on first use and never destroyed, guarding its state with
// its own mutex; their threads are detached and block every signal, so nothing is joined at
// exit. Callbacks run without those mutexes held.
#pragma once

#include <cstdint>
#include <functional>

namespace dispatch {
namespace runtime {

using Task = std::function<void()>;

// Pool: any thread submits; tasks of a higher priority band start first. The pool grows
// while every worker is busy (a worker may be parked in a sync), up to a fixed cap. Band 0 (the
// high-priority global queue) has workers of its own at the control-work priority (Thread.h).
void PoolSubmit(int band, Task task);
constexpr int kPoolBands = 4;
// True once no task is queued or running; false when the timeout passed first.
bool PoolWaitForIdle(uint64_t timeoutNs);

// Scheduler: runs fire() on its own thread once HostTimeNanoseconds() >= deadline.
// fire() must be short: it submits work or re-arms, it does not run user work.
void ScheduleAt(uint64_t deadline, Task fire);

// Reactor: calls onReadable() on the reactor thread while fd is readable (level-triggered);
// the callback must drain the fd. Remove() takes effect for events not yet picked up.
uint64_t ReactorAdd(int fd, Task onReadable);
void ReactorRemove(uint64_t registration);

// Starts a thread with every signal blocked, detached.
void SpawnDetached(const char* name, Task body);

}  // namespace runtime
}  // namespace dispatch
