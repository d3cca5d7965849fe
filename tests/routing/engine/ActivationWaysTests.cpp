// The ways of activation over the last-in stack and the route list, the alternate-device
// backtracking, the Multi category and override ports, each ending in a real activation through a
// recording handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "RoutingWaysFixture.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::WayPort;

// Joins the captured lines into one text, so that a position found in it also tells which of two
// log lines came first.
std::string LogText(const logging::CaptureSink& sink) {
  std::string text;
  for (const std::string& line : oxtest::Texts(sink)) text += line + "\n";
  return text;
}

class WaysTest : public oxtest::WaysFixture {
 protected:
  // The ports below are initialised before this body runs, so mApp can be connected here. The
  // category lists the speaker's route ahead of the headphones' one: going by route order gives
  // the speaker, and a test that ends on the headphones shows that something else decided.
  WaysTest() {
    Connect(mApp);
    AddCategory("csav", {Route({{"pap ", "pspk"}}), Route({{"pap ", "phpw"}})});
  }

  // Puts the ports on top of the last-in stack, the last one topmost.
  void Stack(const std::vector<std::shared_ptr<WayPort>>& ports) {
    oxtest::RoutingLock lock;
    for (const auto& port : ports) {
      // Filled by the call and dropped; the tests look at the stack itself instead.
      ox::PortList notRoutable;
      // One port per call, so each lands above the one before: Stack({mSpeaker, mHeadphones})
      // leaves the headphones on top.
      Manager().UpdateCachedPortStackForPort({port}, notRoutable);
    }
  }

  // Runs the activation that follows the last-in stack. The direction is 2 for outputs and 3 for
  // an input together with an output, as in the categories the tests register. The routing lock is
  // held for the whole call.
  ox::PluginRouteUpdateResult LastInWins(const char* category, uint32_t direction, ox::RoutingCommandRequest request) {
    oxtest::RoutingLock lock;
    ox::ActivateConcreteRoutesCommand command(&Manager(), request, {});
    // The walk is given a copy of the stack, so ports can leave the manager's own stack while the
    // activation is still running.
    return Manager().ActivateForLastInWins(Manager().CopyCachedPortStack(), Category(category), command,
                                           ox::LastInWinsOptions{0, direction});
  }

  // Runs the activation that goes through the category's abstract routes in their listed order,
  // with no stack passed in.
  ox::PluginRouteUpdateResult Normal(const char* category, const ox::RoutingCommandRequest& request) {
    oxtest::RoutingLock lock;
    ox::ActivateConcreteRoutesCommand command(&Manager(), request, {});
    return Manager().ActivateForNormal(Category(category), command);
  }

  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, 0);
  std::shared_ptr<WayPort> mSpeaker = oxtest::Output(FourCC("pspk"));
  std::shared_ptr<WayPort> mHeadphones = oxtest::Output(FourCC("phpw"));
  std::shared_ptr<WayPort> mMicrophone = oxtest::Input(FourCC("pmbi"));
};

// The speaker's route is listed first, yet the headphones were stacked last and take the only
// activation.
TEST_F(WaysTest, TheTopOfTheStackWins) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  Stack({mSpeaker, mHeadphones});

  const ox::PluginRouteUpdateResult result = LastInWins("csav", 2, Request("csav"));

  ASSERT_EQ(result.mStatus, 0);
  ASSERT_EQ(mHandler->mRoutes.size(), 1u);
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes[0]), std::vector<uint32_t>{FourCC("phpw")});
}

// From the top down the stack holds microphone, headphones, speaker. The microphone settles the
// input, and the headphones are the first output met below it, so the second abstract route wins
// although the first one could be built as well.
TEST_F(WaysTest, InPairsAnInputOnTopAndTheOutputBelowItFillOneRoute) {
  Connect(mMicrophone);
  Connect(mSpeaker);
  Connect(mHeadphones);
  AddCategory("cvcl", {Route({{"pmbi", "pap "}, {"pap ", "pspk"}}), Route({{"pmbi", "pap "}, {"pap ", "phpw"}})},
              "cstd", 3);
  Stack({mSpeaker, mHeadphones, mMicrophone});

  ASSERT_EQ(LastInWins("cvcl", 3, Request("cvcl")).mStatus, 0);
  ASSERT_EQ(mHandler->mRoutes.size(), 1u);
  // One destination per connection: the microphone's connection ends at the application processor
  // port, the other one at the headphones.
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes[0]), (std::vector<uint32_t>{ox::kOrvexPortTypeAP, FourCC("phpw")}));
}

