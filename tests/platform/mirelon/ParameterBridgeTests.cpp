/*
 * Checks that calls made on a bridge handle arrive at the callbacks registered for it, and that
 * the handle stops working once unregistered. A Recorder travels as the callback context; the
 * shared callback table turns arguments into recognisable results, so each expectation shows which
 * callback ran and what it was given. The second test holds one callback open on another thread
 * while the handle is being unregistered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "mirelon/ParameterBridge.h"

namespace {

// A publisher that records what reaches it; its set-property callback registers a unit, as a
// publisher inserting a unit does from inside a callback.
struct Recorder {
  // Filled in by MRPBRegister and read back by the set-property callback, so registration has to
  // come before that call.
  MRPBHandle handle = 0;
  std::atomic<int> calls{0};
  // While true, the get-property callback spins, which keeps a client's call in flight for as long
  // as a test needs.
  std::atomic<bool> hold{false};
  std::atomic<bool> entered{false};
};

// The callbacks echo an argument or return a fixed status of 1, 2 or 3, so a call routed to the
// wrong entry shows up as a wrong number.
const MRPBCallbacks kCallbacks = {
    0,
    [](void* context, uint32_t selector, QBTypeRef*) {
      auto* r = static_cast<Recorder*>(context);
      ++r->calls;
      r->entered = true;
      while (r->hold.load()) std::this_thread::yield();
      return static_cast<int32_t>(selector);
    },
    [](void* context, uint32_t, QBTypeRef) {
      auto* r = static_cast<Recorder*>(context);
      ++r->calls;
      return MRPBRegisterMR(r->handle, 42);
    },
    [](void*, uint64_t unit, uint32_t, uint32_t, uint32_t, uint32_t* outSize, bool*) {
      *outSize = static_cast<uint32_t>(unit);
      return 0;
    },
    [](void*, uint64_t, uint32_t, uint32_t, uint32_t, void*, uint32_t*) { return 1; },
    [](void*, uint64_t, uint32_t, uint32_t, uint32_t, const void*, uint32_t) { return 2; },
    [](void*, uint64_t unit, uint32_t id, uint32_t, uint32_t, float* outValue) {
      *outValue = static_cast<float>(unit + id);
      return 0;
    },
    [](void*, uint64_t, uint32_t, uint32_t, uint32_t, float) { return 3; },
};

TEST(ParameterBridge, CallsReachTheRegisteredPublisherWithItsContext) {
  Recorder recorder;
  ASSERT_EQ(MRPBRegister(&kCallbacks, &recorder, &recorder.handle), 0);
  ASSERT_NE(recorder.handle, 0u);
  const MRPBHandle h = recorder.handle;
  QBTypeRef value = nullptr;
  EXPECT_EQ(mirelon::bridge::GetBridgeProperty(h, 7, &value), 7);
  // The 0 is the status of MRPBRegisterMR, called inside the callback and handed back through the
  // bridge.
  EXPECT_EQ(mirelon::bridge::SetBridgeProperty(h, kMRPBProperty_Units, nullptr), 0);  // re-enters the bridge
  EXPECT_EQ(mirelon::bridge::RegisteredUnits(h), std::vector<uint64_t>{42});
  uint32_t size = 0;
  EXPECT_EQ(mirelon::bridge::GetPropertyInfo(h, 9, 0, 0, 0, &size, nullptr), 0);
  EXPECT_EQ(size, 9u);
  float f = 0;
  EXPECT_EQ(mirelon::bridge::GetParameter(h, 2, 3, 0, 0, &f), 0);
  EXPECT_EQ(f, 5.0f);
  EXPECT_EQ(mirelon::bridge::GetProperty(h, 1, 0, 0, 0, nullptr, &size), 1);
  EXPECT_EQ(mirelon::bridge::SetProperty(h, 1, 0, 0, 0, nullptr, 0), 2);
  EXPECT_EQ(mirelon::bridge::SetParameter(h, 1, 0, 0, 0, 1.0f), 3);

  const uint32_t selectors[] = {kMRPBProperty_Units, kMRPBProperty_Name, kMRPBProperty_Units};
  EXPECT_EQ(MRPBPropertiesChanged(h, 3, selectors, 0, 0), 0);
  // The list names this selector twice, and each mention counts.
  EXPECT_EQ(mirelon::bridge::AnnouncementCount(h, kMRPBProperty_Units), 2u);
  EXPECT_EQ(MRPBUnregisterMR(h, 42), 0);
  // The unit is already gone, so removing it again is an error and not a silent success.
  EXPECT_EQ(MRPBUnregisterMR(h, 42), -50);
  EXPECT_EQ(MRPBUnregister(h), 0);

  // The list is evaluated in full before the loop body runs, so all four calls use the handle
  // after its removal.
  for (int32_t status : {mirelon::bridge::GetBridgeProperty(h, 7, &value), MRPBRegisterMR(h, 1),
                         MRPBPropertiesChanged(h, 1, selectors, 0, 0), MRPBUnregister(h)}) {
    EXPECT_EQ(status, kMRPBErr_NoPublisher);
  }
}

TEST(ParameterBridge, UnregisteringWithACallInFlightEndsWhenTheCallReturns) {
  Recorder recorder;
  ASSERT_EQ(MRPBRegister(&kCallbacks, &recorder, &recorder.handle), 0);
  // Must be set before the client thread starts, or the callback could return before the test sees
  // it in flight.
  recorder.hold = true;
  std::thread client([&] {
    QBTypeRef value = nullptr;
    mirelon::bridge::GetBridgeProperty(recorder.handle, 1, &value);
  });
  while (!recorder.entered.load()) std::this_thread::yield();
  // Runs on its own thread because this one still has to clear the hold; an unregister that waits
  // for the call in flight would otherwise block here forever. Either may happen first, and the
  // result must be 0 both ways.
  auto unregistered = std::async(std::launch::async, [&] { return MRPBUnregister(recorder.handle); });
  recorder.hold = false;
  EXPECT_EQ(unregistered.get(), 0);
  // The client uses the recorder through a reference, so it has to finish before the recorder
  // leaves scope.
  client.join();
}

}  // namespace
