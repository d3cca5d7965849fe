/*
 * Checks the ordering, exclusion and lifetime rules of the queues by submitting work from several
 * threads and looking at what the work itself recorded. Work writes to locals of the test, so a
 * test waits for it, by a drain or a semaphore, before it reads them. An overlap probe measures
 * how many pieces ran at once, while labels and thread ids show where a piece ran. Misuse, such as
 * waiting for a queue the caller already holds or building a loop of targets, is expected to throw
 * instead of hanging.
 */
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "dispatch/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kWaitLimitNs = 10'000'000'000ULL;  // only reached when something hangs

// Counts how many pieces of work overlap; a serial context must never see more than one.
struct OverlapProbe {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  // Raises the recorded maximum without a lock. A failed exchange reloads seen with the current
  // maximum, so the loop ends once this thread has stored its count or another has stored one at
  // least as high. If two threads get counts 1 and 2, the maximum ends at 2 whichever of them
  // stores first.
  void Enter() {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void Leave() { --inside; }
};

// On a serial queue the empty sync gets its turn after all work submitted earlier, so that work
// has finished when this returns. It must not be called from work on the same queue, which would
// be reported as a deadlock.
void Drain(const dispatch::QueueRef& queue) {
  dispatch::sync(queue, [] {});
}

TEST(SerialQueue, KeepsOrderOfEverySubmitterUnderLoad) {
  constexpr int kThreads = 8;
  constexpr int kItems = 10000;
  auto queue = dispatch::queue_create("test.order");
  std::vector<std::vector<int>> seen(kThreads);  // written only on the queue
  OverlapProbe probe;

  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) {
        // The loop counter is copied because the item runs after the loop has moved on; the rest
        // is captured by reference and needs the drain below before it goes out of scope.
        dispatch::async(queue, [&, t, i] {
          probe.Enter();
          seen[t].push_back(i);
          probe.Leave();
        });
      }
    });
  }
  // The submitters are joined first, since the drain covers only work that was submitted before
  // it.
  for (auto& s : submitters) s.join();
  Drain(queue);

  EXPECT_EQ(probe.most.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    // The size shows that no item was lost, and the sort check that each submitter's own items
    // stayed in order. How the items of different submitters interleave is left open.
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kItems)) << "submitter " << t;
    EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "submitter " << t;
  }
}

TEST(SerialQueue, QueuesSharingASerialTargetNeverOverlapAndKeepTheirOrder) {
  auto target = dispatch::queue_create("test.target");
  constexpr int kQueues = 4;
  constexpr int kItems = 2000;
  std::vector<dispatch::QueueRef> queues;
  for (int q = 0; q < kQueues; ++q) {
    queues.push_back(dispatch::queue_create("test.child." + std::to_string(q)));
    // The target is set before the child receives any work, so all of its items run under it.
    dispatch::set_target_queue(queues.back(), target);
  }
  OverlapProbe probe;
  std::vector<std::vector<int>> seen(kQueues);
  std::vector<std::thread> submitters;
  for (int q = 0; q < kQueues; ++q) {
    submitters.emplace_back([&, q] {
      for (int i = 0; i < kItems; ++i) {
        // All the children share one probe, so two of them running at the same time would raise
        // the maximum to 2. Each child writes only its own list.
        dispatch::async(queues[q], [&, q, i] {
          probe.Enter();
          seen[q].push_back(i);
          probe.Leave();
        });
      }
    });
  }
  for (auto& s : submitters) s.join();
  // Work on the target itself is ordered against its children too.
  dispatch::async(target, [&] {
    probe.Enter();
    probe.Leave();
  });
  // Draining the children says nothing about the item put on the target directly, so the target is
  // drained as well.
  for (auto& q : queues) Drain(q);
  Drain(target);

  EXPECT_EQ(probe.most.load(), 1);
  for (int q = 0; q < kQueues; ++q) {
    ASSERT_EQ(seen[q].size(), static_cast<size_t>(kItems));
    EXPECT_TRUE(std::is_sorted(seen[q].begin(), seen[q].end()));
  }
}

