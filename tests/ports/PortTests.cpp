// The port model, its fall-back property protocol, sub-ports and the three general port classes.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PortTestSupport.h"
#include "TestSerializer.h"
#include "corvail/CorvailHardware.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/StandardUtilities.h"

namespace {

using namespace porttest;

// --- the port model ---------------------------------------------------------------------------

TEST_F(PortsTest, NamelessPortLogsAndDescribesItselfOnceInstantiated) {
  // An empty name and an empty UID are logged, not refused. Both messages are counted before
  // Instantiate, so they stem from construction alone.
  PortFacts facts;
  facts.mName = "";
  facts.mUID = "";
  const auto port = MakePort(facts);
  EXPECT_EQ(CountText(mSink, "port name is zero-length."), 1u);
  EXPECT_EQ(CountText(mSink, "inUID is zero-length."), 1u);
  EXPECT_EQ(port->GetDescription(), "");

  // The description is empty until this call and complete after it. The port has no flags, so
  // nobody sets its routability, and "rout" reads 1 along with "conn".
  port->Instantiate();
  const std::string address = ox::ObjectAddressText(port.get());
  EXPECT_EQ(port->GetDescription(), "[ type: pspk; addr: " + address + "; conn: 1; rout: 1 ]");
  EXPECT_EQ(port->GetShortDescription(), "[ type: pspk; conn: 1; rout: 1 ]");
  // The common part logs the port before it becomes connected.
  EXPECT_EQ(CountText(mSink, "Instantiated Port: [ type: pspk; addr: " + address + "; conn: 0; rout: 0 ]."), 1u);
}

// A device kind renames its port from its own thread (the display's name changed) while routing
// reads the names: each read sees one set of names whole.
TEST_F(PortsTest, NamesChangedOnAnotherThreadAreReadWhole) {
  const auto port = MakePort();
  // Each set gives a name and a hardware name, and the getters below answer with the hardware one:
  // GetName returns "Second Hardware", not "Second".
  const ox::PortLocalizedName first{Text("First"), {}, Text("First Hardware")};
  const ox::PortLocalizedName second{Text("Second"), {}, Text("Second Hardware")};
  std::atomic<bool> done{false};
  // Counts whole rounds of the writer. The reader waits for the first one, because until then the
  // port still bears the name it was made with, which the check below would count as unknown.
  std::atomic<uint32_t> renames{0};
  std::thread rename([&] {
    // The flag is read only between rounds, so the thread always stops after setting the second
    // set. The last expectation of the test relies on that order.
    while (!done.load()) {
      port->SetNames(first);
      port->SetNames(second);
      renames.fetch_add(1);
    }
  });
  while (renames.load() == 0) std::this_thread::yield();
  uint32_t unknown = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = TL::QB::ConvertToStdString(port->GetDisplayName().Get());
    unknown += name != "First Hardware" && name != "Second Hardware" ? 1 : 0;
  }
  // The flag must be set before the join, or the writer would loop forever. No fatal assertion may
  // stand between the thread's start and the join either: returning early would destroy a joinable
  // std::thread, which ends the process.
  done = true;
  rename.join();
  EXPECT_EQ(unknown, 0u);
  EXPECT_EQ(TL::QB::ConvertToStdString(port->GetName().Get()), "Second Hardware");
}

