// Route activation over an in-process host: processing information, reconfiguration contexts
// against the route cache, the handler dispatch with its undo, and the routing commands. The
// handler, its actions and the plug-in's callbacks are fakes that record what they see.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/engine/RouteCache.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SaldorInterface.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using corvail::FourCC;
using ox::DeviceIdentity;
using oxtest::TestPort;

// Activates lists of concrete routes through a RoutingManager and checks the reconfiguration
// context of each device, the calls to the handler, the undoing of its actions and the returned
// result. The handler, its actions and both callbacks write into one shared Record, which gives a
// single order of events across them. Activate runs the command under the global routing mutex;
// the first activation fills the route cache, and a later one is judged against it, so many tests
// activate twice. The closing tests run an action list, two further commands and the text
// conversion directly.
const DeviceIdentity kDefault{FourCC("vdef"), 0};
const DeviceIdentity kDefaultInput{FourCC("vdfi"), 0};

// What the fakes saw, in order.
struct Record {
  // Holds "prepare", "do X" and "undo X" entries; a call to ProcessRoute adds none of its own, so
  // a dispatch without actions is visible only in mProcessed.
  std::vector<std::string> mEvents;
  // Gains one entry per ProcessRoute call, even when that call then fails or throws, so its size
  // counts dispatches over all activations of a test.
  std::vector<ox::MultiRouteProcessingInfo> mProcessed;
  std::vector<std::set<DeviceIdentity>> mFailed;
  std::vector<bool> mFailedWhileCached;  // whether the cache still held 'vdef' during the failure callback
};

class RecordingAction : public ox::RoutingHandlerAction {
 public:
  // Keeps a reference to the record, which must therefore outlive the action, including the time
  // the action spends stored in the dispatcher waiting for its undo.
  RecordingAction(Record& record, std::string name) : mRecord(record), mName(std::move(name)) {}
  void Do() override { mRecord.mEvents.push_back("do " + mName); }
  void Undo() override { mRecord.mEvents.push_back("undo " + mName); }

 private:
  Record& mRecord;
  std::string mName;
};

class RecordingHandler : public ox::RoutingHandler {
 public:
  explicit RecordingHandler(Record& record) : mRecord(record) {}
  // Returning false leaves the route without a taker, a different failure from accepting it and
  // returning a nonzero status.
  bool HandlesRoute(const ox::RouteProcessingInfo&) const override { return mAccepts; }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }
  int32_t ProcessRoute(const ox::RouteProcessingInfo& route, ox::RoutingHandlerActionList& actions, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    mRecord.mProcessed.push_back(route.mProcessingInfo);
    // The actions are carried out before the outcome is decided, so a failing or throwing run
    // leaves something to undo. Names A, B, C give "do A", "do B", "do C" in that order.
    for (const std::string& name : mActionNames) actions.AddAndDo(std::make_unique<RecordingAction>(mRecord, name));
    // Comes before the status is returned, so mThrows wins over whatever mStatus holds.
    if (mThrows) throw std::runtime_error("handler failed");
    return mStatus;
  }

  bool mAccepts = true;
  bool mThrows = false;
  // Zero is success. The tests use 7 for failure, and the activation turns it into its own status
  // 1 instead of passing it on.
  int32_t mStatus = 0;
  std::vector<std::string> mActionNames;

 private:
  Record& mRecord;
};

class Fixture : public ::testing::Test {
 protected:
  class Prepare : public ox::PrepareForRouteChangeCallback {
   public:
    explicit Prepare(Record& record) : mRecord(record) {}
    void PrepareForRouteChange(bool, const std::set<DeviceIdentity>&) override { mRecord.mEvents.push_back("prepare"); }
    Record& mRecord;
  };
  class Failed : public ox::RouteChangeFailedCallback {
   public:
    // Takes the unique_ptr itself by reference because this callback is built as an argument of
    // the manager's own construction, when the pointer is still null. It is followed only once a
    // failure is reported.
    Failed(Record& record, std::unique_ptr<ox::RoutingManager>& manager) : mRecord(record), mManager(manager) {}
    void RouteChangeFailed(const std::set<DeviceIdentity>& identities) override {
      mRecord.mFailed.push_back(identities);
      bool cached = false;
      // Looks at the cache during the callback, not after the activation, because the point is
      // whether the route was already forgotten when the plug-in is told.
      for (const auto& snapshot : mManager->GetRouteCache().GetSnapshots()) cached |= snapshot->mIdentity == kDefault;
      mRecord.mFailedWhileCached.push_back(cached);
    }
    Record& mRecord;
    std::unique_ptr<ox::RoutingManager>& mManager;
  };

