// A buffer list with its ownership: an owning list made from a stream format holds its zeroed data
// block; a borrowing list only describes buffers someone else keeps alive. A copy of an owning list
// owns a copy of the samples; a copy of a borrowing list borrows the same buffers.
// One thread at a time; construction allocates (never on an IO thread), reads of Get() do not.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class OXAudioBufferList {
 public:
  OXAudioBufferList() = default;
  // One buffer per channel for a non-interleaved format, else one, each `frames` frames long.
  // A non-interleaved format without channels gives an empty list; otherwise no frame count
  // throws std::invalid_argument "data buffer frame size must be non-zero".
  OXAudioBufferList(const CorvailStreamBasicDescription& format, uint32_t frames);
  // The first `bufferCount` descriptors of `list` (no more than it has; 0 = all), without their data.
  OXAudioBufferList(const CorvailBufferList& list, uint32_t bufferCount);
  // `bufferCount` empty descriptors for the owner to point at memory it manages.
  explicit OXAudioBufferList(uint32_t bufferCount);

  // A moved-from list is empty.
  OXAudioBufferList(OXAudioBufferList&& other) noexcept { *this = std::move(other); }
  OXAudioBufferList& operator=(OXAudioBufferList&& other) noexcept {
    if (this == &other) return *this;
    mStorage = std::move(other.mStorage);
    mData = std::move(other.mData);
    mDataSize = other.mDataSize;
    other.Reset();
    return *this;
  }
  // Explicit, so that a copy of the samples is never made by accident.
  explicit OXAudioBufferList(const OXAudioBufferList& other);
  OXAudioBufferList& operator=(const OXAudioBufferList& other);

  // Frees the descriptors and any data the list owns.
  void Reset() noexcept;

  bool IsEmpty() const noexcept { return mStorage.empty(); }
  bool OwnsData() const noexcept { return mData != nullptr; }
  uint32_t NumberBuffers() const noexcept { return IsEmpty() ? 0 : Get()->mNumberBuffers; }
  CorvailBufferList* Get() noexcept { return IsEmpty() ? nullptr : reinterpret_cast<CorvailBufferList*>(mStorage.data()); }
  const CorvailBufferList* Get() const noexcept {
    return IsEmpty() ? nullptr : reinterpret_cast<const CorvailBufferList*>(mStorage.data());
  }

 private:
  void MakeDescriptors(uint32_t bufferCount);

  std::vector<uint64_t> mStorage;  // the list itself, 8-byte aligned
  std::unique_ptr<uint8_t[]> mData;
  size_t mDataSize = 0;
};

}  // namespace ox