TEST_F(PortsTest, NeutralAnswersAndTheOperationsAKindMustProvide) {
  PortFacts facts;
  facts.mFlags = ox::kPortFlag_CanSetRoutable;
  // Value 7 is refused because it is listed here, while 8, which is not listed, stays eligible.
  facts.mExcludedValues = {7};
  const auto port = MakePort(facts);  // a kind with that flag must answer routability itself
  EXPECT_FALSE(port->GetTypeAttribute().HasValue());
  EXPECT_EQ(port->GetStatus(), FourCC("psok"));
  EXPECT_EQ(port->GetInEarState(false), 0xFFFFFFFFu);
  EXPECT_FALSE(port->IsEligibleForValue(7));
  EXPECT_TRUE(port->IsEligibleForValue(8));

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Each call reaches the general class's own version, which throws. TestBasicPort overrides none
  // of them, so the flag set above makes even IsRoutable fail.
  const std::vector<Case> cases = {
      {"IsRoutable", [&] { port->IsRoutable(); }, "Must override if the CanSetRoutable() returns true."},
      {"CopyTuningDictionary", [&] { port->CopyTuningDictionary(false); }, "not implemented"},
      {"SetPortSwitch", [&] { port->SetPortSwitch(nullptr); }, "not implemented"},
      {"UpdateHeadsetStatus", [&] { port->UpdateHeadsetStatus(ox::InEarStatus{}); }, "not implemented for port %s"},
      {"SetPolarPattern", [&] { port->SetPolarPattern(1, FourCC("omni")); },
       "Attempting to set a polar pattern on a port (%s) that does not support polar patterns."},
      {"CopyPolarPatterns", [&] { port->CopyPolarPatterns(1, {}); },
       "Port: %s does not have sub-ports with Polar patterns"},
  };
  // The expected messages keep their "%s", since the exception's text is the unfilled format.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message) << c.name;
  // The log, unlike the exception, carries the filled-in text, here with the port's UID.
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error): \"not implemented for port port-uid\""), 1u);

  // Without the flag it is the setter that refuses, even on a connected port. The port is a
  // temporary, so its destructor tears it down as the exception leaves the call.
  facts.mFlags = 0;
  EXPECT_EQ(ErrorOf([&] { MakeConnectedPort(facts)->SetRoutable(true); }),
            "Cannot set routable state if CanSetRoutable() returns false.");
}

TEST_F(PortsTest, EligibilityForCbrdRoutesIsVisibleOutput) {
  // Bit 0x10 must be set and bit 0x01 clear: 0x10 passes, 0x11 fails on the low bit and 0x00 lacks
  // the needed one. 0x30 shows that the extra bit 0x20 changes nothing.
  const std::vector<std::pair<uint16_t, bool>> cases = {{0x10, true}, {0x11, false}, {0x00, false}, {0x30, true}};
  for (const auto& [flags, eligible] : cases) {
    PortFacts facts;
    facts.mFlags = flags;
    EXPECT_EQ(MakePort(facts)->IsEligibleForCbrdRoutes(), eligible) << flags;
  }
}

// The last figure, "btie", is not passed in but derived from the others. With the flag set, a 0
// beside a 1 gives 1 whichever of the first two holds the 0. Two 1s without the flag, or
// 0xFFFFFFFF beside a 1, answer false.
TEST(InEarStatus, DescriptionDerivesTheInEarState) {
  EXPECT_EQ((ox::InEarStatus{1, 0, 3, true}).GetDescription(), "[iesp: 1; iess: 0; pris: 3; iede: 1; btie: 1]");
  EXPECT_EQ((ox::InEarStatus{0, 1, 0, true}).GetDescription(), "[iesp: 0; iess: 1; pris: 0; iede: 1; btie: 1]");
  EXPECT_FALSE((ox::InEarStatus{1, 1, 0, false}).IsInEar());
  EXPECT_FALSE((ox::InEarStatus{0xFFFFFFFF, 1, 0, true}).IsInEar());
}

// --- siblings, partners and teardown ------------------------------------------------------------

TEST_F(PortsTest, TornDownPortRefusesSiblingsAndPartners) {
  const auto port = MakeConnectedPort();
  const auto other = MakeConnectedPort();
  port->TearDown();
  // AddSiblingPort returns nothing, so its refusal shows only in the log and in the empty list.
  // AddPartner also reports it by returning false.
  port->AddSiblingPort(other);
  EXPECT_FALSE(port->AddPartner(other));
  EXPECT_TRUE(port->CopySiblingPorts().empty());
  EXPECT_TRUE(port->CopyPartnerPorts().empty());
  EXPECT_EQ(CountStartingWith(mSink, "Not adding sibling port "), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "Not adding partner port "), 1u);
}

