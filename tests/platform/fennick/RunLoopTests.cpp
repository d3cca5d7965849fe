/*
 * Checks the run loop's C interface both from another thread and from the loop's own thread. The
 * cross-thread tests start a loop on a helper thread, hand it sources or blocks, and wait on a
 * condition variable until that work reports back. Results gathered on the loop thread are then
 * compared on the test thread. A run ends at once when its mode holds no source, so the helper
 * threads add one before they call QBRunLoopRun.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FennickTestSupport.h"

namespace {

// A thread that runs its own run loop until stopped.
class LoopThread {
 public:
  // Returns once the loop and thread id are published, which can be before the run starts, so
  // callers may hand work to a loop that is still idle.
  LoopThread() {
    thread_ = std::thread([this] {
      {
        std::lock_guard<std::mutex> lock(m_);
        loop_ = QBRunLoopGetCurrent();
        id_ = std::this_thread::get_id();
      }
      cv_.notify_all();
      QBRunLoopSourceContext ctx{};
      ctx.perform = [](void*) {};
      keepAlive_ = QBRunLoopSourceCreate(nullptr, 0, &ctx);
      QBRunLoopAddSource(loop_, keepAlive_, kQBRunLoopDefaultMode);
      QBRunLoopRun();
      QBRunLoopRemoveSource(loop_, keepAlive_, kQBRunLoopDefaultMode);
      QBRelease(keepAlive_);
    });
    std::unique_lock<std::mutex> lock(m_);
    // The predicate covers a notify sent before this wait begins. id_ is set in the same locked
    // section, so id() needs no lock afterwards.
    cv_.wait(lock, [this] { return loop_ != nullptr; });
  }
  ~LoopThread() {
    // The stop must come before the join: the keep-alive source would otherwise hold the run open
    // and the join would never return.
    QBRunLoopStop(loop_);
    thread_.join();
  }
  QBRunLoopRef loop() const { return loop_; }
  std::thread::id id() const { return id_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  QBRunLoopRef loop_ = nullptr;
  std::thread::id id_;
  QBRunLoopSourceRef keepAlive_ = nullptr;
  std::thread thread_;
};

// performed and performedOn are guarded by m. The other counters have no lock, so the tests read
// them on the loop's own thread or after that thread has been joined.
struct Probe {
  std::mutex m;
  std::condition_variable cv;
  int performed = 0;
  std::thread::id performedOn;
  int retains = 0, releases = 0, schedules = 0, cancels = 0;

  void WaitFor(int n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return performed >= n; });
  }
};

// The context carries the bare probe pointer, and retain and release only count, so the Probe must
// outlive the source made from it.
QBRunLoopSourceContext ProbeContext(Probe* probe) {
  QBRunLoopSourceContext ctx{};
  ctx.info = probe;
  ctx.retain = [](const void* info) {
    ++static_cast<Probe*>(const_cast<void*>(info))->retains;
    return info;
  };
  ctx.release = [](const void* info) { ++static_cast<Probe*>(const_cast<void*>(info))->releases; };
  ctx.schedule = [](void* info, QBRunLoopRef, QBRunLoopMode) { ++static_cast<Probe*>(info)->schedules; };
  ctx.cancel = [](void* info, QBRunLoopRef, QBRunLoopMode) { ++static_cast<Probe*>(info)->cancels; };
  ctx.perform = [](void* info) {
    auto* p = static_cast<Probe*>(info);
    {
      std::lock_guard<std::mutex> lock(p->m);
      ++p->performed;
      p->performedOn = std::this_thread::get_id();
    }
    p->cv.notify_all();
  };
  return ctx;
}

}  // namespace

using RunLoopTest = BalancedTest;

TEST_F(RunLoopTest, SourceSignalledFromAnotherThreadPerformsOnTheLoopThread) {
  Probe probe;
  {
    LoopThread t;
    QBRunLoopSourceContext ctx = ProbeContext(&probe);
    QBRunLoopSourceRef source = QBRunLoopSourceCreate(nullptr, 0, &ctx);
    ASSERT_TRUE(source);
    QBRunLoopAddSource(t.loop(), source, kQBRunLoopDefaultMode);
    EXPECT_TRUE(QBRunLoopContainsSource(t.loop(), source, kQBRunLoopDefaultMode));
    std::thread signaller([&] {
      QBRunLoopSourceSignal(source);
      QBRunLoopWakeUp(t.loop());
    });
    signaller.join();
    probe.WaitFor(1);
    // Read without the lock: performedOn is written in the same locked section as the count
    // WaitFor saw, and no further signal has been sent yet.
    EXPECT_EQ(probe.performedOn, t.id());
    QBRunLoopSourceSignal(source);
    probe.WaitFor(2);
    QBRunLoopRemoveSource(t.loop(), source, kQBRunLoopDefaultMode);
    EXPECT_FALSE(QBRunLoopContainsSource(t.loop(), source, kQBRunLoopDefaultMode));
    QBRelease(source);
  }
  // Checked after the LoopThread is gone, so no callback can still be running. A single retain
  // shows that adding the source to a loop does not retain info again, and its one mode gives one
  // schedule and one cancel.
  EXPECT_EQ(probe.retains, 1);
  EXPECT_EQ(probe.releases, 1);
  EXPECT_EQ(probe.schedules, 1);
  EXPECT_EQ(probe.cancels, 1);
}

TEST_F(RunLoopTest, PerformBlockRunsQueuedWorkInOrderOnTheLoopThread) {
  LoopThread t;
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> order;
  std::thread::id ranOn;
  for (int k = 0; k < 50; ++k)
    QBRunLoopPerformBlock(t.loop(), kQBRunLoopCommonModes, [&, k] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(k);
      ranOn = std::this_thread::get_id();
      // Notified while m is held: m and cv are destroyed before t joins its thread, so the last
      // block must finish with cv before the test can go on.
      cv.notify_all();
    });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return order.size() == 50; });
  for (int k = 0; k < 50; ++k) EXPECT_EQ(order[static_cast<size_t>(k)], k);
  EXPECT_EQ(ranOn, t.id());
}

TEST_F(RunLoopTest, RunInModeResults) {
  std::thread([] {
    QBRunLoopRef loop = QBRunLoopGetCurrent();
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 10, false), kQBRunLoopRunFinished);  // no sources

    Probe probe;
    QBRunLoopSourceContext ctx = ProbeContext(&probe);
    QBRunLoopSourceRef source = QBRunLoopSourceCreate(nullptr, 0, &ctx);
    QBRunLoopAddSource(loop, source, kQBRunLoopCommonModes);
    // The source was added under the common modes yet counts for the default mode: the run times
    // out instead of finishing for want of sources.
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 0, false), kQBRunLoopRunTimedOut);
    QBRunLoopSourceSignal(source);
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 10, true), kQBRunLoopRunHandledSource);
    EXPECT_EQ(probe.performed, 1);
    // A mode the source is not in does not perform it.
    QBRunLoopSourceSignal(source);
    EXPECT_EQ(QBRunLoopRunInMode(QBSTR("other"), 0, true), kQBRunLoopRunFinished);
    EXPECT_EQ(probe.performed, 1);
    // A stop made before the run ends it at once.
    QBRunLoopStop(loop);
    // This run uses up the stop but leaves the signal sent before the "other" run pending. The
    // next run performs it, taking the count from 1 to 2, and still reports a timeout because its
    // last argument is false.
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 10, false), kQBRunLoopRunStopped);
    EXPECT_EQ(probe.performed, 1);
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 0, false), kQBRunLoopRunTimedOut);
    EXPECT_EQ(probe.performed, 2);
    // An invalidated source is removed (cancelled) and never performs again.
    QBRunLoopSourceInvalidate(source);
    EXPECT_FALSE(QBRunLoopSourceIsValid(source));
    EXPECT_EQ(probe.cancels, 1);
    QBRunLoopSourceSignal(source);
    EXPECT_EQ(QBRunLoopRunInMode(kQBRunLoopDefaultMode, 0, false), kQBRunLoopRunFinished);
    QBRunLoopAddSource(loop, source, kQBRunLoopDefaultMode);
    EXPECT_FALSE(QBRunLoopContainsSource(loop, source, kQBRunLoopDefaultMode));
    QBRelease(source);
    EXPECT_EQ(probe.releases, 1);
  }).join();
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
  std::atomic<bool> returned{false};
  QBRunLoopRef loop = nullptr;
  std::mutex m;
  std::condition_variable cv;
  std::thread t([&] {
    QBRunLoopRef l = QBRunLoopGetCurrent();
    QBRunLoopSourceContext ctx{};
    ctx.perform = [](void*) {};
    QBRunLoopSourceRef keep = QBRunLoopSourceCreate(nullptr, 0, &ctx);
    QBRunLoopAddSource(l, keep, kQBRunLoopDefaultMode);
    QBRunLoopPerformBlock(l, kQBRunLoopDefaultMode, [&] {
      std::lock_guard<std::mutex> lock(m);
      loop = l;  // published from inside the run, so the stop below reaches a running loop
      cv.notify_all();
    });
    QBRunLoopRun();
    returned = true;
    QBRelease(keep);  // the loop keeps its own reference until this thread ends
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return loop != nullptr; });
  }
  QBRunLoopStop(loop);
  t.join();
  EXPECT_TRUE(returned);
}

// Each call has one cause for refusal: a null perform with version 0, then version 1 with perform
// set, then no context at all.
TEST_F(RunLoopTest, SourceCreationRefusesOtherVersionsAndMissingPerform) {
  QBRunLoopSourceContext ctx{};
  EXPECT_EQ(QBRunLoopSourceCreate(nullptr, 0, &ctx), nullptr);
  ctx.perform = [](void*) {};
  ctx.version = 1;
  EXPECT_EQ(QBRunLoopSourceCreate(nullptr, 0, &ctx), nullptr);
  EXPECT_EQ(QBRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
}
