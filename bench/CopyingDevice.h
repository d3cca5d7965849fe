// What the host-only IO programs share: a 48 kHz float stereo format and an IO procedure that
// copies its input to its output.
#pragma once

#include <cstring>

#include "corvail/CorvailTypes.h"

namespace benchio {

constexpr uint32_t kChannels = 2;
constexpr double kRate = 48000.0;

inline CorvailStreamBasicDescription FloatStereo() {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = kRate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 4 * kChannels;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = kChannels;
  f.mBitsPerChannel = 32;
  return f;
}

inline CorvailStatus CopyInputToOutput(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in,
                                       const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*,
                                       void*) {
  const uint32_t n = in->mNumberBuffers < out->mNumberBuffers ? in->mNumberBuffers : out->mNumberBuffers;
  for (uint32_t i = 0; i < n; ++i) {
    const CorvailBuffer& src = in->mBuffers[i];
    CorvailBuffer& dst = out->mBuffers[i];
    if (src.mData == nullptr || dst.mData == nullptr) continue;
    std::memcpy(dst.mData, src.mData, src.mDataByteSize < dst.mDataByteSize ? src.mDataByteSize : dst.mDataByteSize);
  }
  return 0;
}

}  // namespace benchio
