// std::mutex and std::recursive_mutex as the IO-cycle mark sees them: debug builds stop a
// blocking lock taken inside an IO cycle (utilities/IOCycleMark.h), as they stop VLMutex's. For the
// standard locks of code that an IO thread reaches, where only try_lock is fit for that thread.
// Any thread; Lockable, so std::lock_guard, std::unique_lock and std::condition_variable_any take
// them.
#pragma once

#include <mutex>

#include "utilities/IOCycleMark.h"

namespace ox {

template <class Mutex>
class BasicCheckedMutex {
 public:
  BasicCheckedMutex() = default;
  BasicCheckedMutex(const BasicCheckedMutex&) = delete;
  BasicCheckedMutex& operator=(const BasicCheckedMutex&) = delete;

  void lock() {
    OX_CHECK_OUTSIDE_IO_CYCLE("a blocking lock");
    mMutex.lock();
  }
  bool try_lock() noexcept { return mMutex.try_lock(); }
  void unlock() noexcept { mMutex.unlock(); }

 private:
  Mutex mMutex;
};

using CheckedMutex = BasicCheckedMutex<std::mutex>;
using CheckedRecursiveMutex = BasicCheckedMutex<std::recursive_mutex>;

}  // namespace ox
