// The parse of route-change dictionaries by a plug-in that the host loaded (deferred
// initialisation runs up to the routing manager on the reference phone), with test ports
// published through its port object manager. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RouteConfigurationTestSupport.h"

namespace {

using corvail::FourCC;
using plugintest::Logged;
using namespace routeconfigurationtest;

// Feeds route-change dictionaries to the parser of the loaded plug-in and compares the record that
// comes back, or the text of the failure, with what each case expects. Most tests go through Parse
// or ParseFailure, which build the dictionary and hold the routing mutex. The
// default-configuration and activation-trigger tests call the parser themselves, under the same
// mutex. Refused requests are also checked by the line they leave in the capture sink. No test
// here carries out a route change: the results are read from the parsed record and from the
// counters of the test ports.
class RouteConfigurationParse : public PublishedPortsPlugIn {
 protected:
  // The dictionary is held by a local reference for the whole call, so the raw QBDictionaryRef
  // handed to the parser stays valid until the record has been returned. The tests below leave
  // inFresh at its default.
  ox::PluginRouteConfiguration Parse(const Entries& inEntries, bool inFresh = true) {
    const TL::QB::ObjectRef request = Dictionary(inEntries);
    // The locker is declared before the return expression, so both the making of the parser and
    // the parse run with the routing mutex held.
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    return mPlugIn->MakeRouteRequestParser().CreateRouteConfiguration(static_cast<QBDictionaryRef>(request.get()), true,
                                                                      inFresh);
  }
  // Turns a refused request into text, so that status codes, failed preconditions and runtime
  // errors can share one column of a table. The parsed record is dropped, since these cases are
  // about the refusal.
  std::string ParseFailure(const Entries& inEntries) {
    return Failure([&] { Parse(inEntries); });
  }
};

// Checks how category, mode and the two policy keys combine. An explicit decoupling key wins over
// the loopback default, but it cannot decouple a voice mode, and with a category such as 'csav' it
// fails the whole request.
TEST_F(RouteConfigurationParse, PolicyKeysShapeTheRouteOrFailTheRequest) {
  struct Case {
    const char* name;
    Entries entries;
    uint32_t coupling;
    std::vector<uint32_t> disallowedTypes;  // must be among them
    // Empty means that the parse must succeed. Otherwise this is the full failure text and the
    // coupling column is not looked at, which is why those rows hold 0 there.
    std::string failure;
  };
  // The first three rows belong together: 'cpar' with 'imlp' gives 'decp' by itself, the same
  // request with the key set to false gives 'coup', and 'vpvi' gives 'coup' although the key is
  // true.
  const Case cases[] = {
      {"loopback decouples",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
        {kOrvexPlugInRouteConfigurationModeKey, Code("imlp")}},
       FourCC("decp"),
       {},
       ""},
      {"unless told not to",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
        {kOrvexPlugInRouteConfigurationModeKey, Code("imlp")},
        {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(false)}},
       FourCC("coup"),
       {},
       ""},
      {"voice modes stay coupled",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
        {kOrvexPlugInRouteConfigurationModeKey, Code("vpvi")},
        {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(true)}},
       FourCC("coup"),
       {},
       ""},
      {"hands-free off for recording",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("crec")},
        {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")},
        {kOrvexPlugInRouteConfigurationDisallowHFPKey, Bool(true)}},
       FourCC("coup"),
       {FourCC("pmbt"), FourCC("phpb")},
       ""},
      {"decoupling needs play and record",
       {{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
        {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(true)}},
       0,
       {},
       "status nope"},
      {"no category", {{kOrvexPlugInRouteConfigurationCategoryKey, Number(0)}}, 0, {}, "Precondition failure."},
  };
  for (const Case& c : cases) {
    // Failing rows have to be taken out first, because a direct Parse of them would throw out of
    // the test body and the rows after them would not run.
    if (!c.failure.empty()) {
      EXPECT_EQ(ParseFailure(c.entries), c.failure) << c.name;
      continue;
    }
    // The route is stored by value, because the record that Parse returns is a temporary and ends
    // with this statement.
    const ox::RouteConfiguration route = Parse(c.entries).mRouteConfiguration;
    EXPECT_EQ(route.mStreamCouplingPolicy, c.coupling) << c.name;
    for (const uint32_t type : c.disallowedTypes) EXPECT_EQ(route.mDisallowedPortTypes.count(type), 1u) << c.name;
  }
  // Left by the 'csav' row: the message ends with the category that was requested. The row itself
  // sees just the status, so the sink is where the reason can be checked.
  EXPECT_TRUE(Logged(mSink,
                     "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInRouteConfigurationDecoupledInput"
                     "OutputKey can only be true when category is kOrvexPlugInRoutingCategoryPlayAndRecord or "
                     "kOrvexPlugInRoutingCategoryEARCLoopback; currently requested category is csav.\""));
}