  // The category table is filled before the manager is built from it. The handler is shared with
  // the dispatcher, so a test can change its switches between two activations.
  Fixture() {
    const ox::AbstractRoute toSpeaker = Abstract(FourCC("pspk"));
    const ox::AbstractRoute toHeadphones = Abstract(FourCC("phpw"));
    mDatabase.mCategories.emplace(FourCC("csav"),
                                  ox::CategoryInfo({toSpeaker, toHeadphones}, {}, FourCC("cstd"), 0, 0, 0, false, false, false));
    mHandler = std::make_shared<RecordingHandler>(mRecord);
    mManager = std::make_unique<ox::RoutingManager>(
        mDatabase, std::make_unique<ox::RoutingHandlerDispatcher>(ox::RoutingHandlerList{mHandler}),
        std::make_unique<Prepare>(mRecord), std::make_unique<Failed>(mRecord, mManager),
        ox::SingletonFactory_Kelvane::GetRoutingNeighbourQueries());
  }

  static ox::AbstractRoute Abstract(uint32_t destination) {
    ox::AbstractRoute route;
    route.mConnections.emplace_back(ox::kOrvexPortTypeAP, destination, false, ox::kEmptyConnectionPropertiesMap());
    return route;
  }

  // The route stores a plain pointer to the fixture's mRouteData, so it must not outlive the
  // fixture. Visibility 1 is the default; the context tests pass 0 to make a route differ from the
  // cached one in that respect alone.
  ox::ConcreteRoute Route(const DeviceIdentity& identity, const std::shared_ptr<ox::Port>& destination,
                          uint32_t visibility = 1) {
    ox::ConcreteRoute route = oxtest::MakeRoute(identity.mDeviceType, identity.mContextID, {{mApp, destination}});
    route.mVisibility = visibility;
    route.mPerModeSettings = &mRouteData;
    return route;
  }

  // The defaults describe a coupled 'csav' request with the reason 'rplc', which comes back
  // unchanged from a full activation. Tests that activate two device types together pass 'decp' as
  // the coupling.
  ox::RoutingCommandRequest Request(uint32_t mode = FourCC("imdf"), uint32_t coupling = FourCC("coup")) {
    ox::RoutingCommandRequest request;
    request.mCategoryMode = ox::CategoryMode{FourCC("csav"), mode, {}};
    request.mRequest.mStreamCouplingPolicy = coupling;
    request.mRequest.mRouteChangeReason = FourCC("rplc");
    return request;
  }

  // The lock covers both building and executing the command, so callers must not rely on holding
  // it themselves. The order of the routes matters: device states in the result follow it.
  ox::PluginRouteUpdateResult Activate(const std::vector<ox::ConcreteRoute>& routes,
                                       const ox::RoutingCommandRequest& request) {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    ox::ActivateConcreteRoutesCommand command(mManager.get(), request, {});
    ox::ConcreteRoutePointerList candidates;
    // The candidates point into the caller's vector, which stays alive until Execute has returned.
    for (const ox::ConcreteRoute& route : routes) candidates.push_back(&route);
    return command.Execute(candidates);
  }

  ox::PluginRouteUpdateResult Activate(const std::vector<ox::ConcreteRoute>& routes) { return Activate(routes, Request()); }

