// Building concrete routes from abstract routes over connected test ports, and the culling of the
// default device's routes by the ringer switch, the alarm rule and the null-output rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "RoutingWaysFixture.h"
#include "routing/engine/ConcreteRouteBuilder.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::WayPort;

// Looks for the part within single lines; a text that runs over two log lines isn't found.
bool Logged(const logging::CaptureSink& sink, const std::string& part) {
  const std::vector<std::string> texts = oxtest::Texts(sink);
  return std::any_of(texts.begin(), texts.end(), [&part](const std::string& t) { return t.find(part) != std::string::npos; });
}

// Connects only the application processor port and the speaker. A test that needs the headphones
// or the microphone connects them itself, which lets it have a route with an absent port.
class BuilderTest : public oxtest::WaysFixture {
 protected:
  BuilderTest() {
    Connect(mApp);
    Connect(mSpeaker);
  }

  // Registers the route as the only one of "csav" and builds it through the free function, without
  // the manager's activation. Each call replaces the category of the call before, so one test can
  // build the same route under several category types.
  ox::ConcreteRouteList Build(const ox::AbstractRoute& route, const char* categoryType, uint8_t direction,
                              const char* coupling, std::set<uint32_t> disallowedTypes = {}) {
    AddCategory("csav", {route}, categoryType, direction);
    ox::ConcreteRouteBuildParameters parameters;
    // A plain pointer into the database, so the category must not be replaced before the build
    // returns.
    parameters.mCategory = &Category("csav");
    parameters.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};
    parameters.mDisallowedPortTypes = std::move(disallowedTypes);
    parameters.mStreamCouplingPolicy = Code(coupling);
    // No port is excluded and every candidate is accepted, so whatever the build turns down is
    // turned down by its own rules.
    return ox::BuildConcreteRoutesExcludingPorts(route, parameters, {}, ox::AcceptEveryCandidate);
  }

  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, 0);
  std::shared_ptr<WayPort> mSpeaker = oxtest::Output(FourCC("pspk"));
  std::shared_ptr<WayPort> mHeadphones = oxtest::Output(FourCC("phpw"));
  std::shared_ptr<WayPort> mMicrophone = oxtest::Input(FourCC("pmbi"));
};

// One row of the build table: how the route, category and ports are set up, then the routes and
// the log text expected.
struct BuildCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> connections;
  // Runs parallel to the connections; left empty, every connection is required, as the
  // "RequiredAbsent" row shows.
  std::vector<bool> optional;
  const char* categoryType;
  // 1 asks for an input, 2 for an output and 3 for both.
  uint8_t direction;
  const char* coupling;
  bool connectHeadphones;
  bool speakerRefusesHeadphones;
  std::set<uint32_t> disallowedTypes;
  // In the order built; an empty list means that the build gives no route.
  std::vector<std::pair<const char*, size_t>> routes;  // device type, connection count
  const char* logged;
};

class BuildTable : public BuilderTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(BuildTable, BuildsTheExpectedRoutes) {
  const BuildCase& c = GetParam();
  // Connected in every row, so a row that fails for want of an input fails because its route has
  // no input connection, not because the port is missing.
  Connect(mMicrophone);
  if (c.connectHeadphones) Connect(mHeadphones);
  // Holds a bare pointer; the fixture keeps the headphones alive for the whole test.
  if (c.speakerRefusesHeadphones) mSpeaker->mIncompatible.insert(mHeadphones.get());

  const ox::ConcreteRouteList routes =
      Build(Route(c.connections, c.optional), c.categoryType, c.direction, c.coupling, c.disallowedTypes);

  // Stops here on a mismatch, because the loop below indexes both lists with one counter.
  ASSERT_EQ(routes.size(), c.routes.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].mIdentity.mDeviceType, Code(c.routes[i].first)) << i;
    EXPECT_EQ(routes[i].mConnections.size(), c.routes[i].second) << i;
  }
  EXPECT_TRUE(Logged(mSink, c.logged)) << c.logged;
}