TEST(Sync, FromAWorkerOfAnotherQueueRunsOnTheCallersThreadAfterEarlierWork) {
  auto outer = dispatch::queue_create("test.outer");
  auto inner = dispatch::queue_create("test.inner");
  dispatch::Semaphore release;
  std::vector<std::string> order;  // written only on inner, or by its sync callers

  // Keep inner busy so that the sync has to wait for its turn.
  dispatch::async(inner, [&] {
    release.Wait(kWaitLimitNs);
    order.push_back("earlier");
  });
  dispatch::Semaphore done;
  bool sameThread = false;
  std::string labelInside;
  dispatch::async(outer, [&] {
    const auto caller = dispatch::CurrentThreadID();
    dispatch::sync(inner, [&] {
      sameThread = dispatch::CurrentThreadID() == caller;
      // The current label belongs to the queue whose work is running, not to the one that the
      // thread started from: the thread is still a worker of outer, yet the label must be that of
      // inner.
      labelInside = dispatch::current_queue_label();
      order.push_back("sync");
    });
    done.Signal();
  });
  // The earlier item was queued on inner before outer received its work, so the expected order
  // holds however the release and the sync are timed.
  release.Signal();
  // The flag, label and list are plain variables; waiting for the signal is what makes reading
  // them here free of a race.
  ASSERT_TRUE(done.Wait(kWaitLimitNs));
  EXPECT_TRUE(sameThread);
  EXPECT_EQ(labelInside, "test.inner");
  EXPECT_EQ(order, (std::vector<std::string>{"earlier", "sync"}));
}

TEST(Sync, OntoAContextTheThreadHoldsIsReportedNotAHang) {
  // Each case builds its queues through a function, so they are made when the case runs and no
  // case inherits targets set by another.
  struct Case {
    const char* name;
    // Builds the queues; returns {queue to run on, queue to sync onto}.
    std::function<std::pair<dispatch::QueueRef, dispatch::QueueRef>()> make;
  };
  const Case cases[] = {
      {"own queue",
       [] {
         auto q = dispatch::queue_create("test.self");
         return std::make_pair(q, q);
       }},
      {"own target",
       [] {
         auto target = dispatch::queue_create("test.t");
         auto q = dispatch::queue_create("test.q");
         dispatch::set_target_queue(q, target);
         return std::make_pair(q, target);
       }},
      {"sibling on the same serial target",
       [] {
         // Neither sibling targets the other, but work on the first occupies the shared target,
         // which the second needs before it can run. The caller would be waiting for itself.
         auto target = dispatch::queue_create("test.t");
         auto a = dispatch::queue_create("test.a");
         auto b = dispatch::queue_create("test.b");
         dispatch::set_target_queue(a, target);
         dispatch::set_target_queue(b, target);
         return std::make_pair(a, b);
       }},
  };
  for (const Case& c : cases) {
    auto [runOn, syncOnto] = c.make();
    // Once from queued work, once from inside a sync on the calling thread.
    std::atomic<bool> threwAsync{false};
    dispatch::Semaphore done;
    // The queue is copied under its own name because C++17 does not let a lambda capture a
    // structured binding directly.
    dispatch::async(runOn, [&, syncOnto = syncOnto] {
      // Caught inside the work, as queued work has no waiting caller that could receive the
      // exception.
      try {
        dispatch::sync(syncOnto, [] {});
      } catch (const dispatch::DeadlockError&) {
        threwAsync = true;
      }
      done.Signal();
    });
    ASSERT_TRUE(done.Wait(kWaitLimitNs)) << c.name;
    EXPECT_TRUE(threwAsync) << c.name;

    bool threwSync = false;
    dispatch::sync(runOn, [&, syncOnto = syncOnto] {
      EXPECT_THROW(dispatch::sync(syncOnto, [] {}), dispatch::DeadlockError) << c.name;
      // Reaching this line shows that the outer sync ran its work to the end; the exception itself
      // is checked by the line before.
      threwSync = true;
    });
    EXPECT_TRUE(threwSync) << c.name;
    // Both queues still work afterwards.
    Drain(syncOnto);
    Drain(runOn);
  }
}

