// The network-clock manager over a framework whose callbacks the test fires: requests, pending
// clocks matched against the host's clock devices, the announcements, the lookups and the
// framework's failures. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LogTexts.h"
#include "TestSerializer.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "physical/DeviceInfoListener.h"
#include "objects/HALSystem.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;
using oxtest::CountStartingWith;
using oxtest::CountText;

// Clocks are numbered handles; their device UIDs are "clock-<n>".
class FakeClockFramework : public ox::PirvaneFrameworkInterface {
 public:
  // Only stores the callback and its context. Nothing runs until the test calls
  // ClockManagerAvailable, so a test decides what happens between a request and the framework
  // becoming ready.
  void ClockManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mClockManagerWaiters.emplace_back(inCallback, inContext);
  }
  void gPTPManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mGPTPWaiters.emplace_back(inCallback, inContext);
  }
  bool AddgPTPServices() override { return mServices; }
  PirvaneClockIdentifier SystemDomainClockIdentifier() override { return mSystemDomain; }
  // Handles count up from 1, so the first clock is handle 1 with UID "clock-1" and no handle can
  // equal nullptr, which is this fake's answer for a failed creation. The identifier passed in is
  // ignored.
  PirvaneClockRef ClockCreateWithClockIdentifier(PirvaneClockIdentifier) override {
    if (!mMakesClocks) return nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    mLive.insert(++mMade);
    return reinterpret_cast<PirvaneClockRef>(static_cast<uintptr_t>(mMade));
  }
  // Erasing a handle that is not in the set changes nothing, so a second dispose of the same clock
  // would not show up in LiveClocks.
  void ClockDispose(PirvaneClockRef inClock) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mLive.erase(reinterpret_cast<uintptr_t>(inClock));
  }
  // Derives the UID from the handle number alone, so a test can predict it from the order in which
  // clocks are made. The string comes from a Create call, so the caller has to release it.
  QBStringRef ClockCreateAudioClockDeviceUID(PirvaneClockRef inClock) override {
    const std::string uid = "clock-" + std::to_string(reinterpret_cast<uintptr_t>(inClock));
    return QBStringCreateWithCString(nullptr, uid.c_str(), kQBStringEncodingUTF8);
  }

  // The framework's managers become available: every waiting callback runs, each at most once.
  void ClockManagerAvailable() { Fire(mClockManagerWaiters); }
  void GPTPManagerAvailable() { Fire(mGPTPWaiters); }
  size_t LiveClocks() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLive.size();
  }

  // These three switches start in the state in which a request succeeds. The failure test flips
  // one at a time to stop the request at a chosen step.
  bool mServices = true;
  PirvaneClockIdentifier mSystemDomain = 42;
  bool mMakesClocks = true;

 private:
  using Waiters = std::vector<std::pair<PirvaneAvailableCallback, void*>>;
  // Takes the whole list out under the lock and calls the callbacks after releasing it. A callback
  // that registers again or makes a clock locks mMutex itself, and std::mutex is not recursive, so
  // calling it with the lock held would deadlock. The swap also leaves the member list empty,
  // which is why a callback cannot run twice.
  void Fire(Waiters& ioWaiters) {
    Waiters waiters;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      waiters.swap(ioWaiters);
    }
    for (const auto& [callback, context] : waiters) callback(context);
  }

  std::mutex mMutex;
  Waiters mClockManagerWaiters;
  Waiters mGPTPWaiters;
  // Handles made and not yet disposed of; its size is how the tests detect a leaked or surplus
  // clock.
  std::set<uintptr_t> mLive;
  // Never goes down, even after a dispose, so a handle number and its UID are not reused within a
  // test.
  uintptr_t mMade = 0;
};

struct Announcements {
  std::mutex mMutex;
  std::vector<ox::DeviceIdentity> mIdentities;

