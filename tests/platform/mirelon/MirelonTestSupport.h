// Buffers of known samples for the unit and converter tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace mirelontest {

// A buffer list that owns its buffers: `buffers` buffers of `channels` channels and `bytes` bytes.
class Buffers {
 public:
  // The sample vectors start zeroed, so a test that fills a few frames can rely on silence in the
  // rest. The list itself lives in raw bytes because its size depends on the number of buffers.
  Buffers(uint32_t buffers, uint32_t channels, uint32_t bytes)
      : mStorage(CorvailBufferListSize(buffers)), mData(buffers, std::vector<uint8_t>(bytes)) {
    List().mNumberBuffers = buffers;
    for (uint32_t b = 0; b < buffers; ++b) List().mBuffers[b] = {channels, bytes, mData[b].data()};
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  // Moving hands over the vectors' heap blocks without relocating them, so the data pointers kept
  // in the list still reach the samples. A copied list would point into its source's memory.
  Buffers(Buffers&&) = default;
  CorvailBufferList& List() { return *reinterpret_cast<CorvailBufferList*>(mStorage.data()); }
  // Lets a test write &in where the C calls want a CorvailBufferList pointer.
  CorvailBufferList* operator&() { return &List(); }
  template <class T>
  T* Samples(uint32_t buffer) { return reinterpret_cast<T*>(mData[buffer].data()); }
  float F(uint32_t buffer, uint32_t index) { return Samples<float>(buffer)[index]; }

 private:
  std::vector<uint8_t> mStorage;
  std::vector<std::vector<uint8_t>> mData;
};

inline CorvailTimeStamp ZeroTime() { return CorvailTimeStamp{}; }

inline CorvailStreamBasicDescription IntegerFormat(double rate, uint32_t channels, uint32_t bits, bool interleaved) {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsSignedInteger | kCorvailFormatFlagIsPacked |
                   (interleaved ? 0u : kCorvailFormatFlagIsNonInterleaved);
  f.mBitsPerChannel = bits;
  // A frame counts one channel when each has its own buffer: 16-bit stereo takes 4 bytes
  // interleaved and 2 bytes split.
  f.mBytesPerFrame = bits / 8 * (interleaved ? channels : 1);
  f.mBytesPerPacket = f.mBytesPerFrame;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = channels;
  return f;
}

}  // namespace mirelontest
