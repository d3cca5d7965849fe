/*
 * Tests how the owner of the global routing mutex can lend it to threads it is waiting for. One
 * kind of scope admits threads that hold a given device's IO monitor, the other admits the host's
 * listener thread. The lock is tried from short-lived threads that claim a monitor through a
 * thread-local pointer, and from listeners that run when a test changes a host property. The mutex
 * is shared by the whole process, so each test has to end with it unlocked and no lending open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "routing/base/RoutingMutex.h"

namespace {

using ox::Orvex_Device;
using ox::RoutingMutex;

// Stand-ins for virtual devices: only their addresses matter to the lock.
int sDeviceD = 0;
int sDeviceE = 0;
const Orvex_Device* const kD = reinterpret_cast<const Orvex_Device*>(&sDeviceD);
const Orvex_Device* const kE = reinterpret_cast<const Orvex_Device*>(&sDeviceE);

// The device whose IO monitor the calling thread "holds".
thread_local const Orvex_Device* tHeldMonitor = nullptr;
// A thread that has not set tHeldMonitor holds nothing, because the pointer starts null on each
// new thread.
bool HoldsMonitor(const Orvex_Device& inDevice) { return tHeldMonitor == &inDevice; }

// Try from a new thread that holds the given monitor; leaves the lock as it found it.
bool TryFromThreadHolding(const Orvex_Device* inMonitor) {
  bool admitted = false;
  // The held monitor is thread-local, so the pretence ends with this thread. Joining before the
  // return keeps the captured locals alive and makes the result final.
  std::thread([&] {
    tHeldMonitor = inMonitor;
    bool wasLocked = false;
    admitted = ox::GetGlobalRoutingMutex().Try(wasLocked);
    EXPECT_EQ(wasLocked, admitted);
    if (wasLocked) ox::GetGlobalRoutingMutex().Unlock();
  }).join();
  return admitted;
}

CorvailStatus TryOnListenerThread(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inResult) {
  bool wasLocked = false;
  // inResult is the fixture's mListenerResult; 1 means admitted and 0 refused, which leaves -1 to
  // mean that the listener has not run.
  static_cast<std::atomic<int>*>(inResult)->store(ox::GetGlobalRoutingMutex().Try(wasLocked) ? 1 : 0);
  if (wasLocked) ox::GetGlobalRoutingMutex().Unlock();
  return 0;
}

class RoutingMutexLending : public ::testing::Test {
 protected:
  void SetUp() override {
    RoutingMutex::SetDeviceIOMonitorTest(HoldsMonitor);
    mHost = corvail::Host::Create();
    ASSERT_EQ(CorvailObjectAddPropertyListener(kCorvailObjectSystemObject, &kProbe, TryOnListenerThread, &mListenerResult),
              0);
  }
  void TearDown() override {
    // The host and the result this listener writes to are both still alive here, so it is removed
    // before either goes.
    CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kProbe, TryOnListenerThread, &mListenerResult);
    mHost.reset();
  }

  // Try on the host's listener thread.
  bool TryFromListenerThread() {
    mListenerResult = -1;
    // The counter makes each published value differ from the one before, so every call is a real
    // change.
    mHost->ChangeObjectProperty(kCorvailObjectSystemObject, kProbe, corvail::PropertyValue::Of(++mProbeValue));
    mHost->WaitForIdle();
    EXPECT_NE(mListenerResult.load(), -1);
    return mListenerResult.load() == 1;
  }

  const CorvailPropertyAddress kProbe = {corvail::FourCC("tprb"), corvail::FourCC("glob"), 0};
  std::unique_ptr<corvail::Host> mHost;
  std::atomic<int> mListenerResult{-1};
  uint32_t mProbeValue = 0;
};

TEST_F(RoutingMutexLending, AdmitsExactlyTheThreadsTheHolderWaitsFor) {
  RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(mutex.Lock());
  {
    RoutingMutex::OXTIOThreadBlockScope deviceLending(kD);
    ASSERT_TRUE(deviceLending.IsLent());
    EXPECT_TRUE(TryFromThreadHolding(kD));
    EXPECT_FALSE(TryFromThreadHolding(kE));
    EXPECT_FALSE(TryFromThreadHolding(nullptr));
    EXPECT_FALSE(TryFromListenerThread());
  }
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  {
    RoutingMutex::HALRunLoopBlockScope hostLending;
    ASSERT_TRUE(hostLending.IsLent());
    EXPECT_TRUE(TryFromListenerThread());
    // With the lock free but lent to the host, an ordinary thread is still refused.
    EXPECT_FALSE(TryFromThreadHolding(nullptr));
    // A refused try leaves the lock free.
    EXPECT_TRUE(mutex.IsFree());
  }
  // The lender owns the lock again; nobody else may take it.
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  EXPECT_FALSE(TryFromThreadHolding(nullptr));
  mutex.Unlock();
  EXPECT_TRUE(TryFromThreadHolding(nullptr));
}

TEST_F(RoutingMutexLending, HostLendingDecidesAloneWhenBothAreActive) {
  RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(mutex.Lock());
  {
    RoutingMutex::OXTIOThreadBlockScope deviceLending(kD);
    // A borrower holding D's monitor lends the lock on to the host's listener thread.
    std::thread([&] {
      tHeldMonitor = kD;
      ASSERT_TRUE(mutex.Lock());
      {
        RoutingMutex::HALRunLoopBlockScope hostLending;
        EXPECT_TRUE(hostLending.IsLent());
        // The lending for D is still open and this thread holds D's monitor, yet the newer host
        // lending shuts it out.
        EXPECT_FALSE(TryFromThreadHolding(kD));
        EXPECT_TRUE(TryFromListenerThread());
      }
      EXPECT_EQ(mutex.GetHALRunLoopBlockCount(), 0u);
      // The borrower gives the lock up before it ends, as the end of the outer scope hands
      // ownership back to the lending thread.
      mutex.Unlock();
    }).join();
  }
  EXPECT_EQ(mutex.GetOXTIOThreadBlockCount(), 0u);
  mutex.Unlock();
}

// What the host's listener thread did with the lock: it arrived, then it got in.
struct ListenerVisit {
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mArrived = false;
  bool mGotIn = false;

  void Set(bool ListenerVisit::*inFlag) {
    std::lock_guard<std::mutex> lock(mMutex);
    this->*inFlag = true;
    mChanged.notify_all();
  }
  bool WaitFor(bool ListenerVisit::*inFlag) {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate catches a flag set before the wait began, and the time limit turns a stuck
    // listener into a false result instead of a hang.
    return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return this->*inFlag; });
  }
};

CorvailStatus LockOnListenerThread(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inVisit) {
  auto* const visit = static_cast<ListenerVisit*>(inVisit);
  // Reported before Lock, which may block; mGotIn follows once Lock has returned, while a lock it
  // took is still held.
  visit->Set(&ListenerVisit::mArrived);
  ox::RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  const bool locked = mutex.Lock();
  visit->Set(&ListenerVisit::mGotIn);
  if (locked) mutex.Unlock();
  return 0;
}

TEST_F(RoutingMutexLending, AHostLendingAdmitsAListenerThreadAlreadyWaitingInLock) {
  const CorvailPropertyAddress probe = {corvail::FourCC("tlck"), corvail::FourCC("glob"), 0};
  ListenerVisit visit;
  ASSERT_EQ(CorvailObjectAddPropertyListener(kCorvailObjectSystemObject, &probe, LockOnListenerThread, &visit), 0);
  RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(mutex.Lock());
  {
    RoutingMutex::OXTIOThreadBlockScope deviceLending(kD);
    mHost->ChangeObjectProperty(kCorvailObjectSystemObject, probe, corvail::PropertyValue::Of(1u));
    ASSERT_TRUE(visit.WaitFor(&ListenerVisit::mArrived));
    // A borrower holding D's monitor lends the lock on and waits for the listener thread.
    std::thread([&] {
      tHeldMonitor = kD;
      ASSERT_TRUE(mutex.Lock());
      {
        RoutingMutex::HALRunLoopBlockScope hostLending;
        // The scope must stay open until the listener gets in, for the device lending alone does
        // not admit a thread without D's monitor.
        EXPECT_TRUE(visit.WaitFor(&ListenerVisit::mGotIn));
      }
      mutex.Unlock();
    }).join();
  }
  mutex.Unlock();
  // The listener may still be using visit, which lives on this stack, so let it finish first.
  mHost->WaitForIdle();
  CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &probe, LockOnListenerThread, &visit);
}

TEST(RoutingMutex, OwnerRelockIsANoOpAndLendingNeedsTheOwner) {
  RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  {
    // This thread does not own the lock, so both scopes decline and leave the counts at 0.
    RoutingMutex::HALRunLoopBlockScope notOwner;
    EXPECT_FALSE(notOwner.IsLent());
    RoutingMutex::OXTIOThreadBlockScope notOwnerEither(kD);
    EXPECT_FALSE(notOwnerEither.IsLent());
  }
  EXPECT_EQ(mutex.GetHALRunLoopBlockCount(), 0u);
  EXPECT_EQ(mutex.GetOXTIOThreadBlockCount(), 0u);
  EXPECT_TRUE(mutex.IsFree());

  ASSERT_TRUE(mutex.Lock());
  {
    // The owner's second lock takes nothing, so this Locker reports false and its end leaves the
    // outer lock in place.
    ox::VLMutex::Locker again(mutex);
    EXPECT_FALSE(again.IsLocked());
  }
  EXPECT_TRUE(mutex.IsOwnedByCurrentThread());
  mutex.Unlock();
  EXPECT_TRUE(mutex.IsFree());
}

TEST(RoutingMutex, EndingOneOfTwoLendingsForADeviceKeepsTheOther) {
  RoutingMutex::SetDeviceIOMonitorTest(HoldsMonitor);
  RoutingMutex& mutex = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(mutex.Lock());
  {
    RoutingMutex::OXTIOThreadBlockScope outer(kD);
    std::thread([&] {
      tHeldMonitor = kD;
      ASSERT_TRUE(mutex.Lock());
      {
        RoutingMutex::OXTIOThreadBlockScope inner(kD);
        EXPECT_EQ(mutex.GetOXTIOThreadBlockCount(), 2u);
      }
      EXPECT_EQ(mutex.GetOXTIOThreadBlockCount(), 1u);
      mutex.Unlock();
    }).join();
    // Ending the inner scope took the count from 2 to 1, and the remaining lending still admits a
    // thread with D's monitor.
    EXPECT_TRUE(TryFromThreadHolding(kD));
  }
  EXPECT_EQ(mutex.GetOXTIOThreadBlockCount(), 0u);
  mutex.Unlock();
}

}  // namespace
