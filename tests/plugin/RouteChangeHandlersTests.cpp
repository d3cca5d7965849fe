// The preparation of virtual devices for a route change and their notification when it fails,
// on devices of the test's making in a loaded plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "plugin/RouteChangeHandlers.h"

namespace {

using followuptest::VirtualDevicesPlugIn;
using plugintest::CountText;
using plugintest::Logged;
using Identities = std::set<ox::DeviceIdentity>;

// Drives the two handlers as a pair over a plug-in with two devices. Preparation notifies the
// devices named, leaves their IO monitors held by the calling thread and enters the identities in
// the plug-in's changing set; failure gives the monitors back and takes the identities out. Both
// helpers take the routing mutex themselves, and a test that spans both calls also holds it around
// them. Results are read from the monitors, the changing set and the captured log.
const ox::DeviceIdentity kDefault{corvail::FourCC("vdef"), 0};
const ox::DeviceIdentity kLowLatency{corvail::FourCC("vlow"), 0};
// The fixture adds no device with this identity, so it stands for one that a route names before it
// exists.
const ox::DeviceIdentity kAbsent{corvail::FourCC("vabs"), 0};

// The reference constant is the test's vector, which must outlive the registration.
void RecordArgument(uint64_t inArgument, uint32_t, void* inRefCon) {
  static_cast<std::vector<uint64_t>*>(inRefCon)->push_back(inArgument);
}

class RouteChangeHandlers : public VirtualDevicesPlugIn {
 protected:
  void SetUp() override {
    VirtualDevicesPlugIn::SetUp();
    if (HasFatalFailure()) return;
    // The order matters: the tests address these devices by index, 0 for the default and 1 for the
    // low latency one.
    AddDevice("vdef", {});
    AddDevice("vlow", {});
    mPreparation = std::make_unique<ox::RouteChangePreparationHandler>(mPlugIn);
    mFailure = std::make_unique<ox::RouteChangeFailureHandler>(mPlugIn);
  }
  void Prepare(bool inReceiver, const Identities& inIdentities) {
    // The lock nests when the test's own thread already holds the routing mutex.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    mPreparation->PrepareForRouteChange(inReceiver, inIdentities);
  }
  void Fail(const Identities& inIdentities) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    mFailure->RouteChangeFailed(inIdentities);
  }
  Identities& Changing() { return ox::Orvex_PlugInTestAccess::ChangingDevices(*mPlugIn); }
  // True only for the calling thread, so preparation and check have to run on the same thread.
  bool MonitorHeld(size_t inIndex) { return mDevices[inIndex]->GetIOMonitor()->IsHeldByCurrentThread(); }
  size_t Notified(size_t inIndex) {
    const ox::Orvex_Device& device = *mDevices[inIndex];
    // Rebuilds the whole log line, since CountText compares complete texts. The count covers
    // everything since the fixture was made, not just the last call, and a change of the handler's
    // wording has to be repeated here.
    char text[200];
    std::snprintf(text, sizeof(text), "Notifying device %u (%p) %s to prepare for route change", device.GetObjectID(),
                  static_cast<const void*>(&device), ox::DeviceIdentityToString(device.GetIdentity()).c_str());
    return CountText(mSink, text);
  }

  std::unique_ptr<ox::RouteChangePreparationHandler> mPreparation;
  std::unique_ptr<ox::RouteChangeFailureHandler> mFailure;
};

TEST_F(RouteChangeHandlers, ADeviceIsPreparedOnceUntilItsChangeEnds) {
  // A route change holds the routing mutex from its preparation to its end.
  ox::VLMutex::Locker routeChange(ox::GetGlobalRoutingMutex());
  Prepare(false, {kDefault, kAbsent});
  EXPECT_EQ(Notified(0), 1u);
  EXPECT_EQ(Notified(1), 0u);
  EXPECT_TRUE(MonitorHeld(0));
  EXPECT_FALSE(MonitorHeld(1));
  // A device that does not exist yet joins the change all the same.
  EXPECT_EQ(Changing(), (Identities{kDefault, kAbsent}));

  // Any device of the set already in the change: nobody is prepared again.
  Prepare(false, {kAbsent, kLowLatency});
  EXPECT_EQ(Notified(0), 1u);
  EXPECT_EQ(Notified(1), 0u);
  EXPECT_EQ(Changing(), (Identities{kDefault, kAbsent}));
  EXPECT_FALSE(Logged(mSink, "ASSERTION FAILURE: \"deviceRouteChangeInProgess is true, but the IO monitor for device ID " +
                                 std::to_string(mDevices[0]->GetObjectID())));

  // Ending the change returns the monitor taken by the first preparation, although a second one
  // was asked for in between.
  Fail({kDefault, kAbsent});
  EXPECT_FALSE(MonitorHeld(0));
  EXPECT_TRUE(Changing().empty());
  EXPECT_FALSE(mDevices[0]->IsConfigurationChangeInProgress());
}

TEST_F(RouteChangeHandlers, AFailingDeviceDoesNotKeepTheOthersFromResuming) {
  {
    // The inner block ends this lock before the mutex is tested for being free at the end.
    ox::VLMutex::Locker routeChange(ox::GetGlobalRoutingMutex());
    Prepare(false, {kLowLatency});
    ASSERT_TRUE(MonitorHeld(1));
    // The default device was never prepared: its end of the change refuses.
    Fail({kDefault, kLowLatency});
  }
  // The refusal does not come out of Fail as an exception; it is caught at a barrier and shows
  // only as a log message. It is searched for within the message, as other text may surround it.
  const std::vector<std::string> messages = mSink.Messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.find("Standard Library exception caught by ExceptionBarrier: Precondition failure.") != std::string::npos;
  }));
  EXPECT_FALSE(MonitorHeld(1));
  EXPECT_FALSE(mDevices[1]->IsConfigurationChangeInProgress());
  EXPECT_TRUE(Changing().empty());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(RouteChangeHandlers, AFailureForDevicesThatAreGoneOnlyEndsTheirChange) {
  // Entered directly instead of through a preparation, so that only the end of the change is
  // exercised.
  Changing() = {kAbsent};
  Fail({kAbsent});
  EXPECT_TRUE(Changing().empty());
  // An empty set must be accepted too.
  Fail({});
}

TEST_F(RouteChangeHandlers, AReceiverRouteCallsTheClientCallbackOnceWithItsArgument) {
  std::vector<uint64_t> calls;
  const uint64_t handle = CorvailClientCallbackRegister(&RecordArgument, &calls);
  // No block set: nothing to call.
  Prepare(true, {kAbsent});
  Fail({kAbsent});
  // The block is the callback's handle followed by the argument it will be given, so the vector
  // should receive 0xABCD.
  const uint64_t block[2] = {handle, 0xABCD};
  ASSERT_EQ(Set(plugintest::Addr("rwbu"), sizeof(block), block), 0);
  // A route that is not a receiver's must not reach the callback even with the block set. The Fail
  // after it also empties the changing set; otherwise the next Prepare would find kAbsent already
  // in a change.
  Prepare(false, {kAbsent});
  Fail({kAbsent});
  EXPECT_TRUE(calls.empty());
  Prepare(true, {kAbsent});
  Fail({kAbsent});
  // One entry for the whole pair of Prepare and Fail: a call from both would leave two.
  EXPECT_EQ(calls, (std::vector<uint64_t>{0xABCD}));
  // The callback writes into a local vector, so it has to be gone before the test returns.
  CorvailClientCallbackUnregister(handle);
}

}  // namespace
