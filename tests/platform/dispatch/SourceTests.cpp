/*
 * Checks sources that turn signals, port wake-ups and timer expiries into work on a queue. In
 * these tests a source is created suspended, given its handlers, then resumed, and from then on
 * its handler runs on the chosen queue and reads how much has arrived through data(). Events may
 * be merged, so most totals add up data() instead of counting calls. Handlers signal a semaphore
 * that the test waits on, and a drain or a short sleep gives an unwanted late call the chance to
 * show itself.
 */
#include "dispatch/Queue.h"
#include "dispatch/Semaphore.h"
#include "dispatch/Source.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr uint64_t kWaitLimitNs = 10'000'000'000ULL;  // only reached when something hangs

// Returns once the work submitted earlier to a serial queue has run, handler calls already queued
// included.
void Drain(const dispatch::QueueRef& queue) {
  dispatch::sync(queue, [] {});
}

TEST(SignalSource, HangUpReachesEveryRegisteredHandlerAndTheProcessLives) {
  auto queueA = dispatch::queue_create("test.hup.a");
  auto queueB = dispatch::get_global_queue();
  std::atomic<int> a{0}, b{0};
  dispatch::Semaphore gotA, gotB;
  auto sourceA = dispatch::Source::CreateSignal(SIGHUP, queueA);
  auto sourceB = dispatch::Source::CreateSignal(SIGHUP, queueB);
  bool onQueueA = false;
  sourceA->SetEventHandler([&] {
    onQueueA = dispatch::is_current_queue(queueA);
    // The amount has to be read inside the handler, since it belongs to the call that is being
    // delivered.
    a += static_cast<int>(sourceA->data());
    gotA.Signal();
  });
  sourceB->SetEventHandler([&] {
    b += static_cast<int>(sourceB->data());
    gotB.Signal();
  });
  sourceA->Resume();
  sourceB->Resume();

  // Sent only after both sources are resumed, because the default action of SIGHUP would end the
  // process.
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  ASSERT_TRUE(gotA.Wait(kWaitLimitNs));
  ASSERT_TRUE(gotB.Wait(kWaitLimitNs));
  EXPECT_TRUE(onQueueA);
  EXPECT_EQ(a.load(), 1);
  EXPECT_EQ(b.load(), 1);

  // A cancelled source hears nothing more; the other one still does.
  sourceA->Cancel();
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  // The surviving source shows that the second signal was delivered; the drain that follows lets a
  // stray call on the cancelled one finish before its total is checked.
  ASSERT_TRUE(gotB.Wait(kWaitLimitNs));
  Drain(queueA);
  EXPECT_EQ(a.load(), 1);
  EXPECT_EQ(b.load(), 2);
  sourceB->Cancel();
}

TEST(PortSource, WakeUpsSentWhileSuspendedArriveMergedAfterResume) {
  auto queue = dispatch::queue_create("test.port");
  auto port = dispatch::Port::Create();
  ASSERT_NE(port, nullptr);
  auto source = dispatch::Source::CreatePort(port, queue);
  std::atomic<uint64_t> total{0};
  dispatch::Semaphore woke;
  bool onQueue = false;
  source->SetEventHandler([&] {
    onQueue = dispatch::is_current_queue(queue);
    // Adding up the amounts makes the total independent of merging: three sends may arrive as one
    // call with 3 or as two calls with 2 and 1.
    total += source->data();
    woke.Signal();
  });
  // All three are sent before the source is resumed, so a source that forgot wake-ups while
  // suspended would leave the loop below waiting until its limit.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(port->Send());
  source->Resume();
  while (total.load() < 3) ASSERT_TRUE(woke.Wait(kWaitLimitNs));
  EXPECT_EQ(total.load(), 3u);
  EXPECT_TRUE(onQueue);

  // The reactor may have read the three in two parts, one after the resume: a wake-up of the
  // first part can still be owed, so wait for the count rather than for one wake-up.
  std::thread sender([&] { port->Send(); });
  sender.join();
  while (total.load() < 4) ASSERT_TRUE(woke.Wait(kWaitLimitNs));
  EXPECT_EQ(total.load(), 4u);
}