// The two other ports differ in one fact, whether the port manager knows them as connected.
// Instantiate alone does not put a port on the manager's list; UpdatePortConnectionState does.
TEST_F(PortsTest, TeardownUnlinksOnlyFromConnectedSiblingsAndPartners) {
  const auto port = MakeConnectedPort();
  const auto connected = MakeConnectedPort();
  const auto absent = MakeConnectedPort();  // never reported to the port manager
  Manager().UpdatePortConnectionState(port);
  Manager().UpdatePortConnectionState(connected);
  // Links are made in both directions, so the lists on the far side show whether the teardown
  // reached that port.
  for (const auto& other : {connected, absent}) {
    port->AddSiblingPort(other);
    other->AddSiblingPort(port);
    ASSERT_TRUE(port->AddPartner(other));
    ASSERT_TRUE(other->AddPartner(port));
  }
  port->TearDown();
  EXPECT_TRUE(connected->CopySiblingPorts().empty());
  EXPECT_TRUE(connected->CopyPartnerPorts().empty());
  // The absent port keeps its links to the torn-down one, because the teardown looks for it among
  // the connected ports and does not find it.
  EXPECT_EQ(absent->CopySiblingPorts(), ox::PortList{port});
  EXPECT_EQ(absent->CopyPartnerPorts(), ox::PortList{port});
  // Two messages for one port: it was linked once as a sibling and once as a partner.
  EXPECT_EQ(CountText(mSink, "Port " + ox::ObjectAddressText(absent.get()) + " not present in connected ports list"), 2u);
  // The port's own lists are emptied in any case, including the entries whose far side could not
  // be unlinked.
  EXPECT_TRUE(port->CopySiblingPorts().empty());
  EXPECT_TRUE(port->CopyPartnerPorts().empty());
}

TEST_F(PortsTest, AnUnTornDownPortOutsideTheDestructionManagerIsReported) {
  {
    // Built as a plain BasicPort because TestBasicPort's destructor would tear it down first and
    // hide the report. The inner block drops the last reference before the log is checked.
    const auto port = std::make_shared<ox::BasicPort>(Descriptor(PortFacts{}), nullptr, std::vector<uint32_t>{},
                                                      ox::PortLocalizedName{Text("P"), {}, {}}, Text("uid"),
                                                      ox::SubPortList{}, std::string());
  }
  EXPECT_EQ(CountStartingWith(mSink, "ASSERTION FAILURE: \"A Port of type 'pspk' at "), 2u);
  EXPECT_EQ(CountStartingWith(mSink, "deleting port "), 1u);
}

// --- the fall-back property protocol -------------------------------------------------------------

// Declares one read-only property and leaves everything else to the port.
class OnePropertyPort : public TestBasicPort {
 public:
  OnePropertyPort() : TestBasicPort(PortFacts{}) {}
  // Matches by selector alone, whatever the scope and element. Size and settability are not
  // overridden, so the checks below see the port's defaults: a size of 0 and not settable.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return inAddress.mSelector == FourCC("pzzz");
  }
};

TEST_F(PortsTest, FallBackProtocolChecksInItsFixedOrder) {
  // Never instantiated: the protocol's checks do not depend on the port being connected.
  OnePropertyPort port;
  const CorvailPropertyAddress declared{FourCC("pzzz"), FourCC("glob"), 0};
  const CorvailPropertyAddress other{FourCC("pyyy"), FourCC("glob"), 0};
  uint32_t data = 0;
  uint32_t size = sizeof(data);
  const uint32_t qualifier = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    CorvailStatus status;
  };
  // Each case is wrong in the one point under test and passes the checks before it. The last two
  // calls differ only in the data pointer. Null data gives the size error although the property is
  // read-only, so the data check comes before settability; with data present, the same call is an
  // illegal operation.
  const std::vector<Case> cases = {
      {"undeclared", [&] { port.GetPropertyDataSize(other, 0, nullptr); }, kCorvailHardwareUnknownPropertyError},
      {"size without qualifier data", [&] { port.GetPropertyDataSize(declared, 4, nullptr); },
       kCorvailHardwareBadPropertySizeError},
      {"qualifier data without size", [&] { port.GetPropertyData(declared, 0, &qualifier, size, &data); },
       kCorvailHardwareBadPropertySizeError},
      {"no output", [&] { port.GetPropertyData(declared, 0, nullptr, size, nullptr); },
       kCorvailHardwareBadPropertySizeError},
      {"no input before settability", [&] { port.SetPropertyData(declared, 0, nullptr, 4, nullptr); },
       kCorvailHardwareBadPropertySizeError},
      {"read-only", [&] { port.SetPropertyData(declared, 0, nullptr, 4, &data); }, kCorvailHardwareIllegalOperationError},
  };
  // The calls run here, not when the table is built, so the log counts below cover one run of each
  // case.
  for (const Case& c : cases) EXPECT_EQ(StatusOf(c.call), c.status) << c.name;
  EXPECT_EQ(port.GetPropertyDataSize(declared, 0, nullptr), 0u);
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Property [pyyy/glob/0] is not supported."), 1u);
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Variable outData for property [pzzz/glob/0] is NULL."), 1u);
  EXPECT_EQ(CountText(mSink, "HAL PRECONDITION FAILURE: Property [pzzz/glob/0] is not settable."), 1u);
}

