// Which handler kind takes a route, in the product list's order, and the port roles each kind
// hands its processing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakePhysicalDevice.h"
#include "LogTexts.h"
#include "RoutingHandlerTestSupport.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandler.h"
#include "utilities/Log.h"

namespace routingtest {
namespace {

// A kind with a processing that does nothing, named for the tables.
template <class Kind>
class Named : public Kind {
 public:
  explicit Named(std::string inName) : mName(std::move(inName)) {}
  // Does nothing and reports zero, because these tests ask a kind only whether it accepts a route
  // and which roles it assigns.
  int32_t ProcessRoute(const ox::RouteProcessingInfo&, ox::RoutingHandlerActionList&, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    return 0;
  }
  std::string mName;
};

// The name sits beside the handler because the pointer is to the base class, through which the
// name held by Named cannot be reached.
struct Entry {
  std::shared_ptr<ox::RoutingHandler> mHandler;
  std::string mName;
};

template <class Kind>
Entry Make(const char* inName) {
  return Entry{std::make_shared<Named<Kind>>(inName), inName};
}

// The product list's order.
std::vector<Entry> ProductList() {
  // Order is part of the behaviour under test, as the search stops at the first kind that accepts.
  // Each splitter kind stands ahead of its plain counterpart, so a route over splitter partners is
  // offered to the splitter kind first.
  return {Make<ox::RoutingHandler_SplitterBroadcast>("splitter broadcast"),
          Make<ox::RoutingHandler_Broadcast>("broadcast"),
          Make<ox::RoutingHandler_Multi>("multi"),
          Make<ox::RoutingHandler_SplitterPlayback>("splitter playback"),
          Make<ox::RoutingHandler_Playback>("playback"),
          Make<ox::RoutingHandler_Call>("call"),
          Make<ox::RoutingHandler_Record>("record"),
          Make<ox::RoutingHandler_PlaybackAndRecord>("playback and record")};
}

// Asks a newly built list on every call, so no handler carries state from one route to the next.
// "none" means that all eight kinds refused.
std::string FirstTaker(const ox::RouteProcessingInfo& inRoute) {
  for (const Entry& entry : ProductList()) {
    if (entry.mHandler->HandlesRoute(inRoute)) return entry.mName;
  }
  return "none";
}

class RoutingHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

// Each row is a whole route, and the connections' order counts as well as their types: 'pmbi'
// followed by 'pstp' is a recording, while the same two reversed are taken by no kind.
TEST_F(RoutingHandlerTest, TheFirstKindInListOrderThatAcceptsTakesTheRoute) {
  // Category type and mode can change the outcome for identical connections. 'pap ' to 'pspk'
  // alone is playback under 'cstd' and 'cbrd' but multi under 'comn', and the route with 'pmbi'
  // and 'pspr' inputs is accepted in 'vpgc' and refused in 'imdf'.
  const struct {
    std::vector<std::pair<const char*, const char*>> connections;
    const char* categoryType;
    const char* mode;
    const char* taker;
  } cases[] = {
      {{{"pap ", "pspk"}}, "cstd", "imdf", "playback"},
      {{{"pap ", "pspk"}, {"pap ", "phac"}}, "cstd", "imdf", "playback"},
      {{{"pap ", "pspk"}, {"panc", "pap "}}, "cstd", "imdf", "playback"},
      {{{"pap ", "pspk"}, {"pap ", "phac"}, {"pap ", "prec"}}, "cstd", "imdf", "none"},
      {{{"pap ", "phac"}}, "cstd", "imdf", "none"},
      {{{"pmbi", "pap "}}, "cstd", "imdf", "record"},
      {{{"pmbi", "pap "}, {"pstp", "pap "}}, "cstd", "imdf", "record"},
      {{{"pstp", "pap "}, {"pmbi", "pap "}}, "cstd", "imdf", "none"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}}, "cstd", "imdf", "playback and record"},
      {{{"pap ", "pspk"}, {"pap ", "prec"}}, "cstd", "imdf", "none"},
      {{{"pap ", "prec"}, {"pmbi", "pap "}, {"pap ", "phac"}}, "cstd", "imdf", "playback and record"},
      {{{"pap ", "prec"}, {"pmbi", "pap "}, {"pap ", "phac"}}, "cstd", "vpvo", "playback and record"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}, {"pspr", "pap "}}, "cstd", "vpgc", "playback and record"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}, {"pspr", "pap "}}, "cstd", "imdf", "none"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}, {"pstp", "pap "}}, "cstd", "imdf", "playback and record"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}, {"pa2t", "pap "}}, "cstd", "fdra", "playback and record"},
      {{{"pap ", "prec"}, {"pmbi", "pap "}, {"panc", "pap "}}, "cstd", "imdf", "playback and record"},
      // The car row with its tap input, as its port publishes it; an unpublished code is refused.
      {{{"pap ", "psto"}, {"psti", "pap "}, {"pcpt", "pap "}}, "cstd", "vpvo", "playback and record"},
      {{{"pap ", "psto"}, {"psti", "pap "}, {"pkrt", "pap "}}, "cstd", "vpvo", "none"},
      {{{"pap ", "plms"}, {"pmbi", "pap "}, {"past", "pap "}}, "cstd", "vpgc", "playback and record"},
      {{{"pap ", "pspk"}}, "comn", "imdf", "multi"},
      {{{"pmbi", "pap "}, {"pap ", "prec"}, {"pap ", "phac"}, {"pap ", "pspk"}}, "comn", "imdf", "multi"},
      {{{"pap ", "pspk"}, {"pap ", "phpB"}}, "cbrd", "imdf", "broadcast"},
      {{{"pap ", "pspk"}}, "cbrd", "imdf", "playback"},
      {{{"pap ", "pspk"}, {"pmbi", "pap "}}, "cbrd", "imdf", "playback and record"},
      {{{"pdln", "prec"}, {"pmbi", "puln"}}, "cstd", "imdf", "call"},
      {{{"pdln", "prec"}, {"pdln", "phac"}, {"pmbi", "puln"}, {"pap ", "prec"}}, "cstd", "imdf", "call"},
      {{{"pdln", "prec"}, {"pmbi", "puln"}, {"pmbi", "puln"}}, "cstd", "imdf", "none"},
      {{{"pdln", "pap "}, {"pap ", "puln"}}, "cstd", "imdf", "playback and record"},
  };
  for (const auto& c : cases) {
    // A new builder for each row, since connections accumulate in it. Within a row a repeated type
    // reuses one port, so 'pap ' is the same port on both sides of a duplex route.
    RouteBuilder builder;
    builder.Category("ctst", c.categoryType).Mode(c.mode);
    std::string text;
    for (const auto& [source, destination] : c.connections) {
      builder.Connect(source, destination);
      // Spells out the route for the failure message, as the rows have no names.
      text += std::string(source) + "->" + destination + " ";
    }
    EXPECT_EQ(FirstTaker(builder.Build()), c.taker) << text << c.categoryType << " " << c.mode;
  }
}

