/*
 * Pairs a pthread mutex with an atomic owner, so that a thread can tell whether it holds the lock
 * and a second Lock returns instead of deadlocking. The owner is written after the mutex is taken
 * and cleared before it is let go. Holds are not counted: one Unlock frees the mutex however often
 * Lock was called, so the scoped classes remember what they changed and undo only that.
 */
#include "utilities/VLMutex.h"

#include <cerrno>
#include <cstdlib>

#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
// The initial-exec model reaches the variable without a call into the dynamic loader, which could
// allocate on a thread's first access.
thread_local VLThreadID tCurrentThread __attribute__((tls_model("initial-exec"))) = kVLNoThread;
}  // namespace

OX_IO_CYCLE_CODE VLThreadID VLCurrentThread() noexcept {
  if (tCurrentThread == kVLNoThread) tCurrentThread = pthread_self();
  return tCurrentThread;
}

namespace detail {

void ThrowLockError(int error, const char* message) {
  LogToDefaultLog(kLogLevel_Error, "%s", message);
  throw VLException(error);
}

void ThrowLockTryError(int error, const char* head) {
  const uint32_t code = static_cast<uint32_t>(error);
  // Highest byte first: 0x61626364 prints as (abcd), while 22 starts with a zero byte and prints
  // as ().
  const char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                        static_cast<char>(code), '\0'};
  LogToDefaultLog(kLogLevel_Error, " %s, Error: %d (%s)", head, error, text);
  throw VLException(error);
}

}  // namespace detail

VLMutex::VLMutex(const char* name) : mName(name) {
  const int error = pthread_mutex_init(&mMutex, nullptr);
  if (error != 0) detail::ThrowLockError(error, " VLMutex::VLMutex: Could not init the mutex");
}

VLMutex::~VLMutex() { pthread_mutex_destroy(&mMutex); }

bool VLMutex::Lock() {
  // Tested before the IO-cycle check, since a repeated lock cannot block.
  if (IsOwnedByCurrentThread()) return false;
  OX_CHECK_OUTSIDE_IO_CYCLE("a blocking lock");
  const int error = pthread_mutex_lock(&mMutex);
  if (error != 0) detail::ThrowLockError(error, " VLMutex::Lock: Could not lock the mutex");
  SetOwner(VLCurrentThread());
  return true;
}

OX_IO_CYCLE_CODE void VLMutex::Unlock() {
  if (!IsOwnedByCurrentThread()) {
    LogToDefaultLog(kLogLevel_Note, " VLMutex::Unlock: A thread is attempting to unlock a Mutex it doesn't own");
    return;
  }
  // Has to precede the unlock: a later store could erase the next holder's identity.
  SetOwner(kVLNoThread);
  const int error = pthread_mutex_unlock(&mMutex);
  if (error != 0) detail::ThrowLockError(error, " VLMutex::Unlock: Could not unlock the mutex");
}

OX_IO_CYCLE_CODE bool VLMutex::Try(bool& outNeedsUnlock) {
  outNeedsUnlock = false;
  if (IsOwnedByCurrentThread()) return true;
  const int error = pthread_mutex_trylock(&mMutex);
  // Contention is an ordinary answer here, neither logged nor thrown.
  if (error == EBUSY) return false;
  if (error != 0) detail::ThrowLockTryError(error, "VLMutex::Try: call to pthread_mutex_trylock failed");
  SetOwner(VLCurrentThread());
  outNeedsUnlock = true;
  return true;
}

// A snapshot only; another thread may take the mutex before the caller acts on it.
bool VLMutex::IsFree() const { return mOwner.load(std::memory_order_acquire) == kVLNoThread; }

// Reliable without locking, because a thread's own handle is stored and cleared only by that
// thread.
OX_IO_CYCLE_CODE bool VLMutex::IsOwnedByCurrentThread() const {
  return VLSameThread(mOwner.load(std::memory_order_acquire), VLCurrentThread());
}

VLMutex::Locker::~Locker() noexcept {
  if (!mLocked) return;
  try {
    mMutex.Unlock();
  } catch (...) {
    // The mutex is in an unknown state; carrying on could corrupt what it guards.
    std::terminate();
  }
}

namespace detail {
ScopedRelease::ScopedRelease(VLMutex& mutex) : mMutex(mutex), mRelock(mutex.IsOwnedByCurrentThread()) {
  if (mRelock) mMutex.Unlock();
}

ScopedRelease::~ScopedRelease() {
  // May block, and others may have changed the guarded state in the meantime.
  if (mRelock) mMutex.Lock();
}
}  // namespace detail

// The base constructor has already released the mutex if it was held, so only the failure is left
// to handle.
VLMutex::Unlocker::Unlocker(VLMutex& mutex) : ScopedRelease(mutex) {
  if (Released()) return;
  LogToDefaultLog(kLogLevel_Error,
                  " Major problem: Unlocker attempted to unlock a mutex not owned by the current thread!");
  std::abort();
}

Unlocker::Unlocker(VLMutex& mutex) : ScopedRelease(mutex) {
  if (Released()) return;
  OX_ASSERT(kLogArea_Utilities, false,
            "Major problem: Unlocker attempted to unlock a mutex not owned by the current thread!");
}

}  // namespace ox
