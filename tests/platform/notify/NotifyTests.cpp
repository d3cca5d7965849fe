/*
 * Exercises named notifications: registration under a name yields a token, a post reaches the
 * registrations of that name, and each name carries a 64-bit state. Dispatch registrations run a
 * handler on the queue given, while check registrations are polled. Because handlers run
 * asynchronously, the tests wait on a semaphore or drain the queue before reading results. Tokens
 * are cancelled at the end of the tests that keep them, since handlers capture local variables by
 * reference.
 */
#include "notify/Notify.h"

#include "dispatch/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// Ten seconds: a post that never arrives fails the test instead of hanging it.
constexpr uint64_t kWaitLimitNs = 10'000'000'000ULL;

// Returns once the blocks queued earlier have run, since the empty block waits its turn behind
// them. The queue must not be suspended, or this never returns.
void Drain(const dispatch::QueueRef& queue) {
  dispatch::sync(queue, [] {});
}

TEST(Notify, PostRunsEveryHandlerOfTheNameOnItsOwnQueue) {
  auto queueA = dispatch::queue_create("test.notify.a");
  auto queueB = dispatch::queue_create("test.notify.b");
  int tokenA = 0, tokenB = 0, tokenOther = 0;
  // The handlers write these from their queues while the test's thread reads them, hence the
  // atomics.
  std::atomic<int> gotToken{0};
  std::atomic<bool> onA{false}, onB{false};
  std::atomic<int> otherCalls{0};
  dispatch::Semaphore done;
  ASSERT_EQ(notify::register_dispatch("test.io.running", &tokenA, queueA,
                                      [&](int token) {
                                        onA = dispatch::is_current_queue(queueA);
                                        gotToken = token;
                                        done.Signal();
                                      }),
            notify::kStatusOK);
  ASSERT_EQ(notify::register_dispatch("test.io.running", &tokenB, queueB,
                                      [&](int) {
                                        onB = dispatch::is_current_queue(queueB);
                                        done.Signal();
                                      }),
            notify::kStatusOK);
  ASSERT_EQ(notify::register_dispatch("test.other", &tokenOther, queueA, [&](int) { ++otherCalls; }),
            notify::kStatusOK);
  EXPECT_GT(tokenA, 0);
  EXPECT_NE(tokenA, tokenB);

  ASSERT_EQ(notify::post("test.io.running"), notify::kStatusOK);
  // One wait for each of the two handlers, which may signal in either order.
  ASSERT_TRUE(done.Wait(kWaitLimitNs));
  ASSERT_TRUE(done.Wait(kWaitLimitNs));
  // The handler of the other name shares this queue, so a wrong delivery to it would have been
  // counted by now.
  Drain(queueA);
  EXPECT_TRUE(onA);
  EXPECT_TRUE(onB);
  EXPECT_EQ(gotToken.load(), tokenA);
  EXPECT_EQ(otherCalls.load(), 0);
  for (int t : {tokenA, tokenB, tokenOther}) EXPECT_EQ(notify::cancel(t), notify::kStatusOK);
}

TEST(Notify, StateBelongsToTheNameAndCheckSeesPosts) {
  // States live as long as the process: a fresh name per run keeps repeats independent.
  static int run = 0;
  const std::string name = "test.active.ports." + std::to_string(++run);
  int sender = 0, reader = 0;
  ASSERT_EQ(notify::register_check(name.c_str(), &sender), notify::kStatusOK);
  ASSERT_EQ(notify::register_check(name.c_str(), &reader), notify::kStatusOK);
  // A start value other than zero proves that the call wrote the zero.
  uint64_t state = 99;
  ASSERT_EQ(notify::get_state(reader, &state), notify::kStatusOK);
  EXPECT_EQ(state, 0u);

  notify::PostRecorder recorder;
  // Set through one token and read through the other. The top bit and the low bits are both set,
  // so a state cut to 32 bits would read as 5 and fail.
  ASSERT_EQ(notify::set_state(sender, 0x8000000000000005ULL), notify::kStatusOK);
  ASSERT_EQ(notify::get_state(reader, &state), notify::kStatusOK);
  EXPECT_EQ(state, 0x8000000000000005ULL);

  int changed = -1;
  ASSERT_EQ(notify::check(reader, &changed), notify::kStatusOK);
  EXPECT_EQ(changed, 1);  // the first check always reports
  ASSERT_EQ(notify::check(reader, &changed), notify::kStatusOK);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(notify::post(name.c_str()), notify::kStatusOK);
  // One post gives one report: the check that returns 1 also clears it for this token.
  ASSERT_EQ(notify::check(reader, &changed), notify::kStatusOK);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(notify::check(reader, &changed), notify::kStatusOK);
  EXPECT_EQ(changed, 0);

  const auto posts = recorder.PostsOf(name);
  // The recorder was there before the state was set, so a single entry shows that setting a state
  // is not a post. The entry holds the state the name had when posted.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].state, 0x8000000000000005ULL);
  notify::cancel(sender);
  notify::cancel(reader);
}

TEST(Notify, CancelStopsDeliveryEvenOfAPostAlreadyQueued) {
  auto queue = dispatch::queue_create("test.notify.cancel");
  int token = 0;
  std::atomic<int> calls{0};
  ASSERT_EQ(notify::register_dispatch("test.cancelled", &token, queue, [&](int) { ++calls; }),
            notify::kStatusOK);
  // Suspending keeps the first post's block waiting, so the cancellation surely comes between the
  // post and the handler. After the resume that block still runs its turn and must find the token
  // cancelled.
  dispatch::suspend(queue);
  notify::post("test.cancelled");
  ASSERT_EQ(notify::cancel(token), notify::kStatusOK);
  dispatch::resume(queue);
  notify::post("test.cancelled");
  Drain(queue);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_FALSE(notify::is_valid_token(token));
}

TEST(Notify, BadArgumentsGetTheirStatusAndChangeNothing) {
  auto queue = dispatch::queue_create("test.notify.bad");
  // No call hands out this value, so finding it unchanged below shows that a refused registration
  // leaves the output alone.
  int token = -7;
  uint64_t state = 0;
  int changed = 0;
  EXPECT_EQ(notify::register_check(nullptr, &token), notify::kStatusInvalidName);
  EXPECT_EQ(notify::register_check("", &token), notify::kStatusInvalidName);
  EXPECT_EQ(notify::register_check("test.x", nullptr), notify::kStatusInvalidRequest);
  EXPECT_EQ(notify::register_dispatch("test.x", &token, nullptr, [](int) {}),
            notify::kStatusInvalidRequest);
  EXPECT_EQ(notify::register_dispatch("test.x", &token, queue, nullptr),
            notify::kStatusInvalidRequest);
  EXPECT_EQ(token, -7);
  EXPECT_EQ(notify::post(nullptr), notify::kStatusInvalidName);
  EXPECT_EQ(notify::post(""), notify::kStatusInvalidName);
  // A name without registrations is no error.
  EXPECT_EQ(notify::post("test.nobody.listens"), notify::kStatusOK);

  // A token that was valid once joins the ones never given out, so the loop also covers cancelling
  // twice.
  int cancelled = 0;
  ASSERT_EQ(notify::register_check("test.x", &cancelled), notify::kStatusOK);
  ASSERT_EQ(notify::cancel(cancelled), notify::kStatusOK);
  for (int bad : {0, -1, cancelled, 1 << 30}) {
    EXPECT_EQ(notify::get_state(bad, &state), notify::kStatusInvalidToken) << bad;
    EXPECT_EQ(notify::set_state(bad, 1), notify::kStatusInvalidToken) << bad;
    EXPECT_EQ(notify::check(bad, &changed), notify::kStatusInvalidToken) << bad;
    EXPECT_EQ(notify::cancel(bad), notify::kStatusInvalidToken) << bad;
  }
  // With a valid token, the null output pointer is what gets reported.
  int live = 0;
  ASSERT_EQ(notify::register_check("test.x", &live), notify::kStatusOK);
  EXPECT_EQ(notify::get_state(live, nullptr), notify::kStatusInvalidRequest);
  EXPECT_EQ(notify::check(live, nullptr), notify::kStatusInvalidRequest);
  notify::cancel(live);
}

}  // namespace