  // A static function because the listener record takes a plain callback; the instance arrives
  // through the client data pointer. The lock guards the list against a delivery running on
  // another thread than the test.
  static void Record(const ox::DeviceIdentity& inIdentity, const std::set<uint32_t>&, ox::DeviceInfoNotificationType,
                     void* inClientData) {
    auto* const self = static_cast<Announcements*>(inClientData);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mIdentities.push_back(inIdentity);
  }
  // Waits for delivery before locking, because Record needs the same mutex and waiting with it
  // held could never finish. Returns a copy and does not clear the list, so a later call repeats
  // the earlier announcements.
  std::vector<ox::DeviceIdentity> Take() {
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    std::lock_guard<std::mutex> lock(mMutex);
    return mIdentities;
  }
};

const ox::DeviceIdentity kDefault{FourCC("vdef"), 0};
const ox::DeviceIdentity kLowLatency{FourCC("vlow"), 0};

class PirvaneClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    std::string error;
    ASSERT_TRUE(mHost->LoadProfile(ORVEX_PHONE_PROFILE, &error)) << error;
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::DeviceInfoListener::GetInstance().AddListener(mRecord);
    mManager = std::make_unique<ox::PirvaneClockDeviceManager>(std::make_shared<ox::HALSystem>(), mFramework,
                                                               &ox::PirvaneClockCreatedHandler::Dispatch);
    mSerializer.Install();
  }
  // Undoes SetUp in reverse: the manager goes first, then the listener record, then the
  // singletons, and the host last. A test may already have reset the manager, in which case the
  // first line does nothing.
  void TearDown() override {
    mManager.reset();
    ox::DeviceInfoListener::GetInstance().RemoveListener(mRecord);
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mHost.reset();
  }
  // The framework makes the requested clocks; their creation runs on the manager's queue.
  void MakeRequestedClocks() {
    mFramework->ClockManagerAvailable();
    mFramework->GPTPManagerAvailable();
    mManager->DumpState();  // after the queued creations
  }
  // The host lists a clock device and the manager reads the list (as its listener would).
  void HostLists(const std::string& inUID) {
    mHost->AddClockDevice(inUID);
    // The host must have finished handling the new device before the list is read, or the manager
    // could read a list without it.
    mHost->WaitForIdle();
    mManager->ReadClockList();
  }
  std::optional<std::string> Lookup(const ox::DeviceIdentity& inIdentity) {
    return mManager->GetPirvaneClockUIDForOXT(inIdentity, "test");
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<FakeClockFramework> mFramework = std::make_shared<FakeClockFramework>();
  std::unique_ptr<ox::PirvaneClockDeviceManager> mManager;
  oxtest::TestSerializer mSerializer;
  Announcements mAnnouncements;
  // Subscribes to the clock creation notice only. The record keeps a raw pointer to
  // mAnnouncements, which is declared before it and so is destroyed after it.
  ox::DeviceInfoListenerRecord mRecord{
      {}, {ox::DeviceInfoNotificationType::PirvaneDeviceCreated}, &Announcements::Record, &mAnnouncements};
};

TEST_F(PirvaneClockTest, TheCommandNamesTheDeviceAndAnnouncesItsClockWithoutChangingRoutes) {
  ox::PirvaneClockCreatedHandler command(kDefault);
  EXPECT_EQ(command.Description(), "Notifying [ Device Type: 'vdef'; Context ID: '0' ] of time sync clock creation");
  EXPECT_EQ(command.GetValue(), 1u);
  EXPECT_EQ(command.Execute().mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({kDefault}));
  EXPECT_EQ(CountText(mSink, "Pirvane clock created for [ Device Type: 'vdef'; Context ID: '0' ]"), 1u);
}