TEST_F(WaysTest, AFailedActivationTakesItsUnroutablePortsOffTheStack) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  Stack({mSpeaker, mHeadphones});
  // Only the headphones' route is refused, and the port turns unroutable in the same moment. That
  // is the state the manager finds when it looks at the ports of the failed route.
  mHandler->mStatusFor = [this](const ox::ConcreteRoute& route) {
    if (DestinationTypes(route) != std::vector<uint32_t>{FourCC("phpw")}) return 0;
    mHeadphones->mRoutable = false;
    return 1;
  };

  // The status is that of the attempt that worked; the earlier refusal doesn't show in it.
  ASSERT_EQ(LastInWins("csav", 2, Request("csav")).mStatus, 0);

  // The handler records refused routes too: first the headphones, then the speaker.
  EXPECT_EQ(mHandler->mRoutes.size(), 2u);
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes.back()), std::vector<uint32_t>{FourCC("pspk")});
  // The headphones are gone from the manager's stack, so a later walk starts at the speaker.
  EXPECT_EQ(Manager().CopyCachedPortStack(), (ox::PortList{mSpeaker}));
}

TEST_F(WaysTest, TheStackWalkSkipsUnroutablePortsAndDisallowedTypes) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  Stack({mSpeaker, mHeadphones});
  // Set after stacking, so that the port is already on the stack and the walk itself has to step
  // over it.
  mHeadphones->mRoutable = false;
  ox::RoutingCommandRequest request = Request("csav");
  // With the headphones unroutable, this rules out the one port left, so the walk ends with status
  // 1 and nothing reaches the handler.
  request.mRequest.mDisallowedPortTypes = {FourCC("pspk")};

  EXPECT_EQ(LastInWins("csav", 2, request).mStatus, 1);

  EXPECT_EQ(oxtest::CountText(mSink, "Disallowed iterator position: port is unroutable."), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Disallowed iterator position: port's type (pspk) is disallowed."), 1u);
  EXPECT_TRUE(mHandler->mRoutes.empty());
}

// The first abstract route can be built, but its single destination carries the ringer flag and is
// culled, which leaves no connection to activate. The walk then goes on to the headphones' route.
TEST_F(WaysTest, AnAbstractRouteCulledToNothingIsSkippedWithoutAnActivation) {
  auto silenced = std::make_shared<WayPort>(FourCC("pspk"), ox::kPortFlag_CulledWhenRingerOff);
  Connect(silenced);
  Connect(mHeadphones);
  // Registering "csav" again replaces the category made in the constructor; the closing true makes
  // this one obey the ringer switch.
  AddCategory("csav", {Route({{"pap ", "pspk"}}), Route({{"pap ", "phpw"}})}, "cstd", 2, true);

  // The ringer switch starts off.
  ASSERT_EQ(Normal("csav", Request("csav")).mStatus, 0);

  // Two abstract routes were tried but only one preparation took place, so the culled route was
  // dropped before that step.
  EXPECT_EQ(mRecord.mPrepared, 1);
  ASSERT_EQ(mHandler->mRoutes.size(), 1u);
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes[0]), std::vector<uint32_t>{FourCC("phpw")});
}

// --- alternate devices ----------------------------------------------------------------------------

TEST_F(WaysTest, AMandatoryDisabledSpecificationFailsTheAttempt) {
  // The main route to the speaker could be built, so the failure below comes from the alternate
  // device alone.
  Connect(mSpeaker);
  AddCategory("cspd", {Route({{"pmbi", "pap "}})}, "cstd", 1);
  ox::RoutingCommandRequest request = Request("csav");
  request.mRequest.mAlternateOXTSpecifications = {
      ox::AlternateOXTSpecification(4, {}, 0, FourCC("vspd"), FourCC("cspd"), FourCC("imdf"), false)};
  // The number is the first argument of the specification above; that is how the two are matched.
  Manager().DisableAlternateOXTType(4);

  EXPECT_EQ(Normal("csav", request).mStatus, 1);
  // The attempt stops before anything is prepared, so there is nothing to undo.
  EXPECT_EQ(mRecord.mPrepared, 0);
  EXPECT_EQ(oxtest::CountText(mSink, "OrvexDeviceType vspd is currently disabled, and is  mandatory"), 1u);
}

