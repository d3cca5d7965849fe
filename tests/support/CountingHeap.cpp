/*
 * Keeps a per-thread allocation count, which Begin zeroes and switches on and End switches off and
 * returns. One of three back ends, chosen at compile time, feeds it: allocation hooks under
 * clang's sanitizers, a replaced operator new under another compiler's, and otherwise a replaced
 * malloc family that forwards to glibc's __libc_ functions. The two replacing back ends count a
 * request before passing it on, so one that fails is counted too. Frees are not counted.
 */
#include "CountingHeap.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace {
// Constant initialisers need no run-time set-up, so an allocation made before main or early in a
// new thread finds counting off.
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;

inline void Count() {
  if (tCounting) ++tCount;
}
}  // namespace

namespace countingheap {
void Begin() {
  tCount = 0;
  tCounting = true;
}

std::size_t End() {
  tCounting = false;
  return tCount;
}

// Inside this namespace Count means this reader; the allocation functions below sit outside it and
// reach the incrementing one above.
std::size_t Count() { return tCount; }
}  // namespace countingheap

#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_CLANG_SANITIZER 1
#endif
#endif

#if defined(ORVEX_CLANG_SANITIZER)

#include <sanitizer/allocator_interface.h>

// clang links its sanitizer's operator new in whole, so nothing may replace it: the sanitizer
// calls a hook on every allocation instead.
namespace {
void OnMalloc(const volatile void*, std::size_t) { Count(); }
void OnFree(const volatile void*) {}
[[maybe_unused]] const int sHooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace

#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// A sanitizer owns malloc; count at operator new, every variant it would otherwise pair.
void* operator new(std::size_t size) {
  Count();
  // malloc(0) may return null, which would look like failure here, so a request for 0 bytes asks
  // for 1.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting; a Count here would count each array
// twice.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#else

// operator new of the C++ runtime comes through here as well.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}
// Counts one per call, even when the block is resized in place.
void* realloc(void* block, std::size_t size) noexcept {
  Count();
  return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  Count();
  void* block = __libc_memalign(alignment, size);
  // posix_memalign reports failure through its result, and *out is left as it was.
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
void free(void* block) noexcept { __libc_free(block); }
}

#endif
