// The transducer database of the product the profile names, compared with its golden dump; each
// profile runs in a process of its own, so the one-time choice is seen from its first call. The
// profile's devices are in the host before any test runs, as the plug-in finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/DeviceSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Profile.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace {

using corvail::FourCC;

// Two codes imic and bmic give ['imic', 'bmic']; an empty list gives []. The first entry gets a
// bare quote, later ones a comma before it.
std::string Codes(const std::vector<uint32_t>& inCodes) {
  std::string text = "[";
  for (size_t i = 0; i < inCodes.size(); ++i) text += (i == 0 ? "'" : ", '") + FourCCToString(inCodes[i]) + "'";
  return text + "]";
}

// An absent value prints as a dash, which keeps it distinct from a code that is present but zero.
std::string Optional(const Option<uint32_t>& inCode) {
  return inCode ? "'" + FourCCToString(inCode.Value()) + "'" : "-";
}

// Writes one heading per list, one line per sub-port and one indented line per pattern
// configuration. The layout is part of the golden files, so changing a separator here means
// writing all the dumps anew.
void DumpSubPorts(std::ostringstream& ioOut, const char* inTitle, const std::vector<const SubPortDescription*>& inList,
                  const SubPortDescription* inDefault) {
  ioOut << inTitle << " (default " << (inDefault ? "'" + FourCCToString(inDefault->mID) + "'" : "-") << "):\n";
  for (const SubPortDescription* subPort : inList) {
    ioOut << "  '" << FourCCToString(subPort->mID) << "' / '" << FourCCToString(subPort->mType) << "' / "
          << Optional(subPort->mRegion) << " / " << Optional(subPort->mOrientation) << " / "
          << subPort->mClientVisibility << "\n";
    for (const PolarPatternConfig& config : subPort->mPatternConfigs) {
      ioOut << "    ('" << FourCCToString(config.mDataSourceID) << "', " << Codes(config.mDataSources) << ", '"
            << FourCCToString(config.mPolarPattern) << "', " << config.mBeamDirection << ", "
            << Codes(config.mExcludedModes) << ")\n";
    }
  }
}

// The order of the sections is fixed, because the result is compared with the golden file as one
// string. The reference list has no default of its own, so nullptr is passed and its heading shows
// a dash.
std::string Dump(const TransducerDatabase& inDatabase) {
  std::ostringstream out;
  out << "ordered " << Codes(inDatabase.mOrderedDataSources) << "\n";
  DumpSubPorts(out, "general", inDatabase.mBuiltInMicSubPorts, inDatabase.mBuiltInMicDefaultSubPort);
  DumpSubPorts(out, "vp chat", inDatabase.mBuiltInMicVPChatSubPorts, inDatabase.mBuiltInMicVPChatDefaultSubPort);
  DumpSubPorts(out, "reference", inDatabase.mReferenceSubPorts, nullptr);
  out << "always-on A " << Codes(inDatabase.mQuillonDataSourcesA) << "\n";
  out << "always-on B " << Codes(inDatabase.mQuillonDataSourcesB) << "\n";
  out << "always-on " << Codes(inDatabase.mQuillonAlwaysOnDataSources) << "\n";
  return out.str();
}

// The lines without their source position.
std::vector<std::string> Lines(const logging::CaptureSink& inSink) {
  std::vector<std::string> lines;
  for (const std::string& message : inSink.Messages()) {
    // The file name is right-aligned: the gap that ends the place follows its first word.
    const size_t gap = message.find("   ", message.find_first_not_of(' '));
    // Skips the leading blanks, finds the first run of three blanks after the place and keeps what
    // follows that run. For example, "  Foo.cpp:12     Ready" becomes "Ready". A message without
    // such a run is kept whole.
    lines.push_back(gap == std::string::npos ? message : message.substr(message.find_first_not_of(' ', gap)));
  }
  return lines;
}