// Asks the call kind directly rather than through the list, so that the log lines come from this
// one refusal.
TEST_F(RoutingHandlerTest, ACallWhosePlaybackMissesTheDownlinkDestinationIsRefusedWithItsLine) {
  RouteBuilder builder;
  // The downlink goes to 'prec' but playback goes to 'pspk'. In the table above, a call whose
  // playback also goes to 'prec' is accepted.
  builder.Connect("pdln", "prec").Connect("pmbi", "puln").Connect("pap ", "pspk");
  Named<ox::RoutingHandler_Call> call("call");
  EXPECT_FALSE(call.HandlesRoute(builder.Build()));
  EXPECT_EQ(oxtest::CountText(mSink, "playback port does not match call output port"), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "RoutingHandler_Call doesn't handle the given route."), 1u);
  EXPECT_EQ(call.GetType(), FourCC("tcal"));
}

// Role -> index of the connection in the route.
using Roles = std::map<ox::PortRole, size_t>;

template <class Kind>
Roles RolesOf(const RouteBuilder& inBuilder) {
  Named<Kind> handler("");
  // Named rather than passed as a temporary, so the route information is still alive while the
  // roles are read.
  const ox::RouteProcessingInfo route = inBuilder.Build();
  Roles roles;
  for (const auto& [role, connection] : handler.GetPortRoles(route)) {
    // The subtraction is valid only because the handler returns pointers into the route's own
    // connection array, which the builder still owns. A pointer to a copied connection would give
    // a meaningless index.
    roles[role] = static_cast<size_t>(connection - inBuilder.Route().mConnections.data());
  }
  return roles;
}