// Pins down the record made without any request dictionary. A change to one of these defaults
// changes what a request starts from when it leaves a key out, so each field is compared with its
// own expected code.
TEST_F(RouteConfigurationParse, TheDefaultConfigurationIsTheRouteInForce) {
  // The lambda limits the lock to the creation of the record; the comparisons below work on the
  // test's own copy and need no mutex.
  ox::PluginRouteConfiguration configuration = [&] {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    return mPlugIn->MakeRouteRequestParser().CreateDefaultRouteConfiguration();
  }();
  const ox::RouteConfiguration& route = configuration.mRouteConfiguration;
  EXPECT_EQ(route.mCategoryMode.mCategory, FourCC("csav"));
  EXPECT_EQ(route.mCategoryMode.mMode, FourCC("imdf"));
  // Unset is different from the default mode here: the colistening test below expects a value,
  // 'imdf', in this same field once a session is given.
  EXPECT_FALSE(route.mCategoryMode.mOutputMode.HasValue());
  EXPECT_EQ(route.mRouteInitiationInfo.mTrigger, FourCC("none"));
  EXPECT_EQ(route.mRouteInitiationInfo.mAccessibilityPreference, FourCC("auto"));
  EXPECT_EQ(route.mRouteInitiationInfo.mCallDirection, FourCC("unde"));
  EXPECT_EQ(route.mStreamCouplingPolicy, FourCC("coup"));
  EXPECT_FALSE(route.mIsPortOnlyChange);
  EXPECT_TRUE(configuration.mDeviceHints.empty());
  EXPECT_FALSE(configuration.mCameraParameters.mIsSet);
  // The dictionary has to exist even when no parameters are set. The check is an ASSERT because
  // the next line passes the pointer to QBDictionaryGetCount.
  ASSERT_NE(configuration.mCameraParameters.mParameters.Get(), nullptr);
  EXPECT_EQ(QBDictionaryGetCount(configuration.mCameraParameters.mParameters.Get()), 0);
  EXPECT_FALSE(configuration.mRouteToBuiltInSpeakerPartnerPortIDs.HasValue());
  EXPECT_EQ(configuration.mColisteningInfo.mState, ox::kColisteningState_Inactive);
}

// Session 1 sets the state in the colistening record and also copies the two flags into the nested
// route configuration, so both places are checked. The request names no mode, and the output mode
// becomes 'imdf'.
TEST_F(RouteConfigurationParse, ASessionStartsColisteningWithCullingAndTheDefaultOutputMode) {
  const ox::PluginRouteConfiguration configuration =
      Parse({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}, {"morvish session", Number(1)}});
  EXPECT_EQ(configuration.mColisteningInfo.mState, ox::kColisteningState_InitialRoute);
  EXPECT_TRUE(configuration.mColisteningInfo.mApplyNonStereoHFPCulling);
  EXPECT_TRUE(configuration.mRouteConfiguration.mColisteningActive);
  EXPECT_TRUE(configuration.mRouteConfiguration.mApplyNonStereoHFPCulling);
  // Value() is read on the next line, so a missing output mode has to stop the test here.
  ASSERT_TRUE(configuration.mRouteConfiguration.mCategoryMode.mOutputMode.HasValue());
  EXPECT_EQ(configuration.mRouteConfiguration.mCategoryMode.mOutputMode.Value(), FourCC("imdf"));
  // Culling is carried as a flag in the record; the parse itself puts no port into the disallowed
  // set for this request.
  EXPECT_TRUE(configuration.mRouteConfiguration.mDisallowedPorts.empty());
}