TEST(TimerSource, FiresRepeatedlyUntilCancelled) {
  auto queue = dispatch::queue_create("test.timer");
  auto timer = dispatch::Source::CreateTimer(queue);
  std::atomic<uint64_t> expiries{0};
  dispatch::Semaphore fired, cancelled;
  uint64_t atCancel = 0;
  timer->SetEventHandler([&] {
    expiries += timer->data();
    fired.Signal();
  });
  timer->SetCancelHandler([&] {
    // The cancel handler runs on the same serial queue after the last event handler, so the total
    // it stores is final.
    atCancel = expiries.load();
    cancelled.Signal();
  });
  // First expiry after one millisecond, then one every millisecond.
  timer->SetTimer(1'000'000, 1'000'000);
  timer->Resume();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fired.Wait(kWaitLimitNs));
  timer->Cancel();
  ASSERT_TRUE(cancelled.Wait(kWaitLimitNs));
  // At least 3, not exactly 3: the timer can expire again between the third wake-up and the
  // cancel, and one call can report several expiries.
  EXPECT_GE(atCancel, 3u);
  // Several intervals later nothing else has run.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Drain(queue);
  EXPECT_EQ(expiries.load(), atCancel);
}

TEST(TimerSource, OneShotFiresOnceAndNotEarly) {
  auto queue = dispatch::queue_create("test.oneshot");
  auto timer = dispatch::Source::CreateTimer(queue);
  constexpr uint64_t kDelayNs = 5'000'000;
  std::atomic<int> calls{0};
  dispatch::Semaphore fired;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration elapsed{};
  timer->SetEventHandler([&] {
    elapsed = std::chrono::steady_clock::now() - start;
    ++calls;
    fired.Signal();
  });
  // An interval of forever makes the timer fire a single time.
  timer->SetTimer(kDelayNs, dispatch::kTimeForever);
  timer->Resume();
  ASSERT_TRUE(fired.Wait(kWaitLimitNs));
  // Twice the delay, long enough for a timer that wrongly repeats at its first delay to fire
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Drain(queue);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(),
            static_cast<int64_t>(kDelayNs));
}

TEST(Source, CancelHandlerOfASuspendedSourceWaitsForResume) {
  auto queue = dispatch::queue_create("test.cancel");
  auto source = dispatch::Source::CreateTimer(queue);
  std::atomic<int> cancelCalls{0};
  source->SetCancelHandler([&] { ++cancelCalls; });
  // Cancelling takes effect at once, as IsCancelled shows, but the handler is held back while the
  // source is suspended and runs only after the resume.
  source->Cancel();
  Drain(queue);
  EXPECT_EQ(cancelCalls.load(), 0);
  EXPECT_TRUE(source->IsCancelled());
  source->Resume();
  source->Cancel();  // a second cancel changes nothing
  Drain(queue);
  EXPECT_EQ(cancelCalls.load(), 1);
  // The one earlier resume already balanced the suspension that the source was created with, so
  // another has nothing to undo.
  EXPECT_THROW(source->Resume(), std::logic_error);
}

TEST(Teardown, DroppingSourcesWithEventsInFlightIsSafe) {
  auto queue = dispatch::queue_create("test.source.drop");
  auto port = dispatch::Port::Create();
  // Each round ends by dropping its sources without a cancel, just after a wake-up was sent and
  // with the timer due at once. The signal source goes while still suspended, having had no
  // handler at all.
  for (int round = 0; round < 50; ++round) {
    auto source = dispatch::Source::CreatePort(port, queue);
    auto timer = dispatch::Source::CreateTimer(queue);
    auto hup = dispatch::Source::CreateSignal(SIGHUP, queue);
    // The handlers capture nothing, so a call still in flight after the round has ended cannot
    // reach a destroyed local.
    source->SetEventHandler([] {});
    timer->SetEventHandler([] {});
    source->Resume();
    // Due immediately and then every 100 microseconds, so that expiries are likely to be under way
    // when the timer is dropped.
    timer->SetTimer(0, 100'000);
    timer->Resume();
    port->Send();
  }
  Drain(queue);
  // The port outlives its sources and is watched again at once.
  auto again = dispatch::Source::CreatePort(port, queue);
  dispatch::Semaphore woke;
  again->SetEventHandler([&] { woke.Signal(); });
  again->Resume();
  port->Send();
  EXPECT_TRUE(woke.Wait(kWaitLimitNs));
}

}  // namespace
