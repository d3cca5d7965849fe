// Which ports a route configuration could use and what it would route to: the active-port
// filters, the scan over abstract routes, the connected and built-in port queries and the
// evaluation, over test ports and a database built here.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RoutingWaysFixture.h"
#include "objects/RouteConfiguration.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::MessageOf;
using oxtest::WayPort;

// Has no input flag, which makes the port an output; input ports in these tests spell out their
// flags.
constexpr uint16_t kVisibleOutput = ox::kPortFlag_Cacheable | ox::kPortFlag_Visible;

class PortQueriesTest : public oxtest::WaysFixture {
 protected:
  // Three routes of one output each, with the receiver in the middle, so a result that begins with
  // the receiver doesn't simply follow the route order.
  PortQueriesTest() {
    Connect(mApp);
    AddCategory("csav", {Route({{"pap ", "pspk"}}), Route({{"pap ", "prec"}}), Route({{"pap ", "phpw"}})});
  }

  // Makes an unconnected port that the queries may report; a test passes other flags for inputs
  // and built-in ports.
  static std::shared_ptr<WayPort> Visible(const char* type, uint16_t flags = kVisibleOutput) {
    return std::make_shared<WayPort>(Code(type), flags);
  }

  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, 0);
  // The speaker and the receiver are built in and the headset isn't, which is the only difference
  // in flags among the three.
  std::shared_ptr<WayPort> mSpeaker = Visible("pspk", kVisibleOutput | ox::kPortFlag_BuiltIn);
  std::shared_ptr<WayPort> mReceiver = Visible("prec", kVisibleOutput | ox::kPortFlag_BuiltIn);
  std::shared_ptr<WayPort> mHeadset = Visible("phpw");
};

// Connected as speaker, receiver, USB, headset. The USB port is in no route and falls out, the
// receiver moves to the front, and the other two keep their order.
TEST_F(PortQueriesTest, ConnectedPortsKeepTheConnectedOrderWithTheReceiverFirst) {
  auto unused = Visible("pusb");
  for (const auto& port : {mSpeaker, mReceiver, unused, mHeadset}) Connect(port);

  const auto result = Manager().GetConnectedPortsForRouteConfiguration(Configuration("csav"));

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mPorts, (ox::PortList{mReceiver, mSpeaker, mHeadset}));
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "For [ [ Category: 'csav'; Mode: 'imdf' ]"), 1u);
}

// All three ports are connected and used by a route, but the headset lacks the built-in flag. The
// receiver leads here as well.
TEST_F(PortQueriesTest, BuiltInPortsAreTheBuiltInOutputs) {
  for (const auto& port : {mSpeaker, mReceiver, mHeadset}) Connect(port);

  const auto result = Manager().GetBuiltInPortsForRouteConfiguration(Configuration("csav"));

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mPorts, (ox::PortList{mReceiver, mSpeaker}));
}

// Each configuration differs from an accepted one in a single field, so each of the three is
// enough to be refused, by both queries and with the same exception.
TEST_F(PortQueriesTest, QueriesRefuseOverridesTriggersAndInitiatingDevices) {
  Connect(mSpeaker);
  ox::RouteConfiguration overridden = Configuration("csav");
  overridden.mOverridePorts = {mSpeaker};
  ox::RouteConfiguration triggered = Configuration("csav");
  triggered.mRouteInitiationInfo.mTrigger = FourCC("btbp");
  ox::RouteConfiguration initiated = Configuration("csav");
  initiated.mRouteInitiationInfo.mDeviceUID = "device";
  for (const ox::RouteConfiguration& configuration : {overridden, triggered, initiated}) {
    EXPECT_EQ(MessageOf<std::logic_error>([&] { Manager().GetConnectedPortsForRouteConfiguration(configuration); }),
              "Precondition failure.");
    EXPECT_EQ(MessageOf<std::logic_error>([&] { Manager().GetBuiltInPortsForRouteConfiguration(configuration); }),
              "Precondition failure.");
  }
}

TEST_F(PortQueriesTest, ColisteningNeverOffersABluetoothLEInput) {
  // The second route needs no input, so the speaker can still be reached when the input is ruled
  // out.
  AddCategory("cpar", {Route({{"plei", "pap "}, {"pap ", "pspk"}}), Route({{"pap ", "pspk"}})});
  auto input = std::make_shared<WayPort>(Code("plei"), ox::kPortFlag_Input | ox::kPortFlag_Visible |
                                                           ox::kPortFlag_Cacheable);
  Connect(input);
  Connect(mSpeaker);
  ox::RouteConfiguration configuration = Configuration("cpar");
  EXPECT_EQ(Manager().GetConnectedPortsForRouteConfiguration(configuration).mPorts, (ox::PortList{input, mSpeaker}));

  // The one change between the two queries, with the same ports connected throughout.
  configuration.mColisteningActive = true;
  EXPECT_EQ(Manager().GetConnectedPortsForRouteConfiguration(configuration).mPorts, ox::PortList{mSpeaker});
}

