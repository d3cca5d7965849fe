// The built-in microphone port: the sub-ports clients see per category and mode, the
// client-visible ID of the active configuration (with and without a beam), polar patterns and
// preferences, and the internal sub-port override.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PortTestSupport.h"
#include "TestMicrophone.h"
#include "TestPorts.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/StringUtilities.h"

namespace porttest {
namespace {

using oxtest::Code;
using Microphone = ox::Port_MicrophoneBuiltIn_Kelvane;

// Tests how a built-in microphone turns the internal configurations of its record into the
// sub-ports, patterns and preferences a client sees. Record describes a fixed set of sub-ports,
// each holding one or more configurations, and Make builds a port on it and registers the port
// with the manager. Clients name sub-ports by IDs such as 'mc02', while the port keeps
// configuration IDs such as 'fnt1' or 'fntc' as its active and preferred ones, so many checks
// translate between the two. Log lines gathered in the sink show when a change was reported, and
// Release ends each test.
ox::PolarPatternConfig Config(const char* inID, std::vector<uint32_t> inSources, const char* inPattern = "none",
                              int32_t inBeam = -1, std::vector<uint32_t> inExcluded = {}) {
  return ox::PolarPatternConfig(Code(inID), std::move(inSources), Code(inPattern), inBeam, std::move(inExcluded));
}

// Ordinary modes: 'mc01' (default, 'bot1'), 'mc02' (omni 'fnt1', cardioid 'fntc' at beam 0 not in
// 'spre'), 'mc03' listed to no client (scope 1), 'mcal' internal (scope 2). Chat modes: 'vp01'
// (default), 'vp02' (beam 1).
oxtest::TestMicrophoneRecord Record(bool inWithMC02 = true) {
  oxtest::TestMicrophoneRecord record;
  record.Add(false, Code("mc01"), 0, {Config("bot1", {Code("imic")})});
  if (inWithMC02) {
    record.Add(false, Code("mc02"), 0,
               {Config("fnt1", {Code("fmic")}, "omni", -1, {Code("spre")}),
                Config("fntc", {Code("fmic")}, "crdd", 0, {Code("spre"), Code("vpvo")})});
  }
  record.Add(false, Code("mc03"), 1, {Config("bak1", {Code("smic")})});
  record.Add(false, Code("mcal"), 2, {Config("all ", {Code("imic"), Code("smic")})});
  record.Add(true, Code("vp01"), 0, {Config("vpb1", {Code("imic")})});
  record.Add(true, Code("vp02"), 0, {Config("vpbm", {Code("imic"), Code("fmic")}, "omni", 1)});
  return record;
}

class TestMicrophone : public Microphone {
 public:
  explicit TestMicrophone(const oxtest::TestMicrophoneRecord& inRecord)
      : Microphone(nullptr, {}, ox::PortLocalizedName{Text("Built-In Microphone"), {}, {}}, Text("Built-In Microphone"),
                   inRecord.Get()) {}
  // Release has usually torn the port down already, and the check avoids a second teardown. A test
  // that leaves early through an ASSERT skips Release, and then the teardown happens here.
  ~TestMicrophone() override {
    if (!IsTornDown()) TearDown();
  }
  // Writes the active configuration straight into the field with no lookup, so a test can also
  // force an ID that the record does not have, such as 'zzzz'.
  void ForceActive(const char* inInternalID) { mActiveSubPortID = ox::Option<uint32_t>(Code(inInternalID)); }
};

class BuiltInMicrophone : public PortsTest {
 protected:
  // The record is a fixture member, so it outlives the test body's own pointer to the port. The
  // port is instantiated before the manager hears of it, and the sink is cleared last so that
  // later counts leave out the lines logged during setup.
  std::shared_ptr<TestMicrophone> Make(bool inWithMC02 = true) {
    mRecord = Record(inWithMC02);
    auto port = std::make_shared<TestMicrophone>(mRecord);
    port->Instantiate();
    Manager().UpdatePortConnectionState(port);
    mSink.Clear();
    return port;
  }
  // Tears down first and then tells the manager, so the manager looks at the port in its torn-down
  // state. Each test calls this as its last step.
  void Release(const std::shared_ptr<TestMicrophone>& inPort) {
    inPort->TearDown();
    Manager().UpdatePortConnectionState(inPort);
  }
  // Counts the lines logged since the sink was last cleared, so within a test the number
  // accumulates: a later expected value of 2 means one more report than before.
  size_t Reports() const { return CountStartingWith(mSink, "synchronously updating Ports: { 'ppup'"); }

  oxtest::TestMicrophoneRecord mRecord;
};

// Keeps the order of the codes, which matters because the lists are compared as vectors.
std::vector<uint32_t> Codes(std::initializer_list<const char*> inCodes) {
  std::vector<uint32_t> codes;
  for (const char* code : inCodes) codes.push_back(Code(code));
  return codes;
}

TEST_F(BuiltInMicrophone, ClientsSeeScopeZeroSubPortsAllowedInTheModeOfTheModesList) {
  const auto port = Make();
  struct Case {
    const char* mCategory;
    const char* mMode;
    std::vector<uint32_t> mListed;
  };
  // In 'spre' 'mc02' drops out since both its configurations exclude that mode. 'vpvo' switches to
  // the chat list. 'mc03' and 'mcal' have scopes 1 and 2 and appear nowhere, and the categories
  // 'cvcl' and 'ctty' list nothing at all.
  const std::vector<Case> cases = {
      {"cstd", "imdf", Codes({"mc01", "mc02"})}, {"cstd", "spre", Codes({"mc01"})},
      {"cstd", "vpvo", Codes({"vp01", "vp02"})}, {"cvcl", "imdf", {}},
      {"ctty", "vpvo", {}},
  };
  for (const Case& c : cases) {
    ox::CategoryMode categoryMode;
    categoryMode.mCategory = Code(c.mCategory);
    categoryMode.mMode = Code(c.mMode);
    EXPECT_EQ(port->CopyAvailableSubPortIDs(categoryMode), c.mListed) << c.mCategory << " " << c.mMode;
  }
  // 'mc03' is the scope 1 sub-port behind this answer. The beam support below has 'fntc' at beam 0
  // and 'vpbm' at beam 1 to draw on.
  EXPECT_TRUE(port->HasScopeOneSubPorts());
  EXPECT_TRUE(port->SupportsBeamDirection());
  // The active ID is the configuration 'bot1', not the client ID 'mc01' that holds it.
  EXPECT_EQ(port->GetActiveSubPortID().Value(), Code("bot1"));
  Release(port);
}

TEST_F(BuiltInMicrophone, TheClientVisibleSubPortFallsBackToTheModesDefault) {
  const auto port = Make();
  struct Case {
    const char* mActive;
    const char* mMode;
    float mBeam;  // < 0: no beam asked
    const char* mVisible;
    bool mSubstituted;
  };
  // 'bot1' belongs to 'mc01', so it is visible in 'imdf', but no chat sub-port holds it, and
  // 'vpvo' falls back to 'vp01'. With a beam, 'fntc' at 0 gives 'mc02'. 'bot1' at beam 1 in 'vpvo'
  // gives 'vp02' with no substitution logged, while beam 0 there fits no chat configuration and
  // falls back.
  const std::vector<Case> cases = {
      {"bot1", "imdf", -1, "mc01", false}, {"bot1", "vpvo", -1, "vp01", true},
      {"vpbm", "vpvo", -1, "vp02", false}, {"zzzz", "imdf", -1, "mc01", true},
      {"fntc", "imdf", 0, "mc02", false},  {"bot1", "imdf", 0, "mc01", true},  // mc02 lacks 'bot1'
      {"bot1", "vpvo", 1, "vp02", false},  {"bot1", "vpvo", 0, "vp01", true},
  };
  for (const Case& c : cases) {
    port->ForceActive(c.mActive);
    // Clearing for each case lets the count below be exactly 0 or 1, since several cases log the
    // same text.
    mSink.Clear();
    // A negative beam in the table picks the call without a beam; it is never passed to the port.
    const ox::Option<uint32_t> visible = c.mBeam < 0
                                             ? port->GetClientVisibleSubPortID(Code(c.mMode))
                                             : port->GetClientVisibleSubPortIDForBeamDirection(Code(c.mMode), c.mBeam);
    ASSERT_TRUE(visible.HasValue());
    EXPECT_EQ(visible.Value(), Code(c.mVisible)) << c.mActive << " " << c.mMode << " " << c.mBeam;
    const std::string substitution = std::string("The current active sub-port (") + c.mActive +
                                     ") is not client-visible.  Substituting sub-port ID:" + c.mVisible;
    EXPECT_EQ(CountText(mSink, substitution), c.mSubstituted ? 1u : 0u) << c.mActive << " " << c.mMode;
  }
  Release(port);
}

TEST_F(BuiltInMicrophone, PatternsAreStoredPerModeAndASelectedOneBeatsABeam) {
  const auto port = Make();
  const ox::Option<float> beamZero(0.0f);
  EXPECT_EQ(port->CopyPolarPatterns(Code("mc02"), {}), Code("omni"));  // the default configuration
  // Beam 0 picks 'fntc', the only 'mc02' configuration with that beam, hence 'crdd'.
  EXPECT_EQ(port->CopyPolarPatterns(Code("mc02"), beamZero), Code("crdd"));
  port->SetPolarPattern(Code("vpvo"), Code("mc02"), Code("crdd"));  // excluded there: not stored
  EXPECT_FALSE(port->GetSelectedPolarPattern(Code("mc02")).HasValue());
  port->SetPolarPattern(Code("imdf"), Code("mc02"), Code("omni"));
  // The beam alone would give 'crdd' as above; the stored 'omni' wins over it.
  EXPECT_EQ(port->CopyPolarPatterns(Code("mc02"), beamZero), Code("omni"));
  // No configuration excludes the mode 'nope', so the pattern is stored and replaces the earlier
  // 'omni'. Only an exclusion keeps a pattern out, not an unfamiliar mode.
  port->SetPolarPattern(Code("nope"), Code("mc02"), Code("crdd"));
  EXPECT_EQ(port->GetSelectedPolarPattern(Code("mc02")).Value(), Code("crdd"));

  // No 'mc02' configuration has 'sbcd', so this throws instead of being ignored like an excluded
  // pattern. The expected text keeps its %s because the error carries the unfilled format.
  EXPECT_EQ(ErrorOf([&] { port->SetPolarPattern(Code("imdf"), Code("mc02"), Code("sbcd")); }),
            "Invalid pattern %s for sub-port %s");
  port->SetPolarPattern(Code("imdf"), Code("zz99"), Code("omni"));  // unknown: logged, ignored
  EXPECT_EQ(CountText(mSink, "ERROR!! Could not find sub-port with client ID: zz99 for built-in mic port"), 1u);
  // The only configuration of 'mc01' has the pattern 'none', which counts as having no patterns.
  EXPECT_EQ(ErrorOf([&] { port->CopyPolarPatterns(Code("mc01"), {}); }), "Sub-port %s does not have any polar patterns");
  // Reading the patterns of an unknown sub-port throws, while setting one, as above, only logs.
  EXPECT_EQ(ErrorOf([&] { port->CopyPolarPatterns(Code("zz99"), {}); }), "Could not find sub-port for id: %u (%s)");
  // 'vp01' is in the record, but among the chat modes, and this lookup does not find it.
  EXPECT_EQ(ErrorOf([&] { port->GetSelectedPolarPattern(Code("vp01")); }),
            "Could not locate client sub-port ID: %s for built-in mic port");
  Release(port);
}

TEST_F(BuiltInMicrophone, APreferenceTakesTheSelectedPatternsConfigurationAndReportsOnlyAChange) {
  const auto port = Make();
  port->SetPreferredSubPort(Code("mc01"), false);  // the active configuration already
  // The preference is kept as the default configuration of 'mc01', which is already active, so it
  // is stored without a report.
  EXPECT_EQ(port->GetPreferredSubPortID().Value(), Code("bot1"));
  EXPECT_EQ(Reports(), 0u);
  port->SetPolarPattern(Code("imdf"), Code("mc02"), Code("crdd"));
  port->SetPreferredSubPort(Code("mc02"), false);
  // The selected 'crdd' steers the choice to 'fntc' instead of the default 'fnt1', and the beam
  // preference takes that configuration's 0. The active one is still 'bot1', hence one report.
  EXPECT_EQ(port->GetPreferredSubPortID().Value(), Code("fntc"));
  EXPECT_EQ(port->GetPreferredClientSubPortID().Value(), Code("mc02"));
  EXPECT_EQ(port->GetBeamDirectionPreference().Value(), 0.0f);
  EXPECT_EQ(Reports(), 1u);
  // A sub-port outside the client scope is logged but still taken: the client ID checked at the
  // end is 'mcal'.
  port->SetPreferredSubPort(Code("mcal"), true);
  EXPECT_EQ(CountStartingWith(mSink, "Client has set a preferred sub-port that does not have client scope: "), 1u);
  EXPECT_EQ(ErrorOf([&] { port->SetPreferredSubPort(Code("vp01"), false); }),
            "Attempt to set unknown sub-port (%s) preferred on port with type %s. Requested sub-port: %s");
  // Clearing drops the preferred configuration, the beam and the selected pattern together, so a
  // later preference for 'mc02' starts without a stored pattern. Only the client's ID survives.
  port->ClearPreferredSubPort();
  EXPECT_FALSE(port->GetPreferredSubPortID().HasValue());
  EXPECT_FALSE(port->GetBeamDirectionPreference().HasValue());
  EXPECT_FALSE(port->GetSelectedPolarPattern(Code("mc02")).HasValue());
  EXPECT_EQ(port->GetPreferredClientSubPortID().Value(), Code("mcal"));  // kept
  Release(port);
}

TEST_F(BuiltInMicrophone, TheOverrideIsSetAndClearedOnceEachAndReportedOnlyWhenItMatters) {
  const auto port = Make();
  port->SetPreferredSubPortOverride(false, false);  // nothing set: nothing to do
  EXPECT_EQ(CountText(mSink, "Clearing preferred sub-port override on port Built-In Microphone"), 0u);
  EXPECT_EQ(Reports(), 0u);

  port->SetPreferredSubPortOverride(true, false);
  EXPECT_EQ(CountText(mSink, "Setting preferred sub-port override mc02 on port Built-In Microphone"), 1u);
  // The log names the client ID 'mc02', but what is stored is its default configuration 'fnt1'.
  // The active one is 'bot1', so the change is reported.
  EXPECT_EQ(port->GetPreferredSubPortOverride().Value(), Code("fnt1"));
  EXPECT_EQ(Reports(), 1u);

  port->SetActiveSubPort(Code("fnt1"));
  // The override is set to what is already active, so the report count stays at 1.
  port->SetPreferredSubPortOverride(true, false);  // already the active configuration
  EXPECT_EQ(Reports(), 1u);

  port->SetPreferredSubPortOverride(false, false);
  // The sink has not been cleared since Make, so a count of 1 also confirms that the first call,
  // with nothing set, logged nothing.
  EXPECT_EQ(CountText(mSink, "Clearing preferred sub-port override on port Built-In Microphone"), 1u);
  EXPECT_FALSE(port->GetPreferredSubPortOverride().HasValue());
  EXPECT_EQ(Reports(), 2u);
  Release(port);
}

TEST_F(BuiltInMicrophone, APortWithoutTheOverrideSubPortLogsAndKeepsNone) {
  // The record is built without 'mc02', the sub-port the override looks for. The request is logged
  // and dropped, without an exception or a report.
  const auto port = Make(false);
  port->SetPreferredSubPortOverride(true, false);
  EXPECT_EQ(CountText(mSink, "Attempt to set unknown sub-port (mc02) preferred override on port with type pmbi. "
                             "Requested sub-port: mc02"),
            1u);
  EXPECT_FALSE(port->GetPreferredSubPortOverride().HasValue());
  EXPECT_EQ(Reports(), 0u);
  Release(port);
}

}  // namespace
}  // namespace porttest
