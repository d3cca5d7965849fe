// The plug-in object's route queries on the generic product, asked through the host as a client
// asks them: the default device plays to the speaker, and the tests add categories of their own
// to the fallback database (a broadcast one, one that plays to two outputs, one only to wired
// headphones) and test ports. The plug-in and routing-manager scopes run at level 6, so the
// queries' trace lines and the engine's evaluation lines reach the capture sink. Every test case
// runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "RoutelessDeviceSupport.h"
#include "device/Orvex_Device.h"
#include "ports/SubPort.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace genericproducttest;
using plugintest::Logged;
using propertytest::kNope;
using propertytest::kSize;
using propertytest::kWhat;
using routeconfigurationtest::Bool;
using routeconfigurationtest::Code;
using routeconfigurationtest::Dictionary;
using routeconfigurationtest::Entries;
using routeconfigurationtest::Numbers;

// How a case qualifies its query.
struct Qualifier {
  // The kind decides which pointer Ask hands to the host: none, the address of a category code, a
  // dictionary, a string object, or a block of zeros.
  enum Kind { kNone, kCategory, kRequest, kString, kBytes } mKind = kNone;
  // A four-character code as text, set for kCategory. Ask turns it into a number with Raw and
  // treats null as 0.
  const char* mCategory = nullptr;
  Entries mRequest;
  uint32_t mSize = 0;  // kBytes: a block of this size
};
// All defaults: the host gets a null qualifier pointer with size 0.
Qualifier None() { return {}; }
// The size 4 is that of the 32-bit category code.
Qualifier Category(const char* inCategory) { return {Qualifier::kCategory, inCategory, {}, 4}; }
// The size 8 is that of the dictionary reference, not of its contents.
Qualifier Request(Entries inEntries) { return {Qualifier::kRequest, nullptr, std::move(inEntries), 8}; }
// For sizes that a selector does not accept. The block is all zeros, so a query that read it would
// find nothing useful there.
Qualifier Bytes(uint32_t inSize) { return {Qualifier::kBytes, nullptr, {}, inSize}; }