  // Compares identities only. It says that some route is cached for the device, not which
  // destination that route has.
  bool Cached(const DeviceIdentity& identity) const {
    for (const auto& snapshot : mManager->GetRouteCache().GetSnapshots()) {
      if (snapshot->mIdentity == identity) return true;
    }
    return false;
  }

  oxtest::ManagersScope mManagers;
  logging::CaptureSink mSink;
  ox::RoutingDatabase mDatabase;
  ox::DeviceModeSettingsMap mRouteData;
  // Declared before the handler and the manager, so it is destroyed after them; both hold
  // references to it, directly or through actions and callbacks.
  Record mRecord;
  std::shared_ptr<RecordingHandler> mHandler;
  std::unique_ptr<ox::RoutingManager> mManager;
  // Speaker and headphones sit on separate devices, so routes to them share no hardware. The test
  // for shared hardware uses the speaker in two routes instead.
  oxtest::TestPhysicalDevice mSpeakerDevice{0, "Speaker"};
  oxtest::TestPhysicalDevice mHeadphoneDevice{0, "Headphones"};
  std::shared_ptr<TestPort> mApp = std::make_shared<TestPort>(ox::kOrvexPortTypeAP);
  std::shared_ptr<TestPort> mSpeaker = std::make_shared<TestPort>(FourCC("pspk"), 0, &mSpeakerDevice);
  std::shared_ptr<TestPort> mHeadphones = std::make_shared<TestPort>(FourCC("phpw"), 0, &mHeadphoneDevice);
};

using RouteActivationTest = Fixture;

TEST_F(RouteActivationTest, TheFirstActivationCreatesEveryContextAndCachesTheDefaultRoute) {
  const ox::PluginRouteUpdateResult result = Activate({Route(kDefault, mSpeaker)});

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rplc"));
  ASSERT_TRUE(result.HasRouteInfo());
  ASSERT_EQ(result.GetRouteInfo().mDeviceStates.size(), 1u);
  EXPECT_EQ(result.GetRouteInfo().mDeviceStates[0].mDeviceContext.mReconfigurationContext, ox::kReconfigurationContext_Create);
  // The one connection contributes both of its ends, the application port and the speaker.
  EXPECT_EQ(result.GetRouteInfo().mDeviceStates[0].mPorts.size(), 2u);
  EXPECT_EQ(mRecord.mProcessed.size(), 1u);
  EXPECT_EQ(mManager->GetCurrentCategory(), FourCC("csav"));
  EXPECT_EQ(oxtest::CountText(mSink, "DeviceType: [ Device Type: 'vdef'; Context ID: '0' ]."), 1u);
}

// A receiver with hearing-aid coupling carries a sub-type that only a destination key may hold.
TEST_F(RouteActivationTest, AReceiverWithHearingAidCouplingIsActivated) {
  oxtest::TestPhysicalDevice codec{0, "Codec"};
  const auto receiver = std::make_shared<TestPort>(FourCC("prec"), FourCC("rhac"), &codec);
  const ox::PluginRouteUpdateResult result = Activate({Route(kDefault, receiver)});

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_TRUE(Cached(kDefault));
  EXPECT_EQ(mRecord.mProcessed.size(), 1u);
}

TEST_F(RouteActivationTest, TheSameRoutesAgainAreRedundantAndAModeChangeOnlyUpdatesTheMode) {
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}).mStatus, 0);

  // The same routes and the same mode stop early with 'rred'.
  const ox::PluginRouteUpdateResult again = Activate({Route(kDefault, mSpeaker)});
  EXPECT_EQ(again.mStatus, 0);
  EXPECT_EQ(again.mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant concrete route(s) encountered. Bypassing full activation."), 1u);

  // Only the mode differs from the cached state, so the manager takes over the new mode and
  // reports 'rdvp' without route information.
  const ox::PluginRouteUpdateResult newMode = Activate({Route(kDefault, mSpeaker)}, Request(FourCC("imvr")));
  EXPECT_EQ(newMode.mRouteChangeReason, FourCC("rdvp"));
  EXPECT_FALSE(newMode.HasRouteInfo());
  EXPECT_EQ(mManager->GetCurrentMode(), FourCC("imvr"));
  // The total over three activations is still one: neither the repeat nor the mode change reached
  // the handler.
  EXPECT_EQ(mRecord.mProcessed.size(), 1u);
}