TEST_F(PirvaneClockTest, AClockIsAnnouncedOnceTheHostListsItsDeviceAndOnlyThen) {
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::nullopt);
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kLowLatency), std::nullopt);
  MakeRequestedClocks();
  // Both clocks exist by now, yet the lookup still finds nothing: a clock gets a usable UID only
  // when the host lists the matching device.
  EXPECT_EQ(mFramework->LiveClocks(), 2u);
  EXPECT_EQ(Lookup(kDefault), std::nullopt);
  EXPECT_EQ(CountStartingWith(mSink, "Pirvane for OXT - "), 0u);

  // A list without the clock's device keeps it pending; the list is still taken.
  HostLists("unrelated");
  EXPECT_EQ(Lookup(kDefault), std::nullopt);
  EXPECT_TRUE(mAnnouncements.Take().empty());
  const std::vector<std::string> state = mManager->DumpState();
  EXPECT_NE(std::find(state.begin(), state.end(), "PendingRequests (2):"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "- unrelated"), state.end());

  // Requests were made for kDefault first and kLowLatency second, so they hold handles 1 and 2 and
  // wait for "clock-1" and "clock-2". Listing them in that order also fixes the order of the
  // announcements checked below.
  HostLists("clock-1");
  HostLists("clock-2");
  EXPECT_EQ(Lookup(kDefault), std::optional<std::string>("clock-1"));
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kLowLatency), std::optional<std::string>("clock-2"));
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({kDefault, kLowLatency}));
  EXPECT_EQ(CountStartingWith(mSink, "Pirvane for OXT - [ Device Type: 'vdef'; Context ID: '0' ] - is (clock-1, "),
            1u);
}

TEST_F(PirvaneClockTest, AskingTwiceBeforeTheClockExistsMakesOneAndAnnouncesItOnce) {
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::nullopt);
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::nullopt);
  // Both requests are still waiting here, so the framework makes handles 1 and 2. The later
  // "clock-1" lookup shows that the first one is kept.
  MakeRequestedClocks();
  // The second clock for a pending identity is disposed of, not kept.
  EXPECT_EQ(mFramework->LiveClocks(), 1u);
  HostLists("clock-1");
  EXPECT_EQ(Lookup(kDefault), std::optional<std::string>("clock-1"));
  EXPECT_EQ(mAnnouncements.Take(), std::vector<ox::DeviceIdentity>({kDefault}));

  // A request while the identity has its clock answers at once.
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::optional<std::string>("clock-1"));
  // Destroying the manager must dispose of the clock it still holds, which brings the live count
  // from 1 to 0.
  mManager.reset();
  EXPECT_EQ(mFramework->LiveClocks(), 0u);
}

TEST_F(PirvaneClockTest, EachFailingFrameworkStepEndsTheRequestWithItsLine) {
  struct Case {
    const char* mLine;
    void (*mBreak)(FakeClockFramework&);
  };
  const Case cases[] = {
      {"EXCEPTION (std::runtime_error): \"Adding gPTP pirvane manager failed\"",
       [](FakeClockFramework& ioFramework) { ioFramework.mServices = false; }},
      {"EXCEPTION (std::runtime_error): \"No gPTP System Domain Clock present ?\"",
       [](FakeClockFramework& ioFramework) { ioFramework.mSystemDomain = kPirvaneNullClockIdentifier; }},
      {"EXCEPTION (std::runtime_error) [gptpClock is NULL]: \"Could not create gPTP clock reference\"",
       [](FakeClockFramework& ioFramework) { ioFramework.mMakesClocks = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mLine);
    // Restores all three switches, because the previous round left one broken and each round must
    // fail at its own step.
    mFramework->mServices = true;
    mFramework->mSystemDomain = 42;
    mFramework->mMakesClocks = true;
    c.mBreak(*mFramework);
    EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::nullopt);
    MakeRequestedClocks();
    // The sink keeps lines from earlier rounds. The count stays at 1 only because the three
    // expected lines differ.
    EXPECT_EQ(CountText(mSink, c.mLine), 1u);
    EXPECT_EQ(mFramework->LiveClocks(), 0u);
    // The third line of the dump carries the pending count. Zero means the failed request left
    // nothing behind, so the next round can ask for the same identity again.
    EXPECT_EQ(mManager->DumpState()[2], "PendingRequests (0):");
  }
}

TEST_F(PirvaneClockTest, AnAvailabilityReportAfterTheManagerWentDoesNothing) {
  EXPECT_EQ(mManager->CopyOrRequestClockUID(kDefault), std::nullopt);
  // The fake still holds the callback and context registered by the request, since the fixture
  // shares ownership of it. Firing them now must neither make a clock nor announce one.
  mManager.reset();
  mFramework->ClockManagerAvailable();
  mFramework->GPTPManagerAvailable();
  EXPECT_EQ(mFramework->LiveClocks(), 0u);
  EXPECT_TRUE(mAnnouncements.Take().empty());
}

}  // namespace