TEST_F(PortsTest, RelayedListenersOnlyForTheFiveGlobalAddressesAndRoutability) {
  const auto basic = MakePort();
  PortFacts facts;
  // Needed for the next line: a routable port refuses construction from a descriptor without this
  // flag.
  facts.mFlags = ox::kPortFlag_CanSetRoutable;
  TestRoutablePort routable(facts, false);
  struct Case {
    CorvailPropertyAddress address;
    bool basic;
    bool routable;
  };
  // The two columns differ only for 'pisr', which a routable port alone relays. The 'pnam' rows
  // show that scope and element count too: the same selector is refused in scope 'outp' and for
  // element 1.
  const std::vector<Case> cases = {
      {{FourCC("pnam"), FourCC("glob"), 0}, true, true},   {{FourCC("pnfo"), FourCC("glob"), 0}, true, true},
      {{FourCC("psnm"), FourCC("glob"), 0}, true, true},   {{FourCC("ppsw"), FourCC("glob"), 0}, true, true},
      {{FourCC("psta"), FourCC("glob"), 0}, true, true},   {{FourCC("pnam"), FourCC("outp"), 0}, false, false},
      {{FourCC("pnam"), FourCC("glob"), 1}, false, false}, {{FourCC("pisr"), FourCC("glob"), 0}, false, true},
      {{FourCC("ptyp"), FourCC("glob"), 0}, false, false},
  };
  int clientData = 0;
  // Each registration is undone within its own round, so no case meets a listener left by an
  // earlier one. Unregistering succeeds exactly where registering did.
  for (const Case& c : cases) {
    SCOPED_TRACE(ox::PropertyAddressToString(c.address));
    EXPECT_EQ(basic->RegisterRelayedListener(c.address, nullptr, &clientData), c.basic);
    EXPECT_EQ(basic->UnregisterRelayedListener(c.address, nullptr, &clientData), c.basic);
    EXPECT_EQ(routable.RegisterRelayedListener(c.address, nullptr, &clientData), c.routable);
    EXPECT_EQ(routable.UnregisterRelayedListener(c.address, nullptr, &clientData), c.routable);
  }
}

// --- sub-ports --------------------------------------------------------------------------------

ox::PolarPatternConfig Config(uint32_t inID, std::vector<uint32_t> inSources, uint32_t inPattern = FourCC("none"),
                         int32_t inBeam = -1, std::vector<uint32_t> inUnavailable = {}) {
  // A beam of -1 means no direction, unlike 0, which is a real one. The beam test below relies on
  // that difference.
  return ox::PolarPatternConfig(inID, std::move(inSources), inPattern, inBeam, std::move(inUnavailable));
}

std::shared_ptr<ox::SubPort> MakeSubPort(uint32_t inID, std::vector<ox::PolarPatternConfig> inConfigs, uint32_t inScope = 0) {
  // inID is the number clients see, while each configuration has an internal ID of its own. The
  // tests use 11 and 12 for sub-port 1, 21 and 22 for sub-port 2, so that mixing up the two kinds
  // shows.
  return std::make_shared<ox::SubPort>(inID, FourCC("gnrc"), inScope, ox::Option<uint32_t>(FourCC("lowr")),
                                       ox::Option<uint32_t>(FourCC("bttm")), std::move(inConfigs), Text("sub"));
}

TEST_F(PortsTest, GenericSubPortsFromDataSources) {
  PortFacts facts;
  // For a generic sub-port one number serves as the client's ID, the internal ID and the data
  // source. That is why looking up internal ID 9 returns source 9, while 8 matches nothing and
  // throws.
  facts.mSubPorts = ox::SubPort::CreateGenericSubPorts({7, 9});
  const auto port = MakeConnectedPort(facts);
  ASSERT_EQ(port->GetSubPorts().size(), 2u);
  EXPECT_EQ(port->GetSubPorts()[0]->GetID(), 7u);
  EXPECT_EQ(port->GetSubPorts()[1]->GetID(), 9u);
  EXPECT_EQ(port->GetSubPortType(9), FourCC("gnrc"));
  EXPECT_EQ(port->CopyDataSourcesForInternalSubPortID(9), std::vector<uint32_t>{9});
  EXPECT_EQ(port->CopyAvailableSubPortIDs(FourCC("imdf")), (std::vector<uint32_t>{7, 9}));
  EXPECT_EQ(ErrorOf([&] { port->CopyDataSourcesForInternalSubPortID(8); }),
            "No match found for internal sub-port ID: %s");
  EXPECT_EQ(ErrorOf([&] { port->GetSubPortType(8); }),
            "Attempt to get type for unknown sub-port (%s) type on port with type %s.");
}

