// The dispatcher's passes: selection, stale actions, kept contexts, and the undo of a failed pass.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "LogTexts.h"
#include "RoutingHandlerTestSupport.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"
#include "utilities/Log.h"
#include "volume/ControlSet.h"

namespace routingtest {
namespace {

// Takes the routes of its device types; each processing unmutes the shared device's output and
// gives the route an output volume set, then answers the status set for its device type.
class UnmutingHandler : public ox::RoutingHandler {
 public:
  UnmutingHandler(FakePhysicalDevice& ioDevice, std::set<uint32_t> inTypes) : mDevice(ioDevice), mTypes(std::move(inTypes)) {}
  // Selection looks at the device type alone, so a route of another type is one that no handler
  // takes, which the first test uses with 'vspd'.
  bool HandlesRoute(const ox::RouteProcessingInfo& inRoute) const override {
    return mTypes.count(inRoute.mProcessingInfo.mRoute->mIdentity.mDeviceType) != 0;
  }
  int32_t ProcessRoute(const ox::RouteProcessingInfo& inRoute, ox::RoutingHandlerActionList& ioActions,
                       ox::DeviceContext& ioResult, const ox::PortRoleMap&) override {
    const uint32_t type = inRoute.mProcessingInfo.mRoute->mIdentity.mDeviceType;
    // Counted before anything else, so a processing that ends with a failing status is included.
    ++mProcessed[type];
    // The action writes 0 now and 1 when it is undone. The routes all go through this one
    // property, which is how the tests see whether the action of one route disturbs another's.
    ioActions.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(mDevice, Addr("mute", "outp"), 0, 1));
    ioResult.mOutputVolumeControls = std::make_shared<ox::ControlSet>(std::shared_ptr<ox::Object>());
    // Kept as a weak pointer so that the handler does not extend the set's life: it expires once
    // the dispatcher has dropped the context that owned it.
    mControlSets.push_back(ioResult.mOutputVolumeControls);
    // The map inserts 0 for a type without an entry, so a route succeeds unless the test has set a
    // status for it. The action and the control set are already in place by then, which gives a
    // failed pass something to undo.
    return mStatus[type];
  }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }

  std::map<uint32_t, int32_t> mStatus;
  std::map<uint32_t, int> mProcessed;
  std::vector<std::weak_ptr<ox::ControlSet>> mControlSets;

 private:
  FakePhysicalDevice& mDevice;
  std::set<uint32_t> mTypes;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    // The output starts muted, so a reading of 0 means that some route's unmute is in force and 1
    // means that none is.
    mDevice.Define(Addr("mute", "outp"), uint32_t{1});
    mHandler = std::make_shared<UnmutingHandler>(mDevice, std::set<uint32_t>{FourCC("vdef"), FourCC("vcal")});
    mDispatcher = std::make_unique<ox::RoutingHandlerDispatcher>(ox::RoutingHandlerList{mHandler});
  }

  // Runs one pass over routes given as device type and reconfiguration context, in the order of
  // the list. The dispatcher stays the same between calls, so each pass meets the actions the
  // earlier ones left in force.
  ox::RoutingHandlerDispatcher::Result Pass(std::vector<std::pair<const char*, uint32_t>> inRoutes) {
    ox::RouteProcessingInfoList routes;
    // The builders of a pass are kept until the next one because a route's info refers to its
    // route by pointer. Holding them by unique_ptr keeps their addresses when the vector grows.
    mBuilders.clear();
    for (const auto& [type, context] : inRoutes) {
      mBuilders.push_back(std::make_unique<RouteBuilder>(Code(type)));
      mBuilders.back()->Connect("pap ", "pspk");
      routes.push_back(mBuilders.back()->Build(context));
    }
    return mDispatcher->ProcessRoute(routes);
  }
  uint32_t Mute() const { return mDevice.Value<uint32_t>(Addr("mute", "outp")); }

  logging::CaptureSink mSink;
  // Declared before the handler and the dispatcher, and so destroyed after them: the handler and
  // its actions refer to this device.
  FakePhysicalDevice mDevice;
  std::shared_ptr<UnmutingHandler> mHandler;
  std::unique_ptr<ox::RoutingHandlerDispatcher> mDispatcher;
  std::vector<std::unique_ptr<RouteBuilder>> mBuilders;
};

constexpr uint32_t kCreate = ox::kReconfigurationContext_Create;
constexpr uint32_t kPersist = ox::kReconfigurationContext_Persist;

