/*
 * Builds one monitor out of three mutexes, of which each kind of thread takes a different set.
 * Normal threads wait for the core lock and then the IO proc lock; the IO thread only tries the IO
 * proc lock and never waits. Start and null-stop commands take the core lock and the
 * calling-normal mutex, leaving the IO proc lock to the IO thread. Whoever takes the core lock
 * notes the monitor's rank, which feeds the lock-order check, and must note its release before
 * unlocking.
 */
#include "hal/IOMonitor.h"

#include <unistd.h>

#include <cstdio>

#include "corvail/FourCC.h"
#include "hal/HP_Object.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr useconds_t kReacquireBackOffMicroseconds = 5000;
std::atomic<uint64_t> sMonitorsMade{0};
}  // namespace

bool IOMonitor::CurrentThreadHoldsAnyMonitor() noexcept { return HeldIOMonitorCount() != 0; }

// Lets go of the mutex for the life of the returned object. Null means nothing was released: the
// caller does not own the mutex, or it holds an IO monitor or the destroyer lock, under which
// waiting to get the mutex back could deadlock.
std::unique_ptr<VLMutex::Unlocker> ReleaseForHostCall(VLMutex& inMutex) {
  if (!inMutex.IsOwnedByCurrentThread() || IOMonitor::CurrentThreadHoldsAnyMonitor() ||
      HP_Object::GetObjectDestroyerLock().IsWriteLockedByCurrentThread()) {
    return nullptr;
  }
  return std::make_unique<VLMutex::Unlocker>(inMutex);
}

IOMonitor::IOMonitor()
    : mRank(sMonitorsMade.fetch_add(1, std::memory_order_relaxed) + 1),
      mCoreLock("IOMonitor"),
      mIOProcThreadMutex("IO Proc Thread Mutex"),
      mIOThreadCallingNormalMutex("IO Thread Calling Normal Mutex") {}

// Tells whether the caller is the recorded IO thread, not whether it holds a lock;
// IsHeldByCurrentThread answers that.
bool IOMonitor::IsOwnedByCurrentThread() const noexcept {
  const VLThreadID recorded = mIOThread.load(std::memory_order_acquire);
  return recorded != kVLNoThread && VLSameThread(recorded, VLCurrentThread());
}

bool IOMonitor::IsHeldByCurrentThread() const {
  // Either lock is enough, since the IO thread holds only the second and a start command only the
  // first.
  return mCoreLock.IsOwnedByCurrentThread() || mIOProcThreadMutex.IsOwnedByCurrentThread();
}

namespace {

// The IO thread's assertions go through the executor: an IO thread never logs itself.
template <class... Arguments>
void AssertFromIOThread(bool inCondition, const char* inFormat, Arguments... inArguments) {
  if (inCondition) return;
  AsyncExecutorImpl* executor = AsyncExecutorImpl::Shared();
  // Without an executor the message is dropped, because logging directly is not allowed here.
  if (executor == nullptr) return;
  char text[AsyncExecutorImpl::kLogTextSize];
  if constexpr (sizeof...(inArguments) == 0) {
    // A message without arguments is printed as data, so a percent sign in it is not taken for a
    // conversion.
    std::snprintf(text, sizeof(text), "%s", inFormat);
  } else {
    std::snprintf(text, sizeof(text), inFormat, inArguments...);
  }
  LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_OrvexDevice), "", __LINE__, "", "ASSERTION FAILURE: \"%s\"",
                  text);
}

// The IO thread's only way into one of its locks; finding it already held is a logic error.
OX_IO_CYCLE_CODE bool TryFromIOThread(VLMutex& mutex, const char* fieldName, bool& outWasLocked) {
  outWasLocked = false;
  // The result says whether the thread owns the mutex now, outWasLocked whether this call took it.
  // Result 1 with outWasLocked 0 means it was owned before, which is reported but still answered
  // true. Result 0 means another thread has it.
  const bool ok = mutex.Try(outWasLocked);
  AssertFromIOThread(!(ok && !outWasLocked),
                     "By definition, the IO thread is singular and not reentrant. As a result, it is a deep logic "
                     "error if the IO thread already owns %s. trySucceeded (%u) and outWasLocked (%u) imply this "
                     "logic error.",
                     fieldName, static_cast<unsigned>(ok), static_cast<unsigned>(outWasLocked));
  return ok;
}

}  // namespace