// Extends the fallback database, starts the plug-in on it, and lets each test put its questions to
// the host through Ask, which returns the answer or the status as text. The tables can then
// compare device lists, port lists, flags and refusals in one column. Since the queries are meant
// to leave the route alone, several tests finish by checking that the category and the default
// output are still the old ones.
class RouteQueries : public GenericProductPlugIn {
 protected:
  // The categories are inserted before the base class sets up, so that whatever it starts already
  // finds them in the database.
  void SetUp() override {
    // The database is built once per process, and this process is the test's own.
    auto& database = const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase());
    // This reference is read again after the first two insertions, so the code depends on the
    // container leaving its entries in place when it grows.
    const ox::CategoryInfo& playback = database.mCategories.at(FourCC("csav"));
    // 'tbrd' differs from 'csav' in its type and its mute policy, not in its routes. Port queries
    // therefore answer alike for both, while the category information gives broadcast=1 and
    // policyMute=0.
    ox::CategoryInfo broadcast = playback;
    broadcast.mType = FourCC("cbrd");
    broadcast.mPolicyMuteAllowed = false;
    database.InsertCategory(Raw("tbrd"), broadcast);
    ox::CategoryInfo twoOutputs = playback;
    // Starts from the first playback route so that everything but the connections is kept, and
    // then connects 'pap ' to both outputs within a single route.
    ox::AbstractRoute both = twoOutputs.mRoutes.front();
    both.mConnections.clear();
    for (const char* output : {"pspk", "prec"}) {
      both.mConnections.emplace_back(FourCC("pap "), Raw(output), false, ox::kEmptyConnectionPropertiesMap());
    }
    // Replaces the whole list, so the evaluation has no playback route to fall back on.
    twoOutputs.mRoutes = {both};
    database.InsertCategory(Raw("ttwo"), twoOutputs);
    // 'thpw' has one route, to 'phpw'. A filter that leaves that port out leaves the category with
    // no route at all, which is the case the filter test needs.
    ox::CategoryInfo headphonesOnly = playback;
    ox::AbstractRoute headphones = playback.mRoutes.front();
    headphones.mConnections.clear();
    headphones.mConnections.emplace_back(FourCC("pap "), FourCC("phpw"), false, ox::kEmptyConnectionPropertiesMap());
    headphonesOnly.mRoutes = {headphones};
    database.InsertCategory(Raw("thpw"), headphonesOnly);
    GenericProductPlugIn::SetUp();
  }
  void TearDown() override {
    // The devices come out of the plug-in's list while mPlugIn is still there, and so before the
    // base class tears down.
    mAddedDevices.RemoveAll(*mPlugIn);
    GenericProductPlugIn::TearDown();
  }

  // A visible virtual device of the test's making, without a route, in the plug-in's list.
  void AddDevice(const char* inType) { mAddedDevices.Add(*mPlugIn, Raw(inType)); }

  // The answer as text, or "status xxxx": arrays of device descriptions as
  // "type/context(#: published) in{port types} out{port types}", arrays of port IDs by their
  // port types (0 for none), dictionaries as key=value, numbers in decimal.
  std::string Ask(const char* inSelector, const Qualifier& inQualifier, const char* inScope = "glob",
                  uint32_t inElement = 0, uint32_t inDataSize = 0) {
    const CorvailPropertyAddress address{Raw(inSelector), Raw(inScope), inElement};
    const uint32_t category = inQualifier.mCategory != nullptr ? Raw(inQualifier.mCategory) : 0;
    // For kinds other than kRequest this is a string object, which is passed on just for kString.
    // Like the code and the block, it lives until the function ends, so the qualifier pointer
    // stays valid over both host calls.
    const TL::QB::ObjectRef request =
        inQualifier.mKind == Qualifier::kRequest ? Dictionary(inQualifier.mRequest) : TL::QB::MakeString("text");
    // One byte more than the stated size, so that data() gives a real pointer even for size 0.
    const std::vector<uint8_t> block(inQualifier.mSize + 1, 0);
    const void* qualifier = nullptr;
    // A category travels by address, whereas a dictionary or string is passed as the reference
    // itself, as the next line shows.
    if (inQualifier.mKind == Qualifier::kCategory) qualifier = &category;
    if (inQualifier.mKind == Qualifier::kRequest || inQualifier.mKind == Qualifier::kString) qualifier = request.get();
    if (inQualifier.mKind == Qualifier::kBytes) qualifier = block.data();
    uint32_t size = inDataSize;
    // Without a given size, the host is asked for it first, and a refusal at that point is
    // reported as "size status". A caller that passes inDataSize skips this step and sees how the
    // read itself treats a wrong size.
    if (size == 0) {
      const CorvailStatus status = Size(address, size, inQualifier.mSize, qualifier);
      if (status != 0) return "size status " + corvail::FourCCToString(static_cast<uint32_t>(status));
    }
    // Eight bytes hold either a 32-bit number or an object reference, the two forms of answer this
    // helper understands.
    uint64_t data = 0;
    const CorvailStatus status = Get(address, size, &data, inQualifier.mSize, qualifier);
    if (status != 0) return "status " + corvail::FourCCToString(static_cast<uint32_t>(status));
    // The size tells the forms apart: four bytes are a number, and everything else is treated as
    // an object reference.
    if (size == 4) return std::to_string(static_cast<uint32_t>(data));
    QBTypeRef answer = nullptr;
    std::memcpy(&answer, &data, sizeof(answer));
    // The answer belongs to the caller. The reference is held until Text has built its string, and
    // is given up when the function returns.
    const TL::QB::ObjectRef owned(answer);
    return Text(answer);
  }

  // Port IDs differ from run to run, so expected texts use port types. An ID of 0 is not looked
  // up, and one that names no published port is shown as its number, which makes the mismatch
  // visible in the test output.
  std::string PortText(QBTypeRef inID) {
    const uint32_t id = TL::QB::convert_to_UInt32(inID);
    ox::Orvex_Port* const port = id != 0 ? mPlugIn->GetPortManager()->FindPortByObjectID(id) : nullptr;
    return port != nullptr ? corvail::FourCCToString(port->GetPort()->GetPortType()) : std::to_string(id);
  }
  // Keeps the order of the array, so the expected texts also fix the order of the ports. An empty
  // array becomes "{}".
  std::string PortsText(QBTypeRef inArray) {
    std::string text;
    const auto array = static_cast<QBArrayRef>(inArray);
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      text += (i == 0 ? "" : " ") + PortText(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i)));
    }
    return "{" + text + "}";
  }
  // Picks the form by content: a dictionary is category information, an array that starts with a
  // dictionary lists devices, and any other array lists port IDs.
  std::string Text(QBTypeRef inAnswer) {
    if (QBGetTypeID(inAnswer) == QBDictionaryGetTypeID()) {
      const auto dictionary = static_cast<QBDictionaryRef>(inAnswer);
      std::string text;
      // The keys are printed in a fixed order, whatever the order in the dictionary. A missing
      // value and a false one both show as 0.
      for (const char* key : {"broadcast", "policyMute"}) {
        const QBTypeRef value = TL::QB::FindValue(dictionary, key);
        text += std::string(text.empty() ? "" : " ") + key + "=" + (value == kQBBooleanTrue ? "1" : "0");
      }
      return text;
    }
    const auto array = static_cast<QBArrayRef>(inAnswer);
    // The count is tested first, because an empty array has no element 0 to look at. No devices
    // and no ports therefore both read as "{}".
    if (QBArrayGetCount(array) == 0 || QBGetTypeID(QBArrayGetValueAtIndex(array, 0)) != QBDictionaryGetTypeID()) {
      return PortsText(inAnswer);
    }
    std::string text;
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      const auto description = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(array, i));
      // The device ID is what marks a device as published, shown as "#" in the text. An evaluated
      // device that does not exist yet has none.
      const bool published = TL::QB::FindValue(description, "device ID") != nullptr;
      // A published device is described with its name and as persisted, never in part.
      EXPECT_EQ(TL::QB::FindValue(description, "device name") != nullptr, published);
      EXPECT_EQ(TL::QB::FindValue(description, "persisted") != nullptr, published);
      // For the speaker route this gives "vdef/0# in{} out{pspk}". Further devices follow after a
      // semicolon, in the order of the answer.
      text += (i == 0 ? "" : "; ") +
              corvail::FourCCToString(routeconfigurationtest::NumberAt(description, "device type")) + "/" +
              std::to_string(routeconfigurationtest::NumberAt(description, "device context id")) +
              (published ? "#" : "") + " in" + PortsText(TL::QB::FindValue(description, "input ports")) + " out" +
              PortsText(TL::QB::FindValue(description, "output ports"));
    }
    return text;
  }

  // The default device's published output ports, as the host shows them.
  std::vector<uint32_t> DefaultOutputs() {
    // The set is reached by reference, so the lock has to last until its IDs have been copied into
    // the vector.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const std::set<uint32_t>& ports = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0})->GetPorts(true);
    return std::vector<uint32_t>(ports.begin(), ports.end());
  }

  // Remembers what AddDevice put into the plug-in's list, so that TearDown can take it out again.
  plugintest::RoutelessDevices mAddedDevices;
};

