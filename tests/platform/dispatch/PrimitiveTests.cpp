/*
 * Checks the small building blocks under the queues: counting waits, run-once flags, byte ranges,
 * thread names and scheduling, and the host clock. Racing cases start several threads and count
 * outcomes in atomics, then judge the totals after joining them. Cases that change the name or
 * scheduling of a thread do so on a short-lived one, so the test runner's own thread stays as it
 * was. One case runs this same program again as a niced child and reads its printed result through
 * a pipe.
 */
#include "dispatch/Clock.h"
#include "dispatch/Data.h"
#include "dispatch/Once.h"
#include "dispatch/Semaphore.h"
#include "dispatch/Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ten seconds, an upper bound that turns a lost signal into a failed wait instead of a hang.
constexpr uint64_t kWaitLimitNs = 10'000'000'000ULL;

TEST(Semaphore, TimedWaitTimesOutNotEarlyAndTakesEachSignalOnce) {
  dispatch::Semaphore semaphore(0);
  constexpr uint64_t kTimeoutNs = 5'000'000;
  const uint64_t start = dispatch::HostTimeNanoseconds();
  EXPECT_FALSE(semaphore.Wait(kTimeoutNs));
  // Only the lower bound is checked, because a busy machine may wake the thread any amount later.
  EXPECT_GE(dispatch::HostTimeNanoseconds() - start, kTimeoutNs);
  // A zero timeout polls: it takes a count if one is there and otherwise fails at once. This one
  // also shows that the timed-out wait left no count behind.
  EXPECT_FALSE(semaphore.Wait(0));

  semaphore.Signal();
  semaphore.Signal();
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));

  dispatch::Semaphore initial(2);
  EXPECT_TRUE(initial.Wait(0));
  EXPECT_TRUE(initial.Wait(0));
  EXPECT_FALSE(initial.Wait(0));
}

TEST(Semaphore, EverySignalFromAnotherThreadWakesAWaiter) {
  dispatch::Semaphore semaphore;
  constexpr int kWaiters = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (semaphore.Wait(kWaitLimitNs)) ++taken;
      }
    });
  }
  // Signals and waits match exactly, 4 * 2000 = 8000 of each, so one lost signal leaves some wait
  // to time out and the total short. The final poll catches the opposite error, a signal counted
  // twice.
  for (int i = 0; i < kWaiters * kRounds; ++i) semaphore.Signal();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(taken.load(), kWaiters * kRounds);
  EXPECT_FALSE(semaphore.Wait(0));
}

// The usual hand-off: the waiter frees the semaphore as soon as its wait returns, while the
// signalling thread may still be inside Signal(). The sanitizer build sees any late touch.
TEST(Semaphore, AWaiterMayFreeItAsSoonAsItsWaitReturns) {
  constexpr int kRounds = 3000;
  std::atomic<dispatch::Semaphore*> current{nullptr};
  std::atomic<bool> stop{false};
  std::thread signaller([&] {
    while (!stop.load()) {
      // The exchange takes the pointer out as it reads it, so each semaphore is signalled once and
      // its address is not picked up again after the waiter has freed it.
      if (dispatch::Semaphore* s = current.exchange(nullptr)) s->Signal();
    }
  });
  int taken = 0;
  for (int i = 0; i < kRounds; ++i) {
    auto semaphore = std::make_unique<dispatch::Semaphore>();
    current.store(semaphore.get());
    // The semaphore is destroyed at the end of this iteration, directly after the wait returns.
    if (semaphore->Wait(kWaitLimitNs)) ++taken;
  }
  stop.store(true);
  signaller.join();
  EXPECT_EQ(taken, kRounds);
}