TEST_F(PortsTest, AvailableSubPortsFollowTheUnavailableModesAndTheScope) {
  const uint32_t mode = FourCC("vrcg");
  PortFacts facts;
  // A sub-port stays available while at least one of its configurations allows the mode. Sub-port
  // 1 loses its only one, but sub-port 2 still has 22 when 21 drops out, so the mode leaves {2}.
  // Sub-port 3 has no unavailable mode, yet its scope of 1 keeps it off both lists.
  facts.mSubPorts = {MakeSubPort(1, {Config(11, {1}, FourCC("none"), -1, {mode})}),
                     MakeSubPort(2, {Config(21, {2}, FourCC("crdd"), -1, {mode}), Config(22, {2}, FourCC("omni"))}),
                     MakeSubPort(3, {Config(31, {3})}, 1)};
  const auto port = MakeConnectedPort(facts);
  EXPECT_EQ(port->CopyAvailableSubPortIDs(mode), std::vector<uint32_t>{2});
  EXPECT_EQ(port->CopyAvailableSubPortIDs(FourCC("imdf")), (std::vector<uint32_t>{1, 2}));
  ox::CategoryMode categoryMode;
  categoryMode.mMode = mode;
  EXPECT_EQ(port->CopyAvailableSubPortIDs(categoryMode), std::vector<uint32_t>{2});
  // Sub-port 1's single configuration has the pattern 'none', which does not count as a polar
  // pattern.
  EXPECT_TRUE(port->SubPortHasPolarPatterns(2));
  EXPECT_FALSE(port->SubPortHasPolarPatterns(1));
}

TEST(SubPort, ConfigurationChoiceAndBeamDirection) {
  // A plain TEST has no fixture to set up logging, so it is done here before anything can log.
  ox::InitializeLogging();
  const auto omniSecond = MakeSubPort(1, {Config(11, {1}, FourCC("crdd"), 1), Config(12, {1}, FourCC("omni"), -1)});
  const auto noOmni = MakeSubPort(2, {Config(21, {2}, FourCC("crdd"), 0), Config(22, {2}, FourCC("sbcd"))});
  // With no pattern asked for, an 'omni' configuration wins even when listed second, giving 12.
  // Without one the first configuration is taken, giving 21. A named pattern must match exactly,
  // hence 11 for 'crdd'.
  EXPECT_EQ(ox::GetSubPortIDForPolarPattern(*omniSecond, {}), 12u);
  EXPECT_EQ(ox::GetSubPortIDForPolarPattern(*noOmni, {}), 21u);
  EXPECT_EQ(ox::GetSubPortIDForPolarPattern(*omniSecond, ox::Option<uint32_t>(FourCC("crdd"))), 11u);
  EXPECT_EQ(ox::SubPort::GetBeamDirection(*omniSecond, ox::Option<uint32_t>(FourCC("crdd"))).Value(), 1.0f);
  // The default choice here is configuration 12, whose beam of -1 yields no value. The next line
  // chooses 21, whose beam of 0 yields a real 0.0.
  EXPECT_FALSE(ox::SubPort::GetBeamDirection(*omniSecond, {}).HasValue());
  EXPECT_EQ(ox::SubPort::GetBeamDirection(*noOmni, {}).Value(), 0.0f);
  EXPECT_EQ(ErrorOf([&] { ox::SubPort::FindConfigurationForPolarPattern(*noOmni, FourCC("ster")); }),
            "Could not match polar pattern: %s for SubPort %s");
  EXPECT_EQ(ErrorOf([] { ox::SubPort(1, 2, 0, {}, {}, {}, ox::VLQBString()); }), "Precondition failure.");
}

