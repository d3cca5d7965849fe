/*
 * Checks how an OXAudioBufferList gets, shares and gives up its sample memory. Built from a format
 * and a frame count it owns zeroed buffers, while built from another list it merely points at that
 * list's buffers. Copying follows this split: a copy of an owner has its own samples, and a copy
 * of a borrower borrows the same ones. A borrowing list therefore depends on the owner's data
 * staying alive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "hal/OXAudioBufferList.h"
#include "mirelon/Unit.h"

namespace {

using ox::OXAudioBufferList;

TEST(OXAudioBufferList, AnOwningListHasOneZeroedBufferPerNonInterleavedChannel) {
  struct Case {
    uint32_t channels;
    bool interleaved;
    uint32_t frames;
    uint32_t buffers;
    uint32_t channelsPerBuffer;
    uint32_t bytes;
  };
  // Samples are 4-byte floats. Two interleaved channels share one buffer of 512 x 2 x 4 = 4096
  // bytes; four separate channels get four buffers of 256 x 4 = 1024 bytes.
  for (const Case& c : {Case{2, true, 512, 1, 2, 4096}, Case{4, false, 256, 4, 1, 1024}}) {
    SCOPED_TRACE(c.channels);
    OXAudioBufferList list(mirelon::FloatFormat(48000.0, c.channels, c.interleaved), c.frames);
    ASSERT_EQ(list.NumberBuffers(), c.buffers);
    for (uint32_t b = 0; b < c.buffers; ++b) {
      const CorvailBuffer& buffer = list.Get()->mBuffers[b];
      EXPECT_EQ(buffer.mNumberChannels, c.channelsPerBuffer);
      EXPECT_EQ(buffer.mDataByteSize, c.bytes);
      const auto* bytes = static_cast<const uint8_t*>(buffer.mData);
      for (uint32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(bytes[i], 0);
    }
  }
}

TEST(OXAudioBufferList, NoFramesIsRefusedBeforeAnythingIsAllocated) {
  try {
    OXAudioBufferList list(mirelon::FloatFormat(48000.0, 2), 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "data buffer frame size must be non-zero");
  }
}

TEST(OXAudioBufferList, ABorrowingListDescribesTheFirstBuffersOfAnother) {
  OXAudioBufferList owner(mirelon::FloatFormat(48000.0, 4), 16);
  OXAudioBufferList view(*owner.Get(), 2);
  ASSERT_EQ(view.NumberBuffers(), 2u);
  EXPECT_EQ(view.Get()->mBuffers[1].mData, owner.Get()->mBuffers[1].mData);
  // The requested count is capped by the source: asking for 9 of 4 buffers gives 4.
  EXPECT_EQ(OXAudioBufferList(*owner.Get(), 9).NumberBuffers(), 4u);
  OXAudioBufferList moved(std::move(owner));
  // Compared before Reset, while the samples that the view points at still have an owner.
  EXPECT_EQ(moved.Get()->mBuffers[1].mData, view.Get()->mBuffers[1].mData);  // moving keeps the data
  moved.Reset();
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_EQ(moved.Get(), nullptr);
}

}  // namespace

namespace {

TEST(OXAudioBufferList, ANonInterleavedFormatWithoutChannelsIsEmptyEvenWithoutFrames) {
  CorvailStreamBasicDescription format = mirelon::FloatFormat(48000.0, 1, false);
  // Zero frames alone would throw, so the missing channels have to be noticed before the frame
  // count is checked.
  format.mChannelsPerFrame = 0;
  OXAudioBufferList list(format, 0);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Get(), nullptr);
}

TEST(OXAudioBufferList, ACopyOfAnOwningListOwnsItsOwnSamples) {
  auto original = std::make_unique<OXAudioBufferList>(mirelon::FloatFormat(48000.0, 2, false), 8);
  // A marker away from the start, in the second buffer at frame 3, shows that the copies carry
  // over the contents of later buffers too.
  static_cast<float*>(original->Get()->mBuffers[1].mData)[3] = 0.5f;
  OXAudioBufferList copy(*original);
  OXAudioBufferList assigned;
  assigned = *original;
  original.reset();  // the sanitizer preset catches any use of the freed block
  for (const OXAudioBufferList* list : {&copy, &assigned}) {
    ASSERT_TRUE(list->OwnsData());
    ASSERT_EQ(list->NumberBuffers(), 2u);
    // 8 frames x 4 bytes for one channel.
    EXPECT_EQ(list->Get()->mBuffers[1].mDataByteSize, 32u);
    EXPECT_EQ(static_cast<const float*>(list->Get()->mBuffers[1].mData)[3], 0.5f);
  }
  EXPECT_NE(copy.Get()->mBuffers[0].mData, assigned.Get()->mBuffers[0].mData);
}

TEST(OXAudioBufferList, ACopyOfABorrowingListBorrowsTheSameBuffers) {
  OXAudioBufferList owner(mirelon::FloatFormat(48000.0, 3, false), 4);
  // A count of 0 means no limit, so the view covers the three buffers.
  OXAudioBufferList view(*owner.Get(), 0);
  ASSERT_EQ(view.NumberBuffers(), 3u);
  OXAudioBufferList copy(view);
  EXPECT_FALSE(copy.OwnsData());
  EXPECT_EQ(copy.Get()->mBuffers[2].mData, owner.Get()->mBuffers[2].mData);
  // Resetting a borrower drops just its own description; the other view keeps its pointers.
  copy.Reset();
  EXPECT_EQ(view.Get()->mBuffers[2].mData, owner.Get()->mBuffers[2].mData);
  // Self-assignment must leave the list as it was, so the three buffers are counted again
  // afterwards.
  OXAudioBufferList& self = view;
  view = self;
  EXPECT_EQ(view.NumberBuffers(), 3u);
  OXAudioBufferList empty;
  empty = OXAudioBufferList();
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace
