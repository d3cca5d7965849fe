/*
 * Hands out fixed-size blocks from preallocated arrays without locks. Each size class keeps its
 * free blocks on a linked stack of indices, whose head is one 64-bit atomic. Allocate pops from
 * the smallest class that fits and moves to larger ones when it is empty; Deallocate finds the
 * class by address and pushes the block back. The list of classes is fixed after construction, so
 * it is read without synchronization.
 */
#include "galdur/PoolAllocator.h"

#include <algorithm>
#include <cstdlib>

namespace galdur {

namespace {
// Marks the end of a free list. Block counts are capped below it, so no real index equals it.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t IndexOf(std::uint64_t head) { return static_cast<std::uint32_t>(head); }

// The low half holds the index and the high half a change counter: tag 5 with index 2, moving to
// index 7, becomes tag 6 with index 7.
std::uint64_t NextHead(std::uint64_t head, std::uint32_t index) {
  return (((head >> 32) + 1) << 32) | index;  // the tag in the high half defeats ABA
}
}  // namespace

// A Treiber stack of block indices; links live beside the blocks, not in them.
struct PoolAllocator::Class {
  Class(std::size_t size, std::size_t count)
      : blockSize(size),
        blockCount(count),
        storage(static_cast<unsigned char*>(std::aligned_alloc(kBlockAlignment, size * count))),
        next(new std::atomic<std::uint32_t>[count]),
        inUse(new std::atomic<bool>[count]),
        freeCount(count) {
    // Chains all blocks in order, 0 to 1 to 2 and so on; the last links to kNone.
    for (std::size_t i = 0; i < count; ++i) {
      next[i].store(i + 1 < count ? static_cast<std::uint32_t>(i + 1) : kNone);
      inUse[i].store(false);
    }
    head.store(count > 0 ? 0 : kNone);
  }
  ~Class() { std::free(storage); }

  void* Pop() noexcept {
    std::uint64_t current = head.load(std::memory_order_acquire);
    for (;;) {
      const std::uint32_t index = IndexOf(current);
      if (index == kNone) return nullptr;
      // Another thread may have taken this block meanwhile. Reading the link is still valid
      // because it lies outside the block, and a stale value is discarded when the exchange below
      // fails and reloads current.
      const std::uint32_t following = next[index].load(std::memory_order_relaxed);
      if (head.compare_exchange_weak(current, NextHead(current, following),
                                     std::memory_order_acq_rel, std::memory_order_acquire)) {
        inUse[index].store(true, std::memory_order_relaxed);
        freeCount.fetch_sub(1, std::memory_order_relaxed);
        return storage + static_cast<std::size_t>(index) * blockSize;
      }
    }
  }

  // The pointer must already have passed Contains, because the index taken from it is used
  // unchecked.
  bool Push(void* block) noexcept {
    const std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - storage);
    // Refuses pointers into a block's interior: with 64-byte blocks, offset 100 leaves 36.
    if (offset % blockSize != 0) return false;
    const auto index = static_cast<std::uint32_t>(offset / blockSize);
    // Of several frees of one block only the first sees true. The flag is cleared before the block
    // is published, so it cannot overwrite the flag set by the next owner.
    if (!inUse[index].exchange(false, std::memory_order_acq_rel)) return false;
    // Counted before the push, while Pop subtracts after taking a block, so the counter cannot
    // drop below zero.
    freeCount.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t current = head.load(std::memory_order_relaxed);
    do {
      // The link is written before the releasing exchange, so a thread that pops this block sees
      // it. A failed exchange refreshes current and the link is written again.
      next[index].store(IndexOf(current), std::memory_order_relaxed);
    } while (!head.compare_exchange_weak(current, NextHead(current, index),
                                         std::memory_order_release, std::memory_order_relaxed));
    return true;
  }

  bool Contains(const void* pointer) const noexcept {
    const auto* byte = static_cast<const unsigned char*>(pointer);
    return storage != nullptr && byte >= storage && byte < storage + blockSize * blockCount;
  }

  const std::size_t blockSize;
  const std::size_t blockCount;
  unsigned char* const storage;
  std::unique_ptr<std::atomic<std::uint32_t>[]> next;
  std::unique_ptr<std::atomic<bool>[]> inUse;
  std::atomic<std::uint64_t> head{kNone};
  std::atomic<std::size_t> freeCount;
};

PoolAllocator::PoolAllocator(std::initializer_list<SizeClass> classes) {
  std::vector<SizeClass> sorted(classes);
  // Ascending order lets Allocate take the first class that is large enough as the tightest fit.
  std::sort(sorted.begin(), sorted.end(),
            [](const SizeClass& a, const SizeClass& b) { return a.blockSize < b.blockSize; });
  for (const SizeClass& sizeClass : sorted) {
    if (sizeClass.blockSize == 0 || sizeClass.blockCount == 0) continue;
    const std::size_t count = std::min<std::size_t>(sizeClass.blockCount, kNone - 1);
    // Rounds up to whole alignment units, so 100 becomes 128. This keeps every block aligned and
    // the total a multiple of the alignment, as aligned_alloc expects.
    const std::size_t size =
        (sizeClass.blockSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    auto made = std::make_unique<Class>(size, count);
    if (made->storage == nullptr) throw std::bad_alloc();
    mClasses.push_back(std::move(made));
  }
}

// Defined here because destroying the class list needs the complete Class type. Blocks still
// handed out become invalid, and objects in them are not destroyed.
PoolAllocator::~PoolAllocator() = default;

void* PoolAllocator::Allocate(std::size_t size, std::size_t alignment) noexcept {
  // A power of two shares no bits with its predecessor: 48 & 47 is 32, so 48 is refused.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kBlockAlignment) {
    return nullptr;
  }
  if (size == 0) size = 1;
  for (const auto& sizeClass : mClasses) {
    if (sizeClass->blockSize < size) continue;
    if (void* block = sizeClass->Pop()) return block;
  }
  return nullptr;
}

bool PoolAllocator::Deallocate(void* block, std::size_t /*size*/, std::size_t /*alignment*/) noexcept {
  if (block == nullptr) return false;
  for (const auto& sizeClass : mClasses) {
    // Address ranges of the classes do not overlap, so the first match decides, even when Push
    // refuses.
    if (sizeClass->Contains(block)) return sizeClass->Push(block);
  }
  return false;
}

// Tests the address range only: free blocks and interior pointers count as owned too.
bool PoolAllocator::Owns(const void* pointer) const noexcept {
  for (const auto& sizeClass : mClasses) {
    if (sizeClass->Contains(pointer)) return true;
  }
  return false;
}

std::size_t PoolAllocator::BlockSize(std::size_t classIndex) const noexcept {
  return classIndex < mClasses.size() ? mClasses[classIndex]->blockSize : 0;
}

std::size_t PoolAllocator::FreeBlocks(std::size_t classIndex) const noexcept {
  return classIndex < mClasses.size()
             ? mClasses[classIndex]->freeCount.load(std::memory_order_relaxed)
             : 0;
}

// Counters are read one by one, so the sum is approximate while other threads allocate or free.
std::size_t PoolAllocator::BlocksInUse() const noexcept {
  std::size_t inUse = 0;
  for (const auto& sizeClass : mClasses) {
    inUse += sizeClass->blockCount - sizeClass->freeCount.load(std::memory_order_relaxed);
  }
  return inUse;
}

PoolAllocator& SharedPool() {
  static PoolAllocator* pool = new PoolAllocator(
      {{64, 1024}, {128, 1024}, {256, 512}, {512, 512}, {1024, 128}, {4096, 32}});
  return *pool;
}

}  // namespace galdur
