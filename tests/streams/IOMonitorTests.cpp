/*
 * Drives one ox::IOMonitor from the test thread and from ThreadActor threads, and checks after
 * each step which thread owns its core, IO-proc and calling-normal locks. Lock ownership is per
 * thread, so work meant for an IO, starter or holder thread goes through that actor's Run, and the
 * release has to go through the same actor. The fixture pairs the monitor with a log sink, because
 * refusals show up both as return values and as assertion texts. Later tests cover the state mutex
 * handling around host calls, the lock order between monitors, and the scope guards.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ThreadActor.h"
#include "corvail/FourCC.h"
#include "hal/IOMonitor.h"
#include "hal/HP_Object.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/VLReadWriteLock.h"
#include "log/CaptureSink.h"

namespace {

using corvail::FourCC;
using oxtest::ThreadActor;

// Who owns each of the monitor's three locks, seen from one thread.
struct Held {
  // The order of the fields matters: the expectations below build Held by position, so {true,
  // false, true} means core and calling-normal held, IO-proc not.
  bool core;
  bool ioProc;
  bool callingNormal;
  bool operator==(const Held& other) const {
    return core == other.core && ioProc == other.ioProc && callingNormal == other.callingNormal;
  }
};
std::ostream& operator<<(std::ostream& out, const Held& held) {
  return out << "{core " << held.core << ", ioProc " << held.ioProc << ", callingNormal " << held.callingNormal
             << "}";
}
Held HeldBy(const ox::IOMonitor& monitor) {
  return {monitor.CoreLock().IsOwnedByCurrentThread(), monitor.IOProcThreadMutex().IsOwnedByCurrentThread(),
          monitor.IOThreadCallingNormalMutex().IsOwnedByCurrentThread()};
}
// The ownership queries answer for the calling thread, so the snapshot has to be taken on the
// actor itself. The result is read here once Run has returned.
Held HeldBy(ThreadActor& thread, const ox::IOMonitor& monitor) {
  Held held{};
  thread.Run([&] { held = HeldBy(monitor); });
  return held;
}
// Asks whether nobody holds the locks. HeldBy could not show this, since a lock owned by another
// thread also reads as false there.
bool AllFree(const ox::IOMonitor& monitor) {
  return monitor.CoreLock().IsFree() && monitor.IOProcThreadMutex().IsFree() &&
         monitor.IOThreadCallingNormalMutex().IsFree();
}

class IOMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { sink = std::make_unique<logging::CaptureSink>(); }

  // The assertion texts logged so far, without the "file:line ASSERTION FAILURE: " head.
  std::vector<std::string> Assertions() const {
    // The head ends with the opening quote of the text, so the substring starts at the first
    // character of the message and one closing quote is left to strip. Records without this head
    // are skipped, so an empty result says nothing about other log lines.
    static const std::string kHead = "ASSERTION FAILURE: \"";
    std::vector<std::string> texts;
    for (const auto& record : sink->Records()) {
      const auto at = record.message.find(kHead);
      if (at == std::string::npos) continue;
      std::string text = record.message.substr(at + kHead.size());
      if (!text.empty() && text.back() == '"') text.pop_back();
      texts.push_back(text);
    }
    return texts;
  }
  // The IO thread's entry into a cycle.
  bool EnterCycle(ThreadActor& io) {
    // On true the IO-proc lock stays with this actor and LeaveCycle must follow on the same actor;
    // on false there is nothing to release. The inner check ties the return value to the out flag.
    bool ok = false;
    io.Run([&] {
      bool wasLocked = false;
      ok = monitor.TryLock_FromIOThread(wasLocked);
      EXPECT_EQ(ok, wasLocked);
    });
    return ok;
  }
  void LeaveCycle(ThreadActor& io) {
    io.Run([&] { monitor.Unlock_FromIOThread(); });
  }

  std::unique_ptr<logging::CaptureSink> sink;
  ox::IOMonitor monitor;
};

// A cycle needs just the IO-proc lock, and the normal form holds that one together with the core
// lock, so the IO thread's try fails until Unlock_Normal.
TEST_F(IOMonitorTest, NormalLockKeepsTheIOThreadOut) {
  ThreadActor io;
  EXPECT_TRUE(monitor.Lock_Normal());
  EXPECT_EQ(HeldBy(monitor), (Held{true, true, false}));
  EXPECT_TRUE(monitor.IsHeldByCurrentThread());
  EXPECT_FALSE(EnterCycle(io));
  monitor.Unlock_Normal();
  EXPECT_TRUE(AllFree(monitor));
  EXPECT_TRUE(EnterCycle(io));
  LeaveCycle(io);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(IOMonitorTest, SecondNormalLockIsRefusedAndOneUnlockReleasesBoth) {
  ASSERT_TRUE(monitor.Lock_Normal());
  // The holder itself is refused, with one message for the core lock and then one for the IO-proc
  // lock. The refusal adds no count, so a second Unlock_Normal would be an unlock without holding.
  EXPECT_FALSE(monitor.Lock_Normal());
  EXPECT_EQ(Assertions(), (std::vector<std::string>{"Could not take io monitor core lock in the normal thread.",
                                                    "Could not take io proc lock in the normal thread."}));
  monitor.Unlock_Normal();
  EXPECT_TRUE(AllFree(monitor));
}

TEST_F(IOMonitorTest, UnlockWithoutHoldingLogsAndLeavesTheHolder) {
  ThreadActor holder;
  holder.Run([&] { monitor.Lock_Normal(); });
  // This thread holds nothing, so the call must log for both locks and leave the holder's pair
  // untouched, which the snapshot taken on the holder confirms.
  monitor.Unlock_Normal();
  EXPECT_EQ(Assertions(),
            (std::vector<std::string>{
                "It is illegal to call Unlock_Normal from a thread that does not own the mIOProcThreadMutex.",
                "It is illegal to call Unlock_Normal from a thread that does not own the IO Monitor."}));
  EXPECT_EQ(HeldBy(holder, monitor), (Held{true, true, false}));
  holder.Run([&] { monitor.Unlock_Normal(); });
  EXPECT_TRUE(AllFree(monitor));
}

TEST_F(IOMonitorTest, IOThreadCallingNormalCodeOnlyTries) {
  ThreadActor io;
  ThreadActor starter;
  ASSERT_TRUE(EnterCycle(io));

  // Free: the IO thread takes only the calling-normal lock, and Unlock_Normal gives back only that.
  bool ok = false;
  // Lock_Normal acts differently on a thread that is inside a cycle: it already owns the IO-proc
  // lock, so it takes neither that nor the core lock again.
  io.Run([&] { ok = monitor.Lock_Normal(); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(HeldBy(io, monitor), (Held{false, true, true}));
  io.Run([&] { monitor.Unlock_Normal(); });
  EXPECT_EQ(HeldBy(io, monitor), (Held{false, true, false}));

  // A start in progress: the IO thread is refused at once instead of blocking its cycle.
  starter.Run([&] { EXPECT_EQ(monitor.Lock_FromStartOrNullStopThread(), ox::kIOMonitorLockState_StartThread); });
  // The starter can get in during the cycle because the start form does not need the IO-proc lock.
  // It holds the calling-normal lock now, which is the one the IO thread tries here. This refusal
  // logs no assertion, as the last check shows.
  io.Run([&] { ok = monitor.Lock_Normal(); });
  EXPECT_FALSE(ok);
  starter.Run([&] { monitor.Unlock_FromStartOrNullStopThread(); });
  LeaveCycle(io);
  EXPECT_TRUE(AllFree(monitor));
  EXPECT_TRUE(Assertions().empty());
}

// A host call made while destroying objects keeps the state mutex: a host entry on another thread
// takes the state mutex, then waits for the destroyer lock, so letting it go here would leave the
// destroyer waiting for the mutex and the entry waiting for the destroyer.
TEST_F(IOMonitorTest, AHostCallUnderTheDestroyerLockKeepsTheMutex) {
  ox::VLMutex state("state");
  ox::VLReadWriteLock& destroyer = ox::HP_Object::GetObjectDestroyerLock();
  ASSERT_TRUE(state.Lock());
  {
    // The returned Unlocker takes the mutex back when it is destroyed, so the braces decide how
    // long the mutex stays released. Ownership is checked again right after them.
    const std::unique_ptr<ox::VLMutex::Unlocker> released = ox::ReleaseForHostCall(state);
    EXPECT_NE(released, nullptr);
    EXPECT_FALSE(state.IsOwnedByCurrentThread()) << "an ordinary host call lets the mutex go";
  }
  EXPECT_TRUE(state.IsOwnedByCurrentThread());
  destroyer.WriteLock();
  {
    // With the write lock held by this thread a null pointer comes back, meaning that nothing was
    // released and nothing will be relocked at the end of the scope.
    const std::unique_ptr<ox::VLMutex::Unlocker> released = ox::ReleaseForHostCall(state);
    EXPECT_EQ(released, nullptr);
    EXPECT_TRUE(state.IsOwnedByCurrentThread());
  }
  destroyer.WriteUnlock();
  state.Unlock();
}

// Only the holder learns it holds a monitor, and a refused or IO-thread form counts nothing.
TEST_F(IOMonitorTest, OnlyTheHoldingThreadKnowsItHoldsAMonitor) {
  ThreadActor other;
  const auto holds = [] { return ox::IOMonitor::CurrentThreadHoldsAnyMonitor(); };
  ASSERT_TRUE(monitor.Lock_Normal());
  EXPECT_TRUE(holds());
  // Both flags start as true so that the false expected below can only come from the lambda having
  // run.
  bool otherHolds = true;
  bool otherTook = true;
  other.Run([&] {
    bool was = false;
    otherTook = monitor.TryLock_Normal(was);
    otherHolds = ox::IOMonitor::CurrentThreadHoldsAnyMonitor();
  });
  EXPECT_FALSE(otherTook);
  EXPECT_FALSE(otherHolds);
  monitor.Unlock_Normal();
  EXPECT_FALSE(holds());

  bool was = false;
  ASSERT_TRUE(monitor.TryLock_Normal(was));
  EXPECT_TRUE(holds());
  monitor.Unlock_Normal();
  EXPECT_FALSE(holds());

  // A cycle takes the IO-proc lock through the IO-thread form, which leaves the per-thread record
  // of held monitors alone.
  ASSERT_TRUE(EnterCycle(other));
  other.Run([&] { otherHolds = ox::IOMonitor::CurrentThreadHoldsAnyMonitor(); });
  LeaveCycle(other);
  EXPECT_FALSE(otherHolds);
}

// Two kinds, '>iop' and '<nio', take the start form, which leaves the IO-proc lock free; the other
// kinds in the table, 0 included, take the normal form. The state returned by LockForCommand must
// be handed to UnlockForCommand, since it tells which pair of locks to release.
TEST_F(IOMonitorTest, CommandsTakeTheFormTheirKindNeeds) {
  const struct {
    uint32_t kind;
    ox::IOMonitorLockState state;
    Held held;
  } cases[] = {
      {FourCC(">iop"), ox::kIOMonitorLockState_StartThread, {true, false, true}},
      {FourCC("<nio"), ox::kIOMonitorLockState_StartThread, {true, false, true}},
      {FourCC("<iop"), ox::kIOMonitorLockState_Normal, {true, true, false}},
      {FourCC("+iop"), ox::kIOMonitorLockState_Normal, {true, true, false}},
      {0, ox::kIOMonitorLockState_Normal, {true, true, false}},
  };
  for (const auto& c : cases) {
    const std::string kind = corvail::FourCCToString(c.kind);
    const ox::IOMonitorLockState state = monitor.LockForCommand(c.kind);
    EXPECT_EQ(state, c.state) << kind;
    EXPECT_EQ(HeldBy(monitor), c.held) << kind;
    EXPECT_TRUE(ox::IOMonitor::CurrentThreadHoldsAnyMonitor()) << kind;
    monitor.UnlockForCommand(state);
    EXPECT_TRUE(AllFree(monitor)) << kind;
    EXPECT_FALSE(ox::IOMonitor::CurrentThreadHoldsAnyMonitor()) << kind;
  }
  // State None stands for a lock that was not obtained. Unlocking with it must release nothing and
  // log nothing, so callers can pass a failed result straight through.
  monitor.UnlockForCommand(ox::kIOMonitorLockState_None);
  EXPECT_TRUE(Assertions().empty());
}

TEST_F(IOMonitorTest, IOThreadBeginsCyclesWhileAStartRuns) {
  ThreadActor io;
  ASSERT_EQ(monitor.LockForCommand(FourCC(">iop")), ox::kIOMonitorLockState_StartThread);
  // The start form holds core and calling-normal but not IO-proc, so the IO thread's try still
  // succeeds.
  EXPECT_TRUE(EnterCycle(io));
  LeaveCycle(io);
  monitor.UnlockForCommand(ox::kIOMonitorLockState_StartThread);
  EXPECT_TRUE(AllFree(monitor));
}

TEST_F(IOMonitorTest, FailedStartFormLeavesNoCoreLockBehind) {
  // The IO thread inside normal-thread code runs a start command: the calling-normal lock is
  // its own already, so the start form reports state 0 and must give the core lock back.
  ThreadActor io;
  ASSERT_TRUE(EnterCycle(io));
  // Starts as a state other than the expected one. If the ASSERT inside the lambda fails it leaves
  // just the lambda, and the check on state below then fails as well.
  ox::IOMonitorLockState state = ox::kIOMonitorLockState_StartThread;
  io.Run([&] {
    ASSERT_TRUE(monitor.Lock_Normal());
    state = monitor.Lock_FromStartOrNullStopThread();
  });
  EXPECT_EQ(state, ox::kIOMonitorLockState_None);
  EXPECT_EQ(Assertions(), (std::vector<std::string>{"Could not take mIOThreadCallingNormalMutex in the start thread."}));
  EXPECT_EQ(HeldBy(io, monitor), (Held{false, true, true}));
  io.Run([&] {
    // The state is None here, so this call releases nothing and the calling-normal lock taken by
    // Lock_Normal is still there for the next line to give back.
    monitor.UnlockForCommand(state);
    monitor.Unlock_Normal();
  });
  LeaveCycle(io);
  EXPECT_TRUE(AllFree(monitor));
}

TEST_F(IOMonitorTest, TryLockNormalFailsCleanlyDuringACycle) {
  ThreadActor io;
  ASSERT_TRUE(EnterCycle(io));
  // Starts as true to prove that a failed try writes false. The try fails on the IO-proc lock,
  // which the cycle holds, and must not keep the core lock after that.
  bool wasLocked = true;
  EXPECT_FALSE(monitor.TryLock_Normal(wasLocked));
  EXPECT_FALSE(wasLocked);
  EXPECT_TRUE(monitor.CoreLock().IsFree());
  LeaveCycle(io);
  EXPECT_TRUE(monitor.TryLock_Normal(wasLocked));
  EXPECT_TRUE(wasLocked);
  monitor.Unlock_Normal();
  EXPECT_TRUE(AllFree(monitor));
}

// Ownership here means being the thread recorded by RecordIOThread. No lock is taken in this test,
// so the answer changes with the record alone.
TEST_F(IOMonitorTest, OwnerIsTheRecordedIOThreadOnly) {
  ThreadActor io;
  EXPECT_FALSE(monitor.IsOwnedByCurrentThread());
  io.Run([&] { monitor.RecordIOThread(); });
  bool ioOwns = false;
  io.Run([&] { ioOwns = monitor.IsOwnedByCurrentThread(); });
  EXPECT_TRUE(ioOwns);
  EXPECT_FALSE(monitor.IsOwnedByCurrentThread());
  io.Run([&] { monitor.ClearIOThread(); });
  io.Run([&] { ioOwns = monitor.IsOwnedByCurrentThread(); });
  EXPECT_FALSE(ioOwns);
}

TEST_F(IOMonitorTest, ReacquisitionNeverWaitsOnTheMonitorHoldingTheStateMutex) {
  ox::VLMutex stateMutex("state");
  ThreadActor io;
  ThreadActor worker;
  ASSERT_TRUE(EnterCycle(io));  // the monitor is busy until the cycle ends
  // Posted rather than run, because the call cannot finish before the cycle ends and this thread
  // has to go on to end it.
  auto reacquired = worker.Post([&] { monitor.ReacquireWithStateMutex(&stateMutex, true, true); });

  // The worker backs off with the state mutex released, so this thread gets it meanwhile.
  EXPECT_TRUE(stateMutex.Lock());
  // The mutex was obtained before LeaveCycle on purpose. A worker that kept it while waiting for
  // the monitor would block this thread, the cycle would not end, and the test would hang. It must
  // be released again before get(), as the worker needs it to finish.
  stateMutex.Unlock();
  LeaveCycle(io);
  reacquired.get();

  bool stateHeld = false;
  worker.Run([&] { stateHeld = stateMutex.IsOwnedByCurrentThread(); });
  EXPECT_TRUE(stateHeld);
  EXPECT_EQ(HeldBy(worker, monitor), (Held{true, true, false}));
  worker.Run([&] {
    monitor.Unlock_Normal();
    stateMutex.Unlock();
  });
  EXPECT_TRUE(AllFree(monitor));
}

#ifndef NDEBUG
// Monitors go in the order they were made, the routing mutex before any: debug builds stop a wait
// against that order. A try never waits, so it may take any monitor.
TEST(IOMonitorOrderDeathTest, AWaitAgainstTheLockOrderStopsTheProcess) {
  // In this style the child process starts the test binary anew and runs the test from its
  // beginning, so the locking steps before a death check are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ox::IOMonitor older;
  ox::IOMonitor newer;
  ASSERT_LT(older.GetRank(), newer.GetRank());
  ASSERT_TRUE(older.Lock_Normal());
  ASSERT_TRUE(newer.Lock_Normal());
  newer.Unlock_Normal();
  older.Unlock_Normal();

  // Holds the later-made monitor, then gets the earlier one by a try, which is allowed because it
  // cannot wait. The same monitor through a waiting form is what must stop the process.
  ASSERT_TRUE(newer.Lock_Normal());
  bool took = false;
  ASSERT_TRUE(older.TryLock_Normal(took));
  older.Unlock_Normal();
  const char* const monitorFault = "an IO monitor waited for under a later-made one, against the lock order";
  // The statement runs in a child process, so this process still holds just the newer monitor
  // after each death check.
  EXPECT_DEATH(older.Lock_Normal(), monitorFault);
  EXPECT_DEATH(older.Lock_FromStartOrNullStopThread(), monitorFault);
  EXPECT_DEATH(ox::GetGlobalRoutingMutex().Lock(), "the routing mutex waited for under an IO monitor, against the lock order");
  newer.Unlock_Normal();
  // With no monitor held any more, waiting for the routing mutex is within the order.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().Lock());
  ox::GetGlobalRoutingMutex().Unlock();
}
#endif

TEST(IOMonitorGuards, ReleaseWhatTheyWereGiven) {
  ox::IOMonitor monitor;
  // The holder adopts a lock that is already taken: it does not lock by itself, and it unlocks at
  // the end of its scope.
  ASSERT_TRUE(monitor.Lock_Normal());
  { ox::IOMonitorNormalLockHolder holder(monitor, true); }
  EXPECT_FALSE(monitor.IsHeldByCurrentThread());

  ASSERT_TRUE(monitor.Lock_Normal());
  { ox::IOMonitorFailureGuard guard(monitor, true); }
  EXPECT_TRUE(monitor.IsHeldByCurrentThread()) << "no exception: nothing released";
  try {
    // This time the scope is left by an exception, and the guard's destructor releases the monitor
    // before the handler is entered.
    ox::IOMonitorFailureGuard guard(monitor, true);
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(monitor.IsHeldByCurrentThread());

  ox::IOMonitorRelocker(monitor, false)();
  EXPECT_FALSE(monitor.IsHeldByCurrentThread());
  // The flag decides whether the call locks at all. The temporary is gone after this statement but
  // the lock stays, so it has to be released by hand.
  ox::IOMonitorRelocker(monitor, true)();
  EXPECT_TRUE(monitor.IsHeldByCurrentThread());
  monitor.Unlock_Normal();
}

}  // namespace