// Shows which port keys are resolved to objects during the parse and which are kept as numbers,
// and then how bad elements and contradictory keys are refused.
TEST_F(RouteConfigurationParse, PortKeysNameOnlyPublishedPorts) {
  const std::shared_ptr<ox::Port> speaker = Connect("pspk");
  const std::shared_ptr<ox::Port> headset = Connect("phdh");
  const uint32_t speakerID = IDOf(speaker);
  // The ID is used in the request and in the failure table below. With a zero ID those rows would
  // be asking about no port at all.
  ASSERT_NE(speakerID, 0u);

  // The speaker is both routable and disallowed, and the parse accepts that combination. The
  // aggregated ID 4242 belongs to no port that the test published, yet it is taken over unchanged
  // because that key is stored as plain IDs.
  const ox::PluginRouteConfiguration configuration =
      Parse({{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({speakerID})},
             {kOrvexPlugInRouteConfigurationOverriddenPortsKey, Numbers({IDOf(headset)})},
             {kOrvexPlugInRouteConfigurationDisallowedPortsKey, Numbers({speakerID})},
             {kOrvexPlugInRouteConfigurationAggregatedPortsKey, Numbers({4242})}});
  // Routable ports are held as the published objects, while the override and disallowed sets below
  // hold the ports behind them. The same ID therefore ends up as two different pointer types,
  // depending on the key.
  EXPECT_EQ(configuration.mRoutablePorts, std::set<ox::Orvex_Port*>{Published(speaker)});
  EXPECT_EQ(configuration.mRouteConfiguration.mOverridePorts, std::set<std::shared_ptr<ox::Port>>{headset});
  EXPECT_EQ(configuration.mRouteConfiguration.mDisallowedPorts, std::set<std::shared_ptr<ox::Port>>{speaker});
  EXPECT_EQ(configuration.mAggregatedPortIDs, std::set<uint32_t>{4242});

  struct Case {
    const char* name;
    Entries entries;
    std::string failure;
  };
  // The plug-in's own ID is a real object but not a port, which gives '!obj', while an element
  // that is not a number gives 'nope'. Overriding and unroutable are each fine alone and clash
  // when they name the same port.
  const Case cases[] = {
      {"not a port object", {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({mPlugInID})}}, "status !obj"},
      {"not a number",
       {{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Array({TL::QB::MakeString("x")})}},
       "status nope"},
      {"overriding an unroutable port",
       {{kOrvexPlugInRouteConfigurationOverriddenPortsKey, Numbers({speakerID})},
        {kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({speakerID})}},
       "Invalid use of route configuration! Cannot override to a port that is set as unroutable!"},
      {"built-in speaker without unroutable ports", {{"route to builtinspeaker", Bool(true)}}, "Precondition failure."},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFailure(c.entries), c.failure) << c.name;
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareBadObjectError) [theOXPort is NULL]: \"no Orvex port object "
                            "with the specified ID\""));

  // The built-in speaker key needs the unroutable key to be present, not to hold anything: with an
  // empty array the request passes, and the partner IDs become a set that exists but is empty.
  const ox::PluginRouteConfiguration speakerRequest =
      Parse({{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})}, {"route to builtinspeaker", Bool(true)}});
  ASSERT_TRUE(speakerRequest.mRouteToBuiltInSpeakerPartnerPortIDs.HasValue());
  EXPECT_TRUE(speakerRequest.mRouteToBuiltInSpeakerPartnerPortIDs.Value().empty());
}

