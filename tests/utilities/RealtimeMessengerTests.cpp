// Linked with the counting heap, which replaces the program's allocation functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThreadsTestSupport.h"
#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecution.h"
#include "utilities/RealtimeMessenger.h"

namespace {

using ox::RealtimeMessenger;

// What the performs saw, in order; performs run on the service queue.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.push_back(entry);
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries;
  }
  std::size_t Size() const { return Entries().size(); }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mEntries;
};

class NamedMessage : public RealtimeMessenger::Message {
 public:
  NamedMessage(Journal& journal, std::string name) : mJournal(journal), mName(std::move(name)) {}
  void Perform() override {
    if (dispatch::current_queue_label() != "RealtimeMessenger.mServiceQueue" || IsEnqueued()) {
      mJournal.Add("wrong context: " + mName);
    }
    // The journal entry is the last touch of a message that is not queued again: the test may
    // end (and its stack be reused) as soon as it sees the entry.
    const bool requeue = mRequeues > 0;
    if (requeue) --mRequeues;
    mJournal.Add(mName);
    if (requeue) RealtimeMessenger::Enqueue(this);
  }
  int mRequeues = 0;

 private:
  Journal& mJournal;
  std::string mName;
};

// Holds the service queue so that messages enqueued meanwhile meet in one drain.
class HeldServiceQueue {
 public:
  HeldServiceQueue() : mQueue(ox::GetRealtimeMessenger()->ServiceQueue()) { dispatch::suspend(mQueue); }
  ~HeldServiceQueue() { Release(); }
  void Release() {
    if (mHeld) dispatch::resume(mQueue);
    mHeld = false;
  }

 private:
  dispatch::QueueRef mQueue;
  bool mHeld = true;
};

std::size_t CountContaining(const logging::CaptureSink& sink, const std::string& text) {
  const auto messages = sink.Messages();
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
    return m.find(text) != std::string::npos;
  }));
}

class RealtimeMessengerTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::EnsureRealtimeMessenger(); }
  bool WaitForEntries(std::size_t count) {
    return oxtest::WaitUntil([&] { return mJournal.Size() >= count; });
  }
  Journal mJournal;
};