TEST_F(RouteActivationTest, ACachedIdentityWithoutSuccessorIsDeactivated) {
  const ox::RoutingCommandRequest decoupled = Request(FourCC("imdf"), FourCC("decp"));
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker), Route(kDefaultInput, mHeadphones)}, decoupled).mStatus, 0);

  // The input identity is cached but absent from this list, and that absence is what requests its
  // deactivation.
  const ox::PluginRouteUpdateResult result = Activate({Route(kDefault, mSpeaker)}, decoupled);

  ASSERT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rddp"));  // the default route persisted
  const auto& states = result.GetRouteInfo().mDeviceStates;
  // One route was passed but two states come back: the persisting default route first, then the
  // dropped identity, with no ports.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].mDeviceContext.mReconfigurationContext, ox::kReconfigurationContext_Persist);
  EXPECT_EQ(states[1].mDeviceContext.mDeviceIdentity, kDefaultInput);
  EXPECT_EQ(states[1].mDeviceContext.mReconfigurationContext, ox::kReconfigurationContext_Deactivate);
  EXPECT_TRUE(states[1].mPorts.empty());
  EXPECT_FALSE(Cached(kDefaultInput));
}

// Contexts decided against a cache holding the default route to the speaker, visible, with the
// clock "clock-a".
struct ContextCase {
  const char* mName;
  uint32_t mVisibility;
  const char* mClock;  // null: none
  bool mSoftwareVolumeReload;
  uint32_t mExpected;
  // The words the log must use for the comparison. They are kept apart from mExpected because a
  // software volume reload gives Change even though the snapshots are the same.
  const char* mComparison;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the bytes of
// the struct.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.mName; }

class ReconfigurationContextTest : public Fixture, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(ReconfigurationContextTest, DecidesFromTheCachedSnapshot) {
  const ContextCase& c = GetParam();
  ox::RoutingCommandRequest request = Request();
  // The clock reaches the cached snapshot through this first activation. The cases then repeat it,
  // replace it with "clock-b" or leave it out.
  request.mRequest.mAggregateClockDeviceUID = ox::Option<std::string>(std::string("clock-a"));
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}, request).mStatus, 0);

  // A named local, because the processing info keeps only a pointer to the route and the call
  // below follows it.
  const ox::ConcreteRoute route = Route(kDefault, mSpeaker, c.mVisibility);
  ox::RouteProcessingInfo info;
  info.mProcessingInfo.mRoute = &route;
  info.mProcessingInfo.mCategoryMode = request.mCategoryMode;
  info.mProcessingInfo.mCategoryInfo = &mDatabase.mCategories.at(FourCC("csav"));
  info.mProcessingInfo.mSoftwareVolumeReload = c.mSoftwareVolumeReload;
  // Null leaves the option unset, which counts as a difference from the cached "clock-a" and so
  // leads to Change.
  if (c.mClock != nullptr) info.mProcessingInfo.mAggregateDeviceClockDevice = ox::Option<std::string>(std::string(c.mClock));

  // Locked only now, since Activate above takes the same mutex on its own.
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  // Asks for the decision alone, without a dispatch, so the expected context does not depend on
  // how the handler answers.
  const ox::ReconfigurationContextResult result = mManager->DetermineReconfigurationContexts({info}, FourCC("rplc"));
  ASSERT_EQ(result.mProcessingInfos.size(), 1u);
  EXPECT_EQ(result.mProcessingInfos[0].mReconfigurationContext.Value(), c.mExpected);
  // With a single route in the list, the whole request is redundant exactly when that route
  // persists.
  EXPECT_EQ(result.mRedundant, c.mExpected == ox::kReconfigurationContext_Persist);
  const std::string line = std::string("- Reconfiguration Context for [ Device Type: 'vdef'; Context ID: '0' ] will be ") +
                           ox::ReconfigurationContextToString(c.mExpected) + " because the cashed route snapshot is " +
                           c.mComparison + " the new route snapshot.";
  EXPECT_EQ(oxtest::CountText(mSink, line), 1u);
}