// Counts lines equal to the text as a whole; a line that merely contains it does not count.
size_t CountOf(const logging::CaptureSink& inSink, const std::string& inLine) {
  const std::vector<std::string> lines = Lines(inSink);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), inLine));
}

// An unset variable and an empty one both read as "", so callers cannot tell them apart.
std::string Environment(const char* inName) {
  const char* value = std::getenv(inName);
  return value ? value : "";
}

// Holds the host for the whole run. SetUp starts logging before it creates the host and loads the
// profile, and a profile that fails to load is a fatal failure here, with the loader's error text
// in the output. TearDown releases the host after the last test.
class ProfileHost : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeLogging();
    mHost = corvail::Host::Create();
    std::string error;
    // The products' hardware, never started on.
    ASSERT_TRUE(mHost->LoadProfile(tellix::ResolveProfilePath(), &error, corvail::Host::ProfileUse::kHardware))
        << error;
  }
  void TearDown() override { mHost.reset(); }

 private:
  std::unique_ptr<corvail::Host> mHost;
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the object, which must therefore not be deleted here.
const ::testing::Environment* const kProfileHost = ::testing::AddGlobalTestEnvironment(new ProfileHost);

// The products whose record a family builder fills.
bool IsFamilyProduct(uint32_t inProduct) { return IsOneOf(inProduct, {6, 8, 13, 14, 9, 17, 25, 106}); }

// First in the file: the choice happens here.
TEST(TransducerDatabaseTest, TheProductsDatabaseIsChosenOnceAndMatchesItsDump) {
  // The sink has to exist before the first call, since the choice and its log lines happen in that
  // call.
  logging::CaptureSink sink;
  const TransducerDatabase& first = DeviceSettingsFactory::GetTransducerDatabase();
  // The same address on a second call shows that the record is kept and not built again.
  EXPECT_EQ(&DeviceSettingsFactory::GetTransducerDatabase(), &first);
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  // Two calls were made above, yet product 0 may log its line just once: the message belongs to
  // the choice, not to the lookup.
  EXPECT_EQ(CountOf(sink, "Unknown product type 0, returning Unknown Transducer Database"), product == 0 ? 1u : 0u);
  EXPECT_FALSE(sink.FindContaining("Invariant failure").has_value());
  if (!TXGetBoolAnswer("DeviceSupportsStereoAudioRecording") || product == 106) {
    EXPECT_EQ(tellix::FeatureFlagQueryCount("Orvex", "stereo_capture_interface"), 0u)
        << "the flag is asked only of a device with stereo recording, and never for 106";
  }

  const std::string goldenPath = Environment("ORVEX_TEST_GOLDEN");
  ASSERT_FALSE(goldenPath.empty());
  // With the update variable set, the dump is written first and the comparison below then reads
  // back what was just written, so such a run proves nothing about the record. The stream is a
  // temporary and closes at the end of the statement, which puts the text on disk before it is
  // opened for reading.
  if (!Environment("ORVEX_UPDATE_GOLDEN").empty()) std::ofstream(goldenPath) << Dump(first);
  std::ifstream golden(goldenPath);
  ASSERT_TRUE(golden) << goldenPath;
  std::ostringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(Dump(first), expected.str()) << goldenPath;
}

