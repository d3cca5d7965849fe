// Linked with the counting heap, which replaces the program's allocation functions.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ThreadsTestSupport.h"
#include "dispatch/Thread.h"
#include "log/CaptureSink.h"
#include "utilities/RunLoopThread.h"
#include "utilities/VLPThread.h"

namespace {

using ox::RunLoopThread;
using ox::VLPThread;

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { logging::SetConfiguration("*=debug"); }
  void TearDown() override { logging::SetConfiguration(""); }
};

// Tells its destruction, so that a test sees a self-deleting thread go.
class ObservedThread : public VLPThread {
 public:
  ObservedThread(Routine routine, void* parameter, const char* name, bool autoDelete,
                 std::promise<void>& deleted)
      : VLPThread(routine, parameter, name, 31, 0, 0, 0, true, false, false, autoDelete), mDeleted(deleted) {}
  // Runs before the base destructor, so the signal means that deletion has begun, not that it is
  // complete. The promise belongs to the test and must outlive the thread object. It can be set
  // just once, so each object needs its own.
  ~ObservedThread() override { mDeleted.set_value(); }

 private:
  std::promise<void>& mDeleted;
};

struct RoutineProbe {
  std::string name;
  void* parameter = nullptr;
};

TEST_F(ThreadTest, SelfDeletingThreadRunsItsRoutineAndGoesEvenWhenItThrows) {
  const struct {
    const char* label;
    // The routines capture nothing, so whatever they report goes through the parameter pointer.
    VLPThread::Routine routine;
  } cases[] = {
      {"returns",
       [](void* p) -> void* {
         static_cast<RoutineProbe*>(p)->name = dispatch::CurrentThreadName();
         static_cast<RoutineProbe*>(p)->parameter = p;
         return p;
       }},
      {"throws",
       [](void* p) -> void* {
         static_cast<RoutineProbe*>(p)->parameter = p;
         // An exception that leaves a thread's start function normally ends the process, so
         // getting past the wait below shows that it was caught on the way.
         throw std::runtime_error("routine failed");
       }},
  };
  for (const auto& c : cases) {
    RoutineProbe probe;
    std::promise<void> deleted;
    // Created with autoDelete set, so the test must neither delete it nor use the pointer after
    // Start.
    auto* thread = new ObservedThread(c.routine, &probe, "oxtest.worker", true, deleted);
    thread->Start();  // the object is the thread's from here
    ASSERT_EQ(deleted.get_future().wait_for(oxtest::kPatience), std::future_status::ready) << c.label;
    EXPECT_EQ(probe.parameter, &probe) << c.label;
    // The throwing routine never writes the name, so there is nothing to compare in that case.
    if (std::string(c.label) == "returns") {
      EXPECT_EQ(probe.name, "oxtest.worker");
    }
  }
}

// Run under the address sanitizer, a creator that writes to the object after the thread has
// deleted itself shows up here. On one processor the new thread tends to finish first.
TEST_F(ThreadTest, CreatorNeverTouchesASelfDeletingThreadAfterStart) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // The processor this thread is running on is one it may use, so the narrower mask can be
  // applied.
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // threads made now inherit it
  constexpr int kThreads = 100;
  std::promise<void> deleted[kThreads];
  for (auto& d : deleted) {
    (new ObservedThread([](void*) -> void* { return nullptr; }, nullptr, "", true, d))->Start();
  }
  // Restored before the waits, because a failing ASSERT leaves the test at once and would keep
  // later tests on one processor.
  sched_setaffinity(0, sizeof before, &before);
  for (auto& d : deleted) ASSERT_EQ(d.get_future().wait_for(oxtest::kPatience), std::future_status::ready);
}

TEST_F(ThreadTest, RunningThreadIsNotStartedTwiceAndCanRunAgainOnceFinished) {
  // Holds the first run inside the routine until the test lets it go. The member released is
  // initialised from release and so must be declared after it.
  struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<int> runs{0};
  };
  auto* gate = new Gate();
  std::promise<void> deleted;
  ObservedThread* thread = new ObservedThread(
      [](void* p) -> void* {
        auto* g = static_cast<Gate*>(p);
        // fetch_add returns the old value, so just the first run sees 0 and blocks. A second
        // set_value on the same promise would throw.
        if (g->runs.fetch_add(1) == 0) {
          g->entered.set_value();
          g->released.wait();
        }
        return nullptr;
      },
      gate, "", false, deleted);
  logging::CaptureSink sink;
  thread->Start();
  ASSERT_EQ(gate->entered.get_future().wait_for(oxtest::kPatience), std::future_status::ready);
  EXPECT_TRUE(thread->IsRunning());
  // The first run is held at the gate, so this Start must be refused with a log line and no new
  // run.
  thread->Start();
  EXPECT_TRUE(sink.Find(" VLPThread::Start: can't start because the thread is already running").has_value());
  gate->release.set_value();
  // A restart is accepted only once the thread no longer counts as running, so this wait has to
  // come before the next Start.
  ASSERT_TRUE(oxtest::WaitUntil([&] { return !thread->IsRunning(); }));
  thread->Start();
  // Both conditions are needed: the count reaches 2 while the routine is still running, and the
  // thread may not count as running before the second run begins. The deletes below rely on that
  // run being over.
  ASSERT_TRUE(oxtest::WaitUntil([&] { return gate->runs.load() == 2 && !thread->IsRunning(); }));
  EXPECT_EQ(gate->runs.load(), 2);
  delete thread;
  delete gate;
}

struct Signalled {
  std::promise<QBRunLoopRef> ranOn;
};

