// Tuning files are found under the tuning root by folder, kind and name; a missing one is one
// routing-utilities line and a null manager.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "ChainSettingsFixture.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;

// Every loader is run three ways: with a file or name it should find or miss, for the exact lines
// it logs, and with a null manager.
TEST_F(ChainSettingsTest, LoadersReadTheirFolderAndKindAndLogWhatIsMissing) {
  using Loader = std::function<TuningPListMgr*(TuningPListMgr*)>;
  QBStringRef model = mModel.get();
  // The last argument of the tuning loaders selects the kind of file: "sens" is found with 2 but
  // not with 1. A null line means that nothing at all may be logged, even where the load fails, as
  // in the last row.
  const struct {
    const char* name;
    Loader load;
    bool loads;
    const char* line;
  } cases[] = {
      {"model strip", [&](TuningPListMgr* m) { return LoadModelStripFile(m, "s", model); }, true, nullptr},
      {"model strip named with its suffix", [&](TuningPListMgr* m) { return LoadModelStripFile(m, "s.mrstrip", model); },
       true, nullptr},
      {"missing model strip", [&](TuningPListMgr* m) { return LoadModelStripFile(m, "g", model); }, false,
       "Cannot find strips file M1/OXT/g"},
      {"generic strip", [](TuningPListMgr* m) { return LoadGenericStripFile(m, "g"); }, true, nullptr},
      {"missing generic strip", [](TuningPListMgr* m) { return LoadGenericStripFile(m, "s"); }, false,
       "Cannot find strips file Generic/OXT/s"},
      {"headphones preset", [](TuningPListMgr* m) { return LoadHeadphonesPresetFile(m, "hp"); }, true, nullptr},
      {"missing headphones preset", [](TuningPListMgr* m) { return LoadHeadphonesPresetFile(m, "eq"); }, false,
       "Cannot find preset file Generic/Headphones/eq"},
      {"model property list", [&](TuningPListMgr* m) { return LoadModelTuningFile(m, "sens", model, 2); }, true,
       nullptr},
      {"model preset of the wrong kind", [&](TuningPListMgr* m) { return LoadModelTuningFile(m, "sens", model, 1); },
       false, "Cannot find preset file M1/MR/sens"},
      {"generic preset", [](TuningPListMgr* m) { return LoadGenericPresetFile(m, "eq"); }, true, nullptr},
      {"missing generic preset", [](TuningPListMgr* m) { return LoadGenericPresetFile(m, "hp"); }, false,
       "Cannot find preset file Generic/OXT/hp"},
      {"generic tuning file", [](TuningPListMgr* m) { return LoadGenericTuningFile(m, "Headphones", "hp", 1); }, true,
       nullptr},
      {"missing generic tuning file is quiet", [](TuningPListMgr* m) { return LoadGenericTuningFile(m, "OXT", "x", 0); },
       false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager and an empty log for each case keep a strip or a line from an earlier row out
    // of the result.
    TuningPListMgr manager(kTuningRootPath);
    mLog.Clear();
    // Success is reported by returning the manager that was passed in, so callers can test the
    // result and go on using it.
    EXPECT_EQ(c.load(&manager), c.loads ? &manager : nullptr);
    EXPECT_EQ(Lines(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    if (c.line != nullptr) {
      // Ends the test before front() could be called on an empty list.
      ASSERT_FALSE(mLog.InCategory("ox_rtutil").empty());
      EXPECT_EQ(mLog.InCategory("ox_rtutil").front().type, logging::Type::Default);
    }
    // The log is not cleared before this call, so the count must stay at what the first call
    // wrote.
    EXPECT_EQ(c.load(nullptr), nullptr);
    EXPECT_EQ(Lines().size(), c.line != nullptr ? 1u : 0u) << "a null manager logs nothing";
  }
}

TEST_F(ChainSettingsTest, LoadedStripsAreFoundByTheirNameField) {
  ASSERT_EQ(LoadModelStripFile(&mManager, "s", mModel.get()), &mManager);
  EXPECT_NE(mManager.GetStripDictionary("s", TuningPListMgr::kKind_UnitStrip), nullptr);
  // The file "renamed" carries the name "other" inside. The load succeeds, yet the strip can be
  // looked up only by the inner name, so the two must agree for callers that use one name for both
  // steps.
  ASSERT_EQ(LoadModelStripFile(&mManager, "renamed", mModel.get()), &mManager);
  EXPECT_NE(mManager.GetStripDictionary("other", TuningPListMgr::kKind_UnitStrip), nullptr);
  EXPECT_EQ(mManager.GetStripDictionary("renamed", TuningPListMgr::kKind_UnitStrip), nullptr);
}

TEST_F(ChainSettingsTest, AnAbsoluteFirstFolderIgnoresTheRoot) {
  // The root does not exist, so the first load can succeed only if the absolute folder is used as
  // it stands. The second, with a relative model folder, must fail.
  TuningPListMgr elsewhere("/nonexistent/root");
  const TL::QB::StringRef absolute = TL::QB::MakeString((std::string(kTuningRootPath) + "/M1").c_str());
  EXPECT_EQ(LoadModelStripFile(&elsewhere, "s", absolute.get()), &elsewhere);
  EXPECT_EQ(LoadModelStripFile(&elsewhere, "s", mModel.get()), nullptr);
}

TEST_F(ChainSettingsTest, DictionaryGettersLoadAndLookUp) {
  QBDictionaryRef anc = GetANCDictionary("anc", mModel.get(), &mManager);
  ASSERT_NE(anc, nullptr);
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(anc, "id")), "anc");
  QBDictionaryRef sidetone = GetSidetoneDictionary("st", mModel.get(), &mManager);
  ASSERT_NE(sidetone, nullptr);
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(sidetone, "id")), "sidetone");
  // Both getters succeeded without logging, so the lines compared below come from the failing
  // calls alone.
  EXPECT_TRUE(Lines().empty());

  // The names are swapped between the two getters: both files exist, but each getter looks only in
  // its own folder. The null manager adds no third line.
  EXPECT_EQ(GetANCDictionary("st", mModel.get(), &mManager), nullptr);
  EXPECT_EQ(GetSidetoneDictionary("anc", mModel.get(), &mManager), nullptr);
  EXPECT_EQ(GetANCDictionary("anc", mModel.get(), nullptr), nullptr);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Cannot find strips file M1/ANC/st",
                                               "Cannot find preset file M1/Sidetone/anc"}));
}