// Visibility going from 1 to 0 alone gives HideReveal. As soon as the clock differs too, Change
// takes over, so the lighter context is reserved for a difference in visibility and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReconfigurationContextTest,
    ::testing::Values(ContextCase{"Unchanged", 1, "clock-a", false, ox::kReconfigurationContext_Persist, "the same as"},
                      ContextCase{"VisibilityAlone", 0, "clock-a", false, ox::kReconfigurationContext_HideReveal,
                                  "different than"},
                      ContextCase{"VisibilityAndClock", 0, "clock-b", false, ox::kReconfigurationContext_Change,
                                  "different than"},
                      ContextCase{"ClockDropped", 0, nullptr, false, ox::kReconfigurationContext_Change, "different than"},
                      ContextCase{"SoftwareVolumeReload", 1, "clock-a", true, ox::kReconfigurationContext_Change,
                                  "the same as"}),
    [](const ::testing::TestParamInfo<ContextCase>& param) { return param.param.mName; });

TEST_F(RouteActivationTest, APersistedRouteSharingHardwareWithALaterNewRouteIsChanged) {
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}).mStatus, 0);

  const ox::RoutingCommandRequest decoupled = Request(FourCC("imdf"), FourCC("decp"));
  // Taken alone, the default route equals its cached snapshot and would persist. The new input
  // route after it uses the same speaker, which raises the default route to Change.
  const ox::PluginRouteUpdateResult result = Activate({Route(kDefault, mSpeaker), Route(kDefaultInput, mSpeaker)}, decoupled);

  ASSERT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.GetRouteInfo().mDeviceStates[0].mDeviceContext.mReconfigurationContext,
            ox::kReconfigurationContext_Change);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "- Changing Reconfiguration Context to Change for [ Device Type: vdef"), 1u);
  // One dispatch from the first activation and two from the second, because the raised route goes
  // to the handler again along with the new one.
  EXPECT_EQ(mRecord.mProcessed.size(), 3u);
}

TEST_F(RouteActivationTest, AFailingHandlerUndoesItsActionsNewestFirstAndTheCacheForgetsTheRoute) {
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}).mStatus, 0);
  // Drops the "prepare" of the first activation, so the list compared below belongs to the failing
  // one.
  mRecord.mEvents.clear();
  // Set after the first activation, so the speaker route has no actions of its own and every
  // "undo" below belongs to the failed headphone route.
  mHandler->mActionNames = {"A", "B", "C"};
  mHandler->mStatus = 7;

  const ox::PluginRouteUpdateResult result = Activate({Route(kDefault, mHeadphones)});

  EXPECT_EQ(result.mStatus, 1);
  EXPECT_EQ(result.mRouteChangeReason, 0u);
  EXPECT_EQ(mRecord.mEvents, (std::vector<std::string>{"prepare", "do A", "do B", "do C", "undo C", "undo B", "undo A"}));
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "The routing handlers failed to handle the route \"{ [ Reconfig Context: Change"),
            1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Routing is not supported: attempt to activate the routes failed."), 1u);
  // Neither the headphone route that failed nor the speaker route it was to replace stays cached.
  EXPECT_FALSE(Cached(kDefault));
  EXPECT_TRUE(mRecord.mFailed.empty());  // no exception: the plug-in is not told
}

TEST_F(RouteActivationTest, WithoutAnAcceptingHandlerTheRecordedActionsStayInForce) {
  // Gives the speaker route one stored action, whose survival is what this test checks.
  mHandler->mActionNames = {"A"};
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}).mStatus, 0);
  mRecord.mEvents.clear();
  mHandler->mAccepts = false;

  EXPECT_EQ(Activate({Route(kDefault, mHeadphones)}).mStatus, 1);
  // The missing "undo A" shows that old actions are not undone when no handler takes the new
  // route; the dispatcher still stores the one action.
  EXPECT_EQ(mRecord.mEvents, std::vector<std::string>{"prepare"});
  EXPECT_EQ(mManager->GetRoutingHandlerDispatcher().GetRoutingActions().at(kDefault).Size(), 1u);
}

