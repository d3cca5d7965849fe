// The routing database and handler list of the product ORVEX_TEST_PRODUCT names against the golden
// dump of the case ORVEX_TEST_GOLDEN_CASE (product<N>, or a variant such as product<N>-morvish) in
// tests/golden, one case per process (the builders read the process's run-time defaults once).
// With ORVEX_GOLDEN_OUT set the dump is written there instead (scripts/update-golden).
// A host runs beside them, as the transducer databases of some products look at its devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostBesideTests.h"
#include "RoutingDatabaseDump.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "ports/PortKindConstants.h"
#include "routing/handlers/RoutingHandlerLists.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace {

using Lines = std::vector<std::string>;

uint32_t TestProduct() {
  const char* text = std::getenv("ORVEX_TEST_PRODUCT");
  return text == nullptr ? 0 : static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

std::string TestCase() {
  const char* text = std::getenv("ORVEX_TEST_GOLDEN_CASE");
  return text != nullptr && *text != '\0' ? text : "product" + std::to_string(TestProduct());
}

// A thrown exception carries its message as written; its exception line has the placeholders
// filled. The last such line whose text begins as the message does, else the message.
std::string FilledMessage(const logging::CaptureSink& sink, const std::string& message) {
  const std::string head = message.substr(0, message.find('%'));
  std::string filled = message;
  for (const std::string& line : sink.Messages()) {
    const size_t exception = line.find("EXCEPTION (");
    const size_t quote = line.find(": \"", exception);
    if (exception == std::string::npos || quote == std::string::npos || line.back() != '"') continue;
    const std::string text = line.substr(quote + 3, line.size() - quote - 4);
    if (text.compare(0, head.size(), head) == 0) filled = text;
  }
  return filled;
}

// Without the product's number, so that products with one database can share a file.
Lines DumpOf(uint32_t product) {
  Lines lines;
  const auto dispatcher = CreateRoutingHandlerDispatcher(product);
  const logging::CaptureSink sink;
  try {
    const Lines dump = DumpRoutingDatabase(*RoutingSettingsFactory::BuildRoutingDatabaseForProduct(product),
                                           dispatcher->GetRoutingHandlers(), kTuningRootPath.c_str());
    lines.insert(lines.end(), dump.begin(), dump.end());
  } catch (const std::exception& e) {
    // Recorded like any other dump, so that the build mending it shows as a reviewed change.
    lines.push_back("build failed: " + FilledMessage(sink, e.what()));
  }
  return lines;
}

std::string GoldenDirectory() { return ORVEX_GOLDEN_DIR; }

// The index names the file of each case whose dump is another's; any other case has its own.
std::string GoldenFileName(const std::string& inCase) {
  std::ifstream index(GoldenDirectory() + "/routing-database-index.txt");
  for (std::string line; std::getline(index, line);) {
    std::istringstream fields(line);
    std::string listed;
    std::string file;
    if (line.empty() || line[0] == '#' || !(fields >> listed >> file)) continue;
    if (listed == inCase) return file;
  }
  return "routing-database-" + inCase + ".txt";
}

bool ReadLines(const std::string& path, Lines& lines) {
  std::ifstream file(path);
  if (!file) return false;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return true;
}

// The first differing line with a little context on both sides.
std::string FirstDifference(const Lines& expected, const Lines& actual) {
  size_t first = 0;
  while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
  std::string text = "first difference at line " + std::to_string(first + 1);
  // The record the line belongs to: its category and route (counted from 0), or its block.
  int routes = 0;
  for (size_t index = std::min(first + 1, expected.size()); index-- > 0;) {
    const std::string& line = expected[index];
    if (line.compare(0, 8, "  route:") == 0) ++routes;
    if (line.compare(0, 2, "  ") != 0) {
      text += ", in " + line.substr(0, line.find(':'));
      if (routes > 0) text += ", route " + std::to_string(routes - 1);
      break;
    }
  }
  text += "\n";
  const size_t from = first >= 3 ? first - 3 : 0;
  const auto show = [&text, from, first](const char* label, const Lines& lines) {
    text += label;
    text += ":\n";
    for (size_t index = from; index < std::min(lines.size(), first + 6); ++index) {
      text += (index == first ? "> " : "  ") + lines[index] + "\n";
    }
    if (first >= lines.size()) text += "> (end)\n";
  };
  show("golden", expected);
  show("built", actual);
  return text;
}

TEST(RoutingDatabaseGoldenTest, TheProductsDumpIsItsGolden) {
  const uint32_t product = TestProduct();
  // Products that no code reaches run as an unknown device.
  const uint32_t device = PlatformUtilities_Kelvane::GetProductType();
  ASSERT_TRUE(device == product || device == 0) << "the profile is product " << device << "'s";
  const Lines actual = DumpOf(product);
  EXPECT_EQ(DumpOf(product), actual) << "a second build and dump of the product differs";

  if (const char* out = std::getenv("ORVEX_GOLDEN_OUT"); out != nullptr && *out != '\0') {
    std::ofstream file(std::string(out) + "/routing-database-" + TestCase() + ".txt");
    for (const std::string& line : actual) file << line << "\n";
    ASSERT_TRUE(file.good()) << "could not write into " << out;
    return;
  }
  const std::string path = GoldenDirectory() + "/" + GoldenFileName(TestCase());
  Lines expected;
  ASSERT_TRUE(ReadLines(path, expected)) << "no golden dump " << path << "; scripts/update-golden writes it";
  if (expected != actual) {
    ADD_FAILURE() << path << " differs from the built database (scripts/update-golden rewrites it after review)\n"
                  << FirstDifference(expected, actual);
  }
}

// The tap inputs of the play-and-record rows of the car and the streaming screen take the codes
// their ports publish; the codes no port publishes appear nowhere.
TEST(RoutingDatabaseGoldenTest, TapInputsTakeTheCodesTheirPortsPublish) {
  using corvail::FourCC;
  std::unique_ptr<RoutingDatabase> database;
  try {
    database = RoutingSettingsFactory::BuildRoutingDatabaseForProduct(TestProduct());
  } catch (const std::exception&) {
    GTEST_SKIP() << "the product's database does not build";
  }
  const std::set<uint32_t> unpublished = {FourCC("pkrt"), FourCC("pket"), FourCC("plmt"), FourCC("plst")};
  size_t tapped = 0;
  for (const auto& [category, info] : database->mCategories) {
    for (const AbstractRoute& route : info.mRoutes) {
      for (const AbstractConnection& connection : route.mConnections) {
        EXPECT_EQ(unpublished.count(connection.mSourcePortType), 0u) << FourCCToString(category);
        EXPECT_EQ(unpublished.count(connection.mDestinationPortType), 0u) << FourCCToString(category);
      }
      const AbstractConnectionList& c = route.mConnections;
      if (category != FourCC("cpar") || c.size() != 3 || c[2].mDestinationPortType != kOrvexPortTypeAP) continue;
      const uint32_t output = c[0].mDestinationPortType;
      if (output != FourCC("psto") && output != FourCC("plms")) continue;
      EXPECT_TRUE(IsTapStreamPortType(c[2].mSourcePortType)) << FourCCToString(c[2].mSourcePortType);
      if (c[2].mSourcePortType == FourCC("pcpt") || c[2].mSourcePortType == FourCC("past")) ++tapped;
    }
  }
  // The car row and the screen row, which only the morvish feature adds.
  EXPECT_EQ(tapped, tellix::IsFeatureEnabled("Orvex", "morvishEnabled") ? 2u : 0u);
}

// Every product the factory builds a database for has a case of its own.
TEST(RoutingDatabaseGoldenTest, EveryKnownProductHasACase) {
  std::set<uint32_t> known = {0};
  for (uint32_t product = 1; product < 1024; ++product) {
    if (RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(product) != nullptr) known.insert(product);
  }
  std::set<uint32_t> cased;
  std::istringstream list(ORVEX_GOLDEN_PRODUCTS);
  for (uint32_t product = 0; list >> product;) cased.insert(product);
  EXPECT_EQ(cased, known);
}

}  // namespace
}  // namespace ox