TEST(Sync, WorkQueuedWhileASyncHoldsTheQueueRunsAfterIt) {
  auto queue = dispatch::queue_create("test.held");
  dispatch::Semaphore queued, ran;
  std::atomic<bool> syncDone{false};
  bool ranAfterSync = false;
  dispatch::sync(queue, [&] {
    // A second thread submits the item, and the join inside the sync makes certain it is queued
    // while the queue is still held.
    std::thread([&] {
      dispatch::async(queue, [&] {
        ranAfterSync = syncDone;
        ran.Signal();
      });
      queued.Signal();
    }).join();
    ASSERT_TRUE(queued.Wait(kWaitLimitNs));
    // Set as the last step of the sync, so an item that started too early would read false.
    syncDone = true;
  });
  // Nothing else is submitted: the sync's end alone must start the queued work.
  ASSERT_TRUE(ran.Wait(kWaitLimitNs));
  EXPECT_TRUE(ranAfterSync);
}

// Settling waits for work that other work submits, and not past a piece that never ends.
TEST(WaitForIdle, CoversWorkSubmittedByWorkAndGivesUpOnWorkThatWaits) {
  auto first = dispatch::queue_create("test.settle.first");
  auto second = dispatch::queue_create("test.settle.second");
  std::atomic<bool> chainDone{false};
  dispatch::async(first, [&] {
    // The pause makes it likely that settling has begun before the second piece is submitted, so
    // an implementation looking only at work already queued would return too soon.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    dispatch::async(second, [&] { chainDone = true; });
  });
  ASSERT_TRUE(dispatch::wait_for_idle(kWaitLimitNs));
  EXPECT_TRUE(chainDone);

  dispatch::Semaphore release;
  dispatch::async(first, [&] { release.Wait(kWaitLimitNs); });
  // The piece on the first queue is parked on the semaphore, so this wait of one millisecond must
  // end with false.
  EXPECT_FALSE(dispatch::wait_for_idle(1'000'000));
  release.Signal();
  // Settling again after the release also makes certain that the parked piece is done with the
  // local semaphore before it is destroyed.
  EXPECT_TRUE(dispatch::wait_for_idle(kWaitLimitNs));
}

TEST(Sync, ExceptionFromTheWorkReachesTheCallerAndFreesTheQueue) {
  auto queue = dispatch::queue_create("test.throw");
  // Idle queue (taken directly) and busy queue (taken in turn).
  for (const bool busy : {false, true}) {
    // On the idle pass nobody waits on this semaphore and its signal simply goes unused.
    dispatch::Semaphore release;
    if (busy) dispatch::async(queue, [&] { release.Wait(kWaitLimitNs); });
    // Late enough that the sync usually has to wait in line; both paths must free the queue.
    std::thread unblock([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      release.Signal();
    });
    EXPECT_THROW(dispatch::sync(queue, [] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    unblock.join();
    std::atomic<bool> ran{false};
    dispatch::async(queue, [&] { ran = true; });
    // If the throwing sync had left the queue held, this drain could not get its turn.
    Drain(queue);
    EXPECT_TRUE(ran) << "busy=" << busy;
  }
}

TEST(Sync, OnGlobalAndConcurrentQueuesRunsInline) {
  const dispatch::QueueRef queues[] = {
      dispatch::get_global_queue(dispatch::Priority::kHigh),
      dispatch::get_global_queue(dispatch::Priority::kBackground),
      dispatch::queue_create("test.concurrent", dispatch::QueueAttribute::kConcurrent)};
  for (const auto& q : queues) {
    bool ran = false;
    dispatch::sync(q, [&] {
      // Running on the calling thread is not enough: the queue also has to count as the current
      // one while the work runs.
      ran = dispatch::is_current_queue(q);
      // Concurrent contexts are not exclusive: nesting is fine.
      dispatch::sync(q, [] {});
    });
    EXPECT_TRUE(ran) << dispatch::queue_get_label(q);
  }
}

TEST(Queue, GlobalQueuesOfEveryPriorityRunWork) {
  const dispatch::Priority priorities[] = {dispatch::Priority::kHigh, dispatch::Priority::kDefault,
                                           dispatch::Priority::kLow,
                                           dispatch::Priority::kBackground};
  for (auto p : priorities) {
    dispatch::Semaphore done;
    auto q = dispatch::get_global_queue(p);
    std::string label;
    dispatch::async(q, [&] {
      label = dispatch::current_queue_label();
      done.Signal();
    });
    ASSERT_TRUE(done.Wait(kWaitLimitNs));
    EXPECT_EQ(label, dispatch::queue_get_label(q));
    // Asking again for the same priority must give the same queue, not an equal copy with a label
    // of its own.
    EXPECT_EQ(q, dispatch::get_global_queue(p));
  }
}

TEST(Queue, AsyncAfterNeverRunsEarly) {
  auto queue = dispatch::queue_create("test.after");
  constexpr uint64_t kDelayNs = 20'000'000;
  dispatch::Semaphore done;
  // The clock is read before the delay is requested, so time spent submitting counts towards the
  // measured span. Only the lower limit is asserted, as a late run is allowed.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  dispatch::async_after(kDelayNs, queue, [&] {
    elapsed = std::chrono::steady_clock::now() - start;
    done.Signal();
  });
  ASSERT_TRUE(done.Wait(kWaitLimitNs));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
            static_cast<int64_t>(kDelayNs));
}

