// A small record that writers replace whole and any thread reads whole, without a lock. Two slots:
// a writer fills the one readers are not directed to, then directs them to it, so a writer held
// up in the middle of a write never holds a reader up; a read retries only when two writes came
// and went during it. A read never blocks, allocates or logs, so IO threads may read. Writers take
// turns (none of them may be an IO thread).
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
    while (mWriting.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    const uint32_t next = mCurrent.load(std::memory_order_relaxed) ^ 1u;
    Slot& slot = mSlots[next];
    // Odd while the slot is filled; readers are not directed to it until it is whole.
    const uint32_t sequence = slot.mSequence.load(std::memory_order_relaxed);
    slot.mSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = 0; i < kWords; ++i) slot.mWords[i].store(words[i], std::memory_order_relaxed);
    slot.mSequence.store(sequence + 2, std::memory_order_release);
    mCurrent.store(next, std::memory_order_release);
    mWriting.store(false, std::memory_order_release);
  }

  T Load() const noexcept {
    uint64_t words[kWords];
    for (;;) {
      const Slot& slot = mSlots[mCurrent.load(std::memory_order_acquire)];
      const uint32_t before = slot.mSequence.load(std::memory_order_acquire);
      // Odd: the writer moved on to this slot after the read chose it; the other one is whole.
      if ((before & 1u) != 0) continue;
      for (uint32_t i = 0; i < kWords; ++i) words[i] = slot.mWords[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.mSequence.load(std::memory_order_relaxed) == before) break;
    }
    T value;
    std::memcpy(static_cast<void*>(&value), words, sizeof(T));
    return value;
  }

 private:
  static constexpr uint32_t kWords = static_cast<uint32_t>((sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t));

  struct Slot {
    std::atomic<uint32_t> mSequence{0};
    std::atomic<uint64_t> mWords[kWords];
  };

  Slot mSlots[2];
  std::atomic<uint32_t> mCurrent{0};
  std::atomic<bool> mWriting{false};
};

}  // namespace ox
