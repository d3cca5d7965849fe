/*
 * Runs one routine on a detached POSIX thread and keeps track of whether it is still running.
 * Start claims the running flag, creates the thread and hands the object over to it. On the new
 * thread Entry publishes the handle, sets the name and scheduling, calls the routine, then clears
 * handle and flag and may delete the object. Without auto delete the owner must keep the object
 * alive until the flag is false.
 */
#include "utilities/VLPThread.h"

#include <cstring>

#include "dispatch/Thread.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

VLPThread::VLPThread(Routine routine, void* parameter, const char* name, int32_t priority,
                     uint32_t period, uint32_t computation, uint32_t constraint, bool preemptible,
                     bool timeConstraintsSet, bool fixedPriority, bool autoDelete)
    : mRoutine(routine),
      mParameter(parameter),
      mName(),
      mPriority(priority),
      mPeriod(period),
      mComputation(computation),
      mConstraint(constraint),
      mPreemptible(preemptible),
      mTimeConstraintsSet(timeConstraintsSet),
      mFixedPriority(fixedPriority),
      mAutoDelete(autoDelete) {
  // The array starts zeroed and at most 63 characters are copied, so a longer name is cut but
  // still terminated.
  if (name != nullptr) std::strncpy(mName, name, sizeof(mName) - 1);
}

VLPThread::~VLPThread() = default;

void VLPThread::Start() {
  // The exchange tests and claims in one step, so of two simultaneous calls just one goes on.
  // Claiming before creation matters too: a short routine could otherwise finish first and the
  // flag would then stay true.
  if (mRunning.exchange(true, std::memory_order_acq_rel)) {
    LogToDefaultLog(kLogLevel_Error, " VLPThread::Start: can't start because the thread is already running");
    return;
  }
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) {
    mRunning.store(false, std::memory_order_release);
    LogToDefaultLog(kLogLevel_Error, " VLPThread::Start: Thread attributes could not be created.");
    throw VLException(error);
  }
  error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error != 0) {
    pthread_attr_destroy(&attributes);
    mRunning.store(false, std::memory_order_release);
    LogToDefaultLog(kLogLevel_Error, " VLPThread::Start: A thread could not be created in the detached state.");
    throw VLException(error);
  }
  // Priority and policy are applied by the new thread itself (ApplyScheduling): the kernel
  // takes them per thread, not through creation attributes that inherit the creator's.
  pthread_t handle{};
  error = pthread_create(&handle, &attributes, &VLPThread::Entry, this);
  // The attributes are read during creation only, so they can go whether or not it succeeded.
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    mRunning.store(false, std::memory_order_release);
    LogToDefaultLog(kLogLevel_Error, " VLPThread::Start: Could not create a thread.");
    throw VLException(error);
  }
  // From here the object belongs to the new thread, which publishes its own handle: a
  // self-deleting object may already be gone.
  if (handle == pthread_t{}) {
    LogToDefaultLog(kLogLevel_Error, " VLPThread::Start: Could not create a thread.");
    throw VLException(0);
  }
}

void VLPThread::ApplyScheduling() {
  // Refusal is the usual case without privilege; the thread runs at the normal level then.
  (void)dispatch::SetCurrentThreadPriority(mPriority, mFixedPriority);
  if (!mTimeConstraintsSet) return;
  const dispatch::SchedulingResult result =
      dispatch::SetCurrentThreadTimeConstraint(mPeriod, mComputation, mConstraint, mPreemptible);
  if (result.applied) return;
  LogToDefaultLog(kLogLevel_Error, " VLPThread::SetTimeConstraints: sched_setattr failed, Error: %d (%s)",
                  result.error, FourCCToString(static_cast<uint32_t>(result.error)).c_str());
}

void* VLPThread::Entry(void* object) {
  auto* self = static_cast<VLPThread*>(object);
  self->mThread.store(pthread_self(), std::memory_order_release);
  if (self->mName[0] != '\0') dispatch::SetCurrentThreadName(self->mName);
  self->ApplyScheduling();

  void* result = nullptr;
  if (self->mRoutine != nullptr) {
    // An exception leaving a thread's entry function would end the process, so it stops here and
    // the result becomes null.
    try {
      result = self->mRoutine(self->mParameter);
    } catch (...) {
      result = nullptr;
    }
  }
  // Copied first because the owner may destroy the object as soon as mRunning reads false.
  const bool autoDelete = self->mAutoDelete;
  // The handle is cleared before the flag: once the flag is false another Start may run, and a
  // later clear could wipe the new thread's handle.
  self->mThread.store(pthread_t{}, std::memory_order_release);
  self->mRunning.store(false, std::memory_order_release);
  if (autoDelete) delete self;
  return result;
}

}  // namespace ox
