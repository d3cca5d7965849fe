// A small record that writers replace whole and any thread reads whole, without a lock: the record
// lives in atomic words behind a sequence count that is odd while a write is under way. A read
// never blocks, allocates or logs, so IO threads may read; one that overlaps a write reads again.
// Writers take turns on the count (none of them may be an IO thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace ox {

template <class T>
class PublishedValue {
  static_assert(std::is_trivially_copyable<T>::value, "the record is copied word by word");

 public:
  PublishedValue() : PublishedValue(T{}) {}
  explicit PublishedValue(const T& inValue) { Store(inValue); }
  PublishedValue(const PublishedValue&) = delete;
  PublishedValue& operator=(const PublishedValue&) = delete;

  void Store(const T& inValue) noexcept {
    uint64_t words[kWords] = {};
    std::memcpy(words, &inValue, sizeof(T));
    uint32_t sequence = mSequence.load(std::memory_order_relaxed);
    for (;;) {
      if ((sequence & 1u) == 0 &&
          mSequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        break;
      }
      if ((sequence & 1u) != 0) {
        std::this_thread::yield();
        sequence = mSequence.load(std::memory_order_relaxed);
      }
    }
    // Release stores: a reader that sees any new word also sees the odd count before it.
    for (uint32_t i = 0; i < kWords; ++i) mWords[i].store(words[i], std::memory_order_release);
    mSequence.store(sequence + 2, std::memory_order_release);
  }

  T Load() const noexcept {
    uint64_t words[kWords];
    for (;;) {
      const uint32_t before = mSequence.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      // Acquire loads: the second look at the count cannot move ahead of them.
      for (uint32_t i = 0; i < kWords; ++i) words[i] = mWords[i].load(std::memory_order_acquire);
      if (mSequence.load(std::memory_order_relaxed) == before) break;
    }
    T value;
    std::memcpy(static_cast<void*>(&value), words, sizeof(T));
    return value;
  }

 private:
  static constexpr uint32_t kWords = static_cast<uint32_t>((sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t));

  std::atomic<uint32_t> mSequence{0};
  std::atomic<uint64_t> mWords[kWords];
};

}  // namespace ox
