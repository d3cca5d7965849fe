// The filters of the built-in alternate records, on small routes of test ports. Run under
// the reference phone's profile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXTFilters.h"
#include "notify/Notify.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace {

using corvail::FourCC;
using oxtest::Code;
using oxtest::TestPort;
namespace Filters = ox::AlternateOXTFilters;
using PortPair = std::pair<std::shared_ptr<ox::Port>, std::shared_ptr<ox::Port>>;

// Calls the alternate-record filters directly with small hand-made routes and checks their yes or
// no answers. The helpers turn four-character codes into requests, activations, ports and abstract
// connections; concrete routes are passed by std::cref, so they are kept in named locals that
// outlive the calls. Some answers also depend on state outside the arguments, such as connected
// ports, device properties and the ringer state. Tests that change such state do so between calls,
// so the order of their statements matters.
ox::CategoryMode Request(const char* category, const char* mode) {
  return ox::CategoryMode{Code(category), Code(mode), ox::Option<uint32_t>()};
}

ox::RouteInitiationInfo Activation(const char* trigger, const std::string& uid = "") {
  return ox::RouteInitiationInfo{Code(trigger), uid};
}

// Each call makes a new port, so two ports of the same type are still different objects; a test
// that needs one port in several routes has to keep the pointer.
std::shared_ptr<TestPort> MakePort(const char* type) { return std::make_shared<TestPort>(Code(type)); }

// An abstract route's connections from (source, destination) port types.
ox::AbstractConnectionList Abstract(const std::vector<std::pair<const char*, const char*>>& pairs) {
  // The flag and the property map are the same for every connection, which leaves the port types
  // as the one thing that differs between these abstract routes.
  ox::AbstractConnectionList connections;
  for (const auto& [source, destination] : pairs) {
    connections.emplace_back(Code(source), Code(destination), false, ox::kEmptyConnectionPropertiesMap());
  }
  return connections;
}

// GoogleTest builds a new fixture for each test, so the sink and mAP start fresh. Members are
// constructed in declaration order and destroyed in reverse, so mManagers exists before the port
// is made and outlasts the fixture's own hold on it.
class AlternateOXTFiltersTest : public ::testing::Test {
 protected:
  oxtest::ManagersScope mManagers;
  logging::CaptureSink mSink;
  const std::shared_ptr<TestPort> mAP = MakePort("pap ");
};