TEST_F(PortsTest, ClientVisibleSubPortOfTheActiveConfiguration) {
  PortFacts facts;
  facts.mSubPorts = {MakeSubPort(1, {Config(11, {5})}), MakeSubPort(2, {Config(21, {6})})};
  const auto port = MakeConnectedPort(facts);
  // With sub-ports present but none active, the answer is an empty option. A port without
  // sub-ports throws instead, as the end of this test shows.
  EXPECT_FALSE(port->GetClientVisibleSubPortID(0).HasValue());
  // Takes the internal ID: 21 is the configuration of sub-port 2, so clients are told 2.
  port->SetActiveSubPort(21);
  EXPECT_EQ(port->GetClientVisibleSubPortIDForBeamDirection(0, 0.5f).Value(), 2u);
  EXPECT_EQ(ErrorOf([&] { port->SetActiveSubPort(99); }), "No match found for internal sub-port ID: %s");
  EXPECT_EQ(port->GetActiveSubPortID().Value(), 21u);  // unchanged by the failure

  PortFacts empty;
  EXPECT_EQ(ErrorOf([&] { MakePort(empty)->GetClientVisibleSubPortID(0); }), "Precondition failure.");
  EXPECT_EQ(ErrorOf([&] { MakePort(empty)->CopySubPortName(1); }), "Precondition failure.");
}

TEST_F(PortsTest, PreferredSubPortPostsAPropertyUpdateUnlessAlreadyActive) {
  oxtest::TestSerializer serializer;
  // Commands are kept until Take collects them instead of being run, so the test can count and
  // read what the port posts.
  serializer.mRunAtOnce = false;
  serializer.Install();
  serializer.Take();  // the start-up's own update
  PortFacts facts;
  // Sub-port 2 has a scope other than 0, which brings the client scope warning below. Sub-port 3
  // has two configurations where the others have one.
  facts.mSubPorts = {MakeSubPort(1, {Config(11, {5})}), MakeSubPort(2, {Config(21, {6})}, 2),
                     MakeSubPort(3, {Config(31, {7}), Config(32, {7}, FourCC("omni"))})};
  const auto port = MakeConnectedPort(facts);

  port->SetActiveSubPort(11);
  // Sub-port 1 resolves to its internal ID 11. The preference is still recorded, as the getter
  // shows, but no command is posted.
  port->SetPreferredSubPort(1, false);  // already the active one
  EXPECT_TRUE(serializer.Take().empty());
  EXPECT_EQ(port->GetPreferredSubPortID().Value(), 11u);

  // Internal ID 21 differs from the active 11, so exactly one update goes to the serializer. The
  // missing client scope is only logged and does not stop the preference.
  port->SetPreferredSubPort(2, false);
  const auto commands = serializer.Take();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands.front()->Description().find("'ppup': { "), std::string::npos) << commands.front()->Description();
  EXPECT_EQ(CountStartingWith(mSink, "Client has set a preferred sub-port that does not have client scope: "), 1u);

  // Sub-port 3 exists but is refused for its two configurations, a precondition of choosing by
  // sub-port ID alone. Sub-port 4 does not exist and gets a different error.
  EXPECT_EQ(ErrorOf([&] { port->SetPreferredSubPort(3, false); }), "Precondition failure.");
  EXPECT_EQ(ErrorOf([&] { port->SetPreferredSubPort(4, false); }),
            "Attempt to set unknown sub-port (%s) preferred on port with type %s. Requested sub-port: %s");
  port->ClearPreferredSubPort();
  EXPECT_FALSE(port->GetPreferredSubPortID().HasValue());
}

// --- the general port classes --------------------------------------------------------------------

struct RoutabilityCalls {
  std::vector<CorvailPropertyAddress> addresses;
  // Runs inside the callback, so a test can change the port's listeners in the middle of a
  // notification. Left empty, it does nothing.
  std::function<void()> during;
};

CorvailStatus RecordRoutability(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses, void* inData) {
  auto* const calls = static_cast<RoutabilityCalls*>(inData);
  // The addresses are copied, since the array belongs to the caller and need not outlive the call.
  for (uint32_t i = 0; i < inCount; ++i) calls->addresses.push_back(inAddresses[i]);
  // Called after recording, so a notification counts even if this step removes the listener.
  // Calling an empty std::function would throw, hence the check.
  if (calls->during) calls->during();
  return 0;
}

