// The routing manager's side of the plug-in's small route operations, run under the routing
// mutex as the plug-in's route-change runner holds it, over test ports and a recording handler.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RoutingWaysFixture.h"
#include "objects/RouteConfiguration.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::WayPort;

// Checks each route operation from two sides: the routes that the recording handler has kept and
// the lines counted in the log sink. The constructor publishes the ports and categories, and SetUp
// then activates csav, so the tests start from a route that ends at phpw. Each test takes the
// routing lock before it calls the manager, then runs its operations in a fixed order, because a
// later expectation builds on the ports, records and log lines the earlier calls left behind.
class RouteChangeOperationsTest : public oxtest::WaysFixture {
 protected:
  // The port members below are initialised before this body runs, so they already exist when they
  // are connected here.
  RouteChangeOperationsTest() {
    Connect(mApp);
    Connect(mSpeaker);
    Connect(mHeadset);
    Connect(mMicrophone);
    // The order of the two routes is what the tests rely on: phpw comes first and wins while the
    // headset is allowed, and pspk is where the route falls back once it is not.
    AddCategory("csav", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})});
    AddCategory("cspd", {Route({{"pmbi", "pap "}})}, "cstd", 1);
  }

  // The lock lasts only until SetUp returns, so a test body takes its own.
  void SetUp() override {
    ox::RouteConfiguration configuration;
    configuration.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};
    oxtest::RoutingLock lock;
    ASSERT_EQ(Manager().SetRouteConfiguration(configuration, FourCC("rplc")).mStatus, 0);
    // Later checks look for a move away from phpw and back, which would prove nothing if the route
    // did not start there.
    ASSERT_EQ(LastDestination(), FourCC("phpw"));
  }

  // Reads the newest recorded route, so at least one activation must have happened; the one in
  // SetUp ensures that.
  uint32_t LastDestination() const { return DestinationTypes(mHandler->mRoutes.back()).front(); }

  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, 0);
  std::shared_ptr<WayPort> mSpeaker = oxtest::Output(FourCC("pspk"), nullptr, "speaker");
  std::shared_ptr<WayPort> mHeadset = oxtest::Output(FourCC("phpw"), nullptr, "headset");
  // What the on-demand device's own category routes.
  std::shared_ptr<WayPort> mMicrophone = oxtest::Input(FourCC("pmbi"), nullptr, "microphone");
};

