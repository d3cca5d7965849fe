// The orientation and speaker-interference mitigation IO delegates against the platform's
// orientation services and camera capture answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "DSPTestSupport.h"
#include "LogTexts.h"
#include "dsp/OrientationIODelegate.h"
#include "dsp/SpeakerInterferenceMitigationIODelegate.h"
#include "services/Orientation.h"
#include "services/VexlinCapture.h"

namespace {

// Polls every millisecond and gives up after ten seconds with false, so a condition that never
// comes true fails the caller's assertion instead of hanging the run.
template <class Condition>
bool WaitUntil(Condition inCondition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!inCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the callback saw, shared between the delegate's queue and the test thread. The mutex guards
// the values; onQueue is atomic because the callback sets it before it takes the lock.
struct Seen {
  std::mutex mutex;
  std::vector<uint32_t> values;
  std::atomic<bool> onQueue{true};
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
};

class IODelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxtest::SetUpDSPTests();
    // Puts the status back to success in case an earlier case ended between forcing an error and
    // clearing it.
    services::ForceOrientationStatus(0);
  }
  logging::CaptureSink mSink;
};

TEST_F(IODelegateTest, AnOrientationPushedWhileIORunsReachesTheCallbackOnceOnTheDelegatesQueue) {
  for (const uint32_t source : {0u, 1u}) {
    SCOPED_TRACE(source);
    auto seen = std::make_shared<Seen>();
    std::shared_ptr<ox::OrientationIODelegate> delegate;
    // The callback needs the delegate that Create is still about to return, so it captures the
    // variable by reference; the variable is filled before any push is made.
    delegate = ox::OrientationIODelegate::Create("orientation chain", [seen, &delegate](uint32_t orientation) {
      if (!dispatch::is_current_queue(delegate->GetQueue())) seen->onQueue = false;
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->values.push_back(orientation);
    }, source);
    delegate->HandleIOStart();
    // Registration happens on the delegate's queue, so a push made before it has run would find no
    // client.
    ASSERT_TRUE(WaitUntil([&] { return delegate->IsRegistered(); }));
    // The other kind's push reaches nobody here.
    if (source == 0) {
      // The two pushes carry different values, so a delivery from the wrong kind would show as 2
      // where 3 is expected.
      services::PushUIOrientation(2);
      services::PushDeviceOrientation(3);
    } else {
      services::PushDeviceOrientation(2);
      services::PushUIOrientation(3);
    }
    ASSERT_TRUE(WaitUntil([&] { return seen->Count() == 1; }));
    // An empty synchronous task returns once the tasks queued before it are done, so a second
    // delivery would already be in the values, which are then read without the lock.
    dispatch::sync(delegate->GetQueue(), [] {});
    EXPECT_EQ(seen->values, std::vector<uint32_t>{3});
    EXPECT_TRUE(seen->onQueue);
    delegate->HandleIOStop();
    ASSERT_TRUE(WaitUntil([&] { return !delegate->IsRegistered(); }));
    EXPECT_EQ(services::OrientationClientCount(source != 0), 0u);
    delegate.reset();
  }
}

TEST_F(IODelegateTest, AFailedRegistrationLeavesTheStopToLogAndADeletionWhileRegisteredUnregisters) {
  auto failing = ox::OrientationIODelegate::Create("refused", [](uint32_t) {}, 0);
  // The refused start leaves the delegate unregistered, so the stop that follows finds no
  // registration to undo and logs that as unexpected.
  services::ForceOrientationStatus(-5);
  failing->HandleIOStart();
  ASSERT_TRUE(oxtest::WaitForLine(mSink, "Failed [-5] to register refused for Device Orientation Updates"));
  services::ForceOrientationStatus(0);
  failing->HandleIOStop();
  EXPECT_TRUE(oxtest::WaitForLine(mSink, "Unregistered from Device Orientation unexpectedly"));

  auto registered = ox::OrientationIODelegate::Create("deleted", [](uint32_t) {}, 0);
  registered->HandleIOStart();
  ASSERT_TRUE(WaitUntil([&] { return registered->IsRegistered(); }));
  ASSERT_EQ(services::OrientationClientCount(false), 1u);
  // IsRegistered can turn true while the registration task is still finishing. Draining the queue
  // makes sure that no running task still holds the delegate, so that the reset below really
  // deletes it.
  dispatch::sync(registered->GetQueue(), [] {});
  registered.reset();
  // The count is read straight after the reset, so the deletion itself has to unregister and may
  // not leave that to a queued task.
  EXPECT_EQ(services::OrientationClientCount(false), 0u);
  EXPECT_EQ(oxtest::CountText(
                mSink, "Unexpectedly deleted while still registered for Device Orientatino Updates, unregistering"),
            1u);
}

