// Client-callback handles: only an issued, registered handle is called, on the calling thread,
// with the argument and value given; a handle may be unregistered from inside its own call.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "corvail/CorvailHardware.h"

namespace {

// Registers Record with a Calls object as its context, invokes the handle that comes back and then
// reads from the context what arrived. Record appends the argument and value, notes the thread it
// ran on and, when mUnregisterInside holds a handle, unregisters it before returning. The context
// pointer is what Record writes through, so a Calls object has to outlive its registration.
struct Calls {
  std::vector<std::pair<uint64_t, uint32_t>> mCalls;
  std::thread::id mThread;
  uint64_t mUnregisterInside = 0;
};

void Record(uint64_t inArgument, uint32_t inValue, void* inRefCon) {
  auto* const calls = static_cast<Calls*>(inRefCon);
  calls->mCalls.emplace_back(inArgument, inValue);
  calls->mThread = std::this_thread::get_id();
  // Zero means nothing to unregister, which fits registration answering 0 for a null function.
  if (calls->mUnregisterInside != 0) CorvailClientCallbackUnregister(calls->mUnregisterInside);
}

TEST(ClientCallbackHandleTest, OnlyARegisteredHandleIsCalledWithItsArgumentAndValue) {
  Calls calls;
  const uint64_t handle = CorvailClientCallbackRegister(&Record, &calls);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(CorvailClientCallbackRegister(nullptr, nullptr), 0u);
  // A serializer handle is no client-callback handle.
  const uint64_t serializer = CorvailSerializerCreate([](uint64_t, void*) {}, nullptr);
  // Record must not run for these: the check of mCalls further down expects a single entry, so a
  // stray call with (1, 2) would show up there.
  for (const uint64_t refused : {uint64_t{0}, handle + 1000, serializer}) {
    EXPECT_FALSE(CorvailClientCallbackIsValid(refused)) << refused;
    EXPECT_EQ(CorvailClientCallbackInvoke(refused, 1, 2), kCorvailHardwareIllegalOperationError) << refused;
  }
  CorvailSerializerDispose(serializer);
  EXPECT_TRUE(CorvailClientCallbackIsValid(handle));

  EXPECT_EQ(CorvailClientCallbackInvoke(handle, 0x1122334455667788ull, 90), kCorvailHardwareNoError);
  EXPECT_EQ(calls.mCalls, (std::vector<std::pair<uint64_t, uint32_t>>{{0x1122334455667788ull, 90}}));
  EXPECT_EQ(calls.mThread, std::this_thread::get_id());

  CorvailClientCallbackUnregister(handle);
  EXPECT_FALSE(CorvailClientCallbackIsValid(handle));
  EXPECT_EQ(CorvailClientCallbackInvoke(handle, 3, 4), kCorvailHardwareIllegalOperationError);
  const uint64_t next = CorvailClientCallbackRegister(&Record, &calls);
  EXPECT_NE(next, handle);  // never reused
  CorvailClientCallbackUnregister(next);
  EXPECT_EQ(calls.mCalls.size(), 1u);
}

TEST(ClientCallbackHandleTest, AHandleUnregisteredFromInsideItsCallIsNotCalledAgain) {
  Calls calls;
  const uint64_t handle = CorvailClientCallbackRegister(&Record, &calls);
  // The handle exists only after registration, so it goes into the context afterwards. The call in
  // progress still reports no error although its handle is gone by the time it returns.
  calls.mUnregisterInside = handle;
  EXPECT_EQ(CorvailClientCallbackInvoke(handle, 5, 0), kCorvailHardwareNoError);
  EXPECT_EQ(CorvailClientCallbackInvoke(handle, 6, 0), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(calls.mCalls.size(), 1u);
}

}  // namespace