TEST_F(RouteActivationTest, AThrowingHandlerReportsTheIdentitiesAfterTheCacheForgotThem) {
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}).mStatus, 0);
  // Unlike a nonzero status, an exception does reach the failure callback, with the identities of
  // the routes concerned.
  mHandler->mThrows = true;

  EXPECT_EQ(Activate({Route(kDefault, mHeadphones)}).mStatus, 1);
  ASSERT_EQ(mRecord.mFailed.size(), 1u);
  EXPECT_EQ(mRecord.mFailed[0], std::set<DeviceIdentity>{kDefault});
  // False means that the cache had dropped the default route before the callback ran, so a plug-in
  // reacting to it does not find the failed route there.
  EXPECT_EQ(mRecord.mFailedWhileCached, std::vector<bool>{false});
  EXPECT_EQ(oxtest::CountText(mSink,
                              "Standard Library exception thrown during mRoutingHandlerDispatcher->ProcessRoute: handler failed."),
            1u);
}

TEST_F(RouteActivationTest, ARouteTheCacheCannotKeepIsActivatedAgainNextTime) {
  ox::ConcreteRoute withoutData = Route(kDefault, mSpeaker);
  // A route without per-mode settings is activated normally, but the cache does not store it.
  withoutData.mPerModeSettings = nullptr;
  ASSERT_EQ(Activate({withoutData}).mStatus, 0);
  EXPECT_EQ(oxtest::CountText(mSink, "Route Cache is Empty"), 1u);

  const ox::PluginRouteUpdateResult again = Activate({Route(kDefault, mSpeaker)});
  // The same destination would have given 'rred' had the first route been cached. With an empty
  // cache it is a full activation, and the handler runs a second time.
  EXPECT_EQ(again.mRouteChangeReason, FourCC("rplc"));
  EXPECT_EQ(mRecord.mProcessed.size(), 2u);
}

struct VolumeLimitCase {
  const char* mName;
  const char* mPortType;
  const char* mEndpointType;  // null: none
  bool mKept;
};

void PrintTo(const VolumeLimitCase& c, std::ostream* os) { *os << c.mName; }

class VolumeLimitTest : public Fixture, public ::testing::WithParamInterface<VolumeLimitCase> {
 protected:
  // The flags are shared by the whole process, so they go back to zero here even when an assertion
  // ended the test early.
  ~VolumeLimitTest() override { ox::GetCachedSaldorSettings().mFlags.store(0); }
};

TEST_P(VolumeLimitTest, KeepsTheBitOnlyForHeadphones) {
  const VolumeLimitCase& c = GetParam();
  // Set before the activation because the effect flags seen by the handler are worked out while
  // the route is being processed.
  ox::GetCachedSaldorSettings().mFlags.store(0x2);
  oxtest::TestPhysicalDevice device{0, "Device"};
  auto port = std::make_shared<TestPort>(oxtest::Code(c.mPortType), 0, &device);
  // Null leaves the endpoint type unset, which is a case of its own: the wired port keeps the bit
  // without any answer.
  if (c.mEndpointType != nullptr) port->mEndpointType = ox::Option<uint32_t>(oxtest::Code(c.mEndpointType));

  ASSERT_EQ(Activate({Route(kDefault, port)}).mStatus, 0);
  ASSERT_EQ(mRecord.mProcessed.size(), 1u);
  // Masks out the other effect flags, so the test says nothing about them.
  EXPECT_EQ((mRecord.mProcessed[0].mSystemAudioEffectsSettings.mEffectFlags & 0x2) != 0, c.mKept);
}

