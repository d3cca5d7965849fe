// Replaces the global allocation functions of this test program so that a test can count the
// heap allocations one thread makes.
#include <cstdlib>
#include <new>

#include "ThreadsTestSupport.h"

namespace {
// Kept per thread, so allocations made by other threads leave a test's count alone.
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;

// Counts before it tries malloc, so a failing request counts too. Failure leaves as
// std::bad_alloc, so no null is returned from here.
void* Allocate(std::size_t size) {
  if (tCounting) ++tCount;
  // malloc(0) may return null, which the check below would take for lack of memory.
  if (size == 0) size = 1;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (tCounting) ++tCount;
  const std::size_t align = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment for aligned_alloc: 20 bytes at 16 become (20 + 15) /
  // 16 * 16 = 32. Size 0 stays 0, and the call then asks for one alignment unit.
  const std::size_t rounded = (size + align - 1) / align * align;
  void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
}  // namespace

namespace oxtest {
// The count belongs to the thread, not the object: a second counter on the same thread restarts it
// from zero, and Count has to be read on the thread being measured.
HeapAllocationCounter::HeapAllocationCounter() {
  tCount = 0;
  tCounting = true;
}
HeapAllocationCounter::~HeapAllocationCounter() { tCounting = false; }
std::size_t HeapAllocationCounter::Count() const { return tCount; }
}  // namespace oxtest

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// An exception leaving a noexcept function would end the process, so failure becomes null here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
// free releases malloc and aligned_alloc blocks alike, so the forms below can ignore size and
// alignment.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