// Filter 0 lets all three ports through. Filter 1 turns away the wireless port, and filter 2 the
// one whose routability can be set.
TEST_F(PortQueriesTest, ActivePortsFilters) {
  auto wireless = std::make_shared<oxtest::TestPort>(Code("phpB"), 0, nullptr, Code("pc!w"), "w", kVisibleOutput);
  auto quiesceable = Visible("phpw");  // every way port can set its routability
  auto fixed = std::make_shared<oxtest::TestPort>(Code("pspk"), 0, nullptr, Code("pcbi"), "s", kVisibleOutput);
  const struct {
    uint32_t filter;
    bool wireless;
    bool quiesceable;
    bool fixed;
  } cases[] = {{0, true, true, true}, {1, false, true, true}, {2, true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const ox::PortFilter filter = ox::MakeActivePortsFilter(c.filter);
    EXPECT_EQ(ox::PortFilter::Matches(*wireless, filter), c.wireless);
    EXPECT_EQ(ox::PortFilter::Matches(*quiesceable, filter), c.quiesceable);
    EXPECT_EQ(ox::PortFilter::Matches(*fixed, filter), c.fixed);
  }
  // Values past 2 are refused with an exception that names the number, not treated as one of the
  // known filters.
  EXPECT_EQ(MessageOf<std::logic_error>([] { ox::MakeActivePortsFilter(3); }),
            "Bad ActivePortsFilter passed to function: 3.");
}

TEST_F(PortQueriesTest, FilterTexts) {
  ox::PortFilter builtIn;
  builtIn.mCriteria = 0x2AA0A9A;
  builtIn.mValue = ox::Option<uint32_t>(FourCC("imdf"));
  ox::PortFilter typed;
  typed.mPortTypes = {FourCC("pspk")};
  typed.mVirtualDeviceType = FourCC("vdef");
  typed.mUID = ox::Option<std::string>("uid");
  typed.mCriteria = 0x2AAAAA9;
  EXPECT_EQ(ox::PortFilterToString(ox::PortFilter{}), "[ empty ]");
  // The mode comes first in the text although the criteria were set before it; the parts have an
  // order of their own and are joined by semicolons.
  EXPECT_EQ(ox::PortFilterToString(builtIn), "[ Supported mode: imdf; output; client visible; built-in ]");
  // Types, device type and UID come ahead of the words for the criteria, and a part that isn't set
  // leaves no gap.
  EXPECT_EQ(ox::PortFilterToString(typed),
            "[ Port types: { 'pspk' }; Allowed OXT type: vdef; UID: uid; not connected ]");
}

// The scan does two things: it returns the usable ports as a set, and it reorders the caller's
// candidate list. It goes on after the first route that works, otherwise the headset of the third
// route would be missing.
TEST_F(PortQueriesTest, TheScanFindsPortsThroughLaterRoutesAndMovesUsableOnesAhead) {
  for (const auto& port : {mHeadset, mSpeaker}) Connect(port);
  auto unused = Visible("pusb");
  Connect(unused);
  oxtest::RoutingLock lock;
  // The unused port leads at first. The speaker's route gives speaker, unused, headset; the
  // receiver's changes nothing; the headset's gives headset, speaker, unused.
  ox::PortList candidates{unused, mHeadset, mSpeaker};
  const ox::CategoryMode categoryMode{FourCC("csav"), FourCC("imdf"), {}};

  const ox::PortScanResult result =
      ox::ScanAbstractRoutesForPorts(Manager(), categoryMode, candidates, {}, {}, {}, false, true);

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mPorts, (std::set<std::shared_ptr<ox::Port>>{mHeadset, mSpeaker}));
  // Each connection's usable ports move ahead, keeping their order: the last route's lead.
  EXPECT_EQ(candidates, (ox::PortList{mHeadset, mSpeaker, unused}));

  // Having no candidates is not an error: the status stays 0.
  ox::PortList none;
  EXPECT_EQ(ox::ScanAbstractRoutesForPorts(Manager(), categoryMode, none, {}, {}, {}, false, true).mStatus, 0);
  // A category the database doesn't have gives status 2 and no ports, which keeps it apart from a
  // scan that simply had nothing to find.
  const ox::CategoryMode missing{FourCC("cxxx"), FourCC("imdf"), {}};
  const ox::PortScanResult absent =
      ox::ScanAbstractRoutesForPorts(Manager(), missing, candidates, {}, {}, {}, false, true);
  EXPECT_EQ(absent.mStatus, 2);
  EXPECT_TRUE(absent.mPorts.empty());
}

