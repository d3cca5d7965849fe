/*
 * Checks the routing model's records: the filters that admit or refuse four-character codes, the
 * text forms of routes, the default route lists, and the policies that decide whether a source and
 * a destination port may be connected. Many of the tests run a table of named cases through one
 * call, so the name in a failure tells which row broke. Fake ports publish or withhold the
 * properties that the policies read. The last test puts filters, category, mode and hearing aid
 * settings together and checks both the admission result and the logged reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "../RoutingFakes.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "log/CaptureSink.h"
#include "routing/model/RouteUtilities.h"
#include "routing/model/RoutingTypes.h"

namespace {

using corvail::FourCC;
using namespace ox;

// The kind decides what a listed value means: Forbid passes all but the listed values, Require
// passes nothing else. An empty Require list therefore refuses everything, while the default
// filter lets a value through.
TEST(FourCCFilterTest, KindAndValuesDecide) {
  const struct {
    FourCCFilter<uint32_t> filter;
    const char* name;
    uint32_t value;
    bool passes;
  } cases[] = {
      {FourCCFilter<uint32_t>(), "default", FourCC("vhst"), true},
      {FourCCFilter<uint32_t>(kFourCCFilterKind_Forbid, {FourCC("vhst")}), "forbid listed", FourCC("vhst"), false},
      {FourCCFilter<uint32_t>(kFourCCFilterKind_Forbid, {FourCC("vhst")}), "forbid other", FourCC("imdf"), true},
      {FourCCFilter<uint32_t>(kFourCCFilterKind_Require, {FourCC("imdf")}), "require listed", FourCC("imdf"), true},
      {FourCCFilter<uint32_t>(kFourCCFilterKind_Require, {FourCC("imdf")}), "require other", FourCC("vhst"), false},
      {FourCCFilter<uint32_t>(kFourCCFilterKind_Require, {}), "require nothing", FourCC("imdf"), false},
      {kAllModesExceptVoiceProcessing(), "no voice processing: vpvi", FourCC("vpvi"), false},
      {kAllModesExceptVoiceProcessing(), "no voice processing: imdf", FourCC("imdf"), true},
      {kOnlyModeImdf(), "only imdf: imdf", FourCC("imdf"), true},
      {kOnlyModeImdf(), "only imdf: vpvi", FourCC("vpvi"), false},
      {kAllModesExceptVoiceProcessingB(), "B lets vpvi pass", FourCC("vpvi"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(FourCCFilter<uint32_t>::Matches(c.filter, c.value), c.passes) << c.name;
  // Only setting 0 separates the two filters: the first refuses 0 and passes 1 and 2, the second
  // does the reverse.
  for (const int32_t setting : {0, 1, 2}) {
    EXPECT_EQ(FourCCFilter<int32_t>::Matches(kUnlessHearingAidRouteAlways(), setting), setting != 0);
    EXPECT_EQ(FourCCFilter<int32_t>::Matches(kOnlyHearingAidRouteAlways(), setting), setting == 0);
  }
}

TEST(RouteRecordTest, TextForms) {
  CategoryMode categoryMode{FourCC("cpar"), FourCC("imdf"), Option<uint32_t>()};
  EXPECT_EQ(CategoryModeToString(categoryMode), "[ Category: 'cpar'; Mode: 'imdf' ]");
  categoryMode.mOutputMode.SetValue(FourCC("vpvo"));
  EXPECT_EQ(CategoryModeToString(categoryMode), "[ Category: 'cpar'; Mode: 'imdf'; OutputMode: 'vpvo' ]");
  // The value 1 is not four printable characters, so it is written as a number.
  EXPECT_EQ(CategoryModeToString(CategoryMode{1, FourCC("imdf"), Option<uint32_t>()}), "[ Category: '1'; Mode: 'imdf' ]");

  const AbstractConnectionList connections{
      AbstractConnection(FourCC("pmbi"), kOrvexPortTypeAP, false, kEmptyConnectionPropertiesMap()),
      AbstractConnection(kOrvexPortTypeAP, FourCC("pspk"), true, kEmptyConnectionPropertiesMap())};
  EXPECT_EQ(AbstractConnectionListToString({}), "");
  // The AP port type prints as 'pap ' with its trailing blank, which gives the double blanks here.
  // The optional flag of the second connection does not show in the text.
  EXPECT_EQ(AbstractConnectionListToString(connections), "[ pmbi / pap  ], [ pap  / pspk ]");

  const auto mic = std::make_shared<FakePort>(FourCC("pmbi"), 0, "Microphone", "mic-1");
  const auto speaker = std::make_shared<FakePort>(FourCC("pspk"), 0, "Speaker", "spk-1");
  ConcreteRoute route{DeviceIdentity{FourCC("vdef"), 7}, 0, {}, nullptr};
  route.mConnections.emplace_back(mic, speaker, nullptr, false, &kEmptyConnectionPropertiesMap());
  const std::string routeText =
      "[ Device Type: vdef; Context ID: 7; { [ source: 'pmbi'; Microphone; mic-1 / destination: 'pspk'; Speaker; spk-1 ] } ]";
  EXPECT_EQ(ConcreteRouteToString(route), routeText);
  EXPECT_EQ(ConcreteRouteListToString({route, route}), "{" + routeText + ", " + routeText + " }");
  EXPECT_EQ(ConcreteRouteListToString({}), "{ }");
  // The properties map is passed by pointer but is required: null makes the constructor throw.
  EXPECT_THROW(ConcreteConnection(mic, speaker, nullptr, false, nullptr), std::logic_error);
}

// PhysicalDeviceSetToString works on pointers to this type, so it asks nothing of a device beyond
// what is declared here.
struct FakeDevice {
  std::string mUID;
  std::string CopyUID() const { return mUID; }
};

TEST(RouteRecordTest, PhysicalDeviceSetText) {
  const auto a = std::make_shared<FakeDevice>(FakeDevice{"dev-a"});
  const auto b = std::make_shared<FakeDevice>(FakeDevice{"dev-b"});
  EXPECT_EQ(PhysicalDeviceSetToString(std::vector<std::shared_ptr<FakeDevice>>{a, b}), "{ dev-a dev-b }");
  EXPECT_EQ(PhysicalDeviceSetToString(std::vector<std::shared_ptr<FakeDevice>>{}), "{ }");
}

// One used type from mPortTypes is enough, and an empty list asks for nothing; one used type from
// mExcludedPortTypes refuses the connections whatever else matches.
struct Requirement {
  std::vector<uint32_t> mPortTypes;
  std::set<uint32_t> mExcludedPortTypes;
};

TEST(RouteRecordTest, ConnectionsUsePortTypes) {
  const AbstractConnectionList speakerRoute{
      AbstractConnection(kOrvexPortTypeAP, FourCC("pspk"), false, kEmptyConnectionPropertiesMap())};
  const AbstractConnectionList micRoute{
      AbstractConnection(FourCC("pmbi"), kOrvexPortTypeAP, false, kEmptyConnectionPropertiesMap())};
  const struct {
    const char* name;
    Requirement requirement;
    const AbstractConnectionList* connections;
    bool uses;
  } cases[] = {
      {"nothing asked, empty list", {}, nullptr, true},
      {"nothing asked", {}, &speakerRoute, true},
      {"wanted type used", {{FourCC("phpw"), FourCC("pspk")}, {}}, &speakerRoute, true},
      {"wanted type unused", {{FourCC("pspk")}, {}}, &micRoute, false},
      {"unwanted type used", {{}, {FourCC("pmbi")}}, &micRoute, false},
      {"wanted used but unwanted too", {{FourCC("pspk")}, {kOrvexPortTypeAP}}, &speakerRoute, false},
  };
  const AbstractConnectionList empty;
  for (const auto& c : cases) {
    // A row without connections stands for the empty list. Source types count as well as
    // destination types: excluding the AP type refuses the speaker route although its wanted
    // 'pspk' is used.
    EXPECT_EQ(ConnectionsUsePortTypes(c.requirement, c.connections ? *c.connections : empty), c.uses) << c.name;
  }
}

TEST(RouteRecordTest, DefaultRouteListsAreIndependentAndResetRestoresDefaults) {
  PrioritizedRouteList first = AddDefaultAbstractRoutePapw();
  const PrioritizedRouteList second = AddDefaultAbstractRoutePapw();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0].mConnections.size(), 1u);
  const AbstractConnection& connection = second[0].mConnections[0];
  EXPECT_EQ(connection.mSourcePortType, kOrvexPortTypeAP);
  EXPECT_EQ(connection.mDestinationPortType, FourCC("papw"));
  EXPECT_FALSE(connection.mOptional);
  // Compared by address: the connection points at the one shared empty map rather than at a map of
  // its own.
  EXPECT_EQ(connection.mConnectionProperties, &kEmptyConnectionPropertiesMap());
  EXPECT_EQ(connection.mInclusionPolicy, nullptr);
  EXPECT_EQ(AddDefaultAbstractRoutePlma()[0].mConnections[0].mDestinationPortType, FourCC("plma"));

  // Changing first must not show in second, and it gives Reset something to clear.
  first[0].mModes = kOnlyModeImdf();
  first[0].mHearingAidRouteSettingFilter = kOnlyHearingAidRouteAlways();
  DeviceModeSettings::InsertDefaultModeValue(first[0].mPerModeSettings);
  EXPECT_EQ(second[0].mModes.mKind, kFourCCFilterKind_Forbid);
  // Reset goes back to a blank row, not to the 'papw' default: the connection is gone, and the
  // mode filter is a Forbid with no values, which refuses nothing.
  AbstractRouteRow::Reset(first[0]);
  EXPECT_TRUE(first[0].mConnections.empty());
  EXPECT_EQ(first[0].mModes.mKind, kFourCCFilterKind_Forbid);
  EXPECT_TRUE(first[0].mModes.mValues.empty());
  EXPECT_TRUE(first[0].mHearingAidRouteSettingFilter.mValues.empty());
  EXPECT_TRUE(first[0].mPerModeSettings.empty());
}

TEST(InclusionPolicyTest, PropertyConditionsReadThePortsProperties) {
  // Wraps one value under the key the policy reads. The value gets a reference of its own, since
  // the caller keeps the original.
  const auto dictionary = [](QBTypeRef value) {
    return TL::QB::ObjectRef(TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
                                 {"kBluetoothAudioDeviceFeatureHighQualityBiDirectionalAudio", TL::QB::ObjectRef(value, TL::QB::kRetain)}})
                                 .release());
  };
  // A number is not a Boolean, so even 1 does not count as true for the forbid policy.
  const TL::QB::ObjectRef one = TL::QB::MakeUInt32Number(1);
  const struct {
    const char* name;
    bool publishes;
    TL::QB::ObjectRef value;
    bool passes;
  } cases[] = {
      {"no btsf", false, TL::QB::ObjectRef(), true},
      {"key missing", true, TL::QB::ObjectRef(TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{}).release()), true},
      {"not a boolean", true, dictionary(one.get()), true},
      {"false", true, dictionary(kQBBooleanFalse), true},
      {"true", true, dictionary(kQBBooleanTrue), false},
  };
  const FakePort source(FourCC("pmbt"));
  // Mirror of the forbid policy on the same key, used to show that a missing property makes
  // Require refuse where Forbid passes.
  const PropertyPolicyCondition requireTrue(kFourCCFilterKind_Require, 1, "kBluetoothAudioDeviceFeatureHighQualityBiDirectionalAudio", 0);
  for (const auto& c : cases) {
    FakePort port(FourCC("phpb"));
    port.mPublishesBtsf = c.publishes;
    port.mBtsf = c.value;
    EXPECT_EQ(kForbidHighQualityBiDirectionalAudio()(source, port), c.passes) << c.name;
    if (!c.publishes) {
      EXPECT_FALSE(requireTrue(source, port)) << c.name;
    }
  }
  // Claims to publish 'btsf' but has no dictionary behind it, which is an error rather than a
  // missing property.
  FakePort noDictionary(FourCC("phpb"));
  noDictionary.mPublishesBtsf = true;
  try {
    kForbidHighQualityBiDirectionalAudio()(source, noDictionary);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not construct");
  }

  // The arguments are the kind, the value to compare with, and the side: 0 reads the destination
  // and 1 the source.
  const UInt32PropertyPolicyCondition requireOne(kFourCCFilterKind_Require, 1, 0);
  // A Forbid rule on the source passes what Require refuses, a port without 'doap' included.
  const UInt32PropertyPolicyCondition forbidSeven(kFourCCFilterKind_Forbid, 7, 1);
  const struct {
    const char* name;
    const UInt32PropertyPolicyCondition& rule;
    bool onSource;  // the port tested is the connection's source
    Option<uint32_t> doap;
    bool passes;
  } uintCases[] = {
      {"require 1, doap 1", requireOne, false, Option<uint32_t>(1), true},
      {"require 1, doap 0", requireOne, false, Option<uint32_t>(0), false},
      {"require 1, no doap", requireOne, false, Option<uint32_t>(), false},
      {"forbid 7, doap 7", forbidSeven, true, Option<uint32_t>(7), false},
      {"forbid 7, doap 1", forbidSeven, true, Option<uint32_t>(1), true},
      {"forbid 7, no doap", forbidSeven, true, Option<uint32_t>(), true},
  };
  for (const auto& c : uintCases) {
    SCOPED_TRACE(c.name);
    FakePort port(c.onSource ? FourCC("pmbi") : FourCC("plma"));
    port.mDoap = c.doap;
    // The port with the 'doap' value goes on the side the rule reads, and the plain source port
    // fills the other side.
    EXPECT_EQ(c.onSource ? c.rule(port, source) : c.rule(source, port), c.passes);
  }
  EXPECT_EQ(requireOne.Description(), "[ dst/prop doap: Require: { 1 }]");
  EXPECT_EQ(forbidSeven.Description(), "[ src/prop doap: Forbid: { 7 }]");
  EXPECT_EQ(UInt32PropertyPolicyCondition(kFourCCFilterKind_Require, 7, 1).Description(),
            "[ src/prop doap: Require: { 7 }]");
  EXPECT_EQ(kForbidHighQualityBiDirectionalAudio().Description(),
            "[ dst/prop btsf @ kBluetoothAudioDeviceFeatureHighQualityBiDirectionalAudio: Forbid: { 1 }]");
}

TEST(InclusionPolicyTest, RequirementsLookAtTheirSideAndTheAggregateStopsAtTheFirstRefusal) {
  oxtest::TestPhysicalDevice headset;
  FakePort source(FourCC("pmbi"));
  FakePort destination(FourCC("phpw"), 0, "Port", "port-uid", &headset);
  // Only the source has identifiers, so a requirement that looked at the wrong side would pass.
  source.mHasDeviceIdentifiers = true;
  EXPECT_FALSE(kRequireOutOfBandSpeechInput()(source, destination));  // side 0: the destination
  const RoutingRequirement onSource([](const Port& port) { return port.HasDeviceIdentifiers(); }, "src test", 1);
  EXPECT_TRUE(onSource(source, destination));
  EXPECT_EQ(onSource.Description(), "[ src: src test]");

  // The calls above may have raised the counter, and the next check needs the count of one
  // aggregate call alone.
  destination.mPredicateCalls = 0;
  EXPECT_FALSE(kHeaderAggregateInclusionPolicy()(source, destination));
  EXPECT_EQ(destination.mPredicateCalls, 1);  // the wireless splitter requirement was not asked
  destination.mHasDeviceIdentifiers = true;
  EXPECT_TRUE(kHeaderAggregateInclusionPolicy()(source, destination));
  // Two profiles on the headset make the splitter requirement refuse, while the speech input
  // requirement still holds.
  headset.mProfiles = TL::QB::MakeArray({TL::QB::MakeUInt32Number(1), TL::QB::MakeUInt32Number(2)});
  EXPECT_FALSE(kHeaderAggregateInclusionPolicy()(source, destination));
  EXPECT_EQ(kHeaderAggregateInclusionPolicy().Description(),
            "Aggregate Connection Inclusion Policy: [ [ dst: Require out of band speech input support]; "
            "[ dst: Require wireless splitter not in use]; ]");

  // With no requirement there is no refusal, so the empty aggregate passes.
  const AggregateConnectionInclusionPolicy none({});
  EXPECT_TRUE(none(source, destination));
  EXPECT_EQ(none.Description(), "Aggregate Connection Inclusion Policy: [ ]");
}

TEST(InclusionPolicyTest, AnEmptyRequirementThrowsWhenAskedAndTheSplitterTextHasNoBlankBeforeItsBracket) {
  FakePort source(FourCC("pmbi"));
  FakePort destination(FourCC("phpw"));
  const RoutingRequirement empty({}, "nothing", 0);
  EXPECT_THROW(empty(source, destination), std::bad_function_call);
  EXPECT_EQ(kRequireWirelessSplitterNotInUse().Description(), "[ dst: Require wireless splitter not in use]");
}

// Builds a route with a single mandatory connection from the AP port type; its filters keep their
// defaults until a test sets them.
AbstractRoute RouteTo(uint32_t portType) {
  AbstractRoute route;
  route.mConnections.emplace_back(kOrvexPortTypeAP, portType, false, kEmptyConnectionPropertiesMap());
  return route;
}

TEST(AbstractRouteAdmissionTest, ModesThenHearingAidSettingsOfBluetoothLERoutes) {
  AbstractRoute leRoute = RouteTo(FourCC("pleo"));
  // This filter passes setting 0 only, so a 1 in the setting that applies refuses the route.
  leRoute.mHearingAidRouteSettingFilter = kOnlyHearingAidRouteAlways();
  AbstractRoute voiceOnly = RouteTo(FourCC("pleo"));
  voiceOnly.mModes = kOnlyVoiceProcessingModes();
  const AbstractRoute plain = RouteTo(FourCC("pspk"));
  const std::string leRefused = "System settings disallow BTLE ports in abstract route [ pap  / pleo ].";

  // The category and mode pick which setting counts. 'csav' takes the media setting, so call 0
  // with media 1 is refused. 'cpar' with mode 'vpvi' takes the call setting, so call 1 with media
  // 0 is refused, yet with 'imdf' neither setting counts and 1 with 1 passes.
  const struct {
    const char* name;
    const AbstractRoute* route;
    uint32_t category;
    uint32_t mode;
    int32_t callSetting, mediaSetting;
    bool allowed;
    std::string line;
  } cases[] = {
      {"default filters", &plain, FourCC("csav"), FourCC("imdf"), 1, 1, true, ""},
      {"media, refused", &leRoute, FourCC("csav"), FourCC("imdf"), 0, 1, false, leRefused},
      {"media, allowed", &leRoute, FourCC("cnsp"), FourCC("imdf"), 1, 0, true, ""},
      {"neither call nor media", &leRoute, FourCC("cpla"), FourCC("imdf"), 1, 1, true, ""},
      {"play and record without voice processing", &leRoute, FourCC("cpar"), FourCC("imdf"), 1, 1, true, ""},
      {"call uses the call setting", &leRoute, FourCC("ctty"), FourCC("imdf"), 0, 1, true, ""},
      {"call refused by the call setting", &leRoute, FourCC("cpar"), FourCC("vpvi"), 1, 0, false, leRefused},
      {"modes filter first", &voiceOnly, FourCC("csav"), FourCC("imdf"), 1, 1, false,
       "Mode imdf is disallowed in abstract route [ pap  / pleo ]."},
  };
  for (const auto& c : cases) {
    const CategoryMode categoryMode{c.category, c.mode, Option<uint32_t>()};
    // A new sink per case keeps the log lines of one case out of the next.
    logging::CaptureSink sink;
    EXPECT_EQ(IsAbstractRouteAllowed(*c.route, categoryMode, HearingAidRouteSettings{c.callSetting, c.mediaSetting}),
              c.allowed)
        << c.name;
    const std::vector<std::string> lines = oxtest::Lines(sink);
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
    // An allowed route logs nothing, so there is no first record to read.
    if (!lines.empty()) {
      EXPECT_EQ(sink.Records()[0].category, "ox_rtmgr ") << c.name;
    }
  }

  const PrioritizedRouteList routes{plain};
  // Compared by address, as GetFront must return the list's own element and not a copy.
  EXPECT_EQ(&RouteUtilities::GetFront(routes), &routes[0]);
  EXPECT_THROW(RouteUtilities::GetFront(PrioritizedRouteList()), std::logic_error);
}

}  // namespace