TEST_F(PortsTest, RoutablePortChangesRoutabilityOnlyWhileConnected) {
  PortFacts facts;
  facts.mFlags = ox::kPortFlag_CanSetRoutable;
  // Starts out routable but is not instantiated, so the first calls below meet an unconnected
  // port.
  const auto port = std::make_shared<TestRoutablePort>(facts, true);
  const CorvailPropertyAddress routability{FourCC("pisr"), FourCC("glob"), 0};
  RoutabilityCalls calls;
  ASSERT_TRUE(port->RegisterRelayedListener(routability, &RecordRoutability, &calls));
  // The same procedure with the same client data is refused as a duplicate, so each change is
  // reported to it once.
  EXPECT_FALSE(port->RegisterRelayedListener(routability, &RecordRoutability, &calls));
  EXPECT_EQ(CountText(mSink, "Specified routability listener already exists"), 1u);

  // Turning routability on needs a connection, and the call fails even though the port already is
  // routable. Turning it off does not.
  EXPECT_EQ(StatusOf([&] { port->SetRoutable(true); }), static_cast<CorvailStatus>(FourCC("nort")));
  EXPECT_TRUE(port->IsRoutable());  // kept
  port->SetRoutable(false);  // allowed unconnected; a change, so the listener hears of it
  ASSERT_EQ(calls.addresses.size(), 1u);
  EXPECT_EQ(calls.addresses[0].mSelector, FourCC("pisr"));
  EXPECT_EQ(calls.addresses[0].mScope, FourCC("glob"));
  EXPECT_EQ(calls.addresses[0].mElement, 0u);

  // Connecting does not bring routability back: it stays off until it is set again, so the next
  // call changes nothing.
  port->Instantiate();
  port->SetRoutable(false);  // no change: nobody is told
  EXPECT_EQ(calls.addresses.size(), 1u);
  // A listener that leaves during its own call does not disturb the call.
  calls.during = [&] { port->UnregisterRelayedListener(routability, &RecordRoutability, &calls); };
  port->SetRoutable(true);
  // The change from off to on was reported before the listener took itself off. This second
  // address is its last.
  EXPECT_EQ(calls.addresses.size(), 2u);
  EXPECT_EQ(port->GetShortDescription(), "[ type: pspk; conn: 1; rout: 1 ]");
  // Teardown clears both the connection and routability. The count stays at 2 and unregistering
  // fails, because the listener left during its previous call.
  port->TearDown();
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->IsRoutable());
  EXPECT_EQ(calls.addresses.size(), 2u);
  EXPECT_FALSE(port->UnregisterRelayedListener(routability, &RecordRoutability, &calls));
}

TEST_F(PortsTest, RoutablePortNeedsADescriptorThatAllowsIt) {
  // The default facts have no flags, so the constructor throws before a port exists.
  EXPECT_EQ(ErrorOf([] { TestRoutablePort port(PortFacts{}, false); }), "CanSetRoutable() must be true.");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error): \"CanSetRoutable() must be true.\""), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "deleting port "), 0u);  // nothing of a port was built
}

TEST_F(PortsTest, DynamicPortFollowsItsPredicate) {
  // Declared outside the block because the port's predicate holds a reference to it and must not
  // outlive it.
  bool enabled = true;
  {
    auto port = std::make_shared<ox::DynamicPort>(Descriptor(PortFacts{}), nullptr, std::vector<uint32_t>{},
                                                  ox::PortLocalizedName{Text("D"), {}, {}}, Text("dyn"),
                                                  ox::SubPortList{}, std::string(), [&enabled] { return enabled; });
    port->Instantiate();
    EXPECT_FALSE(port->IsConnected());  // instantiation does not change the state
    // The port takes up its predicate's answer at this call, not by itself: connection and
    // routability both become 1 here.
    port->UpdateDynamicState();
    EXPECT_TRUE(port->IsConnected());
    EXPECT_TRUE(port->IsRoutable());
    EXPECT_EQ(port->GetShortDescription(), "[ type: pspk; conn: 1; rout: 1 ]");
    EXPECT_EQ(CountStartingWith(mSink, "Dynamic Port updating state: "), 1u);
  }
  // Nothing tore the port down and its predicate still answered true when the block dropped it,
  // which the destruction reports.
  EXPECT_EQ(CountText(mSink, "ASSERTION FAILURE: \"Dynamic port is being destroyed while still enabled!\""), 1u);
}

}  // namespace