// Preferred sub-ports and the wish to clear them are written into the record. The port is
// untouched by the parse, which its clearing counter proves at the end.
TEST_F(RouteConfigurationParse, SubPortKeysOnlyMarkTheRecord) {
  const std::shared_ptr<TestPort> microphone = Connect("pmbi", ox::kPortFlag_Visible | ox::kPortFlag_Input);
  const uint32_t id = IDOf(microphone);
  // A repeated number and an element of the wrong type are put in on purpose. The parsed list
  // below is {1, 2, 0}: the second 1 is dropped, the order of first appearance is kept, and the
  // string counts as 0.
  const TL::QB::ObjectRef subPorts = Array({Number(1), Number(2), Number(1), TL::QB::MakeString("x")});
  // Keyed by the port's object ID, a number.
  const TL::QB::ObjectRef key = Number(id);
  QBMutableDictionaryRef map =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  QBDictionarySetValue(map, key.get(), subPorts.get());
  const TL::QB::ObjectRef mapRef(map);

  const ox::PluginRouteConfiguration configuration =
      Parse({{kOrvexPlugInRouteConfigurationPreferredSubPortsKey, mapRef}});
  // at() on the next line throws for a missing key, so the presence of the port is asserted first.
  ASSERT_EQ(configuration.mPreferredSubPorts.count(Published(microphone)), 1u);
  EXPECT_EQ(configuration.mPreferredSubPorts.at(Published(microphone)), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_FALSE(configuration.mClearPreferredSubPorts);

  // Mode 'spre' drops every client preference: the parse marks it and leaves the ports alone.
  const ox::PluginRouteConfiguration clearing = Parse({{kOrvexPlugInRouteConfigurationModeKey, Code("spre")},
                                                       {kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")}});
  EXPECT_TRUE(clearing.mClearPreferredSubPorts);
  // An empty preferences array asks for clearing as well, without the mode 'spre' and without a
  // category.
  EXPECT_TRUE(Parse({{kOrvexPlugInRouteConfigurationSubPortPreferencesKey, Array({})}}).mClearPreferredSubPorts);
  // Two requests above were marked as clearing, and the counter is still zero.
  EXPECT_EQ(microphone->mClearings, 0);
}

// Sends a hint through its byte form and back, and then breaks the bytes in several ways. One bad
// element is enough to fail the whole request.
TEST_F(RouteConfigurationParse, DeviceHintsAreBytesOfOneRecordEach) {
  const ox::DeviceHint rate = Hint("vdef", "nsrt", RateBytes(48000.0));
  const ox::PluginRouteConfiguration configuration =
      Parse({{kOrvexPlugInRouteConfigurationDeviceHintsKey, Array({Data(rate.ToBytes())})}});
  ASSERT_EQ(configuration.mDeviceHints.size(), 1u);
  EXPECT_EQ(configuration.mDeviceHints[0].mDeviceType, FourCC("vdef"));
  EXPECT_EQ(configuration.mDeviceHints[0].mAddress.mSelector, FourCC("nsrt"));
  EXPECT_EQ(configuration.mDeviceHints[0].mData, RateBytes(48000.0));
  EXPECT_TRUE(Logged(mSink, "- Device Hints: { [ vdef: [nsrt/glob/0] 48000.000000 ] }."));

  // One byte is cut off the end, so the sizes stated in the record promise more bytes than there
  // are.
  std::vector<uint8_t> truncated = rate.ToBytes();
  truncated.pop_back();
  // A value of 4097 bytes is also no 32-bit frame size, which would be a failed precondition as in
  // the last row of the table. It is refused with 'nope' instead, so the limit is applied before
  // the value is looked at.
  std::vector<uint8_t> oversized = Hint("vdef", "fsiz", std::vector<uint8_t>(4097)).ToBytes();
  struct Case {
    const char* name;
    TL::QB::ObjectRef element;
    std::string failure;
  };
  const Case cases[] = {
      {"shorter than its sizes", Data(truncated), "status nope"},
      {"a value over the limit", Data(oversized), "status nope"},
      {"no bytes", Data({}), "status nope"},
      {"not data", Number(1), "status nope"},
      {"a frame size that is not 32 bits", Data(Hint("vdef", "fsiz", {1, 0}).ToBytes()), "Precondition failure."},
  };
  // Each element is wrapped in an array of its own, so the position reported in the log is index
  // 0.
  for (const Case& c : cases)
    EXPECT_EQ(ParseFailure({{kOrvexPlugInRouteConfigurationDeviceHintsKey, Array({c.element})}}), c.failure) << c.name;
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): \"The QBDataRef specified at index 0 "
                            "by kOrvexPlugInRouteConfigurationDeviceHintsKey is not a device hint.\""));
}

// Applies triggers to records filled in by hand instead of parsed ones, so that each row controls
// the trigger, the mode, the preference and the types disallowed beforehand.
TEST_F(RouteConfigurationParse, ActivationTriggersBecomePortConstraints) {
  const std::shared_ptr<ox::Port> microphone = Connect("pmbi", ox::kPortFlag_Visible | ox::kPortFlag_Input);
  const std::shared_ptr<ox::Port> speaker = Connect("pspk");
  struct Case {
    const char* trigger;
    const char* mode;
    const char* preference;
    std::vector<uint32_t> disallowed;
    std::vector<uint32_t> allowedAgain;  // not disallowed
    const char* modeAfter;
    // Just the number of override ports is compared. The test connects two ports before the table
    // runs, and the 'clsp' and 'clbt' rows expect two overrides.
    size_t overrides;
  };
  // With 'prec' disallowed beforehand, '2ear' takes it out and puts 'pspk' in, while 'btdt' keeps
  // it and adds 'phpb'. 'hstr' turns the mode 'vrcg' into 'vhst' but leaves 'imdf' alone.
  const Case cases[] = {
      {"2ear", "vrcg", "auto", {FourCC("pspk")}, {FourCC("prec")}, "vrcg", 0},
      {"hstr", "vrcg", "auto", {FourCC("prec")}, {}, "vhst", 0},
      {"hstr", "imdf", "auto", {FourCC("prec")}, {}, "imdf", 0},
      {"btdt", "vrcg", "auto", {FourCC("phpb"), FourCC("prec")}, {}, "vrcg", 0},
      {"clsp", "imvc", "auto", {}, {}, "imvc", 2},
      {"clbt", "imvc", "spkr", {}, {}, "imvc", 2},
      {"none", "imdf", "auto", {}, {FourCC("prec")}, "imdf", 0},
  };
  // The same context serves every row and says 'none', yet the rows have different outcomes: the
  // trigger that counts is the one in the record.
  const TL::QB::ObjectRef context = Dictionary({{"initiation trigger", Code("none")}});
  for (const Case& c : cases) {
    // A new record per row keeps the overrides and disallowed types of one trigger out of the
    // next.
    ox::PluginRouteConfiguration configuration;
    ox::RouteConfiguration& route = configuration.mRouteConfiguration;
    route.mCategoryMode.mMode = Raw(c.mode);
    route.mDisallowedPortTypes = {FourCC("prec")};
    route.mRouteInitiationInfo.mTrigger = Raw(c.trigger);
    route.mRouteInitiationInfo.mAccessibilityPreference = Raw(c.preference);
    // The 'none' row starts with an empty set, so its last list checks that the trigger adds
    // nothing, where for '2ear' it checks a removal.
    if (std::string(c.trigger) == "none") route.mDisallowedPortTypes.clear();
    {
      ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
      mPlugIn->MakeRouteRequestParser().ApplyRouteActivationTrigger(static_cast<QBDictionaryRef>(context.get()),
                                                                    configuration);
    }
    for (const uint32_t type : c.disallowed) EXPECT_EQ(route.mDisallowedPortTypes.count(type), 1u) << c.trigger;
    for (const uint32_t type : c.allowedAgain) EXPECT_EQ(route.mDisallowedPortTypes.count(type), 0u) << c.trigger;
    EXPECT_EQ(route.mCategoryMode.mMode, Raw(c.modeAfter)) << c.trigger;
    EXPECT_EQ(route.mOverridePorts.size(), c.overrides) << c.trigger;
  }

  // An unknown trigger is logged as an assertion and the call returns with the disallowed types
  // unchanged. 'clcp' with no usable port throws instead. Both are applied under one lock below.
  ox::PluginRouteConfiguration unknown;
  unknown.mRouteConfiguration.mRouteInitiationInfo.mTrigger = FourCC("zzzz");
  ox::PluginRouteConfiguration car;
  car.mRouteConfiguration.mRouteInitiationInfo.mTrigger = FourCC("clcp");
  Connect("psto", 0);  // connected, but clients cannot see it
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->MakeRouteRequestParser().ApplyRouteActivationTrigger(static_cast<QBDictionaryRef>(context.get()), unknown);
    // The exception text is the bare format string. The number that was looked up, 0, appears in
    // the log line checked at the end.
    EXPECT_EQ(Failure([&] {
                mPlugIn->MakeRouteRequestParser().ApplyRouteActivationTrigger(
                    static_cast<QBDictionaryRef>(context.get()), car);
              }),
              "Lookup of Orvex port with id %u failed");
  }
  EXPECT_TRUE(Logged(mSink, "ASSERTION FAILURE: \"Invalid route activation trigger - zzzz\""));
  EXPECT_TRUE(unknown.mRouteConfiguration.mDisallowedPortTypes.empty());
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (std::runtime_error) [oxPort is NULL]: \"Lookup of Orvex port with id 0 failed\""));
}