// An optional connection to an absent port is left out, while a required one ends the build.
// Decoupled routing gives two routes of one connection each, the input's "vdfi" ahead of the
// output's "vdef"; with no input connection it gives none. The last pair of incompatible outputs
// differs only in category type: "cbrd" keeps the first and builds one route, "cstd" refuses both
// and builds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildTable,
    ::testing::Values(
        BuildCase{"OptionalAbsent", {{"pap ", "pspk"}, {"pap ", "phpw"}}, {false, true}, "cstd", 2, "coup", false, false,
                  {}, {{"vdef", 1}}, "Attempt to build concrete route(s) succeeded"},
        BuildCase{"RequiredAbsent", {{"pap ", "phpw"}}, {}, "cstd", 2, "coup", false, false, {}, {},
                  "is required and cannot be used for a concrete route: source is connected: 1; destination is "
                  "connected: 0; connection is permitted: 0"},
        BuildCase{"RequiredDisallowedType", {{"pap ", "pspk"}}, {}, "cstd", 2, "coup", false, false, {Code("pspk")}, {},
                  "source is connected: 1; destination is connected: 1; connection is permitted: 0"},
        BuildCase{"Decoupled", {{"pap ", "pspk"}, {"pmbi", "pap "}}, {}, "cstd", 3, "decp", false, false, {},
                  {{"vdfi", 1}, {"vdef", 1}}, "Successfully Built concrete route"},
        BuildCase{"DecoupledWithoutInput", {{"pap ", "pspk"}}, {}, "cstd", 3, "decp", false, false, {}, {},
                  "unable to locate any valid connections."},
        BuildCase{"BroadcastKeepsTheFirst", {{"pap ", "pspk"}, {"pap ", "phpw"}}, {}, "cbrd", 2, "coup", true, true, {},
                  {{"vdef", 1}}, "Incompatible connections: "},
        BuildCase{"StandardRefusesThePair", {{"pap ", "pspk"}, {"pap ", "phpw"}}, {}, "cstd", 2, "coup", true, true, {},
                  {}, "the concrete connection list is not permitted."},
        BuildCase{"InputCategoryWithOutputsOnly", {{"pap ", "pspk"}}, {}, "cstd", 1, "coup", false, false, {}, {},
                  "unable to locate a valid input connection for a category specifying input connections."}),
    [](const ::testing::TestParamInfo<BuildCase>& p) { return std::string(p.param.name); });

// The route by itself is buildable, speaker and source both being connected, so the build gets as
// far as the coupling policy and throws there instead of returning an empty list.
TEST_F(BuilderTest, AnUnknownCouplingFailsItsPostconditionOnceARouteIsBuilt) {
  EXPECT_THROW(
      {
        try {
          Build(Route({{"pap ", "pspk"}}), "cstd", 2, "xxxx");
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "Postcondition failure.");
          throw;
        }
      },
      std::logic_error);
}

// One abstract connection becomes two concrete ones. The connected port stands for its partners
// and isn't a destination itself; the partners are reached through it and aren't connected on
// their own.
TEST_F(BuilderTest, TheSplitterFansADestinationOutToItsPartners) {
  auto left = oxtest::Output(FourCC("phpB"));
  auto right = oxtest::Output(FourCC("phpB"));
  auto a2dp = oxtest::Output(FourCC("phpB"));
  a2dp->mSplitterPartners = {left, right};
  Connect(a2dp);
  AddCategory("csav", {Route({{"pap ", "phpB"}})});
  // The permission belongs to a mode of the category, so it has to be set for the same mode that
  // the parameters name below.
  Category("csav").mModeSettings[FourCC("imdf")].mSplitterAllowed = ox::Option<bool>(true);
  // Build() registers the category and builds in one go, which leaves no moment to set the
  // splitter permission, so the parameters are put together here.
  ox::ConcreteRouteBuildParameters parameters;
  parameters.mCategory = &Category("csav");
  parameters.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}};

  const ox::ConcreteRouteList routes = ox::BuildConcreteRoutesExcludingPorts(
      Category("csav").mRoutes.front(), parameters, {}, ox::AcceptEveryCandidate);

  ASSERT_EQ(routes.size(), 1u);
  // Checked before the two connections are indexed.
  ASSERT_EQ(routes[0].mConnections.size(), 2u);
  EXPECT_EQ(routes[0].mConnections[0].mDestinationPort, left);
  EXPECT_EQ(routes[0].mConnections[1].mDestinationPort, right);
  // The partner's connection comes from the same application processor port as the first (the
  // port manager's own one is connected too, and serves every device).
  ASSERT_NE(routes[0].mConnections[1].mSourcePort, nullptr);
  EXPECT_EQ(routes[0].mConnections[1].mSourcePort, routes[0].mConnections[0].mSourcePort);
  EXPECT_EQ(routes[0].mConnections[1].mSourcePort->GetPortType(), ox::kOrvexPortTypeAP);
}

// The same unroutable speaker gives no route in a standard category and one route in a broadcast
// category. Out of the ear, the broadcast category refuses it as well.
TEST_F(BuilderTest, ABroadcastBuildUsesUnroutablePortsButNoneOutOfTheEar) {
  mSpeaker->mRoutable = false;
  EXPECT_EQ(Build(Route({{"pap ", "pspk"}}), "cstd", 2, "coup").size(), 0u);
  EXPECT_EQ(Build(Route({{"pap ", "pspk"}}), "cbrd", 2, "coup").size(), 1u);
  // State 2 is out of the ear and 1 is in the ear; the speaker is still unroutable at this point.
  mSpeaker->mInEarState = 2;
  EXPECT_EQ(Build(Route({{"pap ", "pspk"}}), "cbrd", 2, "coup").size(), 0u);
}