TEST_F(AlternateOXTFiltersTest, NembraSpeakerOutputStaysOutOfChatsAndBesideAContextZeroOutput) {
  const ox::ConcreteRoute contextOne = oxtest::MakeRoute(FourCC("vnbr"), 1, {{mAP, MakePort("pspk")}});
  const ox::ConcreteRoute contextZero = oxtest::MakeRoute(FourCC("vnbr"), 0, {{mAP, MakePort("pspk")}});
  // The first two rows pass no routes, so no route can be the cause of their refusal. The last two
  // share a mode and differ only in the added context-zero route, which turns the answer from true
  // to false.
  const struct {
    const char* mode;
    ox::ConcreteRouteRefList routes;
    bool expected;
  } cases[] = {
      {"vpvo", {}, false},
      {"fdra", {}, false},
      {"imdf", {std::cref(contextOne)}, true},
      {"imdf", {std::cref(contextOne), std::cref(contextZero)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filters::NembraSpeakerOutputRouteFilter(c.routes, Request("cpar", c.mode), Activation("none")),
              c.expected)
        << c.mode;
  }
  // The category and mode filter is a separate check with its own answer: it refuses 'imdf', a
  // mode the route filter above accepts.
  EXPECT_TRUE(Filters::NembraSpeakerOutputCategoryModeFilter(Request("cpar", "vrom")));
  EXPECT_FALSE(Filters::NembraSpeakerOutputCategoryModeFilter(Request("cpar", "imdf")));
}

TEST_F(AlternateOXTFiltersTest, NembraOutputActivationRefusesHeadsetButtonsAndWaitsForTheCarOutput) {
  const struct {
    const char* trigger;
    bool expected;
  } cases[] = {{"none", true}, {"home", true}, {"davc", true}, {"btbp", false}, {"vehb", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Filters::NembraOutputActivationFilter(Activation(c.trigger)), c.expected) << c.trigger;
  }
  // The filter takes nothing but the activation, so the new port reaches it through the managers.
  // It has to be connected after the table, which expects 'vehb' to be refused; afterwards 'vehb'
  // passes while 'btbp' is still refused.
  mManagers.Connect(MakePort("psao"));
  EXPECT_TRUE(Filters::NembraOutputActivationFilter(Activation("vehb")));
  EXPECT_FALSE(Filters::NembraOutputActivationFilter(Activation("btbp")));
}

TEST_F(AlternateOXTFiltersTest, SharedInputSpeechDetectionFollowsTheDefaultRoutesMicrophone) {
  // This route offers both microphones, so the abstract connections alone cannot settle the
  // answer. The source in the default route does: 'pmbi' gives false and 'pmbt' gives true.
  const ox::AbstractConnectionList both = Abstract({{"pmbi", "pap "}, {"pmbt", "pap "}});
  const ox::AbstractConnectionList neither = Abstract({{"pusi", "pap "}});
  const ox::ConcreteRoute builtIn = oxtest::MakeRoute(FourCC("vdef"), 0, {{MakePort("pmbi"), mAP}});
  const ox::ConcreteRoute handsFree = oxtest::MakeRoute(FourCC("vdef"), 0, {{MakePort("pmbt"), mAP}});
  const ox::CategoryMode request = Request("cvcl", "imdf");
  const struct {
    const ox::AbstractConnectionList* connections;
    const ox::ConcreteRoute* defaultRoute;
    bool expected;
  } cases[] = {
      {&both, &builtIn, false},  // the hands-free input decides
      {&both, &handsFree, true},
      {&neither, &builtIn, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filters::SharedInputSpeechDetectionAbstractRouteFilter(*c.connections, {std::cref(*c.defaultRoute)},
                                                                     request, Activation("none")),
              c.expected);
  }
  // The flexible variant is held to the same two answers as the first two rows of the table.
  EXPECT_TRUE(Filters::FlexibleSharedInputSpeechDetectionAbstractRouteFilter(both, {std::cref(handsFree)}, request,
                                                                             Activation("none")));
  EXPECT_FALSE(Filters::FlexibleSharedInputSpeechDetectionAbstractRouteFilter(both, {std::cref(builtIn)}, request,
                                                                              Activation("none")));
}

TEST_F(AlternateOXTFiltersTest, NembraOutputPorts) {
  const auto headphones = MakePort("phpw");
  // This flag and the identifiers set below are what separate this port from `unavailable`, which
  // has the same type but is refused for the same activation and empty route list.
  headphones->mAlternateOXTActive = true;
  headphones->mDeviceIdentifiers = "oob-1";
  const auto unavailable = MakePort("phpw");
  const ox::ConcreteRoute defaultRoute = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, headphones}});
  const ox::ConcreteRoute speaker = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("pspk")}});
  // The headphones are the destination of the second connection here, so the filter has to look
  // beyond a route's first connection to find them.
  const ox::ConcreteRoute availableElsewhere = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("pspk")},
                                                                                     {MakePort("pmbi"), headphones}});
  // For 'hdvc' the activation's uid must fit the port: "oob-1" equals the identifiers set on the
  // headphones and passes, while an empty uid is refused even though the port is active.
  const struct {
    std::shared_ptr<TestPort> port;
    ox::RouteInitiationInfo activation;
    ox::ConcreteRouteRefList routes;
    bool expected;
  } cases[] = {
      {mAP, Activation("none"), {}, true},  // the plug-in's own end always passes
      {unavailable, Activation("none"), {}, false},
      {headphones, Activation("none"), {std::cref(defaultRoute)}, true},
      {headphones, Activation("none"), {}, true},
      {headphones, Activation("home"), {std::cref(speaker)}, true},
      {MakePort("pspk"), Activation("home"), {std::cref(availableElsewhere)}, false},
      {headphones, Activation("hdvc", "oob-1"), {}, true},
      {headphones, Activation("hdvc", ""), {}, false},
      {headphones, Activation("rais", "oob-1"), {}, true},  // not a device-naming trigger
  };
  // The 'pspk' port is created inside the table, so its flag can only be set here. Without it the
  // refusal could come from an inactive port instead of from the route. The index is zero-based
  // and must be changed if a row is added above that one.
  cases[5].port->mAlternateOXTActive = true;
  for (const auto& c : cases) {
    EXPECT_EQ(Filters::NembraOutputPortFilter(*c.port, c.activation, c.routes), c.expected)
        << ox::FourCCToString(c.port->GetPortType()) << " " << ox::FourCCToString(c.activation.mTrigger);
  }
}