// A request counts as port-only when it holds port routability keys and, beside them, at most a
// coupling or session that equals the current one. The current values are passed in, here 'coup'
// and session 0.
TEST_F(RouteConfigurationParse, APortOnlyRequestKeepsCouplingAndSession) {
  struct Case {
    const char* name;
    Entries entries;
    bool portOnly;
  };
  // The pairs differ in a single value: decoupling false matches 'coup' and keeps the answer true,
  // decoupling true does not. Session 0 and session 1 behave in the same way, and an empty request
  // is not port-only.
  const Case cases[] = {
      {"empty", {}, false},
      {"routability",
       {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({})},
        {kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})}},
       true},
      {"same coupling",
       {{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})},
        {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(false)}},
       true},
      {"other coupling",
       {{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})},
        {kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, Bool(true)}},
       false},
      {"same session",
       {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({})}, {"morvish session", Number(0)}},
       true},
      {"other session",
       {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({})}, {"morvish session", Number(1)}},
       false},
      {"another key",
       {{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({})},
        {kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}},
       false},
  };
  for (const Case& c : cases) {
    const TL::QB::ObjectRef request = Dictionary(c.entries);
    EXPECT_EQ(ox::IsPortOnlyRouteChange(static_cast<QBDictionaryRef>(request.get()), FourCC("coup"), 0), c.portOnly)
        << c.name;
  }
  // No dictionary at all is a broken precondition, unlike an empty one, which is answered with
  // false.
  EXPECT_EQ(Failure([] { ox::IsPortOnlyRouteChange(nullptr, FourCC("coup"), 0); }), "Precondition failure.");
}

}  // namespace