OX_IO_CYCLE_CODE bool IOMonitor::TryLock_FromIOThread(bool& outWasLocked) {
  return TryFromIOThread(mIOProcThreadMutex, "mIOProcThreadMutex", outWasLocked);
}

OX_IO_CYCLE_CODE void IOMonitor::Unlock_FromIOThread() {
  AssertFromIOThread(mIOProcThreadMutex.IsOwnedByCurrentThread(),
                     "It is illegal to call Unlock_FromIOThread from a thread that does not own the "
                     "mIOProcThreadMutex.");
  mIOProcThreadMutex.Unlock();
}

bool IOMonitor::LockCore(const char* inFailure) {
  // Checked before the wait, as a deadlock would never reach a later check. Holding rank 5 while
  // waiting for rank 3 fails; holding 3 while waiting for 5 passes. A thread that owns this core
  // lock already cannot block on it and is exempt.
  OX_CHECK_LOCK_ORDER(mCoreLock.IsOwnedByCurrentThread() || !HoldsIOMonitorMadeAfter(mRank),
                      "an IO monitor waited for under a later-made one");
  const bool tookCore = mCoreLock.Lock();
  OX_ASSERT(kLogArea_OrvexDevice, tookCore, "%s", inFailure);
  // Noted only when this call took the lock, so that one release balances it.
  if (tookCore) NoteIOMonitorTaken(mRank);
  return tookCore;
}

bool IOMonitor::Lock_Normal() {
  // The IO thread running normal-thread code inside its own cycle owns the IO proc lock but never
  // the core lock; a normal thread that already holds the monitor owns both and is refused below.
  if (mIOProcThreadMutex.IsOwnedByCurrentThread() && !mCoreLock.IsOwnedByCurrentThread()) {
    bool wasLocked = false;
    return TryFromIOThread(mIOThreadCallingNormalMutex, "mIOThreadCallingNormalMutex", wasLocked);
  }
  (void)LockCore("Could not take io monitor core lock in the normal thread.");
  if (mIOProcThreadMutex.Lock()) return true;
  OX_ASSERT(kLogArea_OrvexDevice, false, "Could not take io proc lock in the normal thread.");
  return false;
}

bool IOMonitor::TryLock_Normal(bool& outWasLocked) {
  outWasLocked = false;
  // True with outWasLocked false: the caller holds the lock already and has nothing to undo.
  if (mIOProcThreadMutex.IsOwnedByCurrentThread()) return true;
  bool coreWasLocked = false;
  if (!mCoreLock.Try(coreWasLocked)) return false;
  bool procWasLocked = false;
  if (!mIOProcThreadMutex.Try(procWasLocked)) {
    // A failed try must not keep the core lock, or other normal threads would stay shut out.
    mCoreLock.Unlock();
    return false;
  }
  // There is no order check on this path, because a try never waits and so cannot deadlock.
  NoteIOMonitorTaken(mRank);
  outWasLocked = true;
  return true;
}

void IOMonitor::Unlock_Normal() {
  if (mIOThreadCallingNormalMutex.IsOwnedByCurrentThread()) {
    // The IO-thread branch of Lock_Normal took only this one.
    mIOThreadCallingNormalMutex.Unlock();
    return;
  }
  OX_ASSERT(kLogArea_OrvexDevice, mIOProcThreadMutex.IsOwnedByCurrentThread(),
            "It is illegal to call Unlock_Normal from a thread that does not own the mIOProcThreadMutex.");
  mIOProcThreadMutex.Unlock();
  OX_ASSERT(kLogArea_OrvexDevice, mCoreLock.IsOwnedByCurrentThread(),
            "It is illegal to call Unlock_Normal from a thread that does not own the IO Monitor.");
  // The note goes first, while the core lock is still owned.
  if (mCoreLock.IsOwnedByCurrentThread()) NoteIOMonitorReleased(mRank);
  mCoreLock.Unlock();
}