TEST_F(AlternateOXTFiltersTest, StereoPortInTheDefaultRouteMustChangeWithAccommodation) {
  // The port is given this object's address, so the device is declared first and is destroyed
  // after the port and the route.
  oxtest::TestPhysicalDevice device(3);
  const auto stereo = std::make_shared<TestPort>(FourCC("phpB"), 0, &device, FourCC("pc!w"));
  stereo->mAlternateOXTActive = true;
  const ox::ConcreteRoute defaultRoute = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, stereo}});
  EXPECT_FALSE(Filters::NembraOutputPortFilter(*stereo, Activation("none"), {std::cref(defaultRoute)}));
  // Both calls pass the same arguments, so this property alone turns the answer from false to
  // true; the filter has to see the device's value at the time of the call.
  device.mProperties.Set<uint32_t>(FourCC("swsp"), 1);
  EXPECT_TRUE(Filters::NembraOutputPortFilter(*stereo, Activation("none"), {std::cref(defaultRoute)}));
}

TEST_F(AlternateOXTFiltersTest, RingtoneSystemSoundNeedsTheRingerOffTouchModeAndTheNullOutput) {
  const ox::ConcreteRoute nullOutput = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("pnul")}});
  const ox::ConcreteRouteRefList routes{std::cref(nullOutput)};
  EXPECT_TRUE(Filters::RingtoneSystemSoundRouteFilter(routes, Request("cfmp", "imdf"), Activation("none")));
  // The logged value shows that the preference was read as 1, and the count of one shows that the
  // line was not repeated.
  EXPECT_EQ(oxtest::CountText(mSink, "Preference quarnell.Accessibility/VentrixTouchEnabled: 1."), 1u);

  int token = 0;
  ASSERT_EQ(notify::register_check("quarnell.plessik.ringerstate", &token), notify::kStatusOK);
  notify::set_state(token, 1);
  // Setting the state is followed by an explicit update of the manager, and IsRingerActive
  // confirms that it took effect before the filter is asked again.
  ox::SystemSettingsManager_Kelvane::GetInstance().UpdateRingerSwitchState();
  EXPECT_TRUE(ox::SystemSettingsManager_Kelvane::GetInstance().IsRingerActive());
  EXPECT_FALSE(Filters::RingtoneSystemSoundRouteFilter(routes, Request("cfmp", "imdf"), Activation("none")));
  // The manager is reached through GetInstance and outlives this test, so the state goes back to 0
  // and is read again; otherwise an active ringer would carry over. The token is cancelled last
  // because set_state still needs it.
  notify::set_state(token, 0);
  ox::SystemSettingsManager_Kelvane::GetInstance().UpdateRingerSwitchState();
  notify::cancel(token);
  // With the ringer off again, the empty route list is what is left to explain this refusal.
  EXPECT_FALSE(Filters::RingtoneSystemSoundRouteFilter({}, Request("cfmp", "imdf"), Activation("none")));
}

TEST_F(AlternateOXTFiltersTest, WithoutADefaultRouteTheRouteTestsAreFalse) {
  // The type is 'vdef' but the number is 1, so this route does not count as the default one. That
  // is no general refusal: three of the four filters below still pass.
  const ox::ConcreteRoute other = oxtest::MakeRoute(FourCC("vdef"), 1, {{mAP, MakePort("phpb")}});
  const ox::ConcreteRouteRefList routes{std::cref(other)};
  const ox::CategoryMode request = Request("cpar", "imdf");
  EXPECT_TRUE(Filters::NembraOutputRouteFilter(routes, request, Activation("none")));
  EXPECT_FALSE(Filters::BluetoothSpeakerSystemSoundRouteFilter(routes, request, Activation("none")));
  EXPECT_TRUE(Filters::SpeakerAlertRouteFilter(routes, request, Activation("none")));
  EXPECT_TRUE(Filters::HearingAidSystemSoundRouteFilter(routes, request, Activation("none")));

  // The same port type and request under number 0 now give false, which shows that the earlier
  // true came from the route not being the default.
  const ox::ConcreteRoute handsFree = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("phpb")}});
  EXPECT_FALSE(Filters::NembraOutputRouteFilter({std::cref(handsFree)}, request, Activation("none")));
}

