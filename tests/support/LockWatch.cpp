#include "LockWatch.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEX_LOCK_WATCH_OFF 1
#elif defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_LOCK_WATCH_OFF 1
#endif
#endif

namespace {
std::atomic<uintptr_t> sLow{0};
std::atomic<uintptr_t> sHigh{0};
thread_local bool tCounting = false;
thread_local std::size_t tCount = 0;

[[maybe_unused]] inline void Note(const void* inCaller) {
  if (!tCounting) return;
  const auto address = reinterpret_cast<uintptr_t>(inCaller);
  if (address >= sLow.load(std::memory_order_relaxed) && address < sHigh.load(std::memory_order_relaxed)) ++tCount;
}

struct Search {
  const char* suffix;
  uintptr_t low;
  uintptr_t high;
};

int FindModule(dl_phdr_info* inInfo, size_t, void* inData) {
  auto* search = static_cast<Search*>(inData);
  const size_t nameLength = inInfo->dlpi_name != nullptr ? std::strlen(inInfo->dlpi_name) : 0;
  const size_t suffixLength = std::strlen(search->suffix);
  if (nameLength < suffixLength || std::strcmp(inInfo->dlpi_name + nameLength - suffixLength, search->suffix) != 0) {
    return 0;
  }
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (int i = 0; i < inInfo->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = inInfo->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = inInfo->dlpi_addr + segment.p_vaddr;
    if (start < low) low = start;
    if (start + segment.p_memsz > high) high = start + segment.p_memsz;
  }
  search->low = low;
  search->high = high;
  return 1;
}
}  // namespace

namespace lockwatch {
bool Available() {
#if defined(ORVEX_LOCK_WATCH_OFF)
  return false;
#else
  return true;
#endif
}

bool Watch(const char* inFileSuffix) {
  Search search{inFileSuffix, 0, 0};
  if (dl_iterate_phdr(FindModule, &search) == 0 || search.high <= search.low) return false;
  sLow.store(search.low);
  sHigh.store(search.high);
  return true;
}

void Begin() {
  tCount = 0;
  tCounting = true;
}

std::size_t End() {
  tCounting = false;
  return tCount;
}

std::size_t Count() { return tCount; }
}  // namespace lockwatch

#if !defined(ORVEX_LOCK_WATCH_OFF)

// The thread library's own entry points, looked up on first use; the loader takes its locks
// through internal calls, so a lookup never comes back here.
namespace {
template <typename F>
F Real(std::atomic<void*>& ioSlot, const char* inName) {
  void* function = ioSlot.load(std::memory_order_acquire);
  if (function == nullptr) {
    function = dlsym(RTLD_NEXT, inName);
    ioSlot.store(function, std::memory_order_release);
  }
  return reinterpret_cast<F>(function);
}

std::atomic<void*> sMutexLock{nullptr};
std::atomic<void*> sMutexTimedLock{nullptr};
std::atomic<void*> sReadLock{nullptr};
std::atomic<void*> sWriteLock{nullptr};
std::atomic<void*> sCondWait{nullptr};
std::atomic<void*> sCondTimedWait{nullptr};
std::atomic<void*> sSemWait{nullptr};
std::atomic<void*> sSemTimedWait{nullptr};
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) noexcept {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_mutex_t*)>(sMutexLock, "pthread_mutex_lock")(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) noexcept {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_mutex_t*, const timespec*)>(sMutexTimedLock, "pthread_mutex_timedlock")(m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) noexcept {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_rwlock_t*)>(sReadLock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) noexcept {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_rwlock_t*)>(sWriteLock, "pthread_rwlock_wrlock")(l);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_cond_t*, pthread_mutex_t*)>(sCondWait, "pthread_cond_wait")(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
  Note(__builtin_return_address(0));
  return Real<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)>(sCondTimedWait, "pthread_cond_timedwait")(c, m, t);
}
int sem_wait(sem_t* s) {
  Note(__builtin_return_address(0));
  return Real<int (*)(sem_t*)>(sSemWait, "sem_wait")(s);
}
int sem_timedwait(sem_t* s, const timespec* t) {
  Note(__builtin_return_address(0));
  return Real<int (*)(sem_t*, const timespec*)>(sSemTimedWait, "sem_timedwait")(s, t);
}
}

#endif
