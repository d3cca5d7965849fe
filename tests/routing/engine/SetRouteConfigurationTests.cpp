// Setting a route configuration: its contract, the activation triggers' reordering of the
// last-in stack, the choice of the way of activation, and the request port policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RoutingWaysFixture.h"
#include "log/Trace.h"
#include "objects/RouteConfiguration.h"
#include "utilities/StandardUtilities.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::MessageOf;
using oxtest::WayPort;

// Drives SetRouteConfiguration and ApplyRequestPortPolicy and checks the result, the log and the
// final order of the last-in stack. A test connects ports, lets Manager() take them in, arranges
// the stack where order matters, and calls Set or Adjust, which hold the routing mutex for that
// one call. Refusals take two forms: exceptions for broken preconditions, a missing category or a
// trigger that finds no fitting port, and a nonzero status for override ports in a broadcast.
// Where mPrepared is still 0, the refusal came before any route change was prepared.
class SetRouteConfigurationTest : public oxtest::WaysFixture {
 protected:
  SetRouteConfigurationTest() {
    Connect(mApp);
    // The speaker's route is listed before the headphones' one, so a result on the headphones
    // shows that the stack decided and not the order of the list.
    AddCategory("csav", {Route({{"pap ", "pspk"}}), Route({{"pap ", "phpw"}})});
  }

  ox::PluginRouteUpdateResult Set(const ox::RouteConfiguration& configuration, const char* reason = "rplc") {
    oxtest::RoutingLock lock;
    return Manager().SetRouteConfiguration(configuration, Code(reason));
  }

  // Runs the policy step by itself and returns the adjusted configuration; the argument stays as
  // the test made it.
  ox::RouteConfiguration Adjust(const ox::RouteConfiguration& configuration) {
    oxtest::RoutingLock lock;
    return Manager().ApplyRequestPortPolicy(configuration);
  }

  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, 0);
  // Left unconnected by the constructor: each test connects what it needs, and the headset button
  // test without a matching port relies on that.
  std::shared_ptr<WayPort> mSpeaker = oxtest::Output(FourCC("pspk"));
  std::shared_ptr<WayPort> mHeadphones = oxtest::Output(FourCC("phpw"));
};

TEST_F(SetRouteConfigurationTest, ActivatesTheTopPortAndTracesBeginAndEnd) {
  Connect(mSpeaker);
  Connect(mHeadphones);
  // Builds the manager while both ports are connected, so that the call below reorders a stack
  // that already holds them.
  Manager();
  {
    oxtest::RoutingLock lock;
    ox::PortList scratch;
    Manager().UpdateCachedPortStackForPort({mHeadphones}, scratch);
  }
  // Recording starts after the set-up, so the single begin and end counted below belong to Set.
  logging::TraceRecorder trace;

  const ox::PluginRouteUpdateResult result = Set(Configuration("csav"));

  ASSERT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rplc"));
  ASSERT_TRUE(result.HasRouteInfo());
  ASSERT_EQ(result.GetRouteInfo().mDeviceStates.size(), 1u);
  const ox::DeviceInfoState& state = result.GetRouteInfo().mDeviceStates[0];
  EXPECT_EQ(state.mDeviceContext.mDeviceIdentity, (ox::DeviceIdentity{FourCC("vdef"), 0}));
  EXPECT_NE(std::find(state.mPorts.begin(), state.mPorts.end(), mHeadphones), state.mPorts.end());
  EXPECT_EQ(trace.CountCode(0x21040801), 1u);
  EXPECT_EQ(trace.CountCode(0x21040802), 1u);
}

// Reason 'rovr' without override ports, and override ports under another reason, are both refused.
// Nothing starting with "Set route configuration" is logged, so the check comes before the request
// is announced.
TEST_F(SetRouteConfigurationTest, TheOverrideReasonAndOverridePortsGoTogether) {
  Connect(mSpeaker);
  ox::RouteConfiguration overriding = Configuration("csav");
  overriding.mOverridePorts = {mSpeaker};

  EXPECT_EQ(MessageOf<std::logic_error>([&] { Set(Configuration("csav"), "rovr"); }), "Precondition failure.");
  EXPECT_EQ(MessageOf<std::logic_error>([&] { Set(overriding, "rplc"); }), "Precondition failure.");
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Set route configuration"), 0u);
}

