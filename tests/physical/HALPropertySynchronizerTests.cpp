/*
 * Checks a synchronizer that sets a device property and blocks until the host reports the wanted
 * value, or only waits when the first argument is false. It listens on the address given at
 * construction, and the address of a later call has to fit that one. The last argument is a limit
 * in milliseconds, with 0 for none. Log lines caught by mSink tell a skipped set from a completed
 * one, and the threaded tests take their order from promises and log lines.
 */
#include <future>

#include "PhysicalTestSupport.h"
#include "physical/HALPropertySynchronizer.h"
#include "routing/base/RoutingMutex.h"

namespace physicaltest {
namespace {

constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(FourCC("what"));
constexpr CorvailStatus kNope = static_cast<CorvailStatus>(FourCC("nope"));

double NominalRate(CorvailObjectID inDevice) {
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  const CorvailPropertyAddress address = Addr("nsrt");
  CorvailObjectGetPropertyData(inDevice, &address, 0, nullptr, &size, &rate);
  return rate;
}

class SynchronizerTest : public PhysicalTest {
 protected:
  void SetUp() override {
    PhysicalTest::SetUp();
    mDevice = AddDevice(DeviceJson("Synchronized", ", \"properties\": [{\"selector\": \"abcd\", \"value\": {\"u32\": 0}}]"));
  }
  std::string OnDevice(const std::string& inText) const { return inText + " on id " + std::to_string(mDevice) + "."; }

  CorvailObjectID mDevice = 0;
};

TEST_F(SynchronizerTest, AnEqualValueIsNotSetAndANewOneIsWaitedFor) {
  ox::HALPropertySynchronizer synchronizer(mDevice, Addr("nsrt"));
  EXPECT_EQ(synchronizer.SetPropertyAndWait(true, Addr("nsrt"), 0, nullptr, 48000.0, 2000), 0);
  EXPECT_EQ(CountStartingWith(mSink, "About to call CorvailObjectSetPropertyData"), 0u);
  EXPECT_EQ(CountStartingWith(mSink, "Read-back value was the same as the set-to value"), 1u);

  // 44100 differs from the current 48000, so it is set. The rate is read right after the call
  // without WaitForIdle, because a result of 0 means that the change has already arrived.
  EXPECT_EQ(synchronizer.SetPropertyAndWait(true, Addr("nsrt"), 0, nullptr, 44100.0, 10000), 0);
  EXPECT_EQ(NominalRate(mDevice), 44100.0);
  EXPECT_EQ(CountText(mSink, OnDevice("Successfully synchronized the property [nsrt/glob/0]")), 1u);
}

TEST_F(SynchronizerTest, AnAddressNotCongruentWithTheListenersIsRefusedUntouched) {
  ox::HALPropertySynchronizer synchronizer(mDevice, Addr("nsrt"));
  EXPECT_EQ(synchronizer.SetPropertyAndWait(true, Addr("nsrt", "glob", 1), 0, nullptr, 44100.0, 2000), kNope);
  EXPECT_EQ(CountStartingWith(mSink, "About to call CorvailObjectSetPropertyData"), 0u);
  EXPECT_EQ(CountStartingWith(mSink, "Read-back value"), 0u);
  // Gives a set that was sent by mistake time to reach the device, so that 48000 below really
  // means nothing was sent.
  mHost->WaitForIdle();
  EXPECT_EQ(NominalRate(mDevice), 48000.0);
}

struct LockProbe {
  std::atomic<bool>* mWaitReturned;
  std::promise<bool> mLockedBeforeReturn;
  std::atomic<bool> mDone{false};
};

CorvailStatus TakeRoutingMutex(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inClientData) {
  auto* const probe = static_cast<LockProbe*>(inClientData);
  // Only the first notification goes on: a promise can be set once, and a second set_value would
  // throw on the host's thread.
  if (probe->mDone.exchange(true)) return 0;
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  // The waiting thread sets its flag while it still has the mutex. A listener that gets in only
  // after the release therefore reports false, and true means the mutex was lent during the wait.
  probe->mLockedBeforeReturn.set_value(!probe->mWaitReturned->load());
  return 0;
}

TEST_F(SynchronizerTest, ALimitNeverMetTimesOutOnceWithTheRoutingMutexLent) {
  std::atomic<bool> returned{false};
  LockProbe probe{&returned, {}};
  std::future<bool> lockedBeforeReturn = probe.mLockedBeforeReturn.get_future();
  const CorvailPropertyAddress other = Addr("abcd");
  ASSERT_EQ(CorvailObjectAddPropertyListener(mDevice, &other, &TakeRoutingMutex, &probe), 0);

  std::promise<void> holding;
  std::future<CorvailStatus> result = std::async(std::launch::async, [&] {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    holding.set_value();
    ox::HALPropertySynchronizer synchronizer(mDevice, Addr("nsrt"));
    const CorvailStatus status = synchronizer.SetPropertyAndWait(false, Addr("nsrt"), 0, nullptr, 44100.0, 500);
    returned = true;
    return status;
  });
  // The change below must come while the mutex is held, or the listener could take it unopposed
  // and prove nothing.
  holding.get_future().wait();
  // The host's listener thread is served the routing mutex while the holder waits.
  mHost->ChangeObjectProperty(mDevice, other, corvail::PropertyValue::Of(uint32_t{1}));
  EXPECT_EQ(result.get(), kWhat);
  EXPECT_TRUE(lockedBeforeReturn.get());
  EXPECT_EQ(CountText(mSink, OnDevice("timed out waiting 500 milliseconds for property data to be updated for "
                                      "property [nsrt/glob/0] (property was updated = 0, error = 0)")),
            1u);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  // The listener was registered with a pointer to probe, a local of this test, so it has to go
  // before probe does.
  CorvailObjectRemovePropertyListener(mDevice, &other, &TakeRoutingMutex, &probe);
}

TEST_F(SynchronizerTest, OneChangeWakesEveryWaiter) {
  ox::HALPropertySynchronizer synchronizer(mDevice, Addr("nsrt"));
  const auto wait = [&] { return synchronizer.SetPropertyAndWait(false, Addr("nsrt"), 0, nullptr, 44100.0, 0); };
  std::future<CorvailStatus> first = std::async(std::launch::async, wait);
  std::future<CorvailStatus> second = std::async(std::launch::async, wait);
  // Both threads must be waiting before the single change is made, or it would not show that one
  // change wakes two.
  ASSERT_TRUE(WaitForLine(mSink, "Waiting (indefinitely) for sync primitive to be unlocked", 2));
  mHost->ChangeObjectProperty(mDevice, Addr("nsrt"), corvail::PropertyValue::Of(44100.0));
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
}

TEST_F(SynchronizerTest, AWaitWithoutAListenerReturnsAtOnce) {
  const CorvailObjectID missing = mDevice + 1000;
  ox::HALPropertySynchronizer synchronizer(missing, Addr("nsrt"));
  EXPECT_EQ(CountStartingWith(mSink, "Error "), 1u);
  // With a limit of 0 and no listener to wake it, this call would block for ever if it did not
  // fail first.
  EXPECT_NE(synchronizer.SetPropertyAndWait(false, Addr("nsrt"), 0, nullptr, 44100.0, 0), 0);
}

}  // namespace
}  // namespace physicaltest
