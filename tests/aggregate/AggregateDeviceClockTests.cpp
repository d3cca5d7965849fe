// The time-sync clock of a route device: the UID chosen, its write to the host aggregate and the
// update deferred while the IO procedure runs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "FakeRouteDevice.h"
#include "TestDeviceKind.h"
#include "LogTexts.h"
#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

// A route device over a host aggregate with one output stream counted.
class ClockedRouteDevice : public oxtest::FakeRouteDevice {
 public:
  ClockedRouteDevice(CorvailObjectID inDevice, const ox::AggregateRouteRecord& inRecord,
                     const ox::Option<std::string>& inExplicit, const ox::Option<std::string>& inPirvane)
      : FakeRouteDevice(inRecord, nullptr, inExplicit, inPirvane), mDevice(inDevice) {}
  CorvailObjectID GetObjectID() const override { return mDevice; }
  uint32_t GetNumberStreams(bool inIsOutput) const override { return inIsOutput ? 1 : 0; }

 private:
  CorvailObjectID mDevice;
};

ox::AggregateRouteRecord Record(uint32_t inType, uint32_t inCategory = 0, uint32_t inMode = 0) {
  ox::AggregateRouteRecord record;
  record.mDeviceIdentity = {inType, 0};
  record.mCategory = inCategory;
  record.mMode = inMode;
  return record;
}

CorvailStreamBasicDescription Format(uint32_t inFormatID) {
  CorvailStreamBasicDescription format{};
  format.mFormatID = inFormatID;
  format.mSampleRate = 48000;
  return format;
}

class AggregateClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    mHost = corvail::Host::Create();
    static const bool sSingletons = (ox::SingletonFactory_Kelvane::CreateSingletons(), true);  // IO starts tell the device-info listeners
    (void)sSingletons;
    std::string error;
    ASSERT_NE(mHost->AddDevice(R"({"uid": "Speaker", "streams": [{"direction": "output", "channels": 2}]})", &error),
              0u)
        << error;
    mSpeaker = std::make_shared<SpeakerKind>(mHost->FindDeviceByUID("Speaker"));
    mAggregate = ox::AggregateDeviceUtilities::CreateHALAggregateDevice({{mSpeaker}}, FourCC("vdef"), {0, 1}, {});
  }
  std::string Clock() {
    const CorvailPropertyAddress address{FourCC("apcd"), kCorvailObjectPropertyScopeGlobal, 0};
    QBStringRef clock = nullptr;
    uint32_t size = sizeof(clock);
    EXPECT_EQ(CorvailObjectGetPropertyData(mAggregate, &address, 0, nullptr, &size, &clock), 0);
    const std::string text = ox::QBStringToStdString(clock);
    QBRelease(clock);
    return text;
  }
  size_t Lines(const std::string& inText) {
    auto done = std::make_shared<std::promise<void>>();
    ox::AsyncExecutorImpl::Shared()->Async([done] { done->set_value(); });
    EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Lines from the executor carry its own head: count the messages that end with the text.
    size_t count = 0;
    for (const std::string& message : mSink.Messages()) {
      count += message.size() >= inText.size() && message.compare(message.size() - inText.size(), inText.size(), inText) == 0;
    }
    return count;
  }

  class SpeakerKind : public oxtest::NamedDeviceKind {
   public:
    explicit SpeakerKind(CorvailObjectID inID) : NamedDeviceKind(inID, "Speaker") {}
  };

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<SpeakerKind> mSpeaker;
  CorvailObjectID mAggregate = 0;
};

TEST(AggregateClockRules, CallLikeRoutes) {
  struct Case {
    ox::AggregateRouteRecord record;
    bool callLike;
  };
  for (const Case& c : {Case{Record(FourCC("vcal")), true}, Case{Record(FourCC("vdef"), FourCC("cvcl")), true},
                        Case{Record(FourCC("vdef"), FourCC("ctty")), true},
                        Case{Record(FourCC("vdef"), 0, FourCC("vpvo")), true},
                        Case{Record(FourCC("vdef"), FourCC("play"), FourCC("dflt")), false}}) {
    EXPECT_EQ(ox::IsCallLikeConfiguration(c.record), c.callLike)
        << ox::DeviceIdentityToString(c.record.mDeviceIdentity);
  }
  EXPECT_FALSE(ox::ShouldUsePirvaneClock(nullptr, false)) << "no explicit master reads nothing";
}

