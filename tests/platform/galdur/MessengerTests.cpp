/*
 * Drives a galdur::Messenger in two ways: with a worker thread of its own, and on the test's
 * thread through Drain, Service or destruction. Messages are queued by pointer, and Enqueue
 * reports whether one was taken; a null, an already queued message or one beyond the capacity is
 * refused. The messages record what Perform did, and the tests compare those records with the
 * expected counts and order once the work has ended.
 */
#include "galdur/Messenger.h"

#include "dispatch/Queue.h"
#include "log/CaptureSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the order in which messages run.
struct Journal {
  // Has no lock, so it only suits messengers whose messages run on the test thread.
  std::vector<std::string> performed;
};

class NamedMessage : public galdur::Message {
 public:
  NamedMessage(Journal& journal, std::string name) : mJournal(journal), mName(std::move(name)) {}
  void Perform() override {
    // The name is recorded before mThen runs, so messages drained from inside mThen appear after
    // this one.
    mJournal.performed.push_back(mName);
    if (mThen) mThen();
  }
  std::function<void()> mThen;

 private:
  Journal& mJournal;
  std::string mName;
};

TEST(GaldurMessenger, ManyProducersEachMessagePerformedOnceInProducerOrder) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 12500;  // 100000 in all

  struct Shared {
    galdur::Messenger* messenger = nullptr;
    std::vector<int> lastSeen = std::vector<int>(kProducers, -1);  // worker only
    int outOfOrder = 0;                                            // worker only
    int offWorker = 0;                                             // worker only
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;  // guarded by mutex
  } shared;

  struct Counted : galdur::Message {
    Shared* shared = nullptr;
    int producer = 0;
    int sequence = 0;
    std::atomic<int> performed{0};
    void Perform() override {
      performed.fetch_add(1);
      if (!shared->messenger->IsWorkerThread()) ++shared->offWorker;
      // Catches a repeat or a step back: after 4 from one producer, 4 or 3 is counted but 6 is
      // not. Lost messages show up in the performed counts instead. The start value of -1 lets
      // sequence 0 pass.
      if (shared->lastSeen[producer] >= sequence) ++shared->outOfOrder;
      shared->lastSeen[producer] = sequence;
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (++shared->done == kProducers * kPerProducer) shared->finished.notify_all();
    }
  };

  auto messages = std::make_unique<Counted[]>(kProducers * kPerProducer);
  for (int i = 0; i < kProducers * kPerProducer; ++i) {
    messages[i].shared = &shared;
    // Gives each producer a stretch of 12500: index 25001 is producer 2, sequence 1, the same slot
    // that p * kPerProducer + s yields below.
    messages[i].producer = i / kPerProducer;
    messages[i].sequence = i % kPerProducer;
  }
  {
    // 1024 places serve 100000 messages, so producers can outrun the worker and meet a full queue.
    galdur::Messenger messenger(galdur::ThreadAttributes{"test.worker"}, 1024);
    shared.messenger = &messenger;
    EXPECT_EQ(messenger.Strategy(), galdur::ThreadStrategy::OwnThread);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int s = 0; s < kPerProducer; ++s) {
          // A full queue refuses; the producer tries again.
          while (!messenger.Enqueue(&messages[p * kPerProducer + s])) std::this_thread::yield();
        }
      });
    }
    for (auto& producer : producers) producer.join();
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.finished.wait(lock, [&] { return shared.done == kProducers * kPerProducer; });
  }
  int wrongCount = 0;
  for (int i = 0; i < kProducers * kPerProducer; ++i) {
    if (messages[i].performed.load() != 1) ++wrongCount;
  }
  EXPECT_EQ(wrongCount, 0);
  // The worker writes these before it raises done under the mutex, so the wait above makes them
  // visible here without a lock.
  EXPECT_EQ(shared.outOfOrder, 0);
  EXPECT_EQ(shared.offWorker, 0);
}

