/*
 * Builds byte blocks as an offset and size into a shared const vector, so a sub-range copies
 * nothing while joining two non-empty blocks does.
 */
#include "dispatch/Data.h"

#include <algorithm>
#include <cstring>

namespace dispatch {

Data::Data(const void* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return;
  const auto* begin = static_cast<const uint8_t*>(bytes);
  storage_ = std::make_shared<const std::vector<uint8_t>>(begin, begin + size);
  size_ = size;
}

Data::Data(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  // Read before the move below, which takes the contents away.
  size_ = bytes.size();
  storage_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

const uint8_t* Data::bytes() const noexcept {
  return size_ == 0 ? nullptr : storage_->data() + offset_;
}

Data Data::Concat(const Data& first, const Data& second) {
  // With one side empty the result shares the other's storage.
  if (first.empty()) return second;
  if (second.empty()) return first;
  std::vector<uint8_t> joined;
  joined.reserve(first.size() + second.size());
  joined.insert(joined.end(), first.bytes(), first.bytes() + first.size());
  joined.insert(joined.end(), second.bytes(), second.bytes() + second.size());
  return Data(std::move(joined));
}

Data Data::SubRange(size_t offset, size_t length) const {
  if (offset >= size_ || length == 0) return Data();
  Data part;
  part.storage_ = storage_;
  part.offset_ = offset_ + offset;
  // The check above keeps this subtraction from wrapping, where offset + length could: size 10,
  // offset 8, length 5 gives 2.
  part.size_ = std::min(length, size_ - offset);
  return part;
}

bool Data::operator==(const Data& other) const noexcept {
  // Two empty blocks are equal without handing null pointers to memcmp.
  return size_ == other.size_ && (size_ == 0 || std::memcmp(bytes(), other.bytes(), size_) == 0);
}

}  // namespace dispatch