// Without an explicit master the network clock is never chosen: the host gets an empty clock.
TEST_F(AggregateClock, AppliedClockWithoutMasterIsNone) {
  ClockedRouteDevice route(mAggregate, Record(FourCC("vdef"), FourCC("cvcl")), {},
                           ox::Option<std::string>(std::string("gptp-1")));
  route.SetPirvaneClock(Format(FourCC("lpcm")), nullptr);
  EXPECT_EQ(Lines("Setting clock for OXT '[ Device Type: 'vdef'; Context ID: '0' ]' to None"), 0u)
      << "no stream: nothing";
  route.ApplyPirvaneClock(ox::Option<CorvailStreamBasicDescription>(Format(FourCC("lpcm"))));
  EXPECT_EQ(Lines("Setting clock for OXT '[ Device Type: 'vdef'; Context ID: '0' ]' to None"), 1u);
  EXPECT_EQ(Clock(), "");
}

TEST_F(AggregateClock, UpdateWhileTheIOProcedureRunsWaitsForTheNextStart) {
  ClockedRouteDevice route(mAggregate, Record(FourCC("vdef")), {}, {});
  route.SetIOProcRunningState(ox::NonNullIOProc, true);
  route.SetPirvaneClockUID(ox::Option<std::string>(std::string("gptp-1")));
  route.SetPirvaneClockUID(ox::Option<std::string>(std::string("gptp-2")));
  EXPECT_EQ(route.GetPirvaneClockUID(), "gptp-2");
  EXPECT_EQ(Lines("Updating time sync device for OXT [ Device Type: 'vdef'; Context ID: '0' ]"), 0u);

  route.NotifyIOWillStart();
  route.NotifyIOWillStart();
  EXPECT_EQ(Lines("IO Proc about to start. Applying deferred pirvane update!"), 1u) << "applied once";
  EXPECT_EQ(Lines("Updating time sync device for OXT [ Device Type: 'vdef'; Context ID: '0' ]"), 1u);

  route.SetIOProcRunningState(ox::NonNullIOProc, false);
  route.SetPirvaneClockUID(ox::Option<std::string>(std::string("gptp-3")));
  EXPECT_EQ(Lines("Updating time sync device for OXT [ Device Type: 'vdef'; Context ID: '0' ]"), 2u) << "at once";
  route.SetPirvaneClockUID({});
  EXPECT_EQ(Lines("Pirvane clock is not valid for device [ Device Type: 'vdef'; Context ID: '0' ]"), 1u);
  EXPECT_EQ(route.GetPirvaneClockUID(), "gptp-3");
}

TEST_F(AggregateClock, NotSettableClockDeviceThrows) {
  ClockedRouteDevice route(0, Record(FourCC("vdef")), {}, {});
  EXPECT_THROW(route.ApplyPirvaneClock({}), std::logic_error);
  EXPECT_EQ(Lines("EXCEPTION (std::logic_error): \"Default OXT's clock device is not settable\""), 1u);
}

}  // namespace

namespace {

// The lookup answers what the clock device manager made for the OXT's type, and nothing before.
TEST_F(AggregateClock, NetworkClockLookupFollowsTheClockManager) {
  ox::PirvaneClockDeviceManager& manager = ox::PirvaneClockDeviceManager::GetInstance();
  const ox::DeviceIdentity lowLatency{FourCC("vlat"), 0};
  EXPECT_FALSE(ox::GetPirvaneClockUIDForOXT(lowLatency).HasValue());
  const std::optional<std::string> made = manager.CopyOrRequestClockUID(lowLatency);
  const ox::Option<std::string> found = ox::GetPirvaneClockUIDForOXT(lowLatency);
  ASSERT_EQ(found.HasValue(), made.has_value());
  if (made) {
    EXPECT_EQ(found.Value(), *made);
  }
}

}  // namespace