struct Case {
  const char* selector;
  Qualifier qualifier;
  // The text that Ask has to return, which may be an answer, "status xxxx" from the read, or "size
  // status xxxx" from the size question.
  std::string expected;
  // Last and with a default, so that rows that do not care about the scope can leave it out.
  const char* scope = "glob";
};

// Tells an answer taken from the route in force apart from one that was evaluated, goes through
// the qualifiers that are refused, and ends by checking that category, mode and output are
// unchanged.
TEST_F(RouteQueries, TheActivePortQueriesEvaluateWithoutChangingTheRoute) {
  // A device the route does not hold: what is in force lists it, an evaluation does not.
  AddDevice("vcal");
  const std::string current = "vdef/0# in{} out{pspk}; vcal/0# in{} out{}";
  const Entries record = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("crec")},
                          {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}};
  // Bad qualifiers are caught at two points: 'aprc' with 4 bytes passes the size question and
  // fails the read, while 'anqp' with 2 bytes is refused at the size. The initiation context and
  // disallowed ports are accepted by 'aprc', and that request is evaluated, because 'vcal' is
  // missing from its answer.
  const Case cases[] = {
      {"apfc", None(), current},  // answered unevaluated (below)
      {"aprc", None(), current},
      {"anqp", None(), "vdef/0# in{} out{pspk}"},
      {"anwr", None(), "vdef/0# in{} out{pspk}"},
      // The qualifier names the category; the mode stays the current one.
      {"apfc", Category("crec"), "vdef/0# in{pmbi} out{}"},
      {"aprc", Request(record), "vdef/0# in{pmbi} out{}"},
      {"anqr", Request(record), "vdef/0# in{pmbi} out{}"},
      {"anqr", None(), "size status !siz"},
      {"aprc", Bytes(4), "status what"},
      {"apfc", Bytes(8), "status what"},
      {"anqp", Bytes(2), "size status what"},
      // Keys the evaluation cannot honour: the first in the fixed order names the refusal.
      {"aprc",
       Request({{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({1})},
                {kOrvexPlugInRouteConfigurationOverriddenPortsKey, Numbers({1})}}),
       "status nope"},
      {"anwr", Request({{kOrvexPlugInRouteConfigurationSubPortPreferencesKey, Numbers({})}}), "status nope"},
      {"aprc",
       Request({{kOrvexPlugInRouteConfigurationInitiationContextKey, Dictionary({})},
                {kOrvexPlugInRouteConfigurationDisallowedPortsKey, Numbers({})}}),
       "vdef/0# in{} out{pspk}"},
      // A qualifier that is not a dictionary is never parsed.
      {"aprc", {Qualifier::kString, nullptr, {}, 8}, "status nope"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.selector, c.qualifier), c.expected) << c.selector;
  EXPECT_TRUE(Logged(mSink, "HAL PRECONDITION FAILURE: Property [anqr/glob/0] requires that qualifier size is 8 and "
                            "that qualifier data is non-NULL (inQualifierDataSize: 0; inQualifierData: (nil))."));
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyActivePortsForRouteConfiguration doesn't support "
                            "kOrvexPlugInRouteConfigurationOverriddenPortsKey.\""));
  // A data size of 4 is too small for the array reference, and the read checks that by itself.
  EXPECT_EQ(Ask("apfc", None(), "glob", 0, 4), "status !siz");
  // From this mark on, the sink holds the lines of the two unqualified queries alone. No line may
  // start with "For [", which shows that neither of them ran an evaluation.
  const size_t mark = Mark();
  EXPECT_EQ(Ask("aprc", None()), current);
  EXPECT_EQ(Ask("apfc", None()), current);
  for (const std::string& text : TextsSince(mark)) EXPECT_NE(text.rfind("For [", 0), 0u) << text;
  EXPECT_TRUE(Logged(mSink, "Returning active ports for category [null]:"));
  EXPECT_TRUE(Logged(mSink, "Returning active non-quiesceable ports for category [csav]:"));

  // A device the evaluated route would use that does not exist yet is described without its
  // published identity.
  {
    // The lock covers the whole time the default device is out of the list, so other threads that
    // take the mutex do not meet the list in that state.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    auto& devices = ox::Orvex_PlugInTestAccess::Devices(*mPlugIn);
    ox::Orvex_Device* const defaultDevice = devices.front();
    // Takes the pointer out of the list; the device itself lives on and is put back below.
    devices.erase(devices.begin());
    // There is no "#", because the device is now merely evaluated. A mismatch does not leave the
    // block, so the device is put back in either case.
    EXPECT_EQ(Ask("anqp", None()), "vdef/0 in{} out{pspk}");
    // It goes back to the front, where it was before and where the saving line above looks for it.
    devices.insert(devices.begin(), defaultDevice);
  }
  EXPECT_EQ(GetUInt32(Addr("rctx")), FourCC("csav"));
  EXPECT_EQ(GetUInt32(Addr("inpm")), FourCC("imdf"));
  // front() is called on the next line, so an empty list has to stop the test here.
  ASSERT_EQ(DefaultOutputs().size(), 1u);
  EXPECT_EQ(PortText(TL::QB::MakeUInt32Number(DefaultOutputs().front()).get()), "pspk");
}

// With both ports connected, playback prefers 'plma'. Each filter then has to pass over the ports
// it leaves out and evaluate again with what remains, down to no device at all.
TEST_F(RouteQueries, TheFiltersLeaveOutWirelessAndQuiesceablePorts) {
  // A wireless port on top of the last-in stack, and wired headphones whose routability clients
  // set, which the category's route list prefers to the speaker.
  Connect("plma", ox::kPortFlag_Visible | ox::kPortFlag_Cacheable, nullptr, "pc!w");
  ConnectRoutable("phpw");
  // The new ports have to be taken in before the queries run, or the evaluation could still work
  // without them.
  mHost->WaitForPlugInToSettle(mPlugInID);
  const Entries playback = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}};
  // 'anwr' skips the wireless 'plma' and reaches 'phpw'. 'anqr' keeps 'plma', since that port is
  // not quiesceable, but for 'thpw' it drops 'phpw' and nothing is left. The 'tbrd' rows repeat
  // the playback answers because the category has the same routes.
  const Case cases[] = {
      {"aprc", Request(playback), "vdef/0# in{} out{plma}"},
      {"anwr", Request(playback), "vdef/0# in{} out{phpw}"},
      {"anqr", Request(playback), "vdef/0# in{} out{plma}"},
      {"aprc", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("tbrd")}}), "vdef/0# in{} out{plma}"},
      {"anwr", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("tbrd")}}), "vdef/0# in{} out{phpw}"},
      // The only route the category has is left out: no device at all, and no failure.
      {"anqr", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("thpw")}}), "{}"},
      {"aprc", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("thpw")}}), "vdef/0# in{} out{phpw}"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.selector, c.qualifier), c.expected) << c.selector;
  // Nothing was routed to the new ports.
  EXPECT_EQ(Ask("aprc", None()), "vdef/0# in{} out{pspk}");
}

