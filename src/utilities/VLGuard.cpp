/*
 * Adds a condition variable to VLMutex, so that a holder can sleep until notified or out of time.
 * The pthread waits release and retake the platform mutex without touching the owner field, so
 * each wait clears the owner beforehand and restores it afterwards. WaitUntil reduces an absolute
 * time to a relative one for WaitFor, which builds the monotonic deadline. Waits can also end
 * without a notification, so callers need to retest their condition while holding the guard.
 */
#include "utilities/VLGuard.h"

#include <cerrno>
#include <ctime>

#include "dispatch/Clock.h"
#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000ULL;

// Waits are relative; the condition runs on the monotonic clock so wall-clock steps do not
// stretch or cut them.
timespec DeadlineAfter(uint64_t seconds, uint64_t nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t deadlineSeconds = static_cast<uint64_t>(now.tv_sec) + seconds;
  uint64_t deadlineNanoseconds = static_cast<uint64_t>(now.tv_nsec) + nanoseconds;
  // Carries whole seconds: 600000000 + 700000000 ns gives one more second and 300000000 ns.
  deadlineSeconds += deadlineNanoseconds / kNanosecondsPerSecond;
  deadlineNanoseconds %= kNanosecondsPerSecond;
  constexpr uint64_t kLatestSecond = static_cast<uint64_t>(INT64_MAX);
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineSeconds > kLatestSecond ? kLatestSecond : deadlineSeconds);
  deadline.tv_nsec = static_cast<long>(deadlineNanoseconds);
  return deadline;
}

}  // namespace

VLGuard::VLGuard(const char* name) : VLMutex(name) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must match the clock in DeadlineAfter; against the default realtime clock its deadlines would
  // normally be long past.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  const int error = pthread_cond_init(&mCondition, &attributes);
  pthread_condattr_destroy(&attributes);
  // The mutex part is destroyed by its own destructor on the way out.
  if (error != 0) detail::ThrowLockError(error, " VLGuard::VLGuard: Could not init the cond var");
}

VLGuard::~VLGuard() { pthread_cond_destroy(&mCondition); }

void VLGuard::Wait() {
  OX_CHECK_OUTSIDE_IO_CYCLE("a wait");
  if (!IsOwnedByCurrentThread()) {
    detail::ThrowLockError(1, " VLGuard::Wait: A thread has to have locked a guard before it can wait");
  }
  // Cleared while the mutex is still held; afterwards another thread may have stored itself as
  // owner.
  SetOwner(kVLNoThread);
  const int error = pthread_cond_wait(&mCondition, PlatformMutex());
  // Restored before the error check, so that a Locker unwound by the throw can still unlock.
  SetOwner(VLCurrentThread());
  if (error != 0) detail::ThrowLockError(error, " VLGuard::Wait: Could not wait for a signal");
}

bool VLGuard::WaitFor(uint64_t nanoseconds) {
  OX_CHECK_OUTSIDE_IO_CYCLE("a wait");
  if (!IsOwnedByCurrentThread()) {
    detail::ThrowLockError(1, " VLGuard::WaitFor: A thread has to have locked a guard be for it can wait");
  }
  uint64_t seconds = 0;
  // 2500000000 becomes 2 s and 500000000 ns; 999999999 stays as it is.
  if (nanoseconds > kNanosecondsPerSecond - 1) {
    seconds = nanoseconds / kNanosecondsPerSecond;
    nanoseconds %= kNanosecondsPerSecond;
  }
  const timespec deadline = DeadlineAfter(seconds, nanoseconds);
  SetOwner(kVLNoThread);
  const int error = pthread_cond_timedwait(&mCondition, PlatformMutex(), &deadline);
  SetOwner(VLCurrentThread());
  if (error == ETIMEDOUT) return true;
  if (error != 0) detail::ThrowLockError(error, " VLGuard::WaitFor: Wait got an error");
  return false;
}

bool VLGuard::WaitUntil(uint64_t deadlineNanoseconds) {
  OX_CHECK_OUTSIDE_IO_CYCLE("a wait");
  const uint64_t now = GetHostClockNanoseconds();
  // Also keeps the unsigned subtraction below from wrapping into an enormous wait.
  if (deadlineNanoseconds <= now) return true;
  return WaitFor(deadlineNanoseconds - now);
}

// Nothing is remembered when no thread waits, so the state waited for should change under the
// guard.
void VLGuard::Notify() {
  const int error = pthread_cond_signal(&mCondition);
  if (error != 0) detail::ThrowLockError(error, " VLGuard::Notify: failed");
}

void VLGuard::NotifyAll() {
  const int error = pthread_cond_broadcast(&mCondition);
  if (error != 0) detail::ThrowLockError(error, " VLGuard::NotifyAll: failed");
}

}  // namespace ox
