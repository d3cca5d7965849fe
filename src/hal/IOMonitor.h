// The IO lock protocol of a virtual device: keeps the host's IO thread out while normal threads
// reconfigure what stands behind the device, and lets the IO thread find out without blocking.
// IO thread: only TryLock_FromIOThread, Unlock_FromIOThread, the IO-thread branch of Lock_Normal /
// Unlock_Normal and the IO-thread record (never block). Normal and start threads block.
// Taken after the routing mutex, never before it (the order is in Orvex_Device.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "utilities/VLMutex.h"

namespace ox {

// Lets a mutex this thread holds go around a call into the host, and takes it back after; none
// when the thread does not hold it. A thread holding an IO monitor keeps it: the mutex would be
// taken back under the monitor, against their order (a route change publishing its ports). So
// does a thread that destroys objects under the destroyer lock: the host's entries take the
// state mutex before the destroyer lock, so one of them could take the mutex meanwhile and wait
// for the destroyer while the destroyer waits for the mutex.
std::unique_ptr<VLMutex::Unlocker> ReleaseForHostCall(VLMutex& inMutex);

// What a command's lock step took, handed to its unlock step.
enum IOMonitorLockState : uint32_t {
  kIOMonitorLockState_None = 0,
  kIOMonitorLockState_Normal = 1,
  kIOMonitorLockState_StartThread = 2,
};

class IOMonitor {
 public:
  IOMonitor();
  IOMonitor(const IOMonitor&) = delete;
  IOMonitor& operator=(const IOMonitor&) = delete;

  // The IO thread of the running cycle (recorded by the device for the length of its IO cycle).
  void RecordIOThread() noexcept { mIOThread.store(VLCurrentThread(), std::memory_order_release); }
  void ClearIOThread() noexcept { mIOThread.store(kVLNoThread, std::memory_order_release); }
  bool IsOwnedByCurrentThread() const noexcept;

  // The order monitors are taken in is the order they were made: a thread waits for a monitor
  // only while it holds none made later (debug builds stop the process otherwise).
  uint64_t GetRank() const noexcept { return mRank; }

  // The core lock or mIOProcThreadMutex belongs to the caller.
  bool IsHeldByCurrentThread() const;

  // Whether the calling (normal or start) thread holds the core lock of any monitor. Such a
  // thread must not wait for the routing mutex: the order is routing mutex, then monitor.
  static bool CurrentThreadHoldsAnyMonitor() noexcept;

  // IO thread, first thing in a cycle: true when the client may be called; outWasLocked tells
  // whether this call took mIOProcThreadMutex (then Unlock_FromIOThread is due at the end).
  bool TryLock_FromIOThread(bool& outWasLocked);
  void Unlock_FromIOThread();

  // Normal threads block; the IO thread inside its cycle only try-locks.
  bool Lock_Normal();
  bool TryLock_Normal(bool& outWasLocked);
  void Unlock_Normal();

  // A start (or null-stop) thread: core lock and mIOThreadCallingNormalMutex, but not
  // mIOProcThreadMutex, so IO cycles may begin while the start runs. Answers the lock state.
  IOMonitorLockState Lock_FromStartOrNullStopThread();
  void Unlock_FromStartOrNullStopThread();

  // The monitor part of a device command's execution: '>iop' and '<nio' take the start-thread
  // form, every other kind (0 for no command) the normal form.
  IOMonitorLockState LockForCommand(uint32_t commandKind);
  void UnlockForCommand(uint32_t lockState);

  // Takes back what a thread released: the state mutex first, then the monitor, never waiting on
  // the monitor while holding the state mutex (it backs off and retries every 5 ms instead).
  void ReacquireWithStateMutex(VLMutex* stateMutex, bool monitorWasHeld, bool stateMutexWasHeld);

  const VLMutex& CoreLock() const { return mCoreLock; }
  const VLMutex& IOProcThreadMutex() const { return mIOProcThreadMutex; }
  const VLMutex& IOThreadCallingNormalMutex() const { return mIOThreadCallingNormalMutex; }

 private:
  // The core lock, waited for in the order the monitors were made; false, asserted with the
  // failure line, when it could not be taken.
  bool LockCore(const char* inFailure);

  const uint64_t mRank;
  VLMutex mCoreLock;
  VLMutex mIOProcThreadMutex;
  VLMutex mIOThreadCallingNormalMutex;
  std::atomic<VLThreadID> mIOThread{kVLNoThread};
};

// Releases, at its end, a monitor that the caller took with Lock_Normal (when held is true).
class IOMonitorNormalLockHolder {
 public:
  IOMonitorNormalLockHolder(IOMonitor& inMonitor, bool inHeld) : mMonitor(inMonitor), mHeld(inHeld) {}
  ~IOMonitorNormalLockHolder();
  IOMonitorNormalLockHolder(const IOMonitorNormalLockHolder&) = delete;
  IOMonitorNormalLockHolder& operator=(const IOMonitorNormalLockHolder&) = delete;
  void Disarm() { mHeld = false; }

 private:
  IOMonitor& mMonitor;
  bool mHeld;
};

// Releases a monitor taken with Lock_Normal only when its scope is left by a new exception.
class IOMonitorFailureGuard {
 public:
  IOMonitorFailureGuard(IOMonitor& inMonitor, bool inHeld)
      : mExceptionsInFlight(std::uncaught_exceptions()), mMonitor(inMonitor), mHeld(inHeld) {}
  ~IOMonitorFailureGuard();
  IOMonitorFailureGuard(const IOMonitorFailureGuard&) = delete;
  IOMonitorFailureGuard& operator=(const IOMonitorFailureGuard&) = delete;
  void Disarm() { mHeld = false; }

 private:
  int mExceptionsInFlight;
  IOMonitor& mMonitor;
  bool mHeld;
};

// Takes the monitor back with Lock_Normal when it was released for a call-out.
class IOMonitorRelocker {
 public:
  IOMonitorRelocker(IOMonitor& inMonitor, bool inReleased) : mMonitor(inMonitor), mReleased(inReleased) {}
  void operator()() const;

 private:
  IOMonitor& mMonitor;
  bool mReleased;
};

}  // namespace ox
