// Serializer handles: only issued handles take tokens, a disposed one refuses them, and one may
// be disposed from inside its own call.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corvail/CorvailHardware.h"

namespace {

// Handed to the serializer as its context pointer, so it must outlive each submit made on the
// handle. A zero in mDisposeInside means that the callback disposes nothing, which works because
// zero is never an issued handle.
struct Received {
  std::vector<uint64_t> mTokens;
  uint64_t mDisposeInside = 0;
};

void Record(uint64_t inToken, void* inRefCon) {
  auto* const received = static_cast<Received*>(inRefCon);
  received->mTokens.push_back(inToken);
  // The token is stored before the disposal, so the call that ends its own handle still leaves a
  // trace to check.
  if (received->mDisposeInside != 0) CorvailSerializerDispose(received->mDisposeInside);
}

TEST(SerializerHandleTest, OnlyAnIssuedLiveHandleTakesATokenOnTheCallingThread) {
  Received received;
  const uint64_t handle = CorvailSerializerCreate(&Record, &received);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(CorvailSerializerCreate(nullptr, nullptr), 0u);
  EXPECT_TRUE(CorvailSerializerIsValid(handle));
  EXPECT_FALSE(CorvailSerializerIsValid(0));
  EXPECT_FALSE(CorvailSerializerIsValid(handle + 1000));

  EXPECT_EQ(CorvailSerializerSubmit(handle, 7), kCorvailHardwareNoError);
  // Zero is refused as a token even on a live handle, just as an unknown handle is refused with a
  // good token.
  EXPECT_EQ(CorvailSerializerSubmit(handle, 0), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(CorvailSerializerSubmit(handle + 1000, 8), kCorvailHardwareIllegalOperationError);
  // Read straight after the submits, without a wait or a lock: the callback has run on this thread
  // by the time a submit returns. The two refused tokens must not have reached it.
  EXPECT_EQ(received.mTokens, (std::vector<uint64_t>{7}));

  CorvailSerializerDispose(handle);
  EXPECT_FALSE(CorvailSerializerIsValid(handle));
  EXPECT_EQ(CorvailSerializerSubmit(handle, 9), kCorvailHardwareIllegalOperationError);
  const uint64_t next = CorvailSerializerCreate(&Record, &received);
  EXPECT_NE(next, handle);  // never reused
  CorvailSerializerDispose(next);
}

TEST(SerializerHandleTest, AHandleDisposedFromInsideItsCallRefusesLaterTokens) {
  Received received;
  const uint64_t handle = CorvailSerializerCreate(&Record, &received);
  // The handle is known only after creation, so it is filled in here; Record reads it through the
  // pointer at call time.
  received.mDisposeInside = handle;
  // The submit still reports success although its handle is gone by the time it returns.
  EXPECT_EQ(CorvailSerializerSubmit(handle, 1), kCorvailHardwareNoError);
  EXPECT_FALSE(CorvailSerializerIsValid(handle));
  EXPECT_EQ(CorvailSerializerSubmit(handle, 2), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(received.mTokens, (std::vector<uint64_t>{1}));
}

}  // namespace
