/*
 * Looks up localized names by four-character code in string tables that the tests register under
 * one bundle identifier. Each test registers its folder before the first lookup, then compares the
 * plain and the specific result as std::string. One test writes a small table to pin down the
 * fallback between the two lookups; the other reads the table in ORVEX_TEST_RESOURCES.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "corvail/FourCC.h"
#include "fennick/QBBundle.h"
#include "fennick/QBString.h"
#include "objects/Localization.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

// ASSERT_NE needs a void function and on failure leaves just this helper, so the calling test
// still goes on to its lookups.
void PointBundleAt(const std::string& inFolder) {
  QBStringRef identifier = QBStringCreateWithCString(nullptr, "quarnell.audio.Corvail.Orvex", kQBStringEncodingASCII);
  ASSERT_NE(QBBundleRegister(identifier, inFolder.c_str()), nullptr);
  QBRelease(identifier);
}

std::string TextOf(const ox::VLQBString& inString) {
  return inString.Get() == nullptr ? std::string("<none>") : ox::QBStringToStdString(inString.Get());
}

TEST(Localization, SpecificTextWinsAndNeitherGivesNothing) {
  // The process ID in the folder name keeps test processes that run at the same time from sharing
  // a table.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvex-localization-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Localizable.strings") << "\"pmbi\" = \"Mic\";\n"
                                                   "\"specific-pmbi\" = \"Built-In Mic\";\n"
                                                   "\"phpw\" = \"Headphones\";\n"
                                                   "\"specific-psps\" = \"Only Specific\";\n"
                                                   "\"1\" = \"One\";\n";
  PointBundleAt(folder.string());

  struct Case {
    uint32_t code;
    const char* plain;
    const char* specific;
  };
  // 'phpw' has just a plain entry, so the specific lookup falls back to it; 'psps' has just a
  // specific entry, and the plain lookup does not fall back the other way.
  const Case cases[] = {
      {FourCC("pmbi"), "Mic", "Built-In Mic"},
      {FourCC("phpw"), "Headphones", "Headphones"},
      {FourCC("psps"), "<none>", "Only Specific"},
      {FourCC("pzzz"), "<none>", "<none>"},
      {1, "One", "One"},  // not printable: keyed by its decimal number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TextOf(ox::Localization::CopyLocalizedString(c.code)), c.plain);
    EXPECT_EQ(TextOf(ox::Localization::CopySpecificLocalizedString(c.code)), c.specific);
  }
  std::filesystem::remove_all(folder);
}

// The table shipped with the plug-in parses and holds the names the ports ask for.
TEST(Localization, ShippedTableParses) {
  PointBundleAt(ORVEX_TEST_RESOURCES);
  EXPECT_EQ(TextOf(ox::Localization::CopyLocalizedString(FourCC("pspk"))), "Speaker");
  EXPECT_EQ(TextOf(ox::Localization::CopySpecificLocalizedString(FourCC("pmbi"))), "Built-In Microphone");
  EXPECT_EQ(TextOf(ox::Localization::CopySpecificLocalizedString(FourCC("phdm"))), "HDMI");
  // Every port type a device kind names its port by: without a name the port has none.
  const struct {
    uint32_t type;
    const char* name;
  } named[] = {{FourCC("pmwi"), "Wired Microphone"}, {FourCC("ptti"), "TTY Input"},  {FourCC("ptto"), "TTY Output"},
               {FourCC("phac"), "HAC Output"},       {FourCC("pact"), "Actuator"},   {FourCC("paiv"), "Actuator Telemetry"},
               {FourCC("pnul"), "Null"},             {FourCC("prec"), "Receiver"},   {FourCC("plou"), "Line Out"}};
  // Because the specific lookup falls back to the plain entry, a name under either kind of key
  // satisfies this check.
  for (const auto& port : named) {
    EXPECT_EQ(TextOf(ox::Localization::CopySpecificLocalizedString(port.type)), port.name) << port.name;
  }
}

}  // namespace