// Called on the thread that services the source, so the loop it reports shows where the callback
// ran. The promise allows one call per Signalled.
void RecordRunLoop(void* data) { static_cast<Signalled*>(data)->ranOn.set_value(QBRunLoopGetCurrent()); }
void DoNothing(void*) {}

TEST_F(ThreadTest, SourcesGetIDsFrom379AndSignalsRunOnTheLoopThread) {
  RunLoopThread thread;
  ASSERT_NE(thread.GetRunLoop(), nullptr);
  Signalled signalled;
  uint32_t first = 0, second = 0;
  ASSERT_EQ(thread.CreateSource(&RecordRunLoop, &signalled, &first), 0u);
  ASSERT_EQ(thread.CreateSource(&DoNothing, &signalled, &second), 0u);
  EXPECT_EQ(first, 379u);
  EXPECT_EQ(second, 380u);

  ASSERT_EQ(thread.SignalSource(first), 0u);
  auto ranOn = signalled.ranOn.get_future();
  ASSERT_EQ(ranOn.wait_for(oxtest::kPatience), std::future_status::ready);
  EXPECT_EQ(ranOn.get(), thread.GetRunLoop());
  // The test thread has a different current loop, so the match above could not have come from
  // running the callback here.
  EXPECT_NE(QBRunLoopGetCurrent(), thread.GetRunLoop());

  // IDs nobody holds answer 1 and change nothing; the keep-alive source 378 stays.
  EXPECT_EQ(thread.RemoveSource(first), 0u);
  // Covers an ID just removed, zero, the next one not yet given out (379 and 380 were) and the
  // largest 32-bit value.
  for (uint32_t unknown : {first, 0u, 381u, 4294967295u}) {
    EXPECT_EQ(thread.RemoveSource(unknown), 1u) << unknown;
    EXPECT_EQ(thread.SignalSource(unknown), 1u) << unknown;
  }
  // The failed calls and the removal of its neighbour left the second source registered.
  EXPECT_EQ(thread.SignalSource(second), 0u);
}

TEST_F(ThreadTest, NullArgumentsAreRefusedAndNullClientDataIsOnlyWarned) {
  RunLoopThread thread;
  logging::CaptureSink sink;
  uint32_t id = 0;
  // The inner handler checks the text and rethrows, so that EXPECT_THROW can still check the type.
  EXPECT_THROW(
      {
        try {
          thread.CreateSource(nullptr, &id, &id);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "callback is NULL.");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_THROW(thread.AddSource(nullptr, &id), std::invalid_argument);
  EXPECT_TRUE(sink.FindContaining("\"callback is NULL.\"").has_value());
  EXPECT_TRUE(sink.FindContaining("\"source is NULL.\"").has_value());

  // A callback may do without client data, so this call succeeds and leaves just a warning.
  ASSERT_EQ(thread.CreateSource(&DoNothing, nullptr, &id), 0u);
  EXPECT_EQ(id, 379u);  // the refused calls took no ID
  EXPECT_TRUE(sink.FindContaining("clientData is NULL. This may be dangerous / an error.").has_value());
}

TEST_F(ThreadTest, DestructionWithSourcesStopsTheThreadAndReturns) {
  logging::CaptureSink sink;
  const auto started = std::chrono::steady_clock::now();
  {
    RunLoopThread thread;
    uint32_t id = 0;
    ASSERT_EQ(thread.CreateSource(&DoNothing, &id, &id), 0u);
  }
  // The end of the scope above destroys the object, so the time measured includes stopping its
  // thread with a source still registered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, oxtest::kPatience);
  EXPECT_FALSE(sink.FindContaining("Thread stop timeout").has_value());
  EXPECT_TRUE(sink.FindContaining("QBRunLoopRun() returned").has_value());
  // Polled, because the thread may log its exit after the destructor has returned.
  EXPECT_TRUE(oxtest::WaitUntil([&] { return sink.FindContaining(") exited.").has_value(); }));
}

struct Blocker {
  std::promise<void> entered;
  std::promise<void> release;
};

// Tells the test that the loop thread is busy, then holds it there. get_future may be called once
// per promise, so a Blocker serves a single signal.
void BlockUntilReleased(void* data) {
  auto* blocker = static_cast<Blocker*>(data);
  blocker->entered.set_value();
  blocker->release.get_future().wait();
}

// The thread is still busy when the stop times out: it must finish later without touching
// the destroyed object (the address sanitizer watches).
TEST_F(ThreadTest, StopTimeOutLeavesTheThreadFinishingOnItsOwnState) {
  logging::CaptureSink sink;
  Blocker blocker;
  {
    auto thread = std::make_unique<RunLoopThread>();
    uint32_t id = 0;
    ASSERT_EQ(thread->CreateSource(&BlockUntilReleased, &blocker, &id), 0u);
    ASSERT_EQ(thread->SignalSource(id), 0u);
    // The callback must be running before the object is destroyed. Otherwise the loop could stop
    // in time and no time-out would occur.
    ASSERT_EQ(blocker.entered.get_future().wait_for(oxtest::kPatience), std::future_status::ready);
    // The destructor gives up after 500 milliseconds and returns while the callback is still
    // blocked.
    thread.reset();
  }
  EXPECT_TRUE(sink.FindContaining("Thread stop timeout timed out after 500 milliseconds").has_value());
  blocker.release.set_value();
  // The thread still uses blocker, a local of this test, so the test must not return before the
  // exit line appears.
  EXPECT_TRUE(oxtest::WaitUntil([&] { return sink.FindContaining(") exited.").has_value(); }));
}

}  // namespace