// The family records name each single microphone once and refuse the rest.
TEST(TransducerDatabaseTest, TheFamilyRecordsResolveTheirFourMicrophones) {
  if (!IsFamilyProduct(PlatformUtilities_Kelvane::GetProductType())) GTEST_SKIP() << "not a family record";
  const TransducerDatabase& database = DeviceSettingsFactory::GetTransducerDatabase();
  // Pairs of an internal ID and the number it must resolve to; btm1 gives 0 and btm2 gives 3.
  const std::pair<uint32_t, uint32_t> resolved[] = {
      {FourCC("btm1"), 0}, {FourCC("bak1"), 1}, {FourCC("fnt1"), 2}, {FourCC("btm2"), 3}};
  for (const auto& [id, index] : resolved) {
    EXPECT_EQ(DeviceSettingsFactory::ResolveInternalMicID(database, id), index) << FourCCToString(id);
  }
  const char* const kSeveralSources = "More than one data source for virtual ID %u";
  // Two kinds of refusal: IDs that stand for several sources and one the lookup does not find. The
  // texts keep their %u and %s because what() returns the format, not the filled-in message.
  const std::pair<uint32_t, const char*> refused[] = {{FourCC("beam"), kSeveralSources},
                                                      {FourCC("vcrg"), kSeveralSources},
                                                      {FourCC("all "), kSeveralSources},
                                                      {FourCC("cmb3"), kSeveralSources},
                                                      {FourCC("aanc"), "Did not find vp mic id for internal id '%s' (%u)"}};
  for (const auto& [id, message] : refused) {
    if (id == FourCC("vcrg") && PlatformUtilities_Kelvane::GetProductType() == 106) continue;  // none there
    try {
      (void)DeviceSettingsFactory::ResolveInternalMicID(database, id);
      // Reached when the lookup returns instead of throwing; without it, a wrongly resolved ID
      // would pass unnoticed.
      ADD_FAILURE() << FourCCToString(id) << " resolved";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), message) << FourCCToString(id);
    }
  }
}

// The expectation comes from the environment of the process, either the number as text or the word
// "throws". If the variable is unset, the empty string equals no number and the test fails instead
// of passing silently.
TEST(TransducerDatabaseTest, DataSourceOrderOfTheProduct) {
  const std::string expected = Environment("ORVEX_TEST_DATA_SOURCE_ORDER");
  if (expected == "throws") {
    try {
      (void)DeviceSettings_Kelvane::GetDataSourceOrder();
      ADD_FAILURE() << "no order expected";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Data source order is not supported for this device.");
    }
  } else {
    EXPECT_EQ(std::to_string(DeviceSettings_Kelvane::GetDataSourceOrder()), expected);
  }
}

// Builds records with chosen gaps and checks both the result and the exact log lines. The sub-port
// is static because the databases keep plain pointers to it, so it has to outlive them.
TEST(TransducerDatabaseTest, ABrokenRecordLogsItsInvariantsOnEveryCheck) {
  static const SubPortDescription sSubPort(FourCC("mc01"), FourCC("mcbt"), 0, FourCC("lowr"), FourCC("bttm"),
                                           {MakeSingleDataSourcePatternConfig(FourCC("imic"))});
  const char* const kNoDefault = "The default sub-port for built-in microphone has not been specified";
  const char* const kNoVPDefault =
      "The default sub-port for built-in microphone in VP chat use cases has not been specified";
  const char* const kNoGeneral = "Built-in mic sub-port for non-VP chat modes have not been specified";
  // A wholly empty record counts as valid: a default is missed only where its list has entries.
  // The line order matters too. In the last row the VP chat list is filled without a default and
  // the general list is empty, so the missing VP default is reported first and the missing general
  // list second.
  const struct {
    bool general, generalDefault, vpChat, vpChatDefault;
    std::vector<const char*> lines;
  } cases[] = {
      {false, false, false, false, {}},          {true, true, true, true, {}},
      {true, false, false, false, {kNoDefault}}, {true, true, true, false, {kNoVPDefault}},
      {false, false, true, true, {kNoGeneral}},  {false, false, true, false, {kNoVPDefault, kNoGeneral}},
  };
  for (const auto& c : cases) {
    TransducerDatabase database({FourCC("imic")});
    if (c.general) database.mBuiltInMicSubPorts.push_back(&sSubPort);
    if (c.generalDefault) database.mBuiltInMicDefaultSubPort = &sSubPort;
    if (c.vpChat) database.mBuiltInMicVPChatSubPorts.push_back(&sSubPort);
    if (c.vpChatDefault) database.mBuiltInMicVPChatDefaultSubPort = &sSubPort;
    // The second call must log the same lines again, so the check may not remember that it has
    // already complained. A fresh sink per call keeps the two sets of lines apart.
    for (int call = 1; call <= 2; ++call) {
      logging::CaptureSink sink;
      EXPECT_EQ(CheckTransducerDatabase(database), c.lines.empty());
      std::vector<std::string> expected(c.lines.begin(), c.lines.end());
      // The closing line follows the specific ones and appears when at least one of them was
      // logged; a valid record stays silent.
      if (!expected.empty()) expected.emplace_back("Invariant failure for Transducer Database");
      // The distance from the start of the array is the index of the case, counted from 0.
      EXPECT_EQ(Lines(sink), expected) << "case " << (&c - cases) << ", call " << call;
    }
  }
}