TEST(Once, RacingCallersRunTheWorkOnceAndAllSeeItDone) {
  dispatch::OnceFlag flag;
  std::atomic<int> runs{0};
  std::atomic<int> sawUnfinished{0};
  std::atomic<bool> finished{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      dispatch::once(flag, [&] {
        ++runs;
        // Yielding between the count and the finished mark widens the window in which other
        // callers arrive while the work is still under way.
        std::this_thread::yield();
        finished = true;
      });
      // Each caller looks as soon as its own call returns, so one that lost the race and came back
      // before the work ended is counted.
      if (!finished) ++sawUnfinished;
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(sawUnfinished.load(), 0);
  EXPECT_TRUE(flag.IsDone());
}

TEST(Once, WorkThatThrowsLeavesTheFlagForTheNextCaller) {
  dispatch::OnceFlag flag;
  EXPECT_THROW(dispatch::once(flag, [] { throw std::runtime_error("first"); }),
               std::runtime_error);
  EXPECT_FALSE(flag.IsDone());
  int runs = 0;
  // The throwing attempt did not use up the flag, so this call runs its work. The next one finds
  // the flag done and skips, leaving the count at 1.
  dispatch::once(flag, [&] { ++runs; });
  dispatch::once(flag, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

dispatch::Data Text(const char* text) { return dispatch::Data(text, std::strlen(text)); }

std::string AsText(const dispatch::Data& data) {
  // A default-constructed Data has null bytes(), so an empty one is answered without reading the
  // pointer.
  return data.empty() ? std::string()
                      : std::string(reinterpret_cast<const char*>(data.bytes()), data.size());
}

TEST(Data, SubRangesAreCutToTheBytesThatExist) {
  const dispatch::Data whole = Text("abcdefgh");
  struct Case {
    size_t offset;
    size_t length;
    const char* expected;
  };
  // The pair 7 and SIZE_MAX would wrap to 6 if offset and length were simply added, placing the
  // end before the start; the expected result is still the last byte. Offsets at or past the end
  // give an empty range, not an error.
  const Case cases[] = {
      {0, 8, "abcdefgh"}, {2, 3, "cde"},  {6, 10, "gh"}, {7, SIZE_MAX, "h"},
      {8, 1, ""},         {100, 1, ""},   {3, 0, ""},
  };
  for (const Case& c : cases) {
    const dispatch::Data part = whole.SubRange(c.offset, c.length);
    EXPECT_EQ(AsText(part), c.expected) << c.offset << "+" << c.length;
    // A sub-range of a sub-range counts from its own start.
    if (part.size() > 1) {
      // For the part "cde" this must give "d", byte 3 of the whole, and not "b", which is byte 1
      // of the whole.
      EXPECT_EQ(AsText(part.SubRange(1, 1)), std::string(1, c.expected[1]));
    }
  }
  EXPECT_EQ(AsText(whole), "abcdefgh");
}

TEST(Data, ConcatenationKeepsOrderAndLeavesTheSourcesAlone) {
  const dispatch::Data first = Text("abc");
  const dispatch::Data second = Text("de");
  // The second source is itself a sub-range holding only "e", so the result "abce" shows that its
  // offset was respected.
  const dispatch::Data joined = dispatch::Data::Concat(first, second.SubRange(1, 1));
  EXPECT_EQ(AsText(joined), "abce");
  EXPECT_EQ(AsText(first), "abc");
  EXPECT_EQ(dispatch::Data::Concat(dispatch::Data(), second), second);
  EXPECT_EQ(dispatch::Data::Concat(first, dispatch::Data()), first);
  EXPECT_NE(first, second);
  EXPECT_EQ(dispatch::Data().bytes(), nullptr);
}

TEST(Thread, NamesAreCutToWhatTheKernelKeeps) {
  std::string shortName, longName;
  // The names are set on a thread of its own, and the join comes before the strings are read.
  std::thread([&] {
    EXPECT_TRUE(dispatch::SetCurrentThreadName("ox.short"));
    shortName = dispatch::CurrentThreadName();
    // Linux keeps 15 characters and a terminator for a thread name. This one has 30, so the call
    // must cut it and still succeed, not fail as the plain pthread call does on a name that is too
    // long.
    EXPECT_TRUE(dispatch::SetCurrentThreadName("a-thread-name-of-thirty-chars!"));
    longName = dispatch::CurrentThreadName();
  }).join();
  EXPECT_EQ(shortName, "ox.short");
  EXPECT_EQ(longName, "a-thread-name-o");
}

TEST(Thread, SchedulingRequestsEitherApplyOrReportWhy) {
  // On a thread of its own: an applied real-time policy must not outlive the test.
  std::vector<dispatch::SchedulingResult> results;
  dispatch::ThreadID worker = 0;
  // The process's own level (10 in a run under `nice`), which the normal level keeps.
  const int started = getpriority(PRIO_PROCESS, 0);
  // Nice values run from -20 to 19, so -100 cannot be mistaken for a reading if the worker never
  // stored one.
  int atNormal = -100;
  int atLow = -100;
  dispatch::SchedulingResult normal;
  dispatch::SchedulingResult low;
  std::thread([&] {
    worker = dispatch::CurrentThreadID();
    // Whether these requests are granted depends on the privileges of the run, so they are only
    // checked for a consistent result further down.
    results.push_back(dispatch::SetCurrentThreadTimeConstraint(2'000'000, 500'000, 1'000'000, true));
    results.push_back(dispatch::SetCurrentThreadTimeConstraint(0, 0, 0, false));
    results.push_back(dispatch::SetCurrentThreadPriority(97, true));
    normal = dispatch::SetCurrentThreadPriority(31);
    // On Linux this reads the nice value of the calling thread, so it has to be taken here on the
    // worker and not after the join.
    atNormal = getpriority(PRIO_PROCESS, 0);
    // Below the normal level: a lower priority is never refused.
    low = dispatch::SetCurrentThreadPriority(4);
    atLow = getpriority(PRIO_PROCESS, 0);
  }).join();
  results.push_back(normal);
  results.push_back(low);
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, dispatch::CurrentThreadID());
  for (const auto& r : results) {
    // A result is either applied, with no error and a policy named, or refused, with an error and
    // the policy kNone; no mixture is accepted.
    EXPECT_EQ(r.applied, r.error == 0);
    EXPECT_EQ(r.applied, r.policy != dispatch::SchedulingPolicy::kNone);
  }
  // The normal level needs no privilege, niced or not.
  EXPECT_TRUE(normal.applied) << std::strerror(normal.error);
  EXPECT_EQ(atNormal, started);
  EXPECT_TRUE(low.applied) << std::strerror(low.error);
  // The low level sits nine steps above the starting value, capped at the highest nice value: a
  // start at 0 gives 9, a start at 10 gives 19.
  EXPECT_EQ(atLow, std::min(started + 9, 19));
}

// The case above in a process started niced, which a plain run of the suite is not: the nice value
// the normal level keeps is read as the library loads, so only a program started niced shows it.
TEST(Thread, TheNormalLevelOfANicedStartKeepsItsNiceValue) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=Thread.SchedulingRequestsEitherApplyOrReportWhy";
  // The strings and the argument list are built before the fork, so the child allocates nothing
  // between fork and exec, where a lock held by another thread would stay locked.
  char* const argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    // Ten above this process's value, as `nice` starts a program.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    // The two exit codes separate the failures: 126 when the nice value could not be set, 127 when
    // the program could not be started.
    if (errno != 0 || setpriority(PRIO_PROCESS, 0, std::min(nice + 10, 19)) != 0) _exit(126);
    execv("/proc/self/exe", argv);
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read loop would never see end of file
  // after the child exits.
  close(output[1]);
  std::string said;
  char buffer[4096];
  // The output is read to its end before the child is waited for; a child blocked on a full pipe
  // would otherwise never exit.
  for (ssize_t got; (got = read(output[0], buffer, sizeof(buffer))) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    said.append(buffer, static_cast<size_t>(got));
  }
  close(output[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that ran no case, or another one, passes without showing anything.
  const bool ranTheCase =
      said.find("[==========] 1 test from 1 test suite ran.") != std::string::npos &&
      said.find("[       OK ] Thread.SchedulingRequestsEitherApplyOrReportWhy") != std::string::npos;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && ranTheCase) << "wait status " << status << ":\n" << said;
}

TEST(Clock, HostTimeIsMonotonicNanosecondsWithAUnitTimeBase) {
  constexpr dispatch::TimeBase base = dispatch::HostTimeBase();
  // Checked while compiling, which also proves that the time base can be used in constant
  // expressions.
  static_assert(base.numerator == 1 && base.denominator == 1, "host time is nanoseconds");
  const uint64_t a = dispatch::HostTimeNanoseconds();
  const uint64_t b = dispatch::HostTimeNanoseconds();
  EXPECT_LE(a, b);
  EXPECT_EQ(dispatch::DeadlineAfter(dispatch::kTimeForever), dispatch::kTimeForever);
  // A finite timeout this large would run past the end of the range once the current time is
  // added, so it has to settle at forever instead of wrapping to a deadline in the past.
  EXPECT_EQ(dispatch::DeadlineAfter(dispatch::kTimeForever - 1), dispatch::kTimeForever);
}

}  // namespace