// A stop that comes while its start's registration still waits on the queue is an ordinary
// quick route change: nothing is logged, and the delegate ends unregistered.
TEST_F(IODelegateTest, AStopBeforeTheQueuedRegistrationRanLogsNothingAndEndsUnregistered) {
  auto delegate = ox::OrientationIODelegate::Create("quick", [](uint32_t) {}, 0);
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  // This task occupies the queue until the test releases the gate, so whatever the start and the
  // stop queue has to wait behind it. Both calls must return without waiting for the queue, or the
  // test would block here.
  dispatch::async(delegate->GetQueue(), [&gate] { std::lock_guard<std::mutex> wait(gate); });
  delegate->HandleIOStart();
  delegate->HandleIOStop();
  held.unlock();
  dispatch::sync(delegate->GetQueue(), [] {});
  EXPECT_FALSE(delegate->IsRegistered());
  EXPECT_EQ(services::OrientationClientCount(false), 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "Unregistered from Device Orientation unexpectedly"), 0u);
}

// Deleted after its IO stop but before the queue unregistered it: the deletion unregisters,
// quietly, since the stop asked for it.
TEST_F(IODelegateTest, ADeletionAfterTheStopUnregistersWithoutAnErrorLine) {
  auto delegate = ox::OrientationIODelegate::Create("stopped", [](uint32_t) {}, 0);
  delegate->HandleIOStart();
  ASSERT_TRUE(WaitUntil([&] { return delegate->IsRegistered(); }));
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  dispatch::async(delegate->GetQueue(), [&gate] { std::lock_guard<std::mutex> wait(gate); });
  delegate->HandleIOStop();
  // The queue is copied first because it is still needed for draining after the delegate is gone.
  const dispatch::QueueRef queue = delegate->GetQueue();
  // The gate is still closed, so the stop's task has not run and the delegate is deleted while
  // registered.
  delegate.reset();
  held.unlock();
  dispatch::sync(queue, [] {});
  EXPECT_EQ(services::OrientationClientCount(false), 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "Unexpectedly deleted while still registered"), 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "Unregistered from Device Orientation unexpectedly"), 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "POSTCONDITION FAILURE (std::logic_error)."), 0u) << "the stop's queued task finds it gone";
}

struct States {
  std::mutex mutex;
  std::vector<bool> values;
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
  // Needs at least one value, since back() on an empty vector is undefined; the callers wait for
  // Count first.
  bool Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.back();
  }
};

std::shared_ptr<ox::SpeakerInterferenceMitigationIODelegate> Mitigation(const std::string& name,
                                                                        const std::shared_ptr<States>& states) {
  // The callback owns a share of the states, so a notification that arrives late still has
  // somewhere to write.
  return ox::SpeakerInterferenceMitigationIODelegate::Create(name, [states](bool required) {
    std::lock_guard<std::mutex> lock(states->mutex);
    states->values.push_back(required);
  });
}

TEST_F(IODelegateTest, MitigationReachesTheRunningChainsAndTheLastDelegateTakesTheHandlerWithIt) {
  // Set before any delegate starts, so the first value each one gets is the state already in
  // force, not a change.
  services::SetSpeakerInterferenceMitigationRequired(true);
  auto first = std::make_shared<States>(), second = std::make_shared<States>(), stopped = std::make_shared<States>();
  auto b = Mitigation("b", first);
  auto a = Mitigation("a", second);
  auto c = Mitigation("c", stopped);
  for (const auto& delegate : {b, a, c}) delegate->HandleIOWillStart();
  ASSERT_TRUE(WaitUntil([&] { return first->Count() == 1 && second->Count() == 1 && stopped->Count() == 1; }));
  EXPECT_TRUE(first->Last());
  c->HandleIOStop();
  // Lets the stop take effect on the delegate's queue before the requirement changes; otherwise
  // the change could still reach it.
  dispatch::sync(c->GetQueue(), [] {});

  services::SetSpeakerInterferenceMitigationRequired(false);
  ASSERT_TRUE(WaitUntil([&] { return first->Count() == 2 && second->Count() == 2; }));
  EXPECT_FALSE(first->Last());
  EXPECT_FALSE(second->Last());
  // Drains the stopped delegate's queue too, so a delivery still under way would be counted before
  // the check.
  dispatch::sync(c->GetQueue(), [] {});
  EXPECT_EQ(stopped->Count(), 1u);

  // Pointers to the shared pointers, so that reset empties the test's own variables; a loop over
  // copies would leave the delegates alive.
  for (auto* delegate : {&a, &b, &c}) {
    dispatch::sync((*delegate)->GetQueue(), [] {});
    delegate->reset();
  }
  EXPECT_EQ(oxtest::CountText(mSink, "Central speaker interference mitigation handler is destroyed"), 1u);
  auto next = Mitigation("next", first);
  // The handler is shared: three delegates made it once, the last one to go destroyed it, and this
  // new delegate makes the second.
  EXPECT_EQ(oxtest::CountText(mSink, "Central speaker interference mitigation handler is created"), 2u);
}

}  // namespace