TEST_F(ChainSettingsTest, PathsAreBuiltFromTheRootAtEveryUse) {
  // Copied first because kTuningRootPath follows the environment variable, which this test
  // changes. The copy is also what restores the variable at the end.
  const std::string root = kTuningRootPath.c_str();
  EXPECT_EQ(root, std::getenv("ORVEX_TUNING_ROOT"));
  // A null folder becomes an empty path segment, hence the double slash.
  EXPECT_EQ(GetTuningDirectoryPath(nullptr), root + "//OXT/");
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  EXPECT_EQ(GetTuningDirectoryPath(generic.get()), root + "/Generic/OXT/");
  // The suffix is added without looking at the name, so "fir.plist" ends up with two; callers must
  // pass the bare name.
  EXPECT_EQ(GetFIRCoefficientsPath(mModel.get(), "fir.plist"), root + "/M1/MR/fir.plist.plist");

  ::setenv("ORVEX_TUNING_ROOT", "/elsewhere", 1);
  EXPECT_EQ(GetFIRCoefficientsPath(mModel.get(), "fir"), "/elsewhere/M1/MR/fir.plist");
  // Unset or empty: the tunings of the data folder beside the plug-in's code, here the build tree's.
  const std::string built = std::filesystem::canonical(ORVEX_BUILT_TUNING_ROOT).string();
  ::unsetenv("ORVEX_TUNING_ROOT");
  // The built root is made canonical before the comparison, so the path has to match with links
  // and relative parts resolved.
  EXPECT_EQ(kTuningRootPath.c_str(), built);
  ::setenv("ORVEX_TUNING_ROOT", "", 1);
  EXPECT_EQ(kTuningRootPath.c_str(), built);
  ::setenv("ORVEX_TUNING_ROOT", root.c_str(), 1);
}

TEST(TuningPathTest, SiblingFilesSitBesideTheGraph) {
  // The suffix is left off when the name already contains it, even if not at the end:
  // "x.mrstrip.old" stays as it is. An absolute name such as "/c/x" drops the graph's folder but
  // still gets its suffix.
  const struct {
    const char* name;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"x", ".mrstrip", "/a/b/x.mrstrip"},
      {"x.mrstrip", ".mrstrip", "/a/b/x.mrstrip"},
      {"x.mrstrip.old", ".mrstrip", "/a/b/x.mrstrip.old"},
      {"x", "", "/a/b/x"},
      {"/c/x", ".propstrip", "/c/x.propstrip"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSiblingFilePath("/a/b/graph.dspg", c.name, c.suffix), c.expected) << c.name;
}

}  // namespace
}  // namespace ox
