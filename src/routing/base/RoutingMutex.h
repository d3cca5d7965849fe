// The Global Routing Mutex: the one lock over all routing state, able to lend itself for the
// length of a wait to exactly the threads its holder waits for (the host's listener thread, or
// the threads holding a waited-for virtual device's IO monitor).
// Any non-IO thread locks it; the lending counts and the device list are touched only while the
// underlying mutex is held. Never taken on an IO thread.
#pragma once

#include <cstdint>
#include <list>

#include "utilities/VLGuard.h"

namespace ox {

class Orvex_Device;

class RoutingMutex : public VLGuard {
 public:
  // Whether the calling thread holds the IO monitor of the device; supplied by the virtual
  // device once it exists, so that the lock knows nothing of the device's layout.
  using DeviceIOMonitorTest = bool (*)(const Orvex_Device& inDevice);

  explicit RoutingMutex(const char* inName);
  ~RoutingMutex() override;

  // Returns once the caller owns the lock and is admitted; false when it held it already.
  bool Lock() override;
  // True when the caller holds the lock and is admitted; outWasLocked says this call took it.
  bool Try(bool& outWasLocked) override;

  // The admission rule; the caller holds the underlying mutex.
  bool CurrentThreadMayProceed();

  // Lends the lock to the host's listener thread while the holder waits for it.
  class HALRunLoopBlockScope {
   public:
    HALRunLoopBlockScope();
    ~HALRunLoopBlockScope();
    HALRunLoopBlockScope(const HALRunLoopBlockScope&) = delete;
    HALRunLoopBlockScope& operator=(const HALRunLoopBlockScope&) = delete;
    bool IsLent() const { return mLent; }

   private:
    RoutingMutex* mMutex;
    bool mLent;
  };

  // Lends the lock to the threads holding the device's IO monitor while the holder waits.
  class OXTIOThreadBlockScope {
   public:
    explicit OXTIOThreadBlockScope(const Orvex_Device* inDevice);
    ~OXTIOThreadBlockScope();
    OXTIOThreadBlockScope(const OXTIOThreadBlockScope&) = delete;
    OXTIOThreadBlockScope& operator=(const OXTIOThreadBlockScope&) = delete;
    bool IsLent() const { return mLent; }

   private:
    RoutingMutex* mMutex;
    const Orvex_Device* mDevice;
    bool mLent;
  };

  static void SetDeviceIOMonitorTest(DeviceIOMonitorTest inTest);

  uint32_t GetHALRunLoopBlockCount() const { return mHALRunLoopBlockCount; }
  uint32_t GetOXTIOThreadBlockCount() const { return mOXTIOThreadBlockCount; }

 private:
  friend bool UnlockRoutingMutexIfOwned();
  friend bool DeferAndUnlockRoutingMutexIfOwned(const Orvex_Device* inDevice);

  void TakeBackLentMutex();
  void EndHALRunLoopLending();
  void EndOXTIOThreadLending(const Orvex_Device* inDevice);

  uint32_t mHALRunLoopBlockCount = 0;
  uint32_t mOXTIOThreadBlockCount = 0;
  std::list<const Orvex_Device*> mBlockedOXTInstances;
};

// The process-wide "Global Routing Mutex", built on first use and never destroyed.
RoutingMutex& GetGlobalRoutingMutex();

// Takes the Global Routing Mutex for a public routing operation (nothing when the thread holds it
// already) and throws std::runtime_error "Unable to acquire routing mutex." when the thread does
// not own it afterwards; releases only what it took.
class RoutingMutexLocker {
 public:
  RoutingMutexLocker();
  RoutingMutexLocker(const RoutingMutexLocker&) = delete;
  RoutingMutexLocker& operator=(const RoutingMutexLocker&) = delete;

 private:
  VLMutex::Locker mLocker;
};

// Start a lending; false and no effect when the caller does not own the lock.
bool UnlockRoutingMutexIfOwned();
bool DeferAndUnlockRoutingMutexIfOwned(const Orvex_Device* inDevice);

}  // namespace ox
