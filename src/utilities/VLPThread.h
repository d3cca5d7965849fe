// A detached thread running one routine, with name, priority and optional time-constraint
// scheduling, optionally deleting itself when the routine returns. Start is called by the
// owner's thread; the handle and running state are atomics written by the creator before
// creation and by the new thread. Not for IO threads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace ox {

class VLPThread {
 public:
  using Routine = void* (*)(void* parameter);

  VLPThread(Routine routine, void* parameter, const char* name, int32_t priority, uint32_t period,
            uint32_t computation, uint32_t constraint, bool preemptible, bool timeConstraintsSet,
            bool fixedPriority, bool autoDelete);
  // Neither stops nor joins the thread.
  virtual ~VLPThread();
  VLPThread(const VLPThread&) = delete;
  VLPThread& operator=(const VLPThread&) = delete;

  // Creates the thread; throws VLException with the platform's code when that fails (nothing
  // is then left running). A thread that is still running is logged and not started again.
  // With auto delete the object may be gone when Start returns: the caller must not touch it.
  virtual void Start();

  // From Start until the routine has returned.
  bool IsRunning() const noexcept { return mRunning.load(std::memory_order_acquire); }
  pthread_t GetThread() const noexcept { return mThread.load(std::memory_order_acquire); }

 private:
  static void* Entry(void* object);
  void ApplyScheduling();

  std::atomic<pthread_t> mThread{};
  std::atomic<bool> mRunning{false};
  Routine mRoutine;
  void* mParameter;
  char mName[64];
  int32_t mPriority;
  uint32_t mPeriod;
  uint32_t mComputation;
  uint32_t mConstraint;
  bool mPreemptible;
  bool mTimeConstraintsSet;
  bool mFixedPriority;
  bool mAutoDelete;
};

}  // namespace ox