IOMonitorLockState IOMonitor::Lock_FromStartOrNullStopThread() {
  const bool tookCore = LockCore("Could not take io monitor core lock in the start thread.");
  // Shuts out an IO thread that wants to run normal-thread code in its cycle, while its own try
  // for the IO proc lock can still succeed.
  if (mIOThreadCallingNormalMutex.Lock()) return kIOMonitorLockState_StartThread;
  OX_ASSERT(kLogArea_OrvexDevice, false, "Could not take mIOThreadCallingNormalMutex in the start thread.");
  // State 0 releases nothing later, so a core lock taken by this call must not stay behind.
  if (tookCore) {
    NoteIOMonitorReleased(mRank);
    mCoreLock.Unlock();
  }
  return kIOMonitorLockState_None;
}

void IOMonitor::Unlock_FromStartOrNullStopThread() {
  OX_ASSERT(kLogArea_OrvexDevice, mIOThreadCallingNormalMutex.IsOwnedByCurrentThread(),
            "It is illegal to Unlock_FromStartOrNullStopThread from a thread that does not own "
            "mIOThreadCallingNormalMutex.");
  mIOThreadCallingNormalMutex.Unlock();
  OX_ASSERT(kLogArea_OrvexDevice, mCoreLock.IsOwnedByCurrentThread(),
            "It is illegal to call Unlock_FromStartOrNullStopThread from a thread that does not own the IO Monitor.");
  if (mCoreLock.IsOwnedByCurrentThread()) NoteIOMonitorReleased(mRank);
  mCoreLock.Unlock();
}

// The answer records which set of mutexes was taken and has to be handed to UnlockForCommand,
// which releases nothing for the None state.
IOMonitorLockState IOMonitor::LockForCommand(uint32_t commandKind) {
  if (commandKind == corvail::FourCC(">iop") || commandKind == corvail::FourCC("<nio")) {
    return Lock_FromStartOrNullStopThread();
  }
  return Lock_Normal() ? kIOMonitorLockState_Normal : kIOMonitorLockState_None;
}

void IOMonitor::UnlockForCommand(uint32_t lockState) {
  if (lockState == kIOMonitorLockState_StartThread) {
    Unlock_FromStartOrNullStopThread();
  } else if (lockState == kIOMonitorLockState_Normal) {
    Unlock_Normal();
  }
}

void IOMonitor::ReacquireWithStateMutex(VLMutex* stateMutex, bool monitorWasHeld, bool stateMutexWasHeld) {
  // The state mutex comes before the monitor. With both to restore, the monitor is only tried for,
  // never waited for, while the state mutex is held.
  if (stateMutexWasHeld && stateMutex != nullptr) stateMutex->Lock();
  if (!monitorWasHeld) return;
  if (!stateMutexWasHeld || stateMutex == nullptr) {
    Lock_Normal();
    return;
  }
  bool wasLocked = false;
  while (!TryLock_Normal(wasLocked)) {
    // The monitor's holder may itself need the state mutex, so it is given up for the 5 ms pause
    // before the next try.
    stateMutex->Unlock();
    usleep(kReacquireBackOffMicroseconds);
    stateMutex->Lock();
  }
}

// ---------------------------------------------------------------------------------------------
IOMonitorNormalLockHolder::~IOMonitorNormalLockHolder() {
  if (mHeld) mMonitor.Unlock_Normal();
}

IOMonitorFailureGuard::~IOMonitorFailureGuard() {
  // Unlocks only when the scope is left by a new exception; on a normal exit the lock stays held.
  // If one exception was already in flight at the start, the count must reach 2 before this
  // releases.
  if (mHeld && std::uncaught_exceptions() > mExceptionsInFlight) mMonitor.Unlock_Normal();
}

void IOMonitorRelocker::operator()() const {
  if (mReleased) mMonitor.Lock_Normal();
}

}  // namespace ox
