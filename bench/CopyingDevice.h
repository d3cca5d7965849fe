// What the host-only IO programs share: a 48 kHz float stereo format, a device of one input (a
// sine) and one output in it, and an IO procedure that copies its input to its output.
#pragma once

#include <cstring>
#include <memory>

#include "corvail/CorvailTypes.h"
#include "corvail/IOSource.h"
#include "corvail/SimDevice.h"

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

// Device 2 at 48 kHz with inFrames a cycle: its input plays a 440 Hz sine at half scale.
inline corvail::IOConfig CopyingDeviceConfig(uint32_t inFrames) {
  corvail::IOConfig config;
  config.deviceID = 2;
  config.nominalSampleRate = kRate;
  config.bufferFrameSize = inFrames;
  corvail::IOStreamConfig input;
  input.isInput = true;
  input.virtualFormat = input.physicalFormat = FloatStereo();
  input.endpoint = std::make_shared<corvail::StreamEndpoint>();
  input.endpoint->source = corvail::MakeSineSource(440.0, 0.5f);
  corvail::IOStreamConfig output = input;
  output.isInput = false;
  output.endpoint = std::make_shared<corvail::StreamEndpoint>();
  config.inputStreams.push_back(input);
  config.outputStreams.push_back(output);
  return config;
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
