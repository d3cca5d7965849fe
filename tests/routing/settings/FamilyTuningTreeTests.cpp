// The shipped tuning tree holds every file a family's routing database names: the database the
// plug-in builds for the profile's product (ctest runs this program once per family profile) is
// built with no line about a tuning file it could not read, and every file its chains name lies in
// the tree and is taken by its reader (graphs by the platform's graph unit, strips by their loaders,
// impulse responses at the routes' rate).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "HostBesideTests.h"
#include "RoutingDatabaseDump.h"
#include "corvail/FourCC.h"
#include "dsp/SampleRateInterestHandler.h"
#include "log/CaptureSink.h"
#include "mirelon/Unit.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The routes' chains run at this rate in every family.
constexpr double kRouteSampleRate = 48000.0;

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// What one walk of a family's chains found: the tuning files they name and what is wrong.
class TuningFileWalk {
 public:
  explicit TuningFileWalk(std::string root) : mRoot(std::move(root) + "/") {}

  void Chain(const DSPChainConfig& chain) {
    for (const DSPBlock& block : chain.mBlocks) {
      for (const auto& processor : block) {
        if (processor == nullptr) continue;
        for (const auto& [key, value] : *processor) Value(chain.mName, key, value);
      }
    }
  }

  const std::set<std::string>& Named() const { return mNamed; }
  const std::vector<std::string>& Faults() const { return mFaults; }

 private:
  void Value(const std::string& chain, uint32_t key, const VariType& value) {
    switch (value.GetType()) {
      case kVariTypeQBString: {
        const std::string text = TL::QB::StringToStdString(value.GetQBString());
        if (text.compare(0, mRoot.size(), mRoot) == 0) File(chain, text);
        break;
      }
      case kVariTypeMap:
        for (const auto& [inner, entry] : value.GetMap()) Value(chain, inner, entry);
        break;
      case kVariTypeList:
        for (const VariType& entry : value.GetList()) Value(chain, key, entry);
        break;
      case kVariTypePair:
        Value(chain, key, value.GetPair().first);
        Value(chain, key, value.GetPair().second);
        break;
      case kVariTypeMapGenerator:
        // A strip loader reads its file when the chain is made; an empty map is a file it could not read.
        if (value.GetMapGenerator()().empty()) {
          mFaults.push_back("chain \"" + chain + "\": the " + FourCCToString(key) + " loader reads no file");
        }
        break;
      case kVariTypePointer:
        if (key == FourCC("sihc") && value.GetPointer() != nullptr) {
          ImpulseResponse(chain, *static_cast<const SampleRateInterestHandlerConfig*>(value.GetPointer()));
        }
        break;
      default:
        break;
    }
  }

  void File(const std::string& chain, const std::string& path) {
    mNamed.insert(path);
    if (!IsRegularFile(path)) {
      mFaults.push_back("chain \"" + chain + "\": " + path + " is missing");
    } else if (std::filesystem::path(path).extension() == ".dspg" && !LoadsAsGraph(path)) {
      mFaults.push_back("chain \"" + chain + "\": " + path + " does not load as a graph");
    }
  }

  static bool LoadsAsGraph(const std::string& path) {
    const MirelonComponentDescription description = mirelon::EffectDescription(FourCC("dspg"));
    MirelonUnit unit = nullptr;
    if (MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &description), &unit) != 0) return false;
    const TL::QB::StringRef file = TL::QB::MakeString(path.c_str());
    QBStringRef reference = file.get();
    const int32_t status =
        MirelonUnitSetProperty(unit, FourCC("dspg"), kMirelonScope_Global, 0, &reference, sizeof(reference));
    MirelonComponentInstanceDispose(unit);
    return status == 0;
  }

  void ImpulseResponse(const std::string& chain, const SampleRateInterestHandlerConfig& config) {
    File(chain, config.mConfigPath);
    const TL::QB::StringRef path = TL::QB::MakeString(config.mConfigPath.c_str());
    if (LoadImpulseResponse(path.get(), config.mImpulseResponseSelector, kRouteSampleRate).mError != 0) {
      mFaults.push_back("chain \"" + chain + "\": " + config.mConfigPath + " has no impulse response " +
                        std::to_string(config.mImpulseResponseSelector) + " at 48 kHz");
    }
  }

  const std::string mRoot;
  std::set<std::string> mNamed;
  std::vector<std::string> mFaults;
};