// The two loops cover the two forms of qualifier, a plain code and a dictionary. The expected text
// has no "size" in front, so the size question still succeeds and the unknown category fails the
// read.
TEST_F(RouteQueries, ACategoryTheDatabaseLacksFailsEveryEvaluatingQuery) {
  for (const char* selector : {"apfc", "anqp", "cpfc", "bipt", "ctpr"}) {
    EXPECT_EQ(Ask(selector, Category("zzzz")), "status noct") << selector;
  }
  for (const char* selector : {"aprc", "anqr", "anwr", "cprc", "birc", "disr"}) {
    EXPECT_EQ(Ask(selector, Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("zzzz")}})), "status noct")
        << selector;
  }
  // Port-type support is a question, not an evaluation: no category, no support.
  EXPECT_EQ(Ask("prsp",
                Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("zzzz")},
                         {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}}),
                "glob", Raw("pspk")),
            "0");
}

// In a route change the mode 'spre' clears the preferences, and the parse marks the record for it.
// A query has to leave that mark without effect. The answer is checked for its beginning, so that
// a refused query cannot pass for a harmless one.
TEST_F(RouteQueries, AQueryNeverClearsPreferredSubPorts) {
  const auto microphone = Connect("pmwi", ox::kPortFlag_Visible | ox::kPortFlag_Input);
  mHost->WaitForPlugInToSettle(mPlugInID);
  // The mode that clears them in a route change.
  EXPECT_EQ(Ask("aprc", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                                 {kOrvexPlugInRouteConfigurationModeKey, Code("spre")}}))
                .rfind("vdef/0#", 0),
            0u);
  // Counts the clearings on the port itself, which stays at zero if the query just read the
  // request.
  EXPECT_EQ(microphone->mClearings, 0);
}