TEST_F(DispatcherTest, ARouteNoHandlerTakesChangesNothing) {
  ASSERT_EQ(Pass({{"vdef", kCreate}}).mStatus, 0);
  // One route that the handler takes and one that it does not. The whole pass is refused with
  // status 1 and returns no contexts, not even for the route that could have been handled.
  const ox::RoutingHandlerDispatcher::Result refused = Pass({{"vdef", kCreate}, {"vspd", kCreate}});
  EXPECT_EQ(refused.mStatus, 1);
  EXPECT_TRUE(refused.mDeviceContexts.empty());
  // Still the count from the first pass: 'vdef' was asked for again with Create but not processed,
  // so handlers are selected for the whole list before any route is run. The first pass's action
  // is still held and the output still unmuted.
  EXPECT_EQ(mHandler->mProcessed[FourCC("vdef")], 1);
  EXPECT_EQ(mDispatcher->GetRoutingActions().at(ox::DeviceIdentity{FourCC("vdef"), 0}).Size(), 1u);
  EXPECT_EQ(Mute(), 0u);
}

TEST_F(DispatcherTest, AKeptRouteCallsNoHandlerAndAMissingOneIsUndone) {
  // The contexts come back in the order of the routes, so index 1 is the call's.
  const ox::RoutingHandlerDispatcher::Result first = Pass({{"vdef", kCreate}, {"vcal", kCreate}});
  ASSERT_EQ(first.mStatus, 0);
  ASSERT_EQ(first.mDeviceContexts.size(), 2u);
  EXPECT_EQ(first.mDeviceContexts[1].mDeviceIdentity.mDeviceType, FourCC("vcal"));
  EXPECT_NE(first.mDeviceContexts[0].mOutputVolumeControls, nullptr);

  // The default route is kept and the call is missing from the list, so in one pass the first has
  // to stay untouched and the second has to be undone.
  const ox::RoutingHandlerDispatcher::Result second = Pass({{"vdef", kPersist}});
  ASSERT_EQ(second.mStatus, 0);
  ASSERT_EQ(second.mDeviceContexts.size(), 1u);
  const ox::DeviceContext& kept = second.mDeviceContexts.front();
  EXPECT_EQ(kept.mReconfigurationContext, kPersist);
  // A kept route's context carries its identity and the Persist mark but no controls and no
  // aggregate. Whoever reads the result has to go on using what the creating pass returned.
  EXPECT_EQ(kept.mOutputVolumeControls, nullptr);
  EXPECT_EQ(kept.mAggregateDevice, nullptr);
  EXPECT_EQ(mHandler->mProcessed[FourCC("vdef")], 1);
  EXPECT_EQ(mDispatcher->GetRoutingActions().size(), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Undoing routing and removing routing actions for [ Device Type: 'vcal'; Context "
                                     "ID: '0' ]"),
            1u);
  // The call's unmute went, but the default device's, still in force, keeps the port unmuted.
  EXPECT_EQ(Mute(), 0u);

  ASSERT_EQ(Pass({{"vcal", kCreate}}).mStatus, 0);
  // Four writes over the three passes. The third, at index 2, sets the mute to 1 as the default
  // route's action goes; the last sets it to 0 for the new call. Stale actions are therefore
  // undone before the new route is processed.
  EXPECT_EQ(mDevice.mWrites.size(), 4u);
  EXPECT_EQ(mDevice.WrittenValue<uint32_t>(2), 1u);
  EXPECT_EQ(Mute(), 0u);
}

TEST_F(DispatcherTest, AFailedPassUndoesItsOwnActionsAndDropsItsControlSets) {
  // The default route is processed first and succeeds, then the call answers 2. That status is
  // returned unchanged and the successful route is rolled back along with the failed one.
  mHandler->mStatus[FourCC("vcal")] = 2;
  const ox::RoutingHandlerDispatcher::Result failed = Pass({{"vdef", kCreate}, {"vcal", kCreate}});
  EXPECT_EQ(failed.mStatus, 2);
  EXPECT_TRUE(failed.mDeviceContexts.empty());
  EXPECT_TRUE(mDispatcher->GetRoutingActions().empty());
  // Both unmutes are undone, so nothing is left to hold the output open and it returns to its
  // initial 1.
  EXPECT_EQ(Mute(), 1u);
  // The result is still in scope here, so the expired pointers show that it did not hold on to the
  // control sets either.
  for (const auto& controls : mHandler->mControlSets) EXPECT_TRUE(controls.expired());
  // The filter lists the default route before the call, while the expected texts have the call
  // first: the routes are undone in the reverse of the order in which they were processed.
  EXPECT_EQ(oxtest::TextsAmong(mSink, {"Contract broken: object initialized to require a call to Fulfill, but no call "
                                       "was made. Manually executing Fulfill to avoid breaking the oath.",
                                       "Undoing local action map",
                                       "Undoing routing actions for [ Device Type: 'vdef'; Context ID: '0' ]",
                                       "Undoing routing actions for [ Device Type: 'vcal'; Context ID: '0' ]"}),
            (std::vector<std::string>{"Contract broken: object initialized to require a call to Fulfill, but no call "
                                      "was made. Manually executing Fulfill to avoid breaking the oath.",
                                      "Undoing local action map",
                                      "Undoing routing actions for [ Device Type: 'vcal'; Context ID: '0' ]",
                                      "Undoing routing actions for [ Device Type: 'vdef'; Context ID: '0' ]"}));
}

}  // namespace
}  // namespace routingtest