// The microphone is connected and among the candidates, and only the alternate device's category
// uses it. Once that device is hidden, no route leads to the microphone.
TEST_F(PortQueriesTest, AHiddenAlternateDeviceIsNotScanned) {
  AddCategory("cspd", {Route({{"pmbi", "pap "}})}, "cstd", 1);
  // The last argument is the visibility test; answering false for every category mode hides the
  // device.
  const std::vector<ox::AlternateOXTSpecification> alternates{ox::AlternateOXTSpecification(
      4, {FourCC("pmbi")}, 1, FourCC("vspd"), FourCC("cspd"), FourCC("imdf"), false, ox::AlternateOXTSpecification::AnyPort(),
      ox::AlternateOXTSpecification::AnyActivation(), [](const ox::CategoryMode&) { return false; })};
  // The route stores only the address, so the vector has to outlive the scan.
  Category("csav").mRoutes[0].mAlternateOXTSpecifications = &alternates;
  auto microphone = Visible("pmbi", ox::kPortFlag_Input | ox::kPortFlag_Visible | ox::kPortFlag_Cacheable);
  Connect(mSpeaker);
  Connect(microphone);
  oxtest::RoutingLock lock;
  ox::PortList candidates{mSpeaker, microphone};

  const ox::PortScanResult result = ox::ScanAbstractRoutesForPorts(
      Manager(), ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}}, candidates, {}, {}, {}, false, true);

  EXPECT_EQ(result.mPorts, std::set<std::shared_ptr<ox::Port>>{mSpeaker});
  // Logged once, for the one route that has the specification.
  EXPECT_EQ(oxtest::CountText(mSink, "Skipping alternate OXT record for Device Type vspd because it is marked "
                                     "as hidden."),
            1u);
}

// Of the main category only the receiver's route can be used, as neither the speaker nor the
// headset is connected, and that route is the one with the hidden alternate device.
TEST_F(PortQueriesTest, EvaluationReportsTheVisibleRoutesOnly) {
  AddCategory("cspd", {Route({{"pmbi", "pap "}})}, "cstd", 1);
  const std::vector<ox::AlternateOXTSpecification> alternates{ox::AlternateOXTSpecification(
      4, {}, 0, FourCC("vspd"), FourCC("cspd"), FourCC("imdf"), false, ox::AlternateOXTSpecification::AnyPort(),
      ox::AlternateOXTSpecification::AnyActivation(), [](const ox::CategoryMode&) { return false; })};
  // Index 1 is the receiver's route. The vector is held by address and must stay alive until the
  // evaluation is done.
  Category("csav").mRoutes[1].mAlternateOXTSpecifications = &alternates;
  auto microphone = Visible("pmbi", ox::kPortFlag_Input | ox::kPortFlag_Visible | ox::kPortFlag_Cacheable);
  Connect(mReceiver);
  Connect(microphone);

  const ox::RoutingManager::RouteEvaluation evaluation =
      Manager().EvaluateRouteConfiguration(Configuration("csav"), ox::kActivePortsFilter_All);

  EXPECT_EQ(evaluation.mStatus, 0);
  // One entry, for the main device; the hidden device gets none, though its microphone is
  // connected.
  ASSERT_EQ(evaluation.mEntries.size(), 1u);
  EXPECT_EQ(evaluation.mEntries[0].mIdentity, (ox::DeviceIdentity{FourCC("vdef"), 0}));
  EXPECT_EQ(evaluation.mEntries[0].mPorts, ox::PortList{mReceiver});
  // Evaluating only reports: nothing was prepared and the handler received no route.
  EXPECT_EQ(mRecord.mPrepared, 0);
  EXPECT_TRUE(mHandler->mRoutes.empty());
}

// The missing category comes back as a status with no entries, not as an exception, and the log
// still gets its one line with the result.
TEST_F(PortQueriesTest, EvaluatingAMissingCategoryAnswersStatusTwo) {
  const auto evaluation = Manager().EvaluateRouteConfiguration(Configuration("cxxx"), ox::kActivePortsFilter_All);

  EXPECT_EQ(evaluation.mStatus, 2);
  EXPECT_TRUE(evaluation.mEntries.empty());
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "For [ [ Category: 'cxxx'; Mode: 'imdf' ]"), 1u);
  EXPECT_NE(mSink.FindContaining(": failed with result 2"), std::nullopt);
}

}  // namespace

namespace {

// The configuration names a category that exists, but the evaluation looks up the manager's
// current one. Before the first activation that lookup finds nothing, and it ends in a runtime
// error, not in a status.
TEST_F(PortQueriesTest, AnOnDemandEvaluationNeedsTheCurrentCategory) {
  // The port, activation, category mode and route conditions are all the accept-anything ones, so
  // none of them is what stops the evaluation.
  const ox::AlternateOXTSpecification onDemand(9, 25, {}, {}, 1, FourCC("vodd"), FourCC("csav"), {FourCC("imdf")},
                                               true, ox::AlternateOXTSpecification::AnyPort(),
                                               ox::AlternateOXTSpecification::AnyActivation(),
                                               ox::AlternateOXTSpecification::AnyCategoryMode(),
                                               ox::AlternateOXTSpecification::AnyRoutes(), {});
  // Nothing has been routed yet: the manager has no current category.
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { Manager().EvaluateOnDemandOXT(Configuration("csav"), onDemand); }),
            "Corruption in the routing database. Calling find(mCurrentCategory) returned an invalid iterator.");
}

}  // namespace
