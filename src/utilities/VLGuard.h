// A VLMutex with a condition variable and timed waits.
// Any thread may call it; waiting requires holding the guard, and the owner is none while the
// waiter sleeps. Not for IO threads (Wait blocks, failures log).
#pragma once

#include <pthread.h>

#include <cstdint>

#include "utilities/VLMutex.h"

namespace ox {

class VLGuard : public VLMutex {
 public:
  explicit VLGuard(const char* name);
  ~VLGuard() override;

  // Waits for a notification; the caller must hold the guard (else VLException 1).
  virtual void Wait();
  // Relative wait in nanoseconds; true when the time ran out.
  virtual bool WaitFor(uint64_t nanoseconds);
  // Absolute deadline in host-clock nanoseconds; a deadline not later than now returns true at once.
  virtual bool WaitUntil(uint64_t deadlineNanoseconds);
  virtual void Notify();
  virtual void NotifyAll();

 private:
  pthread_cond_t mCondition;
};

}  // namespace ox
