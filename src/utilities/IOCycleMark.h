// The mark of a host IO thread inside one of the plug-in's IO cycles: set where the host's IO
// thread enters the plug-in (the aggregates' IO procedures, the virtual device's client
// trampoline) and cleared on the way out. Debug builds check it in the log macros and on the
// blocking lock paths, so a log line or a wait on the IO thread stops the process in any test.
// The mark is thread-local: reading and setting it are realtime-safe. So is the record of the IO
// monitors a normal thread holds, which debug builds check against the lock order.
#pragma once

#include <cstdint>

// Marks the functions every IO cycle runs: they are kept together in the library's text. A cycle
// after a sleep finds caches and translation buffers cold and pays for each code page it touches.
#if defined(__GNUC__)
#define OX_IO_CYCLE_CODE __attribute__((hot))
#else
#define OX_IO_CYCLE_CODE
#endif

namespace ox {

// True on a thread that is inside an IO cycle.
bool IsInsideIOCycle() noexcept;

// Marks this thread as inside an IO cycle for the scope's life; nested scopes keep the mark.
class IOCycleScope {
 public:
  IOCycleScope() noexcept;
  ~IOCycleScope();
  IOCycleScope(const IOCycleScope&) = delete;
  IOCycleScope& operator=(const IOCycleScope&) = delete;

 private:
  bool mOuterMark;
};

// Writes "<file>:<line>: <what> inside an IO cycle" to stderr and aborts. Called only on a fault.
[[noreturn]] void StopForIOCycleFault(const char* what, const char* file, int line) noexcept;

// The IO monitors the calling thread holds, each by its rank: the order the monitors were made in,
// which is the order they are taken in (docs/threads.md). Kept by IOMonitor.
void NoteIOMonitorTaken(uint64_t inRank) noexcept;
void NoteIOMonitorReleased(uint64_t inRank) noexcept;
uint32_t HeldIOMonitorCount() noexcept;
// Whether the thread holds a monitor made after the one of this rank.
bool HoldsIOMonitorMadeAfter(uint64_t inRank) noexcept;

// Writes "<file>:<line>: <what>, against the lock order" to stderr and aborts. Only on a fault.
[[noreturn]] void StopForLockOrderFault(const char* what, const char* file, int line) noexcept;

}  // namespace ox

// Debug builds: stops the process when a blocking lock breaks the lock order.
#ifdef NDEBUG
#define OX_CHECK_LOCK_ORDER(keepsOrder, what) ((void)0)
#else
#define OX_CHECK_LOCK_ORDER(keepsOrder, what) \
  ((keepsOrder) ? (void)0 : ::ox::StopForLockOrderFault((what), __FILE__, __LINE__))
#endif

// Debug builds: stops the process when the calling thread is inside an IO cycle.
#ifdef NDEBUG
#define OX_CHECK_OUTSIDE_IO_CYCLE(what) ((void)0)
#else
#define OX_CHECK_OUTSIDE_IO_CYCLE(what) \
  (::ox::IsInsideIOCycle() ? ::ox::StopForIOCycleFault((what), __FILE__, __LINE__) : (void)0)
#endif