// The alternate category has two abstract routes. The microphone's is refused by the handler, so
// the manager takes that attempt back and tries again with the headset's, while the main speaker
// route stays the same.
TEST_F(WaysTest, AFailedLeafRetriesAMandatorySpecificationWithItsNextAbstractRoute) {
  auto headset = oxtest::Input(FourCC("pmhs"));
  Connect(mSpeaker);
  Connect(mMicrophone);
  Connect(headset);
  AddCategory("cspd", {Route({{"pmbi", "pap "}}), Route({{"pmhs", "pap "}})}, "cstd", 1);
  ox::RoutingCommandRequest request = Request("csav");
  request.mRequest.mAlternateOXTSpecifications = {
      ox::AlternateOXTSpecification(4, {}, 0, FourCC("vspd"), FourCC("cspd"), FourCC("imdf"), false)};
  // Goes by the source of the first connection: the main route starts at the application processor
  // port and passes, and so does the headset's.
  mHandler->mStatusFor = [this](const ox::ConcreteRoute& route) {
    return route.mConnections.front().mSourcePort == mMicrophone ? 1 : 0;
  };

  // Locks and builds the command here instead of calling Normal(), because the command's category
  // modes are read after the activation.
  oxtest::RoutingLock lock;
  ox::ActivateConcreteRoutesCommand command(&Manager(), request, {});
  ASSERT_EQ(Manager().ActivateForNormal(Category("csav"), command).mStatus, 0);

  // The first attempt's alternate route left before the second's came in.
  const std::vector<ox::ConcreteRoute>& routes = mHandler->mRoutes;
  // A lower bound only: the refused microphone route and the headset route make two, and the main
  // category's speaker route adds at least one more.
  ASSERT_GE(routes.size(), 3u);
  EXPECT_EQ(routes.back().mIdentity.mDeviceType, FourCC("vspd"));
  EXPECT_EQ(routes.back().mConnections.front().mSourcePort, headset);
  const std::string log = LogText(mSink);
  const size_t removed = log.find("Removing [ Category: 'cspd'; Mode: 'imdf' ] for [ Device Type: 'vspd'");
  ASSERT_NE(removed, std::string::npos);
  // The search starts at the removal, so an "Adding" line from the first attempt can't satisfy it.
  EXPECT_NE(log.find("Adding [ Category: 'cspd'; Mode: 'imdf' ]", removed), std::string::npos);
  // After the retry the command still holds a category mode for the alternate device.
  EXPECT_EQ(command.GetCategoryModes().count(ox::DeviceIdentity{FourCC("vspd"), 0}), 1u);
}

// --- Multi and override ports ---------------------------------------------------------------------

TEST_F(WaysTest, MultiRefusesDecoupledRoutes) {
  Connect(mSpeaker);
  Connect(mMicrophone);
  AddCategory("cmlt", {Route({{"pmbi", "pap "}, {"pap ", "pspk"}})}, "comn", 3);

  EXPECT_THROW(
      {
        try {
          Normal("cmlt", Request("cmlt", "imdf", "decp"));
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "Multi does not support decoupled IO routing.");
          // Rethrown so that EXPECT_THROW can check the type once the text has been compared.
          throw;
        }
      },
      std::logic_error);
}

// Both outputs sit in one abstract route. The headphones are on top of the stack, and their
// excluded types take the speaker's connection out, so one connection is left.
TEST_F(WaysTest, AStackPortsExcludedTypesPruneTheOtherConnectionAndTheDefaultOutputIsTheStacksTop) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  Stack({mSpeaker, mHeadphones});
  AddCategory("cmlt", {Route({{"pap ", "pspk"}, {"pap ", "phpw"}})}, "comn", 2);
  // Keyed by the type of the port that excludes; the value holds the types it won't share a route
  // with.
  Category("cmlt").mExcludedPortTypesByPortType[FourCC("phpw")] = {FourCC("pspk")};

  ASSERT_EQ(Normal("cmlt", Request("cmlt")).mStatus, 0);

  ASSERT_EQ(mHandler->mRoutes.size(), 1u);
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes[0]), std::vector<uint32_t>{FourCC("phpw")});
  // The handler is also told the default output, which is the top of the stack and not the first
  // connection listed.
  EXPECT_EQ(mHandler->mDefaultOutputPorts[0], mHeadphones);
}

// An override list may name one output at most. Both ports are connected and usable, so their
// number alone is the reason for the exception.
TEST_F(WaysTest, TwoOverrideOutputsAreRefused) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  oxtest::RoutingLock lock;
  ox::ActivateConcreteRoutesCommand command(&Manager(), Request("csav"), {});

  EXPECT_THROW(
      {
        try {
          Manager().ActivateForOverride(Category("csav"), command, {mSpeaker, mHeadphones});
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "more than one output specified in inPortsForOverride.");
          throw;
        }
      },
      std::logic_error);
}

// The speaker's route comes first in the category, so ending on the headphones shows the override
// at work.
TEST_F(WaysTest, AnOverridePortForcesTheRouteThatUsesIt) {
  auto overridable = std::make_shared<WayPort>(FourCC("phpw"), ox::kPortFlag_Cacheable | ox::kPortFlag_ConcreteRouteHint);
  // Both ports carry the same flags, so the override list is all that sets them apart.
  auto speaker = std::make_shared<WayPort>(FourCC("pspk"), ox::kPortFlag_Cacheable | ox::kPortFlag_ConcreteRouteHint);
  Connect(speaker);
  Connect(overridable);
  oxtest::RoutingLock lock;
  ox::ActivateConcreteRoutesCommand command(&Manager(), Request("csav"), {});

  ASSERT_EQ(Manager().ActivateForOverride(Category("csav"), command, {overridable}).mStatus, 0);
  EXPECT_EQ(DestinationTypes(mHandler->mRoutes.back()), std::vector<uint32_t>{FourCC("phpw")});
}

}  // namespace
