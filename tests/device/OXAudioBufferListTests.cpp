#include <gtest/gtest.h>

#include <stdexcept>

#include "device/OXAudioBufferList.h"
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
  EXPECT_EQ(OXAudioBufferList(*owner.Get(), 9).NumberBuffers(), 4u);
  OXAudioBufferList moved(std::move(owner));
  EXPECT_EQ(moved.Get()->mBuffers[1].mData, view.Get()->mBuffers[1].mData);  // moving keeps the data
  moved.Reset();
  EXPECT_TRUE(moved.IsEmpty());
  EXPECT_EQ(moved.Get(), nullptr);
}

}  // namespace