TEST_F(RealtimeMessengerTest, MessagesWaitingTogetherRunOnTheServiceQueueNewestFirst) {
  NamedMessage first(mJournal, "first"), second(mJournal, "second"), third(mJournal, "third");
  {
    HeldServiceQueue held;
    RealtimeMessenger::Enqueue(&first);
    RealtimeMessenger::Enqueue(&second);
    RealtimeMessenger::Enqueue(&third);
    EXPECT_TRUE(first.IsEnqueued());
  }
  ASSERT_TRUE(WaitForEntries(3));
  EXPECT_EQ(mJournal.Entries(), (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_FALSE(first.IsEnqueued());
}

TEST_F(RealtimeMessengerTest, DuplicateEnqueueIsLoggedOnceAndPerformedOnce) {
  logging::CaptureSink sink;
  NamedMessage message(mJournal, "once"), marker(mJournal, "marker");
  {
    HeldServiceQueue held;
    RealtimeMessenger::Enqueue(&message);
    RealtimeMessenger::Enqueue(&message);
  }
  ASSERT_TRUE(WaitForEntries(1));
  RealtimeMessenger::Enqueue(&marker);  // performed after the drain that had the message
  ASSERT_TRUE(WaitForEntries(2));
  EXPECT_EQ(mJournal.Entries(), (std::vector<std::string>{"once", "marker"}));
  ASSERT_TRUE(oxtest::FlushExecutor());
  char expected[128];
  std::snprintf(expected, sizeof expected, "RealtimeMessenger: trying to enqueue duplicate invocation on message %p",
                static_cast<void*>(&message));
  EXPECT_EQ(CountContaining(sink, expected), 1u);
}

// A drain performs what was queued when it began: a message that re-enqueues itself runs
// again in the next drain, after the others, instead of keeping one drain going.
TEST_F(RealtimeMessengerTest, MessageEnqueuedFromItsPerformWaitsForTheNextDrain) {
  NamedMessage older(mJournal, "older"), requeued(mJournal, "requeued");
  requeued.mRequeues = 1;
  {
    HeldServiceQueue held;
    RealtimeMessenger::Enqueue(&older);
    RealtimeMessenger::Enqueue(&requeued);
  }
  ASSERT_TRUE(WaitForEntries(3));
  EXPECT_EQ(mJournal.Entries(), (std::vector<std::string>{"requeued", "older", "requeued"}));
}

class CountingMessage : public RealtimeMessenger::Message {
 public:
  void Perform() override { mPerformed.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> mPerformed{0};
};

TEST_F(RealtimeMessengerTest, EnqueuesRacingWithDrainsAreNeverLost) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::unique_ptr<CountingMessage>> messages;
  for (int i = 0; i < kThreads * kPerThread; ++i) messages.push_back(std::make_unique<CountingMessage>());
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) RealtimeMessenger::Enqueue(messages[t * kPerThread + i].get());
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(oxtest::WaitUntil([&] {
    return std::all_of(messages.begin(), messages.end(), [](const auto& m) { return m->mPerformed.load() > 0; });
  }));
  // Let the last drain finish before checking that nothing ran twice.
  dispatch::sync(ox::GetRealtimeMessenger()->ServiceQueue(), [] {});
  for (const auto& m : messages) EXPECT_EQ(m->mPerformed.load(), 1);
}

// The enqueued flag is taken atomically: two threads enqueueing one message queue it once.
TEST_F(RealtimeMessengerTest, SameMessageFromTwoThreadsIsQueuedOnce) {
  CountingMessage message;
  for (int round = 1; round <= 200; ++round) {
    {
      HeldServiceQueue held;
      std::atomic<bool> go{false};
      std::thread a([&] {
        while (!go.load()) {
        }
        RealtimeMessenger::Enqueue(&message);
      });
      std::thread b([&] {
        while (!go.load()) {
        }
        RealtimeMessenger::Enqueue(&message);
      });
      go.store(true);
      a.join();
      b.join();
    }
    ASSERT_TRUE(oxtest::WaitUntil([&] { return message.mPerformed.load() >= round; }));
    dispatch::sync(ox::GetRealtimeMessenger()->ServiceQueue(), [] {});
    ASSERT_EQ(message.mPerformed.load(), round);
  }
  ASSERT_TRUE(oxtest::FlushExecutor());
}

// A wake-up that cannot be sent must not leave the pending flag set, or no later enqueue
// would ever wake the drain again.
TEST_F(RealtimeMessengerTest, FailedWakeUpIsLoggedAndTriedAgainByTheNextEnqueue) {
  logging::CaptureSink sink;
  RealtimeMessenger portless(nullptr, nullptr);
  NamedMessage first(mJournal, "first"), second(mJournal, "second");
  portless.Post(&first);
  portless.Post(&second);
  ASSERT_TRUE(oxtest::FlushExecutor());
  EXPECT_EQ(CountContaining(sink, "RealtimeMessenger: could not send the wake-up for message"), 2u);
  // Nothing was lost: the messages wait for a drain.
  dispatch::sync(portless.ServiceQueue(), [&] { portless.Drain(); });
  EXPECT_EQ(mJournal.Entries(), (std::vector<std::string>{"second", "first"}));
}

TEST_F(RealtimeMessengerTest, EnqueueAndLoggingOnTheIOPathNeverAllocate) {
  std::vector<std::unique_ptr<CountingMessage>> messages;
  for (int i = 0; i < 64; ++i) messages.push_back(std::make_unique<CountingMessage>());
  ox::AsyncExecutorImpl* executor = ox::AsyncExecutorImpl::Shared();
  std::size_t allocations = 1;
  std::thread io([&] {
    oxtest::HeapAllocationCounter counter;
    for (auto& m : messages) RealtimeMessenger::Enqueue(m.get());
    RealtimeMessenger::Enqueue(messages.front().get());  // perhaps a duplicate: logged realtime-safe
    executor->SendMsg(3, ox::ChooseLogScope(ox::kLogArea_IO), "", 1, "", "cycle %u took %f", 7u, 1.5);
    allocations = counter.Count();
  });
  io.join();
  EXPECT_EQ(allocations, 0u);
  ASSERT_TRUE(oxtest::WaitUntil([&] {
    return std::all_of(messages.begin(), messages.end(), [](const auto& m) { return m->mPerformed.load() > 0; });
  }));
  dispatch::sync(ox::GetRealtimeMessenger()->ServiceQueue(), [] {});
  ASSERT_TRUE(oxtest::FlushExecutor());
}

class SelfEndingMessage : public RealtimeMessenger::Message {
 public:
  explicit SelfEndingMessage(std::atomic<int>& destroyed) : mDestroyed(destroyed) {}
  ~SelfEndingMessage() override { mDestroyed.fetch_add(1); }
  void Perform() override { ox::DeleteMessageLater(this); }

 private:
  std::atomic<int>& mDestroyed;
};

TEST_F(RealtimeMessengerTest, MessageEndingItsLifeIsDestroyedLater) {
  std::atomic<int> destroyed{0};
  RealtimeMessenger::Enqueue(new SelfEndingMessage(destroyed));
  ASSERT_TRUE(oxtest::WaitUntil([&] { return destroyed.load() == 1; }));
  ox::DeleteMessageLater(nullptr);  // nothing to destroy
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