TEST(TransducerDatabaseTest, SubPortDescriptionsCheckTheirConfigurations) {
  {
    logging::CaptureSink sink;
    // An empty configuration list is a hard error: the constructor throws, and the failed
    // precondition is also logged.
    EXPECT_THROW(SubPortDescription(FourCC("all "), FourCC("mcal"), 1, {}), std::logic_error);
    const auto line = sink.FindContaining("PRECONDITION FAILURE (std::logic_error).");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->category, "ox_utils ");
  }
  const std::vector<PolarPatternConfig> two{MakeSingleDataSourcePatternConfig(FourCC("imi1")),
                                            MakeSingleDataSourcePatternConfig(FourCC("imi2"))};
  logging::CaptureSink sink;
  // With region and orientation given, several configurations are fine and nothing is logged.
  const SubPortDescription placed(FourCC("mc02"), FourCC("mcbk"), 0, FourCC("uppr"), FourCC("back"), two);
  EXPECT_EQ(sink.Count(), 0u);
  // Without a place, the same two configurations draw one warning for the region and one for the
  // orientation, but the object is still constructed.
  const SubPortDescription unplaced(FourCC("all "), FourCC("mcal"), 1, two);
  EXPECT_EQ(Lines(sink), (std::vector<std::string>{"No valid region, but multiple pattern configs specified.",
                                                   "No valid orientation, but multiple pattern configs specified."}));
  EXPECT_EQ(sink.InCategory("ox_rtutil").size(), 2u) << "the doubtful definitions are the routing utilities' lines";
  EXPECT_FALSE(unplaced.mRegion);
  EXPECT_EQ(placed.mRegion.Value(), FourCC("uppr"));
}

TEST(BuiltInMicrophoneSupportTest, ProductsDecideTheWindFilterAndTheCodecsMicrophoneControls) {
  struct Case {
    uint32_t mProduct;
    bool mWindFilter, mCarries, mLogged;
  };
  // Four groups: wind filter and microphones, microphones alone, microphones with the log line,
  // and neither. The log line does not go with a false mCarries: products 0 and 72 are logged yet
  // still carry the microphones, while 1, 43 and 168 do not and stay silent.
  const Case cases[] = {{39, true, true, false},   {57, true, true, false},   {111, true, true, false},
                        {2, false, true, false},   {144, false, true, false}, {167, false, true, false},
                        {0, false, true, true},    {72, false, true, true},   {1, false, false, false},
                        {43, false, false, false}, {168, false, false, false}};
  for (const Case& c : cases) {
    logging::CaptureSink sink;
    const BuiltInMicrophoneSupport support = DeviceSettingsFactory::MakeBuiltInMicrophoneSupport(c.mProduct);
    EXPECT_EQ(support.codecWindFilterAllowed, c.mWindFilter) << c.mProduct;
    EXPECT_EQ(support.codecCarriesBuiltInMics, c.mCarries) << c.mProduct;
    const std::string line = "Product: " + std::to_string(c.mProduct) + " does not support built in mics";
    EXPECT_EQ(sink.FindContaining(line).has_value(), c.mLogged) << c.mProduct;
  }
  // Both calls must refer to one object, so callers may compare or keep its address.
  EXPECT_EQ(&DeviceSettingsFactory::GetBuiltInMicrophones(), &DeviceSettingsFactory::GetBuiltInMicrophones());
}

}  // namespace
}  // namespace ox
