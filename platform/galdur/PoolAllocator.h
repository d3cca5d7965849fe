// A realtime-safe allocator: fixed-size blocks in a few size classes, all made at creation.
// Allocate and Deallocate run on any thread, IO threads included: lock-free, and they never
// touch the general heap. Creation and destruction are for ordinary threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace galdur {

struct SizeClass {
  std::size_t blockSize;
  std::size_t blockCount;
};

class PoolAllocator {
 public:
  // Blocks are aligned to this; larger alignments are refused.
  static constexpr std::size_t kBlockAlignment = 64;

  // Block sizes are rounded up to a multiple of kBlockAlignment; classes are kept by size.
  explicit PoolAllocator(std::initializer_list<SizeClass> classes);
  ~PoolAllocator();
  PoolAllocator(const PoolAllocator&) = delete;
  PoolAllocator& operator=(const PoolAllocator&) = delete;

  // A block of the smallest class that fits and still has one free (larger classes are
  // tried when a class is used up). Null when none is left or the request cannot be met.
  void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) noexcept;
  // Gives a block back. False, changing nothing, for a pointer that is not a block of this
  // pool in use (foreign pointer, inner pointer or second free).
  bool Deallocate(void* block, std::size_t size,
                  std::size_t alignment = alignof(std::max_align_t)) noexcept;

  bool Owns(const void* pointer) const noexcept;
  std::size_t ClassCount() const noexcept { return mClasses.size(); }
  std::size_t BlockSize(std::size_t classIndex) const noexcept;
  std::size_t FreeBlocks(std::size_t classIndex) const noexcept;
  std::size_t BlocksInUse() const noexcept;

  // Constructs a T in a block; null when the pool has none (a throwing constructor gives the
  // block back and lets the exception pass).
  template <typename T, typename... Arguments>
  T* New(Arguments&&... arguments) {
    void* block = Allocate(sizeof(T), alignof(T));
    if (block == nullptr) return nullptr;
    try {
      return new (block) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
      Deallocate(block, sizeof(T), alignof(T));
      throw;
    }
  }

  // Destroys an object made by New with its exact type.
  template <typename T>
  void Delete(T* object) noexcept {
    if (object == nullptr) return;
    object->~T();
    Deallocate(object, sizeof(T), alignof(T));
  }

 private:
  struct Class;
  std::vector<std::unique_ptr<Class>> mClasses;
};

// The process-wide realtime-safe resource; made on first use (do that before IO starts),
// never destroyed.
PoolAllocator& SharedPool();

}  // namespace galdur
