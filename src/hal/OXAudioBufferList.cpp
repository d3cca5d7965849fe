#include "hal/OXAudioBufferList.h"

#include <algorithm>
#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr uint32_t kNonInterleavedFlag = 0x20;
}

void OXAudioBufferList::MakeDescriptors(uint32_t bufferCount) {
  const size_t bytes = CorvailBufferListSize(bufferCount);
  mStorage.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  Get()->mNumberBuffers = bufferCount;
}

OXAudioBufferList::OXAudioBufferList(const CorvailStreamBasicDescription& format, uint32_t frames) {
  if ((format.mFormatFlags & kNonInterleavedFlag) != 0 && format.mChannelsPerFrame == 0) return;
  OX_THROW_IF(kLogArea_Utilities, frames == 0, std::invalid_argument, "data buffer frame size must be non-zero");
  const bool nonInterleaved = (format.mFormatFlags & kNonInterleavedFlag) != 0;
  const uint32_t buffers = nonInterleaved ? format.mChannelsPerFrame : 1;
  const uint32_t channels = nonInterleaved ? 1 : format.mChannelsPerFrame;
  const uint32_t bytes = CheckedMultiply(format.mBytesPerFrame, frames);
  const size_t total = static_cast<size_t>(bytes) * buffers;
  MakeDescriptors(buffers);
  mDataSize = std::max<size_t>(total, 1);
  mData.reset(new uint8_t[mDataSize]());
  for (uint32_t b = 0; b < buffers; ++b) {
    Get()->mBuffers[b] = CorvailBuffer{channels, bytes, mData.get() + static_cast<size_t>(bytes) * b};
  }
}

OXAudioBufferList::OXAudioBufferList(const CorvailBufferList& list, uint32_t bufferCount) {
  const uint32_t count = bufferCount == 0 ? list.mNumberBuffers : std::min(bufferCount, list.mNumberBuffers);
  MakeDescriptors(count);
  for (uint32_t b = 0; b < count; ++b) Get()->mBuffers[b] = list.mBuffers[b];
}

OXAudioBufferList::OXAudioBufferList(uint32_t bufferCount) { MakeDescriptors(bufferCount); }

OXAudioBufferList::OXAudioBufferList(const OXAudioBufferList& other) { *this = other; }

OXAudioBufferList& OXAudioBufferList::operator=(const OXAudioBufferList& other) {
  if (this == &other || (IsEmpty() && other.IsEmpty())) return *this;
  OXAudioBufferList copy;
  copy.mStorage = other.mStorage;
  if (other.mData) {
    copy.mDataSize = other.mDataSize;
    copy.mData.reset(new uint8_t[copy.mDataSize]);
    std::copy(other.mData.get(), other.mData.get() + other.mDataSize, copy.mData.get());
    // Descriptors into the source's block point into the copy's; any others are kept as they are.
    const uint8_t* base = other.mData.get();
    for (uint32_t b = 0; b < copy.NumberBuffers(); ++b) {
      CorvailBuffer& buffer = copy.Get()->mBuffers[b];
      const auto* data = static_cast<const uint8_t*>(buffer.mData);
      if (data != nullptr && data >= base && data < base + other.mDataSize) {
        buffer.mData = copy.mData.get() + (data - base);
      }
    }
  }
  *this = std::move(copy);
  return *this;
}

void OXAudioBufferList::Reset() noexcept {
  mStorage.clear();
  mStorage.shrink_to_fit();
  mData.reset();
  mDataSize = 0;
}

}  // namespace ox
