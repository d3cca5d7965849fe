#include "routing/base/RoutingMutex.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

#include "corvail/CorvailPlugIn.h"
#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

std::atomic<RoutingMutex::DeviceIOMonitorTest> sDeviceIOMonitorTest{nullptr};

// Failed tries of the underlying mutex after which the taker of a lending sleeps between tries.
constexpr int kTakeBackYields = 64;
constexpr auto kTakeBackPause = std::chrono::microseconds(200);

bool CallerHoldsDeviceIOMonitor(const Orvex_Device* inDevice) {
  RoutingMutex::DeviceIOMonitorTest test = sDeviceIOMonitorTest.load(std::memory_order_acquire);
  return inDevice != nullptr && test != nullptr && test(*inDevice);
}

}  // namespace

RoutingMutex::RoutingMutex(const char* inName) : VLGuard(inName) {}

RoutingMutex::~RoutingMutex() { mBlockedOXTInstances.clear(); }

void RoutingMutex::SetDeviceIOMonitorTest(DeviceIOMonitorTest inTest) {
  sDeviceIOMonitorTest.store(inTest, std::memory_order_release);
}

bool RoutingMutex::CurrentThreadMayProceed() {
  OX_ASSERT(kLogArea_Utilities, IsOwnedByCurrentThread(), "mutex not owned by current thread");
  if (mHALRunLoopBlockCount != 0) return CorvailIsListenerThread();
  if (mOXTIOThreadBlockCount != 0) {
    OX_ASSERT(kLogArea_Utilities, IsOwnedByCurrentThread(), "mutex not owned by current thread");
    for (const Orvex_Device* device : mBlockedOXTInstances) {
      if (CallerHoldsDeviceIOMonitor(device)) return true;
    }
    return false;
  }
  return true;
}

bool RoutingMutex::Lock() {
  OX_CHECK_LOCK_ORDER(IsOwnedByCurrentThread() || HeldIOMonitorCount() == 0,
                      "the routing mutex waited for under an IO monitor");
  const bool tookIt = VLMutex::Lock();
  if (CurrentThreadMayProceed()) return tookIt;
  OX_ASSERT(kLogArea_Utilities, IsOwnedByCurrentThread(), "mutex not owned by current thread");
  do {
    Wait();
  } while (!CurrentThreadMayProceed());
  return tookIt;
}

bool RoutingMutex::Try(bool& outWasLocked) {
  if (!VLMutex::Try(outWasLocked)) return false;
  if (CurrentThreadMayProceed()) return true;
  outWasLocked = false;
  Unlock();
  return false;
}

void RoutingMutex::TakeBackLentMutex() {
  // The lender may hold a device's IO monitor: waiting here for the underlying mutex would wait for
  // the routing mutex under the monitor, against the lock order. While a lending lasts only its
  // admitted borrowers (which never wait for the lender's monitor) and waiters on their way to the
  // condition hold the underlying mutex, so it comes free soon; tries never wait on it.
  bool tookIt = false;
  for (int tries = 0; !VLMutex::Try(tookIt); ++tries) {
    if (tries < kTakeBackYields) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(kTakeBackPause);
    }
  }
}

void RoutingMutex::EndHALRunLoopLending() {
  TakeBackLentMutex();
  if (mHALRunLoopBlockCount == 0) {
    OX_ASSERT(kLogArea_Utilities, false, "no one was blocking on the HAL run loop");
  } else {
    --mHALRunLoopBlockCount;
  }
  NotifyAll();
}

void RoutingMutex::EndOXTIOThreadLending(const Orvex_Device* inDevice) {
  TakeBackLentMutex();
  bool found = false;
  for (auto it = mBlockedOXTInstances.begin(); it != mBlockedOXTInstances.end(); ++it) {
    if (*it == inDevice) {
      mBlockedOXTInstances.erase(it);
      found = true;
      break;
    }
  }
  OX_ASSERT(kLogArea_Utilities, found, "OXT instance not found in list");
  if (mOXTIOThreadBlockCount == 0) {
    OX_ASSERT(kLogArea_Utilities, false, "no one was blocking on a OXT IO thread");
  } else {
    --mOXTIOThreadBlockCount;
  }
  NotifyAll();
}

RoutingMutex& GetGlobalRoutingMutex() {
  // Never destroyed: threads may still take it while the process exits.
  static RoutingMutex* const sMutex = new RoutingMutex("Global Routing Mutex");
  return *sMutex;
}

RoutingMutexLocker::RoutingMutexLocker() : mLocker(GetGlobalRoutingMutex()) {
  OX_THROW_IF(kLogArea_Utilities, !GetGlobalRoutingMutex().IsOwnedByCurrentThread(), std::runtime_error,
              "Unable to acquire routing mutex.");
}

bool UnlockRoutingMutexIfOwned() {
  RoutingMutex& mutex = GetGlobalRoutingMutex();
  if (!mutex.IsOwnedByCurrentThread()) return false;
  ++mutex.mHALRunLoopBlockCount;
  // Wakes the waiters the lending admits; otherwise they sleep until some lending ends.
  mutex.NotifyAll();
  mutex.Unlock();
  return true;
}

bool DeferAndUnlockRoutingMutexIfOwned(const Orvex_Device* inDevice) {
  RoutingMutex& mutex = GetGlobalRoutingMutex();
  if (!mutex.IsOwnedByCurrentThread()) return false;
  ++mutex.mOXTIOThreadBlockCount;
  mutex.mBlockedOXTInstances.push_back(inDevice);
  mutex.NotifyAll();
  mutex.Unlock();
  return true;
}

RoutingMutex::HALRunLoopBlockScope::HALRunLoopBlockScope()
    : mMutex(&GetGlobalRoutingMutex()), mLent(UnlockRoutingMutexIfOwned()) {}

RoutingMutex::HALRunLoopBlockScope::~HALRunLoopBlockScope() {
  if (!mLent) return;
  try {
    mMutex->EndHALRunLoopLending();
  } catch (...) {
    std::terminate();
  }
}

RoutingMutex::OXTIOThreadBlockScope::OXTIOThreadBlockScope(const Orvex_Device* inDevice)
    : mMutex(&GetGlobalRoutingMutex()), mDevice(inDevice), mLent(DeferAndUnlockRoutingMutexIfOwned(inDevice)) {}

RoutingMutex::OXTIOThreadBlockScope::~OXTIOThreadBlockScope() {
  if (!mLent) return;
  try {
    mMutex->EndOXTIOThreadLending(mDevice);
  } catch (...) {
    std::terminate();
  }
}

}  // namespace ox