// The request is announced in the log before the missing category stops it, hence exactly one such
// line. The failure then leaves as a VLException with status 'noct' and without a "failed with
// result" line.
TEST_F(SetRouteConfigurationTest, AMissingCategoryThrowsNoct) {
  try {
    Set(Configuration("cxxx"));
    FAIL() << "nothing thrown";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.GetStatus()), FourCC("noct"));
  }
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Set route configuration [ [ Category: 'cxxx'"), 1u);
  for (const std::string& line : oxtest::Texts(mSink)) EXPECT_EQ(line.find("failed with result"), std::string::npos);
}

TEST_F(SetRouteConfigurationTest, OverridePortsInABroadcastAreRefusedWithoutAnActivation) {
  Connect(mSpeaker);
  AddCategory("cbcs", {Route({{"pap ", "pspk"}})}, "cbrd");
  ox::RouteConfiguration overriding = Configuration("cbcs");
  // Ports and reason 'rovr' match here, so the precondition holds and the refusal stems from the
  // category's type 'cbrd'. It comes back as status 1 and is not thrown.
  overriding.mOverridePorts = {mSpeaker};

  EXPECT_EQ(Set(overriding, "rovr").mStatus, 1);
  EXPECT_EQ(oxtest::CountText(mSink, "Attempt to override ports in a broadcast is forbidden."), 1u);
  EXPECT_EQ(mRecord.mPrepared, 0);
}

// No port with the UID AA:BB is connected, so the trigger has nothing to raise. The whole request
// throws; it does not go on with the stack as it is.
TEST_F(SetRouteConfigurationTest, AHeadsetButtonNeedsTheHeadsetsPorts) {
  ox::RouteConfiguration button = Configuration("csav");
  button.mRouteInitiationInfo.mTrigger = FourCC("btbp");
  button.mRouteInitiationInfo.mDeviceUID = "AA:BB";

  EXPECT_EQ(MessageOf<std::runtime_error>([&] { Set(button); }),
            "Could not find Bluetooth device with matching device ID: AA:BB for activation");
}

TEST_F(SetRouteConfigurationTest, AHeadsetButtonMakesItsPortsRoutableAndElevatesTheOutputAboveTheInput) {
  auto output = oxtest::Output(FourCC("phpb"), nullptr, "AA:BB");
  auto input = oxtest::Input(FourCC("pmbt"), nullptr, "AA:BB");
  output->mRoutable = false;
  input->mRoutable = false;
  Connect(mSpeaker);
  Connect(input);
  Connect(output);
  ox::RouteConfiguration button = Configuration("csav");
  button.mRouteInitiationInfo.mTrigger = FourCC("btbp");
  button.mRouteInitiationInfo.mDeviceUID = "AA:BB";
  // Unroutable ports are left out of the starting stack, which is why it holds the speaker alone
  // although three outputs and inputs are connected. This call also builds the manager.
  ASSERT_EQ(Manager().CopyCachedPortStack(), (ox::PortList{mSpeaker}));

  Set(button);

  EXPECT_TRUE(output->mRoutable);
  EXPECT_TRUE(input->mRoutable);
  EXPECT_EQ(Manager().CopyCachedPortStack(), (ox::PortList{output, input, mSpeaker}));
}

TEST_F(SetRouteConfigurationTest, TheWiredHeadsetButtonOnlyReordersTheStack) {
  auto microphone = oxtest::Input(FourCC("pmwi"));
  Connect(mHeadphones);
  Connect(microphone);
  Connect(mSpeaker);
  Manager();
  {
    oxtest::RoutingLock lock;
    ox::PortList scratch;
    // Each port goes to the top in turn, so the loop's order comes out reversed: headphones,
    // microphone, speaker end as speaker, microphone, headphones.
    for (const auto& port : {mHeadphones, microphone, mSpeaker}) Manager().UpdateCachedPortStackForPort({port}, scratch);
  }
  ASSERT_EQ(Manager().CopyCachedPortStack(), (ox::PortList{mSpeaker, microphone, mHeadphones}));
  ox::RouteConfiguration button = Configuration("csav");
  button.mRouteInitiationInfo.mTrigger = FourCC("whbp");

  Set(button);
  // Two raises give this order: the microphone first makes it microphone, speaker, headphones, and
  // the headphones then go on top. Raised the other way round, the microphone would end above the
  // headphones.
  EXPECT_EQ(Manager().CopyCachedPortStack(), (ox::PortList{mHeadphones, microphone, mSpeaker}));
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Elevated port on mCachedPortStack"), 2u);
}

struct TriggerFailure {
  // Becomes the suffix of the generated test's name, so it must be unique and free of spaces and
  // punctuation.
  const char* name;
  const char* trigger;
  const char* message;
};

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class TriggerFailureTable : public SetRouteConfigurationTest, public ::testing::WithParamInterface<TriggerFailure> {};

TEST_P(TriggerFailureTable, ThrowsBeforeTheStackChanges) {
  // This speaker has no kPortFlag_BuiltIn, so it is the external port that makes '2ear' fail. For
  // 'vehb' it is simply not a car.
  Connect(mSpeaker);
  const ox::PortList before = Manager().CopyCachedPortStack();
  ox::RouteConfiguration request = Configuration("csav");
  request.mRouteInitiationInfo.mTrigger = Code(GetParam().trigger);

  EXPECT_EQ(MessageOf<std::runtime_error>([&] { Set(request); }), GetParam().message);
  EXPECT_EQ(Manager().CopyCachedPortStack(), before);
  EXPECT_EQ(mRecord.mPrepared, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerFailureTable,
    ::testing::Values(TriggerFailure{"CarButtonWithoutACar", "vehb", "Could not find Kestrin device for activation"},
                      TriggerFailure{"RaiseWithAnExternalPort", "2ear",
                                     "activation with motion gesture while a non-built-in mode-capable port is "
                                     "connected"}),
    [](const ::testing::TestParamInfo<TriggerFailure>& p) { return std::string(p.param.name); });

// --- request port policy --------------------------------------------------------------------------

TEST_F(SetRouteConfigurationTest, TheScreenDarkPolicyAddsTheDatabasesPortTypes) {
  mDatabase.mPortTypes = {FourCC("pspk")};
  ox::RouteConfiguration dark = Configuration("csav");
  dark.mScreenDarkPolicyEnabled = true;
  // One type comes from the request and one from the database, so the union of 'phpw' and 'pspk'
  // shows that the policy extends the request's set. The log names only the added type, and a
  // request without the policy logs nothing.
  dark.mDisallowedPortTypes = {FourCC("phpw")};

  EXPECT_EQ(Adjust(dark).mDisallowedPortTypes, (std::set<uint32_t>{FourCC("phpw"), FourCC("pspk")}));
  EXPECT_EQ(Adjust(Configuration("csav")).mDisallowedPortTypes, std::set<uint32_t>{});
  EXPECT_EQ(oxtest::CountText(mSink, "Added disallowed port types { 'pspk' } for the screen dark policy."), 1u);
}

TEST_F(SetRouteConfigurationTest, TheFitnessCategoryKeepsOnlyTheKnownA2DPDevice) {
  oxtest::TestPhysicalDevice known(0, "known");
  oxtest::TestPhysicalDevice other(0, "other");
  known.mProperties.Set(FourCC("baid"), uint32_t{0x2011});
  other.mProperties.Set(FourCC("baid"), uint32_t{0x2012});
  // Both ports have the same type and UID and differ only in their device's 'baid', so that value
  // decides which is refused. The same ports under 'csav' are both left alone, which ties the rule
  // to 'cfma'.
  auto kept = oxtest::Output(FourCC("phpB"), &known);
  auto refused = oxtest::Output(FourCC("phpB"), &other);
  Connect(kept);
  Connect(refused);
  AddCategory("cfma", {Route({{"pap ", "phpB"}})});

  EXPECT_EQ(Adjust(Configuration("cfma")).mDisallowedPorts, (std::set<std::shared_ptr<ox::Port>>{refused}));
  EXPECT_EQ(Adjust(Configuration("csav")).mDisallowedPorts, std::set<std::shared_ptr<ox::Port>>{});
}

TEST_F(SetRouteConfigurationTest, ColisteningDisallowsTheLowEnergyInputButNeverItsOutput) {
  auto input = oxtest::Input(FourCC("plei"));
  auto output = oxtest::Output(FourCC("pleo"));
  Connect(input);
  Connect(output);
  ox::RouteConfiguration colistening = Configuration("csav");
  colistening.mColisteningActive = true;
  colistening.mApplyNonStereoHFPCulling = true;

  // Both low-energy ports are connected, yet only the input is disallowed. It has no partner,
  // which the log reports as none.
  EXPECT_EQ(Adjust(colistening).mDisallowedPorts, (std::set<std::shared_ptr<ox::Port>>{input}));
  EXPECT_EQ(oxtest::CountText(mSink, "Disallowing port " + input->GetDescription() +
                                         " for colistening, partner port is none"),
            1u);
}

}  // namespace