TEST(GaldurMessenger, DrainPerformsOnlyWhatWasQueuedWhenItStarted) {
  galdur::Messenger messenger(nullptr, nullptr);
  Journal journal;
  NamedMessage a(journal, "a"), b(journal, "b"), c(journal, "c"), late(journal, "late");
  // b queues a new message and itself again while the drain runs.
  b.mThen = [&] {
    EXPECT_TRUE(messenger.Enqueue(&late));
    // Accepted although b is performing, so a message must stop counting as queued before its
    // Perform is called.
    EXPECT_TRUE(messenger.Enqueue(&b));
    b.mThen = nullptr;
  };

  EXPECT_FALSE(messenger.Enqueue(nullptr));
  EXPECT_TRUE(messenger.Enqueue(&a));
  EXPECT_TRUE(messenger.Enqueue(&b));
  EXPECT_FALSE(messenger.Enqueue(&a)) << "a message already queued is queued once";
  EXPECT_TRUE(messenger.Enqueue(&c));

  // The drain takes 3, not 5: late and the second b arrived while it ran and wait for the next
  // call.
  EXPECT_EQ(messenger.Drain(), 3u);
  EXPECT_EQ(journal.performed, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(late.IsQueued());
  EXPECT_FALSE(a.IsQueued());

  EXPECT_EQ(messenger.Drain(), 2u);
  EXPECT_EQ(journal.performed, (std::vector<std::string>{"a", "b", "c", "late", "b"}));
  EXPECT_EQ(messenger.Drain(), 0u);
}

TEST(GaldurMessenger, DrainFromInsideAPerformDoesNotDeadlock) {
  galdur::Messenger messenger(nullptr, nullptr);
  Journal journal;
  NamedMessage outer(journal, "outer"), inner(journal, "inner");
  // The outer drain starts with two messages queued, but this nested one takes inner. Each reports
  // only what it performed itself, so both return 1.
  outer.mThen = [&] { EXPECT_EQ(messenger.Drain(), 1u); };
  messenger.Enqueue(&outer);
  messenger.Enqueue(&inner);
  EXPECT_EQ(messenger.Drain(), 1u);
  EXPECT_EQ(journal.performed, (std::vector<std::string>{"outer", "inner"}));
}

TEST(GaldurMessenger, ExternalStrategyWakesOncePerCycle) {
  std::atomic<int> wakes{0};
  galdur::Messenger messenger([](void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); },
                              &wakes);
  EXPECT_EQ(messenger.Strategy(), galdur::ThreadStrategy::External);
  Journal journal;
  NamedMessage a(journal, "a"), b(journal, "b"), c(journal, "c");
  messenger.Enqueue(&a);
  messenger.Enqueue(&b);
  // The second enqueue finds a wake already outstanding and adds none.
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(messenger.Service(), 2u);
  messenger.Enqueue(&c);
  EXPECT_EQ(wakes.load(), 2) << "after a service the next enqueue wakes again";
  EXPECT_EQ(messenger.Service(), 1u);
}

TEST(GaldurMessenger, FullQueueRefusesAndKeepsTheMessageFree) {
  galdur::Messenger messenger(nullptr, nullptr, 2);
  Journal journal;
  NamedMessage a(journal, "a"), b(journal, "b"), c(journal, "c");
  ASSERT_TRUE(messenger.Enqueue(&a));
  ASSERT_TRUE(messenger.Enqueue(&b));
  EXPECT_FALSE(messenger.Enqueue(&c));
  // A refused message must not stay marked as queued, or the later Enqueue would turn it away as a
  // duplicate.
  EXPECT_FALSE(c.IsQueued());
  EXPECT_EQ(messenger.Drain(), 2u);
  EXPECT_TRUE(messenger.Enqueue(&c));
  EXPECT_EQ(messenger.Drain(), 1u);
  EXPECT_EQ(journal.performed, (std::vector<std::string>{"a", "b", "c"}));
}

// A host settling the process waits, through dispatch's settle hooks, for what a messenger's
// thread held when it asked: not done while a message is held back, done once it is let go.
TEST(GaldurMessenger, SettlingWaitsForWhatTheWorkerHeld) {
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::atomic<bool> performed{false};
  struct Held : galdur::Message {
    std::function<void()> body;
    void Perform() override { body(); }
  } held;
  held.body = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return go; });
    performed = true;
  };
  galdur::Messenger messenger;
  ASSERT_TRUE(messenger.Enqueue(&held));
  // False whether or not the worker has picked up held yet, as the message cannot finish before go
  // is set.
  EXPECT_FALSE(dispatch::wait_for_settle_hooks(0));
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  released.notify_all();
  EXPECT_TRUE(dispatch::wait_for_settle_hooks(60ull * 1000 * 1000 * 1000));
  EXPECT_TRUE(performed);
}

TEST(GaldurMessenger, ThrowingPerformIsLoggedAndTheRestStillRun) {
  struct Throwing : galdur::Message {
    void Perform() override { throw std::runtime_error("boom"); }
  };
  // The sink must exist before the messenger is destroyed, since that is when the throw is logged.
  logging::CaptureSink sink;
  Journal journal;
  Throwing bad;
  NamedMessage after(journal, "after");
  {
    galdur::Messenger messenger(nullptr, nullptr);
    messenger.Enqueue(&bad);
    messenger.Enqueue(&after);
    // Destruction performs what is still queued.
  }
  // bad was queued first, so this entry shows that its exception did not cut the pass short.
  EXPECT_EQ(journal.performed, (std::vector<std::string>{"after"}));
  auto line = sink.Find("galdur: a message's Perform threw: boom");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->type, logging::Type::Error);
}

}  // namespace