// In every expected pair the role comes first and the connection's position second. One connection
// may hold several roles, and a connection may end up with none.
TEST_F(RoutingHandlerTest, EachKindGivesTheFirstQualifyingConnectionItsRoles) {
  RouteBuilder playback;
  // Position 0 ('panc') gets role 2, position 1 ('pspk') gets both 8 and 1, and position 2
  // ('phac') gets 3. The last one, to 'prec', gets nothing because role 1 is already taken.
  playback.Connect("panc", "pap ").Connect("pap ", "pspk").Connect("pap ", "phac").Connect("pap ", "prec");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_Playback>(playback), (Roles{{2, 0}, {8, 1}, {1, 1}, {3, 2}}));

  RouteBuilder speaker;
  speaker.Connect("pap ", "pspk");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_Playback>(speaker), (Roles{{8, 0}, {1, 0}}));

  RouteBuilder duplex;
  // Four of the five connections get a role. The final 'pspr' to 'pspk' does not end at 'pap '
  // like the input before it and is left out.
  duplex.Connect("pap ", "prec").Connect("pmbi", "pap ").Connect("pspr", "pap ").Connect("pstp", "pap ").Connect("pspr", "pspk");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_PlaybackAndRecord>(duplex), (Roles{{1, 0}, {0, 1}, {4, 2}, {9, 3}}));

  RouteBuilder car;
  // Role 9 goes to 'pcpt' here just as it went to 'pstp' above, so it follows the kind of tap
  // stream and not one particular port type.
  car.Connect("pap ", "psto").Connect("psti", "pap ").Connect("pcpt", "pap ");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_PlaybackAndRecord>(car), (Roles{{1, 0}, {0, 1}, {9, 2}}));

  RouteBuilder call;
  // Both downlink connections are used: the first has role 6 and the one to 'phac' has role 3.
  // Playback to 'prec' has role 7 instead of the role 1 it has outside a call.
  call.Connect("pdln", "prec").Connect("pmbi", "puln").Connect("pap ", "prec").Connect("pdln", "phac").Connect("pspr", "pap ").Connect("panc", "pap ");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_Call>(call), (Roles{{6, 0}, {5, 1}, {7, 2}, {3, 3}, {4, 4}, {2, 5}}));

  RouteBuilder broadcast;
  // Roles 1 and 8 fall on separate connections here, whereas in the playback route above the
  // single 'pspk' connection held both.
  broadcast.Connect("pap ", "phpB").Connect("pap ", "pspk");
  EXPECT_EQ(RolesOf<ox::RoutingHandler_Broadcast>(broadcast), (Roles{{1, 0}, {8, 1}}));

  // These two kinds assign no roles, even for a route that contains a microphone input.
  EXPECT_TRUE(RolesOf<ox::RoutingHandler_Record>(duplex).empty());
  EXPECT_TRUE(RolesOf<ox::RoutingHandler_Multi>(duplex).empty());
}

// Checks both sides of the set. 'pspr' is an input like the tap streams yet is not one of them,
// which fits its separate role 4 in the duplex route.
TEST_F(RoutingHandlerTest, TheTapStreamPortTypesAreTheEightReferenceStreams) {
  for (const char* type : {"pstp", "pa2t", "phft", "plet", "phwt", "ptbt", "pcpt", "past"}) {
    EXPECT_TRUE(ox::IsTapStreamPortType(Code(type))) << type;
  }
  for (const char* type : {"pmbi", "pspr", "pap ", "pspk"}) EXPECT_FALSE(ox::IsTapStreamPortType(Code(type))) << type;
}

// A port whose splitter partners are set by the test.
class SplitterPort : public oxtest::TestPort {
 public:
  using TestPort::TestPort;
  ox::PortList CopyAssociatedPorts() const override { return mPartners; }
  // Filled in by the test, and includes the port itself wherever the port is a partner.
  ox::PortList mPartners;
};