// For 'phpb' the endpoint type decides: 'ephp' keeps the bit and 'epvh' loses it. 'phpw' keeps it
// and 'pspk' loses it with no endpoint type given.
INSTANTIATE_TEST_SUITE_P(Cases, VolumeLimitTest,
                         ::testing::Values(VolumeLimitCase{"WiredWithoutAnalysisAnswer", "phpw", nullptr, true},
                                           VolumeLimitCase{"BluetoothHeadphoneClass", "phpb", "ephp", true},
                                           VolumeLimitCase{"BluetoothOtherClass", "phpb", "epvh", false},
                                           VolumeLimitCase{"Speaker", "pspk", nullptr, false}),
                         [](const ::testing::TestParamInfo<VolumeLimitCase>& param) { return param.param.mName; });

struct PendingCase {
  const char* mName;
  bool mHandlerFails;
  // The value expected after an activation that began with 1: success consumes it and gives 0,
  // failure leaves 1 for a later attempt.
  uint32_t mPendingAfter;
};

void PrintTo(const PendingCase& c, std::ostream* os) { *os << c.mName; }

class VolumeLimitChangePendingTest : public Fixture, public ::testing::WithParamInterface<PendingCase> {
 protected:
  // The failing case ends with the flag still at 1, and the state is global, so it is cleared for
  // the tests that follow.
  ~VolumeLimitChangePendingTest() override { ox::SaldorInterface::EnsureTamberState().mVolumeLimitChangePending.store(0); }
};

TEST_P(VolumeLimitChangePendingTest, IsConsumedOnlyByASuccessfulActivation) {
  oxtest::TestPhysicalDevice device{42, "Wireless"};
  auto port = std::make_shared<TestPort>(FourCC("phpB"), FourCC("aa2d"), &device);
  ox::SaldorInterface::EnsureTamberState().mVolumeLimitChangePending.store(1);
  mHandler->mStatus = GetParam().mHandlerFails ? 7 : 0;

  Activate({Route(kDefault, port)});
  EXPECT_EQ(ox::SaldorInterface::EnsureTamberState().mVolumeLimitChangePending.load(), GetParam().mPendingAfter);
  // Expected in both cases, because the reload is decided before the handler's outcome is known.
  EXPECT_EQ(oxtest::CountText(mSink, "Default Output Port should enable softwareVolume: NO with Tamber Reload: YES"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeLimitChangePendingTest,
                         ::testing::Values(PendingCase{"Succeeds", false, 0}, PendingCase{"Fails", true, 1}),
                         [](const ::testing::TestParamInfo<PendingCase>& param) { return param.param.mName; });

TEST_F(RouteActivationTest, APersistedRouteKeepsItsActionsAndADeactivatedOneLosesThem) {
  // Both routes get an action of this name, so the number of "undo A" entries below matters as
  // much as their presence.
  mHandler->mActionNames = {"A"};
  const ox::RoutingCommandRequest decoupled = Request(FourCC("imdf"), FourCC("decp"));
  ASSERT_EQ(Activate({Route(kDefault, mSpeaker), Route(kDefaultInput, mHeadphones)}, decoupled).mStatus, 0);
  mRecord.mEvents.clear();

  ASSERT_EQ(Activate({Route(kDefault, mSpeaker)}, decoupled).mStatus, 0);
  // A single undo belongs to the input route that was dropped. There is no new "do A", since the
  // persisting default route is not dispatched again.
  EXPECT_EQ(mRecord.mEvents, (std::vector<std::string>{"prepare", "undo A"}));
  const auto& actions = mManager->GetRoutingHandlerDispatcher().GetRoutingActions();
  EXPECT_EQ(actions.count(kDefault), 1u);
  EXPECT_EQ(actions.count(kDefaultInput), 0u);
}

TEST(RoutingHandlerActionListTest, AnUndoThatThrowsDoesNotStopTheOthers) {
  class ThrowingAction : public ox::RoutingHandlerAction {
   public:
    // Succeeds, so the action enters the list like the others and fails only when it is undone.
    void Do() override {}
    void Undo() override { throw std::runtime_error("undo failed"); }
  };
  logging::CaptureSink sink;
  Record record;
  ox::RoutingHandlerActionList list;
  list.AddAndDo(std::make_unique<RecordingAction>(record, "A"));
  list.AddAndDo(std::make_unique<ThrowingAction>());
  list.AddAndDo(std::make_unique<RecordingAction>(record, "C"));

  list.Undo();
  // Undo runs from the newest action back: C, then the throwing one, then A. The exception is
  // caught and logged for that action alone, so A is still reached.
  EXPECT_EQ(record.mEvents, (std::vector<std::string>{"do A", "do C", "undo C", "undo A"}));
  // The action whose undo threw is removed as well, so a second Undo would not try it again.
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Standard Library exception caught by ExceptionBarrier: undo failed"), 1u);
}

TEST_F(RouteActivationTest, ARouteRequestMeetingAMandatoryConnectionOutsideItsFilterDeclines) {
  ox::PortFilter filter;
  // Allows the application port and the speaker but not 'phpw', so the second route below has a
  // connection the filter rejects.
  filter.mPortTypes = {ox::kOrvexPortTypeAP, FourCC("pspk")};
  ox::RouteConfiguration configuration;
  configuration.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};
  ox::ConcreteRouteList collected;
  ox::RouteRequestCommand command(filter, mManager.get(), configuration, {}, &collected);
  const ox::ConcreteRoute first = Route(kDefault, mSpeaker);
  const ox::ConcreteRoute second = Route(kDefault, mHeadphones);

  const ox::PluginRouteUpdateResult result = command.Execute({&first, &second});

  EXPECT_EQ(result.mStatus, 3);
  // The first route was collected before the second one caused the decline, and it stays in the
  // caller's list.
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0].mConnections[0].mDestinationPort, mSpeaker);
}