// Connected ports can be narrowed by scope, and a scope that is neither input nor output gives an
// empty list instead of a failure. Built-in ports ignore the scope: 'bipt' asked with 'inpt' still
// lists outputs.
TEST_F(RouteQueries, ConnectedPortsFollowTheScopeAndBuiltInPortsAreOutputs) {
  // The two families also order their ports differently: 'cpfc' answers "{pspk prec pmbi}" for
  // 'cpar', while 'bipt' gives "{prec pspk}" for the same category. Without a qualifier the
  // current category counts, which has the speaker alone.
  const Case cases[] = {
      {"cpfc", None(), "{pspk}"},
      {"cpfc", Category("cpar"), "{pspk prec pmbi}"},
      {"cpfc", Category("cpar"), "{pmbi}", "inpt"},
      {"cpfc", Category("cpar"), "{pspk prec}", "outp"},
      {"cpfc", Category("cpar"), "{}", "wxyz"},
      {"cprc", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")}}), "{pmbi}", "inpt"},
      // The trigger policy leaves no trigger for this category: the request is answered.
      {"cprc",
       Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                {kOrvexPlugInRouteConfigurationInitiationContextKey, Dictionary({})}}),
       "{pspk prec pmbi}"},
      {"cprc",
       Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                {kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})}}),
       "status nope"},
      {"cpfc", Bytes(8), "status what"},
      {"cprc", Bytes(4), "status what"},
      // The engine's order, outputs only, whatever the scope.
      {"bipt", Category("cpar"), "{prec pspk}", "inpt"},
      {"birc", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("ttwo")}}), "{prec pspk}"},
      {"birc", None(), "{pspk}", "outp"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.selector, c.qualifier, c.scope), c.expected) << c.selector << c.scope;
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyConnectedPortsForRouteConfiguration doesn't support "
                            "kOrvexPlugInRouteConfigurationUnroutablePortsKey.\""));
}

// Sub-ports are made available or not by mode, and the queries have to judge by the mode in the
// request, not by the current one. The port is named by the element of the address, not by the
// qualifier.
TEST_F(RouteQueries, SubPortQueriesAnswerForTheModeOfTheRequest) {
  const uint32_t first = Raw("sub1");
  const uint32_t second = Raw("sub2");
  // Builds a sub-port with one polar pattern, whose internal ID is also its single data source.
  // The modes given are those in which that pattern, and so the sub-port, cannot be used.
  auto subPort = [](uint32_t inID, uint32_t inInternalID, std::vector<uint32_t> inUnavailableModes) {
    return std::make_shared<ox::SubPort>(
        inID, FourCC("gnrc"), 0, ox::Option<uint32_t>(FourCC("lowr")), ox::Option<uint32_t>(FourCC("bttm")),
        std::vector<ox::PolarPatternConfig>{
            ox::PolarPatternConfig(inInternalID, {inInternalID}, FourCC("none"), -1, std::move(inUnavailableModes))},
        ox::VLQBString());
  };
  const auto microphone = Connect("pmwi", ox::kPortFlag_Visible | ox::kPortFlag_Input, nullptr, "pcbi",
                                  {subPort(first, 11, {Raw("imlp"), Raw("imvr")}), subPort(second, 12, {Raw("imvr")})});
  // Activated by the internal ID 11, whereas the queries answer with the outer ID, here 'sub1'.
  microphone->SetActiveSubPort(11);
  mHost->WaitForPlugInToSettle(mPlugInID);
  const uint32_t element = IDOf(microphone);
  auto ask = [&](const char* inSelector, const char* inMode) {
    const TL::QB::ObjectRef request = Dictionary({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                                                  {kOrvexPlugInRouteConfigurationModeKey, Code(inMode)}});
    QBArrayRef answer = nullptr;
    uint32_t size = sizeof(answer);
    // The size question is skipped, since the answer is known to be one array reference.
    EXPECT_EQ(Get({Raw(inSelector), FourCC("glob"), element}, size, &answer, 8, request.get()), 0) << inSelector << inMode;
    // Keeps the array alive until its numbers have been copied into the vector that is returned.
    const TL::QB::ObjectRef owned(answer);
    return ox::VLQBArray(answer, false).ToUInt32Vector();
  };
  struct SubPortCase {
    const char* mode;
    std::vector<uint32_t> active;
    std::vector<uint32_t> available;
  };
  // The active one is answered wherever any is available, even where it is not.
  const SubPortCase cases[] = {
      {"imdf", {first}, {first, second}},
      {"imlp", {first}, {second}},
      {"imvr", {}, {}},
  };
  for (const SubPortCase& c : cases) {
    EXPECT_EQ(ask("acrc", c.mode), c.active) << c.mode;
    EXPECT_EQ(ask("avrc", c.mode), c.available) << c.mode;
  }
  // Holds the initiation context and nothing else, so the refusal can be put down to that key.
  const TL::QB::ObjectRef triggered =
      Dictionary({{kOrvexPlugInRouteConfigurationInitiationContextKey, Dictionary({})}});
  for (const char* selector : {"acrc", "avrc"}) {
    uint64_t answer = 0;
    uint32_t size = 8;
    EXPECT_EQ(Get({Raw(selector), FourCC("glob"), element}, size, &answer, 8, triggered.get()), kNope) << selector;
    // An element that names no published port fails the presence question already.
    EXPECT_EQ(Size({Raw(selector), FourCC("glob"), 999}, size), kWhat) << selector;
    EXPECT_EQ(Get({Raw(selector), FourCC("glob"), 999}, size, &answer), kWhat) << selector;
  }
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyActiveSubPortsForRouteConfiguration doesn't support "
                            "kOrvexPlugInRouteConfigurationInitiationContextKey.\""));
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (std::logic_error) [port is NULL]: \"Orvex_Port could not be located for ID: 999\""));
}

