/*
 * Exercises a pool of fixed-size blocks: which size class serves a request, which frees are
 * refused, and that use after creation costs no heap allocation. Pools are built small from {block
 * size, count} pairs, so they run dry after a few requests and exact free counts can be expected.
 * The heap test relies on a counting hook, which the first test shows to be live. The last test
 * draws on the shared pool instead and must give back what it takes.
 */
#include "galdur/PoolAllocator.h"

#include "CountingHeap.h"
#include "galdur/Messenger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(GaldurPool, CountingHookSeesHeapUse) {
  // Without this the no-allocation test below could pass with a dead hook.
  countingheap::Begin();
  auto* probe = new std::vector<int>(100);
  const std::size_t counted = countingheap::End();
  delete probe;
  EXPECT_GE(counted, 1u);
}

TEST(GaldurPool, NeverTouchesTheHeapAfterCreation) {
  galdur::PoolAllocator pool({{64, 16}, {256, 8}});
  struct Nothing : galdur::Message {
    void Perform() override {}
  } message;
  // Built before counting starts, so whatever its creation allocates is not held against it; the
  // message is declared first and so outlives it.
  galdur::Messenger messenger(nullptr, nullptr, 8);
  void* blocks[32] = {};
  std::size_t got = 0;

  countingheap::Begin();
  for (int round = 0; round < 3; ++round) {
    got = 0;
    // Runs until the pool is dry: 48 bytes fit a 64-byte block, so 16 come from that class and 8
    // from the 256-byte one, and the 25th request gets null. The bound of 32 guards the array.
    while (got < 32) {
      void* block = pool.Allocate(48, 8);
      if (block == nullptr) break;
      blocks[got++] = block;
    }
    for (std::size_t i = 0; i < got; ++i) pool.Deallocate(blocks[i], 48, 8);
  }
  messenger.Enqueue(&message);
  // Counting stops before the expectations, whose own allocations could otherwise be counted.
  const std::size_t allocations = countingheap::End();

  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(got, 24u) << "16 small blocks, then the 8 larger ones";
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  EXPECT_EQ(messenger.Drain(), 1u);
}

TEST(GaldurPool, RequestsPickTheSmallestFittingClass) {
  galdur::PoolAllocator pool({{256, 2}, {64, 2}});  // kept by size whatever the order
  ASSERT_EQ(pool.ClassCount(), 2u);
  EXPECT_EQ(pool.BlockSize(0), 64u);
  EXPECT_EQ(pool.BlockSize(1), 256u);

  struct Case {
    std::size_t size;
    std::size_t alignment;
    bool granted;
    std::size_t freeSmallAfter;
    std::size_t freeLargeAfter;
  };
  // The rows run in order against one pool, and each expected count includes what earlier rows
  // took. The first two use up the small blocks, so {10, 8} leaves 0 small and 1 large.
  const Case cases[] = {
      {1, 1, true, 1, 2},       // small class
      {64, 64, true, 0, 2},     // exactly a small block, largest alignment
      {10, 8, true, 0, 1},      // small class used up: the larger one serves
      {200, 8, true, 0, 0},
      {8, 8, false, 0, 0},      // everything used up: null, no crash
      {300, 8, false, 0, 0},    // larger than every class
      {8, 128, false, 0, 0},    // alignment beyond the blocks'
      {8, 3, false, 0, 0},      // not a power of two
  };
  std::vector<void*> granted;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
    void* block = pool.Allocate(c.size, c.alignment);
    EXPECT_EQ(block != nullptr, c.granted);
    if (block != nullptr) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.alignment, 0u);
      std::memset(block, 0xA5, c.size);
      granted.push_back(block);
    }
    EXPECT_EQ(pool.FreeBlocks(0), c.freeSmallAfter);
    EXPECT_EQ(pool.FreeBlocks(1), c.freeLargeAfter);
  }
  // The size given here is 1 even for the block asked for with 200 bytes: the free must succeed
  // whichever class the block came from.
  for (void* block : granted) EXPECT_TRUE(pool.Deallocate(block, 1));
  EXPECT_EQ(pool.BlocksInUse(), 0u);
}

TEST(GaldurPool, BadFreesAreRefusedAndLeaveTheFreeListWhole) {
  galdur::PoolAllocator pool({{64, 2}});
  void* a = pool.Allocate(64);
  ASSERT_NE(a, nullptr);
  int outside = 0;
  EXPECT_FALSE(pool.Deallocate(&outside, sizeof outside)) << "foreign pointer";
  EXPECT_FALSE(pool.Deallocate(static_cast<char*>(a) + 8, 8)) << "inner pointer";
  EXPECT_FALSE(pool.Deallocate(nullptr, 8));
  EXPECT_TRUE(pool.Deallocate(a, 64));
  EXPECT_FALSE(pool.Deallocate(a, 64)) << "second free";
  // A corrupted list would hand out the same block twice.
  void* first = pool.Allocate(64);
  void* second = pool.Allocate(64);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Two blocks exist and both are out, so a third would mean that a refused free had added an
  // entry.
  EXPECT_EQ(pool.Allocate(64), nullptr);
}

TEST(GaldurPool, ConcurrentUseNeverHandsOutABlockTwice) {
  galdur::PoolAllocator pool({{64, 8}});
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::atomic<int> collisions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto* block = static_cast<std::atomic<int>*>(pool.Allocate(sizeof(std::atomic<int>)));
        if (block == nullptr) continue;
        // The block is ours alone: nobody else may write it before we give it back.
        block->store(t + 1);
        // Yielding between store and load gives another thread holding the same block time to
        // overwrite the mark; marks run from 1 to 8, one per thread.
        std::this_thread::yield();
        if (block->load() != t + 1) collisions.fetch_add(1);
        pool.Deallocate(block, sizeof(std::atomic<int>));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(collisions.load(), 0);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  EXPECT_EQ(pool.FreeBlocks(0), 8u);
}

TEST(GaldurPool, NewGivesTheBlockBackWhenTheConstructorThrows) {
  struct Fragile {
    explicit Fragile(bool fail) {
      if (fail) throw std::runtime_error("no");
    }
    char payload[40];
  };
  // With a single block, one kept by the failed construction would make the next New return null.
  galdur::PoolAllocator pool({{64, 1}});
  EXPECT_THROW(pool.New<Fragile>(true), std::runtime_error);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  Fragile* made = pool.New<Fragile>(false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(pool.New<Fragile>(false), nullptr);
  pool.Delete(made);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
}

TEST(GaldurPool, SharedPoolServesMessageSizes) {
  galdur::PoolAllocator& pool = galdur::SharedPool();
  EXPECT_EQ(&pool, &galdur::SharedPool());
  void* logSized = pool.Allocate(320, 8);
  ASSERT_NE(logSized, nullptr);
  EXPECT_TRUE(pool.Owns(logSized));
  EXPECT_TRUE(pool.Deallocate(logSized, 320, 8));
}

}  // namespace