// The lines with which the builders and the tuning manager report a tuning file they could not read.
bool ReportsAnUnreadFile(const std::string& message) {
  for (const char* text : {"Error loading plist file", "Could not find graph file", "Failed to load MRStrip",
                           "Cannot find strips file", "Cannot find preset file"}) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

class FamilyTuningTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeLogging();
    mirelon::RegisterDSPGraphUnit();
    mirelon::RegisterProductUnits();
    logging::CaptureSink sink;
    RoutingSettingsFactory::InitializeRoutingDatabase();
    for (const std::string& message : sink.Messages()) {
      if (ReportsAnUnreadFile(message)) sBuildLines->insert(message.substr(0, message.find_last_not_of('\n') + 1));
    }
  }

  // Each line once: a file several chains ask for is reported by each.
  static std::set<std::string>* const sBuildLines;
};
std::set<std::string>* const FamilyTuningTreeTest::sBuildLines = new std::set<std::string>();

TEST_F(FamilyTuningTreeTest, TheBuildReadsEveryTuningFileItAsksFor) { EXPECT_THAT(*sBuildLines, IsEmpty()); }

TEST_F(FamilyTuningTreeTest, EveryFileTheChainsNameIsInTheTree) {
  TuningFileWalk walk(kTuningRootPath.c_str());
  const std::vector<const DSPChainConfig*> chains =
      ChainsOfRoutingDatabase(RoutingSettingsFactory::GetRoutingDatabase());
  for (const DSPChainConfig* chain : chains) walk.Chain(*chain);
  EXPECT_THAT(walk.Faults(), IsEmpty());
  EXPECT_FALSE(walk.Named().empty()) << "the family's chains name no tuning file";
}

// The walk itself: a chain that names a graph, a strip and an impulse response the tree lacks, and
// a graph whose box the graph unit does not know.
TEST(TuningFileWalkTest, NamesWhatAChainAsksForAndTheTreeLacksOrItsReaderRefuses) {
  mirelon::RegisterDSPGraphUnit();
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orvex-tuning-walk-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "Generic" / "OXT");
  const std::string bad = (root / "Generic" / "OXT" / "bad.dspg").string();
  std::ofstream(bad) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>boxes</key>"
                        "<array><dict><key>name</key><string>X</string><key>subType</key><string>zzzz</string>"
                        "</dict></array></dict></plist>\n";
  const std::string missing = (root / "Generic" / "OXT" / "g.dspg").string();
  const std::string impulse = (root / "M1" / "MR" / "fir.plist").string();
  SampleRateInterestHandlerConfig impulseConfig{2, impulse, 4501};
  DSPChainConfig chain;
  chain.mName = "c";
  const VariTypeMapGenerator loader = MakeTuningPlistLoader((root / "g.propstrip").string(), FourCC("prsp"));
  const DSPBlockConfig graph{{FourCC("dprt"), VariType(FourCC("dspg"))},
                             {FourCC("dprp"), VariType(VariTypeMap{{FourCC("dspg"), VariType(missing)},
                                                                   {FourCC("gnam"), VariType("not a path")},
                                                                   {FourCC("prsp"), VariType(loader)}})}};
  const DSPBlockConfig refused{{FourCC("dprt"), VariType(FourCC("dspg"))},
                               {FourCC("dprp"), VariType(VariTypeMap{{FourCC("dspg"), VariType(bad)}})}};
  const DSPBlockConfig filter{{FourCC("dprt"), VariType(FourCC("firf"))},
                              {FourCC("sihc"), VariType(static_cast<void*>(&impulseConfig))}};
  chain.mBlocks = {{std::make_shared<const DSPBlockConfig>(graph)},
                   {std::make_shared<const DSPBlockConfig>(refused)},
                   {std::make_shared<const DSPBlockConfig>(filter)}};
  TuningFileWalk walk(root.string());
  walk.Chain(chain);
  std::filesystem::remove_all(root);
  EXPECT_EQ(walk.Named(), (std::set<std::string>{missing, bad, impulse}));
  EXPECT_THAT(walk.Faults(), UnorderedElementsAre("chain \"c\": " + missing + " is missing",
                                                  "chain \"c\": the prsp loader reads no file",
                                                  "chain \"c\": " + bad + " does not load as a graph",
                                                  "chain \"c\": " + impulse + " is missing",
                                                  "chain \"c\": " + impulse + " has no impulse response 2 at 48 kHz"));
}

}  // namespace
}  // namespace ox