TEST_F(RouteActivationTest, LocatingTheDefaultRouteNeedsADefaultDeviceRoute) {
  ox::PortList ports;
  ox::LocateDefaultDeviceRouteCommand command(mManager.get(), Request(), &ports);
  const ox::ConcreteRoute other = Route(kDefaultInput, mSpeaker);
  const ox::ConcreteRoute defaultRoute = Route(kDefault, mSpeaker);

  // Caught by hand because the text of the message is checked as well as the exception type.
  try {
    command.Execute({&other});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to locate a concrete route for device type kOrvexDeviceTypeDefault.");
  }
  // Status 3 also comes back when the default route is found, so the result to look at is the port
  // list. It holds the destination only, not the application port, and the input route ahead of it
  // is skipped.
  EXPECT_EQ(command.Execute({&other, &defaultRoute}).mStatus, 3);
  EXPECT_EQ(ports, ox::PortList{mSpeaker});
}

TEST(RouteConfigurationTextTest, NamesCategoryModeScreenDarkPolicyAndCoupling) {
  ox::RouteConfiguration configuration;
  configuration.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};
  // Disallowed port types and the initiation trigger are left out while unset, but the screen dark
  // policy is printed even when it is 0.
  EXPECT_EQ(ox::RouteConfigurationToString(configuration),
            "[ [ Category: 'csav'; Mode: 'imdf' ]; Screen Dark Policy: 0; Stream Coupling Policy: couple ]");
  configuration.mDisallowedPortTypes = {FourCC("pspk")};
  configuration.mStreamCouplingPolicy = FourCC("decp");
  configuration.mRouteInitiationInfo.mTrigger = FourCC("davc");
  EXPECT_EQ(ox::RouteConfigurationToString(configuration),
            "[ [ Category: 'csav'; Mode: 'imdf' ]; Disallowed Port Types: { 'pspk' }; Screen Dark Policy: 0; "
            "Stream Coupling Policy: decouple; Initiation Trigger: davc ]");
  // An empty set still prints both inner spaces, one after the opening brace and one before the
  // closing brace.
  EXPECT_EQ(ox::FourCCSetToQuotedString({}), "{  }");
}

}  // namespace