TEST_F(AlternateOXTFiltersTest, SpeechDetectionRouteFilters) {
  const ox::ConcreteRoute speaker = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("pspk")}});
  const ox::ConcreteRoute handsFree = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("phpb")}});
  const ox::ConcreteRoute stereoOutput = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("psto")}});
  const ox::ConcreteRouteRefList speakerRoutes{std::cref(speaker)};
  const ox::CategoryMode recognition = Request("cpar", "vrcg");

  EXPECT_TRUE(Filters::PrimarySpeechDetectionRouteFilter(speakerRoutes, recognition, Activation("home")));
  EXPECT_TRUE(Filters::SpeechDetectionRouteFilter({std::cref(handsFree)}, recognition, Activation("home")));
  // The route and request are the same in this call and the next, so the trigger alone decides:
  // 'voic' passes and 'home' does not.
  EXPECT_TRUE(Filters::MandatorySpeechDetectionRouteFilter({std::cref(stereoOutput)}, recognition, Activation("voic")));
  EXPECT_FALSE(Filters::MandatorySpeechDetectionRouteFilter({std::cref(stereoOutput)}, recognition, Activation("home")));
  // This filter can answer with an exception instead of false. The call differs from the passing
  // one in both its route and its mode.
  EXPECT_THROW(Filters::MandatorySpeechDetectionRouteFilter(speakerRoutes, Request("cpar", "imdf"), Activation("voic")),
               std::logic_error);

  const auto available = MakePort("phpw");
  available->mAlternateOXTActive = true;
  available->mSupportsAlternateOXT = true;
  // The port is on none of the routes, yet connecting it turns the primary filter's earlier true
  // for 'home' into false. It must therefore come after the first group of checks. The trigger
  // 'hstr' still passes with the port connected.
  mManagers.Connect(available);
  EXPECT_FALSE(Filters::PrimarySpeechDetectionRouteFilter(speakerRoutes, recognition, Activation("home")));
  EXPECT_TRUE(Filters::PrimarySpeechDetectionRouteFilter(speakerRoutes, recognition, Activation("hstr")));
  // The earlier true from this filter was for the hands-free route, so this call changes the route
  // as well as the connected ports.
  EXPECT_FALSE(Filters::SpeechDetectionRouteFilter(speakerRoutes, recognition, Activation("home")));
}

TEST_F(AlternateOXTFiltersTest, PrimarySpeechDetectionPicksItsMicrophones) {
  const ox::AbstractConnectionList headsetMicrophone = Abstract({{"pmbt", "pap "}});
  const ox::AbstractConnectionList builtIn = Abstract({{"pmbi", "pap "}});
  const ox::ConcreteRoute handsFree = oxtest::MakeRoute(FourCC("vdef"), 0, {{mAP, MakePort("phpb")}});
  const ox::ConcreteRouteRefList routes{std::cref(handsFree)};
  const ox::CategoryMode request = Request("crec", "vrcg");
  // Routes and request are fixed, so only the microphone and the trigger vary. 'voic' and 'home'
  // accept the built-in input and refuse the headset one, 'rais' accepts the headset, and 'btdt',
  // 'davc' and 'cpvc' refuse the built-in input.
  const struct {
    const ox::AbstractConnectionList* connections;
    const char* trigger;
    bool expected;
  } cases[] = {
      {&builtIn, "btdt", false}, {&builtIn, "davc", false},          {&builtIn, "cpvc", false},
      {&builtIn, "voic", true},  {&headsetMicrophone, "voic", false}, {&headsetMicrophone, "home", false},
      {&builtIn, "home", true},  {&headsetMicrophone, "rais", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filters::PrimarySpeechDetectionAbstractRouteFilter(*c.connections, routes, request,
                                                                 Activation(c.trigger)),
              c.expected)
        << c.trigger;
  }
  // The non-primary filter is given the same hands-free default route and still takes the built-in
  // input and refuses the headset microphone.
  EXPECT_TRUE(Filters::SpeechDetectionAbstractRouteFilter(builtIn, routes, Request("crng", "vrom"), Activation("none")));
  EXPECT_FALSE(Filters::SpeechDetectionAbstractRouteFilter(headsetMicrophone, routes, Request("crng", "vrom"),
                                                           Activation("none")));
}

}  // namespace
