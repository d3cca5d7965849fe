// IO delegates: the start count that runs a delegate's own host aggregate.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LogTexts.h"
#include "SilentIOProc.h"
#include "TestDeviceKind.h"
#include "dsp/AggregateDevice_IODelegate.h"
#include "aggregate/Aggregate_HAL_Common.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

// The constructor passes the fixed name "Haptics" to its base, the same text that SetUp gives the
// host as the device's UID.
class HostDeviceKind : public oxtest::NamedDeviceKind {
 public:
  explicit HostDeviceKind(CorvailObjectID inID) : NamedDeviceKind(inID, "Haptics") {}
};

class HostedDelegate : public ox::AggregateDevice_IODelegate {
 public:
  // The using declaration makes SetHostAggregate callable from the fixture, so a test can hand
  // over a host aggregate directly.
  HostedDelegate() : AggregateDevice_IODelegate("test delegate") {}
  using AggregateDevice_IODelegate::SetHostAggregate;
};

using oxtest::Silence;

class IODelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    std::string error;
    // A fatal failure here ends SetUp and skips the test body, so nothing runs against an
    // aggregate built over a device that was not added.
    ASSERT_NE(mHost->AddDevice(R"({"uid": "Haptics", "streams": [{"direction": "output", "channels": 1}]})", &error),
              0u)
        << error;
    mDevice = std::make_shared<HostDeviceKind>(mHost->FindDeviceByUID("Haptics"));
    ox::AggregateDescriptionOptions options;
    // This is a plain pointer, so mDevice must stay alive for as long as the options are in use.
    options.mMasterOverride = mDevice.get();
    options.mDriftQuality = 64;
    mAggregate = ox::AggregateDeviceUtilities::CreateHALAggregateDevice({{mDevice}}, FourCC("hdbg"), {0, 1}, options);
    mDelegate.SetHostAggregate(ox::Aggregate_HAL_Common::MakeDelegateHostAggregate(
        std::make_unique<ox::HALAggregateDeviceHolder>(mAggregate, ox::AggregateTopology{{mDevice}}, mDevice.get(), 64, 4),
        ox::AggregateDeviceUtilities::MakeHALIOProcIDHolder(mAggregate, &Silence, nullptr)));
  }
  // Asks the host and not the delegate, so the tests can compare the delegate's count with what
  // the aggregate really does. A read that leaves value untouched reports false.
  bool Running() {
    const CorvailPropertyAddress address{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    EXPECT_EQ(CorvailObjectGetPropertyData(mAggregate, &address, 0, nullptr, &size, &value), 0);
    return value == 1;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<HostDeviceKind> mDevice;
  CorvailObjectID mAggregate = 0;
  // Declared last and so destroyed first: the delegate lets go of its host aggregate while the
  // device, the host and the log sink still exist.
  HostedDelegate mDelegate;
};

TEST_F(IODelegateTest, SharedDelegateRunsItsAggregateWhileAnyUserRuns) {
  mDelegate.HandleIOStart();
  EXPECT_TRUE(Running());
  mDelegate.HandleIOStart();
  EXPECT_EQ(mDelegate.GetStartCount(), 2u);
  mDelegate.HandleIOStop();
  EXPECT_TRUE(Running()) << "the other aggregate still runs";
  mDelegate.HandleIOStop();
  EXPECT_FALSE(Running());
  EXPECT_EQ(mDelegate.GetStartCount(), 0u);

  // Two starts already have their two stops, so this one is surplus. The count must stay at 0, and
  // the broken precondition shows up as one log line, not as an exception leaving the call.
  mDelegate.HandleIOStop();
  EXPECT_EQ(mDelegate.GetStartCount(), 0u) << "a stop at 0 changes nothing";
  EXPECT_EQ(oxtest::CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
}

TEST_F(IODelegateTest, FailedStopKeepsTheCountForTheNextStop) {
  mDelegate.HandleIOStart();
  mHost->FailCalls(corvail::FailingCall::kStop, FourCC("boom"));
  mDelegate.HandleIOStop();
  EXPECT_EQ(mDelegate.GetStartCount(), 1u);
  EXPECT_TRUE(Running());
  EXPECT_EQ(oxtest::CountText(mSink, "Stop failed with status boom on AggregateDevice IO Delegate"), 1u);
  // Status 0 lifts the failure. The count was kept at 1, so this second stop goes through to the
  // host and brings it down to 0.
  mHost->FailCalls(corvail::FailingCall::kStop, 0);
  mDelegate.HandleIOStop();
  EXPECT_EQ(mDelegate.GetStartCount(), 0u);
  EXPECT_FALSE(Running());
}

TEST_F(IODelegateTest, DelegateWithoutHostAggregateThrowsOnlyOnStart) {
  HostedDelegate bare;
  EXPECT_THROW(bare.HandleIOStart(), std::logic_error);
  EXPECT_NO_THROW(bare.HandleIOStop());
}

}  // namespace