TEST_F(RouteChangeOperationsTest, OnDemandDevicesAreAddedAndRemovedOnceByContext) {
  // The 9 given first is the context: the record is deleted by it below, and it is also the number
  // in the device's identity.
  const ox::AlternateOXTSpecification onDemand(9, 15, {}, {}, 1, FourCC("vodd"), FourCC("cspd"), {FourCC("imdf")},
                                               false, ox::AlternateOXTSpecification::AnyPort(),
                                               ox::AlternateOXTSpecification::AnyActivation(),
                                               ox::AlternateOXTSpecification::AnyCategoryMode(),
                                               ox::AlternateOXTSpecification::AnyRoutes(), {});
  oxtest::RoutingLock lock;
  // No record was ever made for context 7. That is answered with status 0 and the reason rred, not
  // with a failure.
  const ox::PluginRouteUpdateResult unknown = Manager().DeleteOnDemandOXT(7);
  EXPECT_EQ(unknown.mStatus, 0);
  EXPECT_EQ(unknown.mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant request for OXT type unknown, session 7"), 1u);

  // The record is kept only because its route activates.
  EXPECT_EQ(Manager().CreateOnDemandOXT(onDemand).mStatus, 0);
  EXPECT_EQ(mHandler->mRoutes.back().mIdentity.mDeviceType, FourCC("vodd"));
  // The second request for context 9 finds the record already there and changes nothing.
  EXPECT_EQ(Manager().CreateOnDemandOXT(onDemand).mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant request for OXT type unknown, context 9"), 1u);
  EXPECT_EQ(Manager().DeleteOnDemandOXT(9).mStatus, 0);
  EXPECT_EQ(Manager().DeleteOnDemandOXT(9).mRouteChangeReason, FourCC("rred"));
  // Deletion logs the word session where creation logs context, so the two texts are counted apart
  // and this one still appears once.
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant request for OXT type unknown, session 9"), 1u);
}

TEST_F(RouteChangeOperationsTest, AnOnDemandEvaluationAddsTheRecordOnceToACopyOfTheList) {
  const ox::AlternateOXTSpecification onDemand(9, 25, {}, {}, 1, FourCC("vodd"), FourCC("cspd"), {FourCC("imdf")},
                                               true, ox::AlternateOXTSpecification::AnyPort(),
                                               ox::AlternateOXTSpecification::AnyActivation(),
                                               ox::AlternateOXTSpecification::AnyCategoryMode(),
                                               ox::AlternateOXTSpecification::AnyRoutes(), {});
  ox::RouteConfiguration configuration;
  configuration.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};
  oxtest::RoutingLock lock;
  // SetUp has already recorded an activation, so the check compares with this count and not with
  // zero.
  const size_t activations = mHandler->mRoutes.size();
  // Runs a new evaluation at each call, so the same question can be put before and after the
  // record really exists.
  auto devices = [&] {
    std::vector<ox::DeviceIdentity> identities;
    for (const auto& entry : Manager().EvaluateOnDemandOXT(configuration, onDemand)) identities.push_back(entry.mIdentity);
    return identities;
  };
  const std::vector<ox::DeviceIdentity> expected{{FourCC("vdef"), 0}, {FourCC("vodd"), 9}};
  EXPECT_EQ(devices(), expected);
  // Nothing was activated or kept: creating the record is no redundant request.
  EXPECT_EQ(mHandler->mRoutes.size(), activations);
  EXPECT_NE(Manager().CreateOnDemandOXT(onDemand).mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(mHandler->mRoutes.back().mIdentity.mDeviceType, FourCC("vodd"));
  // The record is now in the manager's own list. The answer still has two devices, not three, so
  // the evaluation does not add a context that is already present.
  EXPECT_EQ(devices(), expected);
}

TEST_F(RouteChangeOperationsTest, APartnerRouteDisallowsTheCurrentPortAndAllowsTheOther) {
  oxtest::RoutingLock lock;
  // The first argument is the port to disallow and the second the port to allow. With phpw
  // disallowed, the first csav route drops out and the second leads to pspk.
  const ox::PluginRouteUpdateResult away = Manager().RouteToPartner(mHeadset, nullptr);
  EXPECT_EQ(away.mStatus, 0);
  EXPECT_EQ(away.mRouteChangeReason, FourCC("rovr"));
  EXPECT_EQ(LastDestination(), FourCC("pspk"));
  EXPECT_EQ(oxtest::CountText(mSink, "Disallowing current port (headset, phpw)"), 1u);

  EXPECT_EQ(Manager().RouteToPartner(nullptr, mHeadset).mStatus, 0);
  EXPECT_EQ(LastDestination(), FourCC("phpw"));
  EXPECT_EQ(oxtest::CountText(mSink, "RouteToPartner: Allowing port headset"), 1u);
  EXPECT_EQ(Manager().RouteToPartner(nullptr, nullptr).mStatus, 0);
  // The sink is not cleared between the calls, so this counts all three; the request with two null
  // ports logs the list as well.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "All disallowed ports : "), 3u);
  // Outside a colistening route each request is still carried out.
  EXPECT_EQ(oxtest::CountText(
                mSink, "ASSERTION FAILURE: \"This method should only be used in the context of a current morvish route\""),
            3u);
}

TEST_F(RouteChangeOperationsTest, APerAppStreamingDeviceTakesItsPortFromTheDefaultDeviceUntilUndone) {
  oxtest::RoutingLock lock;
  // Disabled beforehand so that the check after the next call shows that handing over the port
  // enables type 16 again.
  Manager().DisableAlternateOXTType(16);
  const ox::PluginRouteUpdateResult given = Manager().DisallowPortForOXT(FourCC("vlrx"), mHeadset, 16);
  EXPECT_EQ(given.mStatus, 0);
  EXPECT_EQ(given.mRouteChangeReason, FourCC("rdsp"));
  EXPECT_FALSE(Manager().IsAlternateOXTTypeDisabled(16));
  EXPECT_EQ(LastDestination(), FourCC("pspk"));

  // Only the vdef entry can be undone. The vmus entry names a device that is not there, which is
  // logged while the call still returns status 0 and gives the headset back.
  const std::map<uint32_t, std::set<std::shared_ptr<ox::Port>>> ports{{FourCC("vdef"), {mHeadset}},
                                                                     {FourCC("vmus"), {mHeadset}}};
  EXPECT_EQ(Manager().UndoDisallowedPorts(16, ports).mStatus, 0);
  // Undoing also puts type 16 back among the disabled ones.
  EXPECT_TRUE(Manager().IsAlternateOXTTypeDisabled(16));
  EXPECT_EQ(LastDestination(), FourCC("phpw"));
  EXPECT_EQ(oxtest::CountText(mSink, "ASSERTION FAILURE: \"Could not find entry for OXT 'vmus'\""), 1u);
}

}  // namespace
