// Per-product answers, one configuration per process: ctest starts this program once per row
// with ORVEX_DEFAULTS_CONFIGURATION naming the row and ORVEX_PRODUCT_PROFILE its profile (the
// product number is settled while the program loads). Without the variable the row is "phone".
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace {

namespace RTD = ox::RunTimeDefaults;
namespace PU = ox::PlatformUtilities_Kelvane;
using oxtest::Boolean;
using oxtest::Number;
using oxtest::Text;
using Values = std::map<std::string, TL::QB::ObjectRef>;

// Checks the platform answers and run-time defaults of one product per process against a table
// row. The environment picks the row; the first test writes the row's four preference domains,
// asks the accessors and compares the results, and the second loads the plug-in library and counts
// what it logs while loading. The product number and build flags in a row are expectations, not
// settings, because they come from the profile. Preferences and special capability answers have to
// be in place before the first question, since some answers are kept for the life of the process.
struct Configuration {
  const char* name;
  uint32_t product;
  bool internal, carrier, ui;
  Values orvex, corvail, demo, anyApplication;
  std::vector<uint32_t> mics;
  const char* micLine;  // a line the microphone selection logs
  // internal3 expects true without having the key, while four106 expects it because its key says
  // so.
  bool captureIOData;
  // A number rather than a flag: five77 stores 3 and expects 3, while internal3 stores nothing and
  // expects 2.
  int32_t halMediaMonitor;
  // The key alone is not enough: phone stores 1 and expects false, internal3 stores true on an
  // internal build and expects true.
  bool rawMode;
  bool ducking;
  bool lunvar;
  // One of the two demo keys is enough. In phone the display port key says yes and the other no;
  // in five77 it is the other way round.
  bool tethered;
  bool telephony[3];  // kinds 1, 2, 3
  const char* acousticFolder;  // nullptr: none
};

// BuiltInMicSelection is a bit mask read per product: 0b101 on product 77 selects imi1 and imi3,
// and 0b11111 on product 106 yields four sub-ports. Rows with an empty list expect the selection
// to be refused, and micLine tells why. Telephony monitors need an internal or carrier build, a
// nonzero EnableTelephonyMonitor and a key of their own: phone and four106 set the keys on other
// builds and expect none, and unknown has the build but stores 0.
std::vector<Configuration> Table() {
  return {
      {"phone", 17, false, false, true,
       {{"BuiltInMicSelection", Number(1)}, {"RawModeDisablesSpeakerProcessing", Number(1)},
        {"EnableOXTTelephonyMonitor", Number(1)}},
       {{"EnableTelephonyMonitor", Number(1)}},
       {{"EnableTinnelTetheredDemoMode", Boolean(false)}},
       {{"EnableTetheredDisplayPortMode", Text("yes")}},
       {corvail::FourCC("imic")}, "Bit 0: primary mic selected... Selecting sub-port imic.",
       false, 0, false, true, false, true, {false, false, false}, nullptr},
      {"internal3", 3, true, false, false,
       {{"BuiltInMicSelection", Number(1)}, {"RawModeDisablesSpeakerProcessing", Boolean(true)},
        {"EnableOXTTelephonyMonitor", Text("1")}, {"AcousticIDFolder", Text("Tuning-2.b")}},
       {{"EnableTelephonyMonitor", Number(1)}},
       {}, {},
       {}, "Product 3 has 0 or 1 microphone. Ignoring default BuiltInMicSelection",
       true, 2, true, false, false, false, {true, false, false}, "Tuning-2.b"},
      {"five77", 77, false, false, true,
       {{"BuiltInMicSelection", Number(0b101)}, {"CaptureIOData", Number(0)}},
       {{"EnableHALMediaMonitor", Number(3)}},
       {{"EnableTinnelTetheredDemoMode", Text("YES")}},
       {{"EnableTetheredDisplayPortMode", Boolean(false)}},
       {corvail::FourCC("imi1"), corvail::FourCC("imi3")}, "Bit 2: front mic selected... Selecting sub-port imi3.",
       false, 3, false, false, true, true, {false, false, false}, nullptr},
      {"three144", 144, false, true, false,
       {{"BuiltInMicSelection", Number(0b011)}, {"EnableEANCTelephonyMonitor", Text("2")}},
       {{"EnableTelephonyMonitor", Text("1")}, {"EnableHALTelephonyMonitor", Boolean(true)}},
       {}, {},
       {}, "Encountered an unexpected bit (1) / product (144) combination.",
       false, 0, false, false, false, false, {false, true, true}, nullptr},
      {"four106", 106, false, false, false,
       {{"BuiltInMicSelection", Number(0b11111)}, {"CaptureIOData", Boolean(true)},
        {"EnableOXTTelephonyMonitor", Number(1)}},
       {{"EnableTelephonyMonitor", Number(1)}},
       {}, {},
       {corvail::FourCC("imic"), corvail::FourCC("smic"), corvail::FourCC("fmic"), corvail::FourCC("lmic")}, "Bit 3: bottom mic selected... Selecting sub-port lmic.",
       true, 0, false, false, false, false, {false, false, false}, nullptr},
      {"unknown", 0, true, true, false,
       {{"BuiltInMicSelection", Number(1)}},
       {{"EnableTelephonyMonitor", Number(0)}, {"EnableHALTelephonyMonitor", Number(1)}},
       {}, {},
       {}, "Unknown product 0. Ignoring default BuiltInMicSelection (default OXT behavior will obtain).",
       false, 0, false, false, false, false, {false, false, false}, nullptr},
  };
}

// Answers a capability service may give though a profile may not (its answers are checked for
// their kind), set before the build type is first asked.
struct RunTimeAnswer {
  const char* configuration;
  const char* question;
  tellix::Answer answer;
};

std::vector<RunTimeAnswer> RunTimeAnswers() {
  // A text where a boolean belongs is not a yes: four106 is not a user-interface build.
  return {{"four106", "IsUIBuild", tellix::Answer(std::string("true"))}};
}

const Configuration& ThisConfiguration() {
  // Static, because callers receive a reference to a row and keep it for the whole test.
  static const std::vector<Configuration> table = Table();
  const char* wanted = std::getenv("ORVEX_DEFAULTS_CONFIGURATION");
  const std::string name = wanted != nullptr ? wanted : "phone";
  for (const Configuration& row : table) {
    if (name == row.name) return row;
  }
  // The failure is recorded without stopping, and the first row is returned so that callers still
  // get a valid reference.
  ADD_FAILURE() << "no configuration " << name;
  return table.front();
}

TEST(ProductConfiguration, AnswersFollowProductBuildAndPreferences) {
  const Configuration& c = ThisConfiguration();
  SCOPED_TRACE(c.name);
  oxtest::TemporaryPreferences preferences;
  preferences.WriteDomain(RTD::kOrvexDomain, c.orvex);
  preferences.WriteDomain(RTD::kCorvailDomain, c.corvail);
  preferences.WriteDomain(RTD::kDemoSettingsDomain, c.demo);
  preferences.WriteDomain(".AnyApplication", c.anyApplication);
  logging::CaptureSink sink;
  for (const RunTimeAnswer& answer : RunTimeAnswers()) {
    // One side is made a std::string so that the text is compared; two plain pointers would be
    // compared by address.
    if (answer.configuration == std::string(c.name)) tellix::SetAnswer(answer.question, answer.answer);
  }

  EXPECT_EQ(PU::GetProductType(), c.product);
  EXPECT_EQ(PU::IsInternalBuild(), c.internal);
  EXPECT_EQ(PU::IsCarrierBuild(), c.carrier);
  EXPECT_EQ(PU::IsUIBuild(), c.ui);

  EXPECT_EQ(RTD::GetBuiltInMicSelection(), c.mics);
  // The line is logged while the selection is worked out, so the sink has to exist before the
  // accessor is called.
  EXPECT_TRUE(sink.FindContaining(c.micLine)) << c.micLine;
  EXPECT_EQ(RTD::CaptureIOData(), c.captureIOData);
  EXPECT_EQ(RTD::EnableHALMediaMonitor(), c.halMediaMonitor);
  EXPECT_EQ(RTD::RawModeDisablesSpeakerProcessing(), c.rawMode);
  EXPECT_EQ(ox::IsNembraDuckingForSpeakerEnabled(), c.ducking);
  EXPECT_EQ(ox::IsDeviceClassLunvar(), c.lunvar);
  EXPECT_EQ(RTD::IsTetheredDemoModeEnabled(), c.tethered);
  for (uint32_t kind = 1; kind <= 3; ++kind) {
    // Kinds start at 1 and the array at 0.
    EXPECT_EQ(RTD::IsTelephonyMonitorEnabled(kind), c.telephony[kind - 1]) << "monitor kind " << kind;
  }
  // Kind 4 is asked where at least one monitor is on, so the refusal comes from the unknown kind
  // and is logged as such.
  if (c.telephony[0] || c.telephony[1] || c.telephony[2]) {
    EXPECT_FALSE(RTD::IsTelephonyMonitorEnabled(4));
    EXPECT_TRUE(sink.FindContaining(" Unhandled case in switch"));
  }
  const auto folder = RTD::GetAcousticIDFolder();
  EXPECT_EQ(folder.has_value(), c.acousticFolder != nullptr);
  // A mismatch is already reported above, but EXPECT does not stop the test, so both sides are
  // checked before either is dereferenced.
  if (folder && c.acousticFolder) {
    EXPECT_EQ(*folder, c.acousticFolder);
  }
}

TEST(ProductConfiguration, AnUnknownProductIsReportedOnceAtLoadAndNeverAskedAgain) {
  const Configuration& c = ThisConfiguration();
  // The plug-in library as the host loads it: its load-time work logs into a sink made first.
  logging::CaptureSink loadTimeSink;
  // RTLD_NOW resolves the library's symbols during this call, so an unresolved one fails here with
  // a dlerror text. RTLD_LOCAL keeps its symbols out of reach of libraries loaded later.
  void* const library = dlopen(ORVEX_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  size_t unknownLines = 0;
  // The lines are counted, not just searched for, because a second report would be an error too.
  for (const auto& message : loadTimeSink.Messages()) {
    if (message.find("Unknown device!") != std::string::npos) ++unknownLines;
  }
  EXPECT_EQ(unknownLines, c.product == 0 ? 1u : 0u);

  // This answer arrives after the number was settled, so the row's product must still come back.
  tellix::SetAnswer("ProductType", tellix::Answer(std::int64_t{0x4F580011}));
  EXPECT_EQ(PU::GetProductType(), c.product) << "the number is settled once";
}

}  // namespace
