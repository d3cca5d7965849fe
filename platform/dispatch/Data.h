// Immutable blocks of bytes. A Data never changes once made, so it needs no lock: any thread
// may read or copy one while others do. Copies and sub-ranges share the bytes. Making one
// allocates, reading does not (IO threads may read a Data made elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dispatch {

class Data {
 public:
  Data() = default;  // empty
  Data(const void* bytes, size_t size);
  explicit Data(std::vector<uint8_t> bytes);

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Contiguous; null when empty.
  const uint8_t* bytes() const noexcept;

  // A copy of both in order.
  static Data Concat(const Data& first, const Data& second);
  // The bytes [offset, offset + length), cut at the end; empty when offset is past the end.
  Data SubRange(size_t offset, size_t length) const;

  bool operator==(const Data& other) const noexcept;
  bool operator!=(const Data& other) const noexcept { return !(*this == other); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> storage_;
  size_t offset_ = 0;
  size_t size_ = 0;
};

}  // namespace dispatch