// --- culling ------------------------------------------------------------------------------------

class CullingTest : public BuilderTest {
 protected:
  // Builds the category's first abstract route and culls it, without activating anything. The
  // result keeps a route even if all its connections were culled, so callers look at the
  // connections and not only at the number of routes.
  ox::ConcreteRouteList Cull(const char* category, const char* mode = "imdf", bool obeysRinger = false) {
    const ox::AbstractRoute& route = Category(category).mRoutes.front();
    // Overwritten on every call, so the argument decides and not the way the category was
    // registered.
    Category(category).mObeysRingerSwitch = obeysRinger;
    oxtest::RoutingLock lock;
    ox::LocateDefaultDeviceRouteCommand command(&Manager(), Request(category, mode), &mLocated);
    return Manager().BuildAndCullConcreteRoutes(route, Category(category), command);
  }

  // The command needs a list to write the located ports to; the tests read only the returned
  // routes.
  ox::PortList mLocated;
  // Handed to ports by address, so it lives in the fixture and not in a helper.
  oxtest::TestPhysicalDevice mDevice{0, "accessory"};
};

// Two conditions must meet: the port carries the ringer flag and the category obeys the switch.
// With the first alone both connections stay.
TEST_F(CullingTest, TheRingerSwitchSilencesPortsThatObeyItInCategoriesThatObeyIt) {
  auto ringing = std::make_shared<WayPort>(FourCC("phpw"), ox::kPortFlag_CulledWhenRingerOff);
  Connect(ringing);
  AddCategory("csav", {Route({{"pap ", "pspk"}, {"pap ", "phpw"}})});

  // The ringer switch starts off.
  EXPECT_EQ(Cull("csav", "imdf", false).front().mConnections.size(), 2u);
  // The same route and the same ports; only the category's obedience has changed, and the flagged
  // headphones drop out while the speaker, which has no such flag, stays.
  const ox::ConcreteRouteList culled = Cull("csav", "imdf", true);
  EXPECT_EQ(DestinationTypes(culled.front()), std::vector<uint32_t>{FourCC("pspk")});
  EXPECT_TRUE(Logged(mSink, "Culling route connection because ringer switch is off. Source port type = 'pap ', "
                            "Destination port type = 'phpw'"));
}

// The null output gives way only to a real one. As the sole destination it stays, so the route
// keeps a connection.
TEST_F(CullingTest, ANullOutputBesideARealOutputIsPruned) {
  Connect(oxtest::Output(FourCC("pnul")));
  AddCategory("csav", {Route({{"pap ", "pnul"}, {"pap ", "pspk"}})});
  EXPECT_EQ(DestinationTypes(Cull("csav").front()), std::vector<uint32_t>{FourCC("pspk")});

  AddCategory("csav", {Route({{"pap ", "pnul"}})});
  EXPECT_EQ(DestinationTypes(Cull("csav").front()), std::vector<uint32_t>{FourCC("pnul")});
}

struct AlarmCase {
  const char* name;
  const char* portType;
  // Tells a device without the property from one whose property is 0; the two get different
  // answers.
  bool hasOost;
  uint32_t oost;
  bool headphones;
  const char* mode;
  bool kept;
};

class AlarmTable : public CullingTest, public ::testing::WithParamInterface<AlarmCase> {};

// Each row puts one port of the accessory into an alarm category and checks whether its connection
// survives. The property is set before the port is made and the route is culled.
TEST_P(AlarmTable, TheAlarmRuleKeepsOnlyTheOwnAccessoriesAnswers) {
  const AlarmCase& c = GetParam();
  if (c.hasOost) mDevice.mProperties.Set(FourCC("oost"), c.oost);
  auto port = oxtest::Output(Code(c.portType), &mDevice);
  if (c.headphones) port->mEndpointType = ox::Option<uint32_t>(FourCC("ephp"));
  Connect(port);
  AddCategory("calm", {Route({{"pap ", c.portType}})});

  const ox::ConcreteRouteList routes = Cull("calm", c.mode);

  // A culled connection leaves an empty route behind, so there is one route either way and only
  // its connections differ.
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].mConnections.size(), c.kept ? 1u : 0u);
  if (!c.kept) {
    // The log gives the accessory flag as true for any value other than 0.
    EXPECT_TRUE(Logged(mSink, std::string("QuarnellAccessory = '") + (c.oost != 0 ? "true'" : "false'")));
  }
}

