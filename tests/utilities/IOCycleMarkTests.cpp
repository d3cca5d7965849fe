/*
 * Checks the mark that an IOCycleScope sets and what may be done while it stands. Attempts to lock
 * that return at once are let through, while log lines, blocking locks and waits must stop a debug
 * build with a message naming the fault. Those cases run as death tests, so the scope is entered
 * in a child process and the test process itself goes on unmarked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

#include "utilities/CheckedMutex.h"
#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/VLGuard.h"
#include "utilities/VLMutex.h"
#include "utilities/VLReadWriteLock.h"

namespace {

// A plain flag cleared by the inner scope's destructor would fail the second check, since the
// outer scope is still open there.
TEST(IOCycleMarkTest, TheMarkLastsForItsScopeAndNestedScopesKeepIt) {
  EXPECT_FALSE(ox::IsInsideIOCycle());
  {
    const ox::IOCycleScope outer;
    EXPECT_TRUE(ox::IsInsideIOCycle());
    { const ox::IOCycleScope inner; }
    EXPECT_TRUE(ox::IsInsideIOCycle());
  }
  EXPECT_FALSE(ox::IsInsideIOCycle());
}

TEST(IOCycleMarkTest, TryLockingInsideACycleIsAllowed) {
  ox::VLMutex mutex("cycle");
  const ox::IOCycleScope cycle;
  // Starts as false so that the check below proves Try set it; true means this caller owes the
  // Unlock.
  bool needsUnlock = false;
  ASSERT_TRUE(mutex.Try(needsUnlock));
  EXPECT_TRUE(needsUnlock);
  mutex.Unlock();
  ox::CheckedMutex standard;
  ASSERT_TRUE(standard.try_lock());
  standard.unlock();
}

#ifndef NDEBUG
// Debug builds stop the process on each of these inside a cycle, naming the fault.
TEST(IOCycleMarkDeathTest, ALogLineOrABlockingLockInsideACycleStopsTheProcess) {
  // The threadsafe style starts the test program afresh for the child instead of only forking,
  // which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> body;
    const char* fault;
  };
  // The row below the threshold shows that the cycle is checked even for a line that would not be
  // written. Locks are free when taken, so it is the kind of call that stops the process, not
  // contention.
  const Case cases[] = {
      {"log", [] { OX_LOG_NOTE(ox::kLogArea_IO, "%s", "from the cycle"); }, "a log line inside an IO cycle"},
      {"log below the threshold", [] { OX_LOG_MINUTIAE(ox::kLogArea_IO, "%s", "quiet"); },
       "a log line inside an IO cycle"},
      {"default log", [] { ox::LogToDefaultLog(ox::kLogLevel_Error, " %s", "plain"); }, "a log line inside an IO cycle"},
      {"mutex", [] { ox::VLMutex mutex("m"); mutex.Lock(); }, "a blocking lock inside an IO cycle"},
      {"read lock", [] { ox::VLReadWriteLock lock("r"); lock.ReadLock(); }, "a blocking lock inside an IO cycle"},
      {"write lock", [] { ox::VLReadWriteLock lock("w"); lock.WriteLock(); }, "a blocking lock inside an IO cycle"},
      {"standard mutex", [] { ox::CheckedMutex mutex; mutex.lock(); }, "a blocking lock inside an IO cycle"},
      {"standard recursive mutex",
       [] {
         ox::CheckedRecursiveMutex mutex;
         const std::lock_guard<ox::CheckedRecursiveMutex> held(mutex);
       },
       "a blocking lock inside an IO cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is matched as a regular expression against what the child writes to
    // stderr, so dying for another reason fails the case.
    EXPECT_DEATH(
        {
          const ox::IOCycleScope cycle;
          c.body();
        },
        c.fault);
  }
}

TEST(IOCycleMarkDeathTest, AWaitInsideACycleStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The guard is locked before the cycle begins: locking it inside could stop the process with the
  // blocking-lock message, and the wait would not be reached.
  EXPECT_DEATH(
      {
        ox::VLGuard guard("g");
        guard.Lock();
        const ox::IOCycleScope cycle;
        guard.WaitFor(1);
      },
      "a wait inside an IO cycle");
}
#endif

}  // namespace