TEST(Queue, SuspendHoldsBackWorkUntilResume) {
  auto queue = dispatch::queue_create("test.suspend");
  std::atomic<int> ran{0};
  dispatch::suspend(queue);
  dispatch::async(queue, [&] { ++ran; });
  // Ten milliseconds give a queue that ignores the suspension time to run the item and be caught.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ran.load(), 0);
  // The resume has to come before the drain, whose sync needs a turn on this queue too.
  dispatch::resume(queue);
  Drain(queue);
  EXPECT_EQ(ran.load(), 1);
  // The single suspend has already been matched, so one more resume is an error and not a credit
  // towards a later suspend.
  EXPECT_THROW(dispatch::resume(queue), std::logic_error);
}

TEST(Queue, LabelsAndCurrentQueueFollowTheTargetChain) {
  auto target = dispatch::queue_create("test.label.target");
  auto child = dispatch::queue_create("test.label.child");
  auto other = dispatch::queue_create("test.label.other");
  dispatch::set_target_queue(child, target);
  // The test's thread is not running any queue's work, so the label is empty and no queue is
  // current.
  EXPECT_EQ(dispatch::current_queue_label(), "");
  EXPECT_FALSE(dispatch::is_current_queue(child));

  dispatch::Semaphore done;
  std::string label;
  // The flag expected to become false starts as true, so it passes only if the work really stored
  // an answer.
  bool onChild = false, onTarget = false, onOther = true;
  dispatch::async(child, [&] {
    label = dispatch::current_queue_label();
    onChild = dispatch::is_current_queue(child);
    // A queue further up the chain counts as current too, although the label remains that of the
    // queue the work was submitted to.
    onTarget = dispatch::is_current_queue(target);
    onOther = dispatch::is_current_queue(other);
    done.Signal();
  });
  ASSERT_TRUE(done.Wait(kWaitLimitNs));
  EXPECT_EQ(label, "test.label.child");
  EXPECT_TRUE(onChild);
  EXPECT_TRUE(onTarget);
  EXPECT_FALSE(onOther);
}