// Port-type support needs both category and mode when a dictionary is given, and accepts no
// further key from those tried here. Without a qualifier it answers for the current route.
TEST_F(RouteQueries, CategoryInformationAndPortTypeSupport) {
  const Entries playback = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                            {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}};
  // Works on a copy of the playback entries, so each row adds a single key to a request that is
  // otherwise accepted.
  auto with = [&](const char* inKey, TL::QB::ObjectRef inValue) {
    Entries entries = playback;
    entries.emplace_back(inKey, std::move(inValue));
    return entries;
  };
  // The category rows differ in flags: 'tbrd' was inserted with broadcast on and policy mute off,
  // the reverse of playback. With the category or the mode alone, 'prsp' is refused.
  const Case cases[] = {
      {"ctpr", None(), "broadcast=0 policyMute=1"},
      {"ctpr", Category("tbrd"), "broadcast=1 policyMute=0"},
      // An obsolete category answers for the one it translates to.
      {"ctpr", Category("cprB"), "broadcast=0 policyMute=1"},
      {"ctpr", Bytes(8), "size status what"},
      {"prsp", Request(playback), "1"},
      {"prsp", None(), "1"},
      {"prsp", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}}), "status nope"},
      {"prsp", Request({{kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}}), "status nope"},
      {"prsp", Request(with(kOrvexPlugInRouteConfigurationInitiationContextKey, Dictionary({}))), "status nope"},
      {"prsp", Request(with(kOrvexPlugInRouteConfigurationDisallowedPortsKey, Numbers({}))), "status nope"},
      {"prsp", Bytes(4), "status what"},
  };
  for (const Case& c : cases) {
    // The element carries the port type being asked about. It is passed for the category rows too,
    // and they answer all the same.
    EXPECT_EQ(Ask(c.selector, c.qualifier, "glob", Raw("pspk")), c.expected) << c.selector;
  }
  // The request that supports 'pspk' does not support 'prec', so the answer does depend on the
  // element.
  EXPECT_EQ(Ask("prsp", Request(playback), "glob", Raw("prec")), "0");
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyRouteConfigurationSupportsPortType requires that RouteConfiguration "
                            "dictionary has kOrvexPlugInRouteConfigurationModeKey.\""));
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyRouteConfigurationSupportsPortType requires that RouteConfiguration "
                            "dictionary has kOrvexPlugInRouteConfigurationCategoryKey.\""));
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyRouteConfigurationSupportsPortType doesn't support "
                            "kOrvexPlugInRouteConfigurationDisallowedPortsKey.\""));
}

// The answer changes from 0 to 1 when a fitting sub-port is added to the transducer list, with no
// restart in between, so the query has to look at the list when it is asked.
TEST_F(RouteQueries, NoiseCancellationSupportFollowsTheTransducerList) {
  EXPECT_EQ(Ask("ancs", None()), "0");
  EXPECT_EQ(Ask("ancs", Category("csav")), "0");
  // Here the data size is too large, not too small: the answer is a 32-bit number and eight bytes
  // are refused.
  EXPECT_EQ(Ask("ancs", None(), "glob", 0, 8), "status !siz");
  // The database is built once per process, and this process is the test's own.
  static const ox::SubPortDescription monitor(Raw("ancm"), Raw("gnrc"), 0, {ox::MakeSingleDataSourcePatternConfig(1)});
  const_cast<ox::TransducerDatabase&>(ox::DeviceSettingsFactory::GetTransducerDatabase())
      .mReferenceSubPorts.push_back(&monitor);
  EXPECT_EQ(Ask("ancs", Category("csav")), "1");
}

