// The network-clock manager's announcement of new clocks and its guarded lookups, with a
// framework whose clocks the test hands out. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "LogTexts.h"
#include "TestSerializer.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "log/CaptureSink.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/HALSystem.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;
using oxtest::CountText;

class FakeClockFramework : public ox::PirvaneFrameworkInterface {
 public:
  std::optional<uint64_t> CopyClockForOXT(uint32_t) override {
    if (mThrows) throw std::runtime_error("no clock service");
    if (!mAvailable) return std::nullopt;
    return 77;
  }
  std::optional<std::string> CreateAudioClockDeviceUID(uint64_t) override { return std::string("gptp-77"); }
  void DisposeClock(uint64_t) override {}
  void NotifyWhenClockManagerAvailable(std::function<void()> inAvailable) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mWaiters.push_back(std::move(inAvailable));
  }
  size_t CountWaiters() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mWaiters.size();
  }
  void BecomeAvailable() {
    mAvailable = true;
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      waiters.swap(mWaiters);
    }
    for (const auto& waiter : waiters) waiter();
  }

  std::atomic<bool> mAvailable{false};
  std::atomic<bool> mThrows{false};

 private:
  std::mutex mMutex;
  std::vector<std::function<void()>> mWaiters;
};

struct Announcements {
  std::mutex mMutex;
  std::vector<ox::DeviceIdentity> mIdentities;

  static void Record(const ox::DeviceIdentity& inIdentity, const std::set<uint32_t>&, ox::DeviceInfoNotificationType,
                     void* inClientData) {
    auto* const self = static_cast<Announcements*>(inClientData);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mIdentities.push_back(inIdentity);
  }
  std::vector<ox::DeviceIdentity> Take() {
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    std::lock_guard<std::mutex> lock(mMutex);
    return mIdentities;
  }
};

class PirvaneClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    std::string error;
    ASSERT_TRUE(mHost->LoadProfile(ORVEX_PHONE_PROFILE, &error)) << error;
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::DeviceInfoListener::GetInstance().AddListener(mRecord);
  }
  void TearDown() override {
    mManager.reset();
    ox::DeviceInfoListener::GetInstance().RemoveListener(mRecord);
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mHost.reset();
  }
  ox::PirvaneClockDeviceManager& Manager() {
    mManager = std::make_unique<ox::PirvaneClockDeviceManager>(std::make_shared<ox::HALSystem>(), mFramework,
                                                               &ox::PirvaneClockCreatedHandler::Dispatch);
    return *mManager;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<FakeClockFramework> mFramework = std::make_shared<FakeClockFramework>();
  std::unique_ptr<ox::PirvaneClockDeviceManager> mManager;
  Announcements mAnnouncements;
  ox::DeviceInfoListenerRecord mRecord{
      {}, {ox::DeviceInfoNotificationType::PirvaneDeviceCreated}, &Announcements::Record, &mAnnouncements};
};

TEST_F(PirvaneClockTest, TheCommandNamesTheDeviceAndAnnouncesItsClockWithoutChangingRoutes) {
  ox::PirvaneClockCreatedHandler command({FourCC("vdef"), 0});
  EXPECT_EQ(command.Description(), "Notifying [ Device Type: 'vdef'; Context ID: '0' ] of time sync clock creation");
  EXPECT_EQ(command.GetValue(), 1u);
  EXPECT_EQ(command.Execute().mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({{FourCC("vdef"), 0}}));
  EXPECT_EQ(CountText(mSink, "Pirvane clock created for [ Device Type: 'vdef'; Context ID: '0' ]"), 1u);
}

TEST_F(PirvaneClockTest, AClockMadeBeforeTheFirstSerializerIsAnnouncedOnceThereIsOne) {
  mFramework->mAvailable = true;
  const ox::DeviceIdentity identity{FourCC("vlow"), 3};
  EXPECT_EQ(Manager().CreateClockDeviceForOXT(identity), std::optional<std::string>("gptp-77"));
  EXPECT_TRUE(mAnnouncements.Take().empty());
  oxtest::TestSerializer serializer;
  serializer.Install();
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({identity}));
  EXPECT_EQ(mManager->GetClockUIDForOXT(identity), std::optional<std::string>("gptp-77"));
  EXPECT_EQ(mManager->GetClockUIDForOXT({FourCC("vlow"), 0}), std::nullopt);  // another context
}

TEST_F(PirvaneClockTest, WithoutAClockTheManagerWaitsForTheFrameworkAndMakesItThen) {
  oxtest::TestSerializer serializer;
  serializer.Install();
  const ox::DeviceIdentity identity{FourCC("vdef"), 0};
  EXPECT_EQ(Manager().CreateClockDeviceForOXT(identity), std::nullopt);
  EXPECT_EQ(mFramework->CountWaiters(), 1u);
  EXPECT_EQ(mManager->GetClockUIDForOXT(identity), std::nullopt);
  mFramework->BecomeAvailable();
  EXPECT_EQ(mManager->GetClockUIDForOXT(identity), std::optional<std::string>("gptp-77"));  // queued before
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({identity}));
}

TEST_F(PirvaneClockTest, AFailingLookupAnswersNoUIDAndTheQueueGoesOn) {
  mFramework->mThrows = true;
  const ox::DeviceIdentity identity{FourCC("vdef"), 0};
  EXPECT_EQ(Manager().CreateClockDeviceForOXT(identity), std::nullopt);
  EXPECT_EQ(CountText(mSink, "Standard Library exception caught by ExceptionBarrier: no clock service (:308)."), 1u);
  mFramework->mThrows = false;
  mFramework->mAvailable = true;
  EXPECT_EQ(mManager->CreateClockDeviceForOXT(identity), std::optional<std::string>("gptp-77"));
}

TEST_F(PirvaneClockTest, AnAvailabilityReportAfterTheManagerWentDoesNothing) {
  EXPECT_EQ(Manager().CreateClockDeviceForOXT({FourCC("vdef"), 0}), std::nullopt);
  mManager.reset();
  mFramework->BecomeAvailable();
  EXPECT_TRUE(mAnnouncements.Take().empty());
}

}  // namespace