TEST(Queue, TargetChainsThatLoopOrMoveGlobalQueuesAreRefused) {
  auto a = dispatch::queue_create("test.a");
  auto b = dispatch::queue_create("test.b");
  dispatch::set_target_queue(b, a);
  // The second queue already targets the first, so this would close a ring in which no queue comes
  // last. The next line tries the shortest ring, a queue targeting itself.
  EXPECT_THROW(dispatch::set_target_queue(a, b), std::invalid_argument);
  EXPECT_THROW(dispatch::set_target_queue(a, a), std::invalid_argument);
  EXPECT_THROW(dispatch::set_target_queue(dispatch::get_global_queue(), a), std::invalid_argument);
  EXPECT_THROW(dispatch::async(nullptr, [] {}), std::invalid_argument);
}

TEST(ConcurrentQueue, BarrierRunsAloneBetweenEarlierAndLaterWork) {
  auto queue = dispatch::queue_create("test.barrier", dispatch::QueueAttribute::kConcurrent);
  constexpr int kBefore = 50;
  constexpr int kAfter = 50;
  std::atomic<int> before{0};
  std::atomic<int> inFlight{0};
  std::atomic<bool> barrierDone{false};
  // The starting value of -1 cannot come from either counter, so a barrier that never ran is not
  // mistaken for a good result.
  std::atomic<int> barrierSawBefore{-1};
  std::atomic<int> barrierSawInFlight{-1};
  std::atomic<int> laterSawNoBarrier{0};
  dispatch::Semaphore done;
  for (int i = 0; i < kBefore; ++i) {
    dispatch::async(queue, [&] {
      ++inFlight;
      ++before;
      --inFlight;
    });
  }
  // The barrier must find all 50 earlier items finished and none still between its two in-flight
  // steps. Both counters are needed, since an item adds to the first before it has ended.
  dispatch::barrier_async(queue, [&] {
    barrierSawBefore = before.load();
    barrierSawInFlight = inFlight.load();
    barrierDone = true;
  });
  for (int i = 0; i < kAfter; ++i) {
    dispatch::async(queue, [&] {
      // An item submitted after the barrier that runs ahead of it counts itself here.
      if (!barrierDone) ++laterSawNoBarrier;
      done.Signal();
    });
  }
  // Only the later items signal. Since they may not start until the barrier is over, 50 signals
  // also mean that the barrier and everything before it have ended.
  for (int i = 0; i < kAfter; ++i) ASSERT_TRUE(done.Wait(kWaitLimitNs));
  EXPECT_EQ(barrierSawBefore.load(), kBefore);
  EXPECT_EQ(barrierSawInFlight.load(), 0);
  EXPECT_EQ(laterSawNoBarrier.load(), 0);
}

TEST(Teardown, DroppingQueuesWithPendingWorkIsSafe) {
  auto counter = std::make_shared<std::atomic<int>>(0);
  dispatch::Semaphore released;
  constexpr int kItems = 1000;
  {
    // A worker releases an item only after running it, so the test waits for the last item to
    // be released, not for the last increment: the token's final copy signals.
    std::shared_ptr<void> token(nullptr, [&released](void*) { released.Signal(); });
    auto queue = dispatch::queue_create("test.dropped");
    for (int i = 0; i < kItems; ++i) {
      // The item takes a plain pointer to the count and a copy of the token. It thus holds no
      // share in the counter, which keeps the use count checked at the end down to the suspended
      // item alone.
      dispatch::async(queue, [count = counter.get(), token] { ++*count; });
    }
  }
  // Queued work keeps its queue alive, still runs and is released afterwards.
  ASSERT_TRUE(released.Wait(kWaitLimitNs));
  EXPECT_EQ(counter->load(), kItems);
  {
    // A suspended queue nobody retains: its work is dropped, not run or leaked.
    auto queue = dispatch::queue_create("test.dropped.suspended");
    dispatch::suspend(queue);
    // This item owns a share of the counter, so the use count shows whether the item itself was
    // destroyed.
    dispatch::async(queue, [counter] { ++*counter; });
  }
  // Back to one owner as soon as the last handle is gone, with no wait in between, while the count
  // stays at 1000 because the dropped item never ran.
  EXPECT_EQ(counter.use_count(), 1);
  EXPECT_EQ(counter->load(), kItems);
}

}  // namespace