// A request is disruptive when the devices or the default output after it would differ from those
// in force. 'ttwo' counts as a change although the speaker stays in use, because a second output
// joins it.
TEST_F(RouteQueries, DisruptivenessComparesTheDevicesAndTheDefaultOutput) {
  const Entries playback = {{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                            {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}};
  // In the row with two keys the screen-dark key is let through, and the refusal names the
  // unroutable ports, as the log line below shows.
  const Case cases[] = {
      {"disr", Request(playback), "0"},
      {"disr",
       Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}}),
       "1"},
      {"disr",
       Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("ttwo")},
                {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}}),
       "1"},
      {"disr",
       Request({{kOrvexPlugInRouteConfigurationScreenDarkPolicyEnabledKey, Bool(true)},
                {kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({})}}),
       "status nope"},
      {"disr", None(), "size status !siz"},
      {"disr", {Qualifier::kString, nullptr, {}, 8}, "status nope"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.selector, c.qualifier), c.expected);
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): "
                            "\"kOrvexPlugInPropertyRouteConfigurationIsDisruptive doesn't support "
                            "kOrvexPlugInRouteConfigurationUnroutablePortsKey.\""));

  // A device that takes no part in playback may come or go; one that does may not.
  AddDevice("vcal");
  EXPECT_EQ(Ask("disr", Request(playback)), "0");
  // Unlike 'vcal', this device makes the set of devices differ for playback: the evaluation does
  // not use it, so the change would remove it.
  AddDevice("vodd");
  EXPECT_EQ(Ask("disr", Request(playback)), "1");
  // The queries above foresaw changes, but category and output are still those of the start.
  EXPECT_EQ(GetUInt32(Addr("rctx")), FourCC("csav"));
  ASSERT_EQ(DefaultOutputs().size(), 1u);
  EXPECT_EQ(PortText(TL::QB::MakeUInt32Number(DefaultOutputs().front()).get()), "pspk");
}

// First makes a real change to 'cpar', whose output is 'prec'. Asking for the same category and
// mode again changes nothing, yet it counts as disruptive, because that output is not one of the
// two kinds that may stay quiet.
TEST_F(RouteQueries, OnlyTheSpeakerAndWiredHeadphonesKeepAnUnchangedOutputQuiet) {
  ASSERT_EQ(ChangeCategory("cpar"), 0);
  // Makes sure that the change has arrived at 'prec'. With the speaker still in use, the next
  // question would test a different rule.
  ASSERT_EQ(PortText(TL::QB::MakeUInt32Number(DefaultOutputs().front()).get()), "prec");
  EXPECT_EQ(Ask("disr", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                                 {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")}})),
            "1");
  // A call trigger is disruptive before anything is evaluated.
  const Entries callTrigger = {{"initiation trigger", Code("clcp")},
                               {"initiation accessibility preference", Code("auto")}};
  // Set after the first query, so that its lines about the comparison are not mistaken for lines
  // of the call-trigger query.
  const size_t mark = Mark();
  EXPECT_EQ(Ask("disr", Request({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cpar")},
                                 {kOrvexPlugInRouteConfigurationModeKey, Code("imvc")},
                                 {kOrvexPlugInRouteConfigurationInitiationContextKey, Dictionary(callTrigger)}})),
            "1");
  const std::vector<std::string> texts = TextsSince(mark);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "The initiation context trigger value: clcp would be disruptive"),
            texts.end());
  // The answer alone would be 1 either way. The missing comparison line shows that the trigger
  // decided it before the devices were compared.
  EXPECT_TRUE(std::none_of(texts.begin(), texts.end(),
                           [](const std::string& text) { return text.rfind("Differing Devices", 0) == 0; }));
}

}  // namespace