// The route's destinations must equal the partner set; a set that is smaller than the route is
// enough to make the splitter kinds decline.
TEST_F(RoutingHandlerTest, SplitterKindsTakeRoutesOverExactlyTheSplitterPartners) {
  const auto first = std::make_shared<SplitterPort>(FourCC("phpB"));
  const auto second = std::make_shared<SplitterPort>(FourCC("phpB"));
  first->mPartners = second->mPartners = {first, second};
  ox::CategoryModeSettingsPair settings;
  ox::CategoryModeSettings::InsertDefaultModeValue(settings, {});
  // Splitting has to be permitted by the category's settings for the mode. The entry is the one
  // for 'imdf', which is the mode the routes use.
  settings.first[FourCC("imdf")].mSplitterAllowed = ox::Option<bool>(true);

  for (const char* categoryType : {"cstd", "cbrd"}) {
    ox::ConcreteRoute route = oxtest::MakeRoute(FourCC("vdef"), 0, {{std::make_shared<oxtest::TestPort>(FourCC("pap ")), first}});
    // The second connection shares the first one's source port, so one source feeds both partners.
    route.mConnections.emplace_back(route.mConnections.front().mSourcePort, second, nullptr, false,
                                    &ox::kEmptyConnectionPropertiesMap());
    const ox::CategoryInfo category({}, settings, Code(categoryType), 0, 0, 0, 0, 0, 0);
    ox::RouteProcessingInfo info;
    // The information keeps addresses of the route and the category, so both are declared before
    // it and live through the same pass.
    info.mProcessingInfo.mRoute = &route;
    info.mProcessingInfo.mCategoryMode = ox::CategoryMode{FourCC("ctst"), FourCC("imdf"), {}};
    info.mProcessingInfo.mCategoryInfo = &category;
    info.mReconfigurationContext = ox::Option<uint32_t>(ox::kReconfigurationContext_Create);
    EXPECT_EQ(FirstTaker(info), std::string(categoryType) == "cbrd" ? "splitter broadcast" : "splitter playback");

    // The route still reaches two ports while the first now lists only itself. With 'cbrd' the
    // plain broadcast kind steps in; with 'cstd' no kind accepts.
    first->mPartners = {first};
    EXPECT_EQ(FirstTaker(info), std::string(categoryType) == "cbrd" ? "broadcast" : "none");
    // Restored for the next category type, which would otherwise start with the reduced set.
    first->mPartners = {first, second};
  }
  // The ports list themselves and each other, so the lists are emptied before the ports go out of
  // scope.
  first->mPartners.clear();
  second->mPartners.clear();
}

// A wired splitter route keeps only the partners whose device does not report 'wsgn'; other
// categories keep every partner.
TEST_F(RoutingHandlerTest, AWiredSplitterRouteLeavesOutThePartnerWhoseDeviceReportsWsgn) {
  // Covers the three states a device can be in: the property missing, present as 0, and present as
  // 1. Only the last one excludes a partner.
  FakePhysicalDevice plain("plain"), cleared("cleared"), marked("marked");
  cleared.Define(Addr("wsgn"), uint32_t{0});
  marked.Define(Addr("wsgn"), uint32_t{1});
  const auto a = std::make_shared<SplitterPort>(FourCC("pusb"), 0, &plain);
  const auto b = std::make_shared<SplitterPort>(FourCC("pusb"), 0, &cleared);
  const auto m = std::make_shared<SplitterPort>(FourCC("pusb"), 0, &marked);
  // Only this port has a partner list, so it has to be the first destination in every row below.
  a->mPartners = {a, b, m};
  ox::CategoryModeSettingsPair settings;
  ox::CategoryModeSettings::InsertDefaultModeValue(settings, {});
  settings.first[FourCC("imdf")].mSplitterAllowed = ox::Option<bool>(true);
  const ox::CategoryInfo category({}, settings, FourCC("cstd"), 0, 0, 0, 0, 0, 0);

  // For 'cspr' the partners a, b and m shrink to a and b, so exactly those two match and any row
  // with m fails. For 'cmed' all three remain, so a and b alone fall one short.
  const struct {
    const char* category;
    std::vector<std::shared_ptr<SplitterPort>> destinations;
    const char* taker;
  } cases[] = {
      {"cspr", {a, b}, "splitter playback"},
      {"cspr", {a, b, m}, "none"},
      {"cspr", {a, m}, "none"},
      {"cmed", {a, b, m}, "splitter playback"},
      {"cmed", {a, b}, "none"},
  };
  for (const auto& c : cases) {
    const auto source = std::make_shared<oxtest::TestPort>(FourCC("pap "));
    ox::ConcreteRoute route = oxtest::MakeRoute(FourCC("vdef"), 0, {{source, c.destinations.front()}});
    // Starts at 1 because MakeRoute has already connected the first destination.
    for (size_t i = 1; i < c.destinations.size(); ++i) {
      route.mConnections.emplace_back(source, c.destinations[i], nullptr, false, &ox::kEmptyConnectionPropertiesMap());
    }
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &route;
    // The category code is what varies between rows; the settings and the type 'cstd' stay the
    // same, so the difference in outcome comes from the code.
    info.mProcessingInfo.mCategoryMode = ox::CategoryMode{Code(c.category), FourCC("imdf"), {}};
    info.mProcessingInfo.mCategoryInfo = &category;
    info.mReconfigurationContext = ox::Option<uint32_t>(ox::kReconfigurationContext_Create);
    EXPECT_EQ(FirstTaker(info), c.taker) << c.category << " over " << c.destinations.size() << " partners";
  }
  // The list contains its own port, so it is emptied before the test ends.
  a->mPartners.clear();
}

}  // namespace
}  // namespace routingtest