// Without the property the port is kept, and so are a "pleo" port and the "sosn" mode even with
// the value 0. Otherwise both conditions must hold: value 1 with the "ephp" endpoint is kept,
// value 1 without it is dropped, and so is value 0 with it.
INSTANTIATE_TEST_SUITE_P(Cases, AlarmTable,
                         ::testing::Values(AlarmCase{"NoOost", "phpB", false, 0, false, "imdf", true},
                                           AlarmCase{"LowEnergyOutput", "pleo", true, 0, false, "imdf", true},
                                           AlarmCase{"OwnHeadphones", "phpB", true, 1, true, "imdf", true},
                                           AlarmCase{"OwnOtherEndpoint", "phpB", true, 1, false, "imdf", false},
                                           AlarmCase{"HeadphonesWithZeroOost", "phpB", true, 0, true, "imdf", false},
                                           AlarmCase{"SosMode", "phpB", true, 0, false, "sosn", true}),
                         [](const ::testing::TestParamInfo<AlarmCase>& p) { return std::string(p.param.name); });

TEST_F(CullingTest, TheCategoryRuleDropsOutOfEarAndUnownedDestinations) {
  auto out = oxtest::Output(FourCC("phpB"));
  // Out of the ear: the headset's connection is dropped and the speaker's stays.
  out->mInEarState = 2;
  Connect(out);
  AddCategory("crng", {Route({{"pap ", "pspk"}, {"pap ", "phpB"}})});
  EXPECT_EQ(DestinationTypes(Cull("crng").front()), std::vector<uint32_t>{FourCC("pspk")});
}

// The speaker is listed first, yet it is the one culled once the headset is in the ear, so the
// order of connections doesn't protect it.
TEST_F(CullingTest, AnInEarDestinationDisplacesTheOthersInRingtones) {
  auto headset = oxtest::Output(FourCC("phpB"));
  Connect(headset);
  AddCategory("crng", {Route({{"pap ", "pspk"}, {"pap ", "phpB"}})});
  // Neither in ear (the headset answers no state): both ring.
  EXPECT_EQ(DestinationTypes(Cull("crng").front()), (std::vector<uint32_t>{FourCC("pspk"), FourCC("phpB")}));
  headset->mInEarState = 1;
  EXPECT_EQ(DestinationTypes(Cull("crng").front()), std::vector<uint32_t>{FourCC("phpB")});
  EXPECT_TRUE(Logged(mSink, "Culling route connection because there already is an active port for given category. "
                            "Source port type = 'pap ', Destination port type = 'pspk'"));
  // Playback categories keep every destination.
  AddCategory("csav", {Route({{"pap ", "pspk"}, {"pap ", "phpB"}})});
  // The headset is still in the ear here, so the category alone accounts for both connections
  // staying.
  EXPECT_EQ(Cull("csav").front().mConnections.size(), 2u);
}

// The car kit is dropped whatever the headset's state. The headset joins the speaker while it
// isn't in the ear and replaces it once it is.
TEST_F(CullingTest, EmergencyAlertsSkipACarKitAndGiveWayToAnInEarHeadset) {
  auto car = oxtest::Output(FourCC("phpb"));
  // This endpoint type is what marks the port as a car kit for the rule.
  car->mEndpointType = ox::Option<uint32_t>(FourCC("epvh"));
  auto headset = oxtest::Output(FourCC("phpB"));
  Connect(car);
  Connect(headset);
  for (const char* category : {"cema", "cemm"}) {
    // Put back on each pass, since the first category leaves the headset in the ear.
    headset->mInEarState = 0;
    AddCategory(category, {Route({{"pap ", "pspk"}, {"pap ", "phpb"}, {"pap ", "phpB"}})});
    EXPECT_EQ(DestinationTypes(Cull(category).front()), (std::vector<uint32_t>{FourCC("pspk"), FourCC("phpB")}))
        << category;
    headset->mInEarState = 1;
    EXPECT_EQ(DestinationTypes(Cull(category).front()), std::vector<uint32_t>{FourCC("phpB")}) << category;
  }
  EXPECT_TRUE(Logged(mSink, "Culling route connection because Stolbar BT port is not allowed in emergency alert routes."));
  // Elsewhere a car kit is an output like any other.
  AddCategory("crng", {Route({{"pap ", "phpb"}})});
  // The headset is still in the ear, but this route doesn't list it, so nothing displaces the car
  // kit.
  EXPECT_EQ(DestinationTypes(Cull("crng").front()), std::vector<uint32_t>{FourCC("phpb")});
}

}  // namespace
