/*
 * Checks a mutex that does not count nesting, a guard with waits, a read-write lock, an atomic
 * bank swap and a value that racing readers must see whole. The lock tests share a fixture that
 * captures log records, because much misuse of these locks shows up as a log line and leaves the
 * lock as it was. Ownership belongs to a thread, so a test asks a second, long-lived thread what
 * others can take, and that probe gives back what it took. A lock taken on such a helper thread
 * has to be released on the same one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogTexts.h"
#include "ThreadActor.h"
#include "dispatch/Clock.h"
#include "log/CaptureSink.h"
#include "utilities/AtomicUtils.h"
#include "utilities/PublishedValue.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLGuard.h"
#include "utilities/VLMutex.h"
#include "utilities/VLReadWriteLock.h"

namespace {

using oxtest::ThreadActor;

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { sink = std::make_unique<logging::CaptureSink>(); }

  // Lines on the platform's default handle, in the order logged.
  std::vector<logging::Record> DefaultLogLines() const { return oxtest::RecordsOf(*sink, logging::DefaultHandle()); }
  // The size check is an ASSERT so that lines[0] is not read from an empty list. It leaves this
  // helper but not the calling test. Since exactly one line is expected, a caller with several
  // cases clears the sink between them.
  void ExpectOnlyDefaultLine(const std::string& message, logging::Type type) const {
    const auto lines = DefaultLogLines();
    ASSERT_EQ(lines.size(), 1u) << message;
    EXPECT_EQ(lines[0].message, message);
    EXPECT_EQ(lines[0].type, type) << message;
  }
  // An assertion or contract line of the utilities area (after the "file:line " prefix).
  bool HasUtilitiesLine(const std::string& text) const {
    for (const auto& record : sink->Records()) {
      const auto at = record.message.find(':');
      // The text starts seven characters from the first colon: with the colon at index 5 it is
      // compared from index 12. The size test comes first because substr throws when its start
      // lies past the end.
      if (at != std::string::npos && record.message.size() > at + 7 && record.message.substr(at + 7) == text) {
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<logging::CaptureSink> sink;
};

// Reports whether the given thread could get the mutex just now. The result is read as soon as Run
// returns, so this relies on Run waiting for the lambda. Unlock is called just when Try really
// took the mutex, so a hold the thread already had survives the probe.
bool TryFrom(ThreadActor& thread, ox::VLMutex& mutex) {
  bool ok = false;
  thread.Run([&] {
    bool needsUnlock = false;
    ok = mutex.Try(needsUnlock);
    if (ok && needsUnlock) mutex.Unlock();
  });
  return ok;
}

TEST_F(LockTest, MutexCountsNoNestingAndTriesNeverBlock) {
  ox::VLMutex mutex("m");
  ThreadActor other;
  EXPECT_TRUE(mutex.IsFree());
  EXPECT_TRUE(mutex.Lock());
  // False means that the caller already owned the mutex and this call took nothing, so it owes no
  // extra unlock.
  EXPECT_FALSE(mutex.Lock());
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  EXPECT_FALSE(TryFrom(other, mutex));

  // Starts as true so that the false expected below proves Try wrote to it. The thread is already
  // the owner, so Try succeeds without taking anything.
  bool needsUnlock = true;
  EXPECT_TRUE(mutex.Try(needsUnlock));
  EXPECT_FALSE(needsUnlock);

  mutex.Unlock();  // one unlock frees both locks
  EXPECT_TRUE(mutex.IsFree());
  EXPECT_TRUE(TryFrom(other, mutex));
  EXPECT_TRUE(mutex.Try(needsUnlock));
  EXPECT_TRUE(needsUnlock);
  mutex.Unlock();
  EXPECT_TRUE(DefaultLogLines().empty());
}

TEST_F(LockTest, UnlockByANonOwnerIsLoggedAndIgnored) {
  ox::VLMutex mutex("m");
  ThreadActor other;
  // Locked on the other thread, which makes the test thread a non-owner when it calls Unlock.
  other.Run([&] { mutex.Lock(); });
  mutex.Unlock();
  ExpectOnlyDefaultLine(" VLMutex::Unlock: A thread is attempting to unlock a Mutex it doesn't own",
                        logging::Type::Default);
  bool ownerStillHolds = false;
  other.Run([&] { ownerStillHolds = mutex.IsOwnedByCurrentThread(); });
  EXPECT_TRUE(ownerStillHolds);
  bool needsUnlock = false;
  // Try fails, which shows from this side too that the stray Unlock did not free the mutex.
  EXPECT_FALSE(mutex.Try(needsUnlock));
  other.Run([&] { mutex.Unlock(); });
}

// A lock that replaces Lock, as the routing mutex does.
class CountingMutex : public ox::VLMutex {
 public:
  CountingMutex() : VLMutex("counting") {}
  bool Lock() override {
    // Counted before delegating, so a Lock that returns false is counted as well. The counters are
    // plain ints and serve a single thread.
    ++locks;
    return VLMutex::Lock();
  }
  void Unlock() override {
    ++unlocks;
    VLMutex::Unlock();
  }
  int locks = 0;
  int unlocks = 0;
};

// The inner Locker finds the mutex already owned, so its Lock returns false and its destructor
// must leave the mutex alone. That gives two Lock calls but one Unlock, and the counts also show
// that Locker goes through the virtual methods.
TEST_F(LockTest, LockerReleasesOnlyWhatItTook) {
  CountingMutex mutex;
  {
    ox::VLMutex::Locker outer(mutex);
    EXPECT_TRUE(outer.IsLocked());
    {
      ox::VLMutex::Locker inner(mutex);
      EXPECT_FALSE(inner.IsLocked());
    }
    EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  }
  EXPECT_TRUE(mutex.IsFree());
  EXPECT_EQ(mutex.locks, 2);
  EXPECT_EQ(mutex.unlocks, 1);
}

// Both Unlocker types free the mutex on construction and take it back at the end of the scope.
// They differ when the caller does not hold it: ox::Unlocker logs an assertion and carries on,
// while VLMutex::Unlocker ends the process, as the next test checks.
TEST_F(LockTest, UnlockerReleasesForItsScopeOnlyWhatTheCallerHolds) {
  ox::VLMutex mutex("m");
  ThreadActor other;
  mutex.Lock();
  {
    ox::Unlocker unlocker(mutex);
    EXPECT_TRUE(mutex.IsFree());
    EXPECT_TRUE(TryFrom(other, mutex));
  }
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  {
    ox::VLMutex::Unlocker unlocker(mutex);
    EXPECT_TRUE(mutex.IsFree());
  }
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  mutex.Unlock();
  EXPECT_TRUE(sink->Records().empty());

  // Not held by the caller: logged, and neither end touches the mutex.
  other.Run([&] { mutex.Lock(); });
  { ox::Unlocker unlocker(mutex); }
  EXPECT_TRUE(HasUtilitiesLine(
      "ASSERTION FAILURE: \"Major problem: Unlocker attempted to unlock a mutex not owned by the current thread!\""));
  // Had the destructor locked regardless, this thread would have waited for the other owner and
  // never got here.
  EXPECT_FALSE(mutex.IsOwnedByCurrentThread());
  bool ownerStillHolds = false;
  other.Run([&] { ownerStillHolds = mutex.IsOwnedByCurrentThread(); });
  EXPECT_TRUE(ownerStillHolds);
  other.Run([&] { mutex.Unlock(); });
}

TEST_F(LockTest, MutexUnlockerOnAMutexNotHeldStopsTheProcess) {
  // In this style the child process runs the test binary afresh instead of continuing from a bare
  // fork, which is the sounder choice when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ox::VLMutex mutex("m");
  EXPECT_DEATH({ ox::VLMutex::Unlocker unlocker(mutex); }, "");
}

TEST_F(LockTest, GuardWaitsRequireHoldingTheGuard) {
  ox::VLGuard guard("g");
  // Each message is compared whole, so a change of wording in the guard has to be made here too.
  const struct {
    const char* message;
    std::function<void()> wait;
  } cases[] = {
      {" VLGuard::Wait: A thread has to have locked a guard before it can wait", [&] { guard.Wait(); }},
      {" VLGuard::WaitFor: A thread has to have locked a guard be for it can wait",
       [&] { guard.WaitFor(1500000000); }},
  };
  for (const auto& c : cases) {
    // Without this the second case would find two lines and fail the exactly-one check.
    sink->Clear();
    try {
      c.wait();
      ADD_FAILURE() << "no throw: " << c.message;
    } catch (const ox::VLException& e) {
      // A refused wait throws with status 1 besides logging its error line.
      EXPECT_EQ(e.GetStatus(), 1) << c.message;
    }
    ExpectOnlyDefaultLine(c.message, logging::Type::Error);
  }
}

TEST_F(LockTest, GuardTimedWaitsRunOutAndKeepTheOwner) {
  ox::VLGuard guard("g");
  guard.Lock();
  // True means that the time ran out. The wait gives up the guard while sleeping and takes it back
  // before returning, hence the ownership check that follows.
  EXPECT_TRUE(guard.WaitFor(1000000));  // 1 ms, nobody notifies
  EXPECT_TRUE(guard.IsOwnedByCurrentThread());
  // A deadline already past returns at once, whatever the time-out would have been.
  EXPECT_TRUE(guard.WaitUntil(0));
  // The clock moves on between this reading and the check inside, so a deadline of "now" counts as
  // reached.
  EXPECT_TRUE(guard.WaitUntil(dispatch::HostTimeNanoseconds()));
  EXPECT_TRUE(guard.IsOwnedByCurrentThread());
  guard.Unlock();
  EXPECT_TRUE(sink->Records().empty());
}

// The waiter tests the flag and goes to sleep while holding the guard, and the notifier sets the
// flag under the same guard. The notification therefore cannot fall between the test and the
// sleep.
TEST_F(LockTest, GuardWaiterIsNotTheOwnerWhileItSleeps) {
  ox::VLGuard guard("g");
  ThreadActor notifier;
  std::atomic<bool> notified{false};
  bool notifierSawItselfOwner = false;
  guard.Lock();
  // The notifier gets the guard only once the waiter sleeps in WaitFor.
  auto done = notifier.Post([&] {
    guard.Lock();
    notifierSawItselfOwner = guard.IsOwnedByCurrentThread();
    notified = true;
    guard.Notify();
    guard.Unlock();
  });
  // Collects a time-out from any pass of the loop. The loop tests the flag again after each
  // wake-up, so waking without a notification does no harm, and the 60 second limit keeps a lost
  // one from hanging the test.
  bool anyTimedOut = false;
  while (!notified) anyTimedOut |= guard.WaitFor(60ULL * 1000000000ULL);
  EXPECT_FALSE(anyTimedOut);
  EXPECT_TRUE(guard.IsOwnedByCurrentThread());
  guard.Unlock();
  // Waits for the notifier's lambda to end, so that the guard is not destroyed while that thread
  // may still be inside Unlock.
  done.get();
  EXPECT_TRUE(notifierSawItselfOwner);
}

// Keeps one thread for all its probes. A try on the test's own thread would be answered from that
// thread's own holds and say nothing about other threads.
struct WriterProbe {
  ThreadActor thread;
  // Whether another thread could take the write lock just now (then it gives it back).
  bool CanWrite(ox::VLReadWriteLock& lock) {
    bool ok = false;
    thread.Run([&] {
      ok = lock.WriteTry();
      if (ok) lock.WriteUnlock();
    });
    return ok;
  }
  bool CanRead(ox::VLReadWriteLock& lock) {
    bool ok = false;
    thread.Run([&] {
      ok = lock.ReadTry();
      if (ok) lock.ReadUnlock();
    });
    return ok;
  }
};

TEST_F(LockTest, ReadersAreCountedPerThread) {
  ox::VLReadWriteLock lock("rw");
  WriterProbe probe;
  lock.ReadLock();
  EXPECT_TRUE(lock.ReadTry());
  // ReadLock and ReadTry each add one to this thread's count, so two releases are due and a writer
  // stays out after the first.
  EXPECT_EQ(lock.ReadCountOfCurrentThread(), 2u);
  EXPECT_TRUE(probe.CanRead(lock));
  EXPECT_FALSE(probe.CanWrite(lock));
  lock.ReadUnlock();
  EXPECT_FALSE(probe.CanWrite(lock));
  lock.ReadUnlock();
  EXPECT_TRUE(probe.CanWrite(lock));
  EXPECT_TRUE(sink->Records().empty());

  // Releasing with a count of zero is a broken precondition: it is logged and thrown as
  // std::logic_error. The lock must still be usable afterwards, which the last probe checks.
  try {
    lock.ReadUnlock();
    ADD_FAILURE() << "a release without a hold must fail";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
  EXPECT_TRUE(HasUtilitiesLine("PRECONDITION FAILURE (std::logic_error)."));
  EXPECT_TRUE(probe.CanWrite(lock));
}

TEST_F(LockTest, WriterNestsAndItsReadRequestsAreIgnored) {
  ox::VLReadWriteLock lock("Some RWLock");
  WriterProbe probe;
  lock.WriteLock();
  // The second write hold by the same thread nests, unlike in VLMutex, so two WriteUnlock calls
  // are needed before readers get in.
  EXPECT_TRUE(lock.WriteTry());
  const struct {
    const char* message;
    std::function<void()> call;
  } reads[] = {
      {" VLReadWriteLock::ReadLock: this thread alread holds the lock, Some RWLock, for writing",
       [&] { lock.ReadLock(); }},
      {" VLReadWriteLock::ReadTry: this thread alread holds the lock, Some RWLock, for writing",
       [&] { EXPECT_FALSE(lock.ReadTry()); }},
      {" VLReadWriteLock::ReadUnlock: this thread alread holds the lock, Some RWLock, for writing",
       [&] { lock.ReadUnlock(); }},
  };
  for (const auto& r : reads) {
    sink->Clear();
    r.call();
    ExpectOnlyDefaultLine(r.message, logging::Type::Default);
    // A refused read request leaves no count behind, so the writer has no read hold to release
    // later.
    EXPECT_EQ(lock.ReadCountOfCurrentThread(), 0u) << r.message;
  }
  lock.WriteUnlock();
  EXPECT_TRUE(lock.IsWriteLockedByCurrentThread());
  EXPECT_FALSE(probe.CanRead(lock));
  lock.WriteUnlock();
  EXPECT_FALSE(lock.IsWriteLockedByCurrentThread());
  EXPECT_TRUE(probe.CanRead(lock));

  sink->Clear();
  // A third release for two holds is logged and ignored, and the lock stays free for others.
  lock.WriteUnlock();
  ExpectOnlyDefaultLine(" VLReadWriteLock::WriteUnlock: A thread is attempting to write unlock a rwlock it doesn't own",
                        logging::Type::Default);
  EXPECT_TRUE(probe.CanWrite(lock));
}

TEST_F(LockTest, FailedReadTryLeavesNoReaderEntry) {
  ox::VLReadWriteLock lock("rw");
  ThreadActor writer;
  WriterProbe probe;
  // The write lock belongs to the thread that took it, so this same actor also releases it below.
  writer.Run([&] { lock.WriteLock(); });
  EXPECT_FALSE(lock.ReadTry());
  EXPECT_EQ(lock.ReadCountOfCurrentThread(), 0u);
  writer.Run([&] { lock.WriteUnlock(); });

  // With no stale entry this read really takes the platform lock and keeps writers out.
  lock.ReadLock();
  EXPECT_FALSE(probe.CanWrite(lock));
  lock.ReadUnlock();
  EXPECT_TRUE(probe.CanWrite(lock));
}

TEST_F(LockTest, BankSwapMakesTheTargetActive) {
  // A word with two different banks, such as {0, 1}, ends as {1, 1}. When both are equal there is
  // nothing to swap, so the word stays as it was and the assertion line is expected.
  const struct {
    ox::BankSwitchWord before;
    ox::BankSwitchWord after;
    bool asserts;
  } cases[] = {
      {{0, 1}, {1, 1}, false},
      {{1, 0}, {0, 0}, false},
      {{0, 0}, {0, 0}, true},
      {{1, 1}, {1, 1}, true},
  };
  for (const auto& c : cases) {
    sink->Clear();
    std::atomic<uint32_t> word{ox::PackBankSwitchWord(c.before)};
    ox::AtomicBankSwap(word);
    const ox::BankSwitchWord now = ox::UnpackBankSwitchWord(word.load());
    EXPECT_EQ(now.activeBank, c.after.activeBank) << c.before.activeBank << c.before.targetBank;
    EXPECT_EQ(now.targetBank, c.after.targetBank) << c.before.activeBank << c.before.targetBank;
    EXPECT_EQ(HasUtilitiesLine("ASSERTION FAILURE: \"this shouldn't happen: failed to atomically swap banks.\""),
              c.asserts);
  }
}

// Two records that differ in every word: a reader racing the writer sees one or the other whole.
TEST(PublishedValueTest, ReadersSeeWholeRecordsWhileTheyAreReplaced) {
  // Five 64-bit words make 40 bytes, more than an ordinary single load fetches, so an unprotected
  // copy could mix two records.
  struct Record {
    uint64_t words[5];
  };
  const Record first{{1, 1, 1, 1, 1}};
  const Record second{{2, 2, 2, 2, 2}};
  ox::PublishedValue<Record> value(first);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> writes{0};
  std::thread writer([&] {
    while (!done.load()) {
      // Each round ends with first, and done is tested only between rounds, so the final value is
      // known to hold ones.
      value.Store(second);
      value.Store(first);
      writes.fetch_add(1);
    }
  });
  while (writes.load() == 0) std::this_thread::yield();
  uint32_t mixed = 0;
  for (int i = 0; i < 20000; ++i) {
    const Record seen = value.Load();
    // Counts words that differ from the first one: 1, 1, 2, 2, 2 would add 3. Asserting here could
    // leave the test with the writer still joinable, which terminates the program.
    for (const uint64_t word : seen.words) mixed += word != seen.words[0] ? 1 : 0;
  }
  done.store(true);
  writer.join();
  EXPECT_EQ(mixed, 0u);
  EXPECT_EQ(value.Load().words[4], 1u);
}

}  // namespace
