// A non-recursive mutex that knows its holder, its scoped lock and the scoped releases.
// Any thread may call it; the owner field is atomic and written only by the holder. Only Try,
// IsFree and IsOwnedByCurrentThread are fit for an IO thread (they never block); debug builds
// stop a blocking Lock inside an IO cycle (utilities/IOCycleMark.h).
#pragma once

#include <pthread.h>

#include <atomic>

namespace ox {

// Thread identities are platform thread handles; a zero handle means none.
using VLThreadID = pthread_t;
constexpr VLThreadID kVLNoThread = VLThreadID();
// The calling thread's handle, kept by the thread after its first ask: an IO cycle need not call
// into the C library's page for it.
VLThreadID VLCurrentThread() noexcept;
inline bool VLSameThread(VLThreadID a, VLThreadID b) noexcept {
  if (a == kVLNoThread || b == kVLNoThread) return a == b;
  return pthread_equal(a, b) != 0;
}

class VLMutex;

namespace detail {
// What both unlockers share: a mutex the caller holds is released and, on leaving the scope,
// taken again; one it does not hold is left as it is.
class ScopedRelease {
 public:
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;

 protected:
  explicit ScopedRelease(VLMutex& mutex);
  ~ScopedRelease();
  bool Released() const { return mRelock; }

 private:
  VLMutex& mMutex;
  bool mRelock;
};
}  // namespace detail

class VLMutex {
 public:
  explicit VLMutex(const char* name);
  virtual ~VLMutex();
  VLMutex(const VLMutex&) = delete;
  VLMutex& operator=(const VLMutex&) = delete;

  // False, doing nothing, when the caller already holds it; else blocks until held, true.
  virtual bool Lock();
  // Releases when the caller holds it; otherwise logs and changes nothing.
  virtual void Unlock();
  // Non-blocking: true when held afterwards; outNeedsUnlock tells whether this call took it.
  virtual bool Try(bool& outNeedsUnlock);
  virtual bool IsFree() const;
  virtual bool IsOwnedByCurrentThread() const;

  const char* GetName() const { return mName; }

  // Scoped lock: unlocks only what it locked, through the mutex's own (virtual) operations.
  class Locker {
   public:
    explicit Locker(VLMutex& mutex) : mMutex(mutex), mLocked(mutex.Lock()) {}
    ~Locker() noexcept;
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    bool IsLocked() const { return mLocked; }

   private:
    VLMutex& mMutex;
    bool mLocked;
  };

  // Scoped release of a mutex the caller must hold; not holding it stops the process.
  class Unlocker : detail::ScopedRelease {
   public:
    explicit Unlocker(VLMutex& mutex);
  };

 protected:
  // For derived locks that wait on the platform mutex themselves (VLGuard).
  pthread_mutex_t* PlatformMutex() { return &mMutex; }
  void SetOwner(VLThreadID owner) { mOwner.store(owner, std::memory_order_seq_cst); }

 private:
  const char* mName;
  std::atomic<VLThreadID> mOwner{kVLNoThread};
  pthread_mutex_t mMutex;
};

namespace detail {
// The lock classes' failure path: the message on the default log, then VLException(error).
[[noreturn]] void ThrowLockError(int error, const char* message);
// A failed try: " <head>, Error: <number> (<its four bytes as characters>)", then the throw.
[[noreturn]] void ThrowLockTryError(int error, const char* head);
}  // namespace detail

// Scoped release of a mutex the caller holds; a mutex it does not hold is logged and left alone.
class Unlocker : detail::ScopedRelease {
 public:
  explicit Unlocker(VLMutex& mutex);
};

}  // namespace ox
