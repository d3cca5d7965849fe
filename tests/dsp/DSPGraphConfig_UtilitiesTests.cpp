/*
 * Loads graph configuration property lists from a temporary tuning root and checks the resulting
 * map, or the message a bad file fails with. The fixture points the ORVEX_TUNING_ROOT variable at
 * its folder and puts two graph files there, because loading resolves folders against that root
 * and requires a named graph's file to exist. Text helpers wrap dictionary bodies into whole
 * property lists, which are written to disk and then loaded. Failure messages start with the
 * file's path followed by the reason. The variable belongs to the whole process, so it is cleared
 * again after use.
 */
#include "routing/settings/DSPGraphConfig_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempDir.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"

namespace ox {
namespace {

using corvail::FourCC;

// The body lands inside the root dictionary, so it must consist of key and value elements.
std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// Folders under the tuning root, which the tests point at their own folder.
const char* const kCommon =
    "<key>CommonData</key><dict><key>tuningPath</key><string>a</string>"
    "<key>presetPath</key><string>p</string><key>tuningFilePrefix</key><string>x_</string></dict>";

// The text becomes the one configuration, named "c", beside valid common data. With that common
// data, graph "g" is looked up as a/x_g.dspg under the root.
std::string WithConfiguration(const std::string& configuration) {
  return Plist(std::string(kCommon) + "<key>Configurations</key><dict><key>c</key><dict>" + configuration +
               "</dict></dict>");
}

class GraphConfigLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ORVEX_TUNING_ROOT", mFolder.Path().c_str(), 1);
    // The preset folder "p" is deliberately not needed: configurations load although it does not
    // exist, while the graph files do have to be there.
    std::filesystem::create_directories(mFolder.Path() / "a");
    // These are the graphs "g" and "beam_mic_general" with the prefix "x_" in front. A test that
    // loads a configuration with another graph name has to create its file first.
    for (const char* graph : {"a/x_g.dspg", "a/x_beam_mic_general.dspg"}) mFolder.Write(graph, Plist(""));
  }
  // GoogleTest runs this even when an assertion ended the test early, so the variable does not
  // leak into the next test.
  void TearDown() override { ::unsetenv("ORVEX_TUNING_ROOT"); }
  // Each call overwrites the same g.plist, so a test may load many texts in a row and expect the
  // same path in every message.
  GraphConfigMap Load(const std::string& text) { return LoadGraphConfigMap(mFolder.Write("g.plist", text)); }
  std::string Root() const { return mFolder.Path().string(); }
  // What loading the text fails with; empty when it loads.
  std::string FailureOf(const std::string& text) {
    try {
      Load(text);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  oxtest::TempDir mFolder{"graph-config"};
};

TEST_F(GraphConfigLoading, ReadsEveryKeyOfAConfiguration) {
  // The presets are listed with "zbox" first, and the second property has an integer ID and an
  // Info of the wrong kind, so ordering and both forms of ID are covered in one load.
  const GraphConfigMap map = Load(WithConfiguration(
      "<key>graph</key><string>beam_mic_general</string><key>mrstrip</key><string>strip</string>"
      "<key>propstrip</key><string>props</string>"
      "<key>properties</key><array><dict><key>ID</key><string>pbud</string><key>Info</key><dict/></dict>"
      "<dict><key>ID</key><integer>21</integer><key>Info</key><string>not a dictionary</string></dict></array>"
      "<key>presets</key><dict><key>zbox</key><string>z.aupreset</string><key>abox</key><string>a.aupreset</string></dict>"
      "<key>volumeCommands</key><array><string>lvol</string></array>"
      "<key>volumeInfo</key><dict><key>PortType</key><string>pspk</string></dict>"
      "<key>busChannelCounts</key><array><array><integer>2</integer><integer>2</integer></array>"
      "<array><integer>4</integer><integer>0</integer></array></array>"
      "<key>busCount</key><array><integer>1</integer><integer>3</integer></array>"
      "<key>chainType</key><string>clsp</string>"));
  // Relative folders are joined to the tuning root.
  EXPECT_EQ(map.commonData.tuningPath, Root() + "/a");
  EXPECT_EQ(map.commonData.presetPath, Root() + "/p");
  EXPECT_EQ(map.commonData.tuningFilePrefix, "x_");
  ASSERT_EQ(map.configurations.size(), 1u);
  const DSPGraphConfigData& preset = map.configurations.at("c");
  EXPECT_EQ(preset.graph, "beam_mic_general");
  // The name key is absent, and the loader leaves the field empty instead of deriving a name.
  EXPECT_TRUE(preset.name.empty());
  EXPECT_EQ(preset.mrstrip, "strip");
  EXPECT_EQ(preset.propstrip, "props");
  ASSERT_EQ(preset.properties.size(), 2u);
  // An ID given as a string is read as a four-character code; one given as an integer, like 21
  // below, is taken as the number itself.
  EXPECT_EQ(preset.properties[0].ID, FourCC("pbud"));
  EXPECT_TRUE(preset.properties[0].Info);
  EXPECT_EQ(preset.properties[1].ID, 21u);
  EXPECT_FALSE(preset.properties[1].Info);  // an Info that is no dictionary counts as absent
  ASSERT_EQ(preset.presets.size(), 2u);
  // The map is ordered by box name, so "abox" comes first although the file lists it second.
  EXPECT_EQ(preset.presets.begin()->first, "abox");
  EXPECT_EQ(preset.volumeCommands, (std::vector<uint32_t>{FourCC("lvol")}));
  EXPECT_TRUE(preset.volumeInfo);
  EXPECT_EQ(preset.busChannelCounts, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {4, 0}}));
  ASSERT_TRUE(preset.busCount);
  EXPECT_EQ(*preset.busCount, std::make_pair(1u, 3u));
  EXPECT_EQ(preset.chainType, FourCC("clsp"));
}

TEST_F(GraphConfigLoading, AFileWithoutConfigurationsKeepsItsCommonData) {
  // The absolute tuning path already lies in the root, so it is kept as it stands and not joined
  // to the root again. The file prefix is left out and comes back empty.
  const GraphConfigMap map = Load(Plist("<key>CommonData</key><dict><key>tuningPath</key><string>" + Root() +
                                         "/a</string><key>presetPath</key><string>p</string></dict>"));
  EXPECT_TRUE(map.configurations.empty());
  EXPECT_EQ(map.commonData.tuningPath, Root() + "/a") << "an absolute folder inside the root";
  EXPECT_TRUE(map.commonData.tuningFilePrefix.empty());
}

TEST_F(GraphConfigLoading, ChainTypeIsACodeANumberOrZero) {
  // A missing key gives 'dflt', but a value of the wrong type gives 0. A short string fills the
  // code from the high byte: "ab" is 0x61 and 0x62 followed by two zero bytes, so 0x61620000.
  const struct {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"<key>chainType</key><string>clsp</string>", FourCC("clsp")},
      {"<key>chainType</key><integer>7</integer>", 7},
      {"<key>chainType</key><true/>", 0},
      {"", FourCC("dflt")},
      {"<key>chainType</key><string>ab</string>", 0x61620000u},
  };
  for (const auto& c : cases) {
    const GraphConfigMap map = Load(WithConfiguration(std::string("<key>graph</key><string>g</string>") + c.value));
    EXPECT_EQ(map.configurations.at("c").chainType, c.expected) << c.value;
  }
}

TEST_F(GraphConfigLoading, OneBadConfigurationFailsTheWholeFile) {
  // A missing required key, an ID left out, a wrong element count and a wrong value type each stop
  // the load. The first case lacks the preset path, and the bus count case has three numbers where
  // two are needed.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {Plist("<key>CommonData</key><dict><key>tuningPath</key><string>/a</string></dict>"), "Precondition failure."},
      {Plist("<key>Configurations</key><dict/>"), "Unable to find CommonData dictionary"},
      {Plist("<key>CommonData</key><string>no</string>"), "Unable to find CommonData dictionary"},
      {WithConfiguration("<key>mrstrip</key><string>s</string>"), "Precondition failure."},
      {WithConfiguration("<key>graph</key><string>g</string><key>properties</key><array><dict/></array>"),
       "Property dictionary requires ID"},
      {WithConfiguration("<key>graph</key><string>g</string><key>busCount</key>"
                         "<array><integer>1</integer><integer>2</integer><integer>3</integer></array>"),
       "Precondition failure."},
      {WithConfiguration("<key>graph</key><string>g</string><key>busChannelCounts</key>"
                         "<array><array><integer>1</integer></array></array>"),
       "Precondition failure."},
      {WithConfiguration("<key>graph</key><string>g</string><key>presets</key><dict><key>b</key><integer>1</integer></dict>"),
       "Could not convert"},
      {WithConfiguration("<key>graph</key><integer>3</integer>"), "Could not convert"},
      {"not a property list", "not a property list: data is not a property list"},
  };
  for (const auto& c : cases) {
    // The comparison is of the whole message, so it also checks that the path appears once, in
    // front of the reason.
    EXPECT_EQ(FailureOf(c.text), Root() + "/g.plist: " + c.message) << c.text;
  }
}

// Whatever makes the file unusable, loading fails with the file and why: the plug-in's start-up
// reports that.
TEST_F(GraphConfigLoading, AnUnusableFileFailsNamingItAndWhy) {
  // This text loads as it stands, as the last check of the test confirms, so the truncated case
  // fails because of the cut alone.
  const std::string intact = WithConfiguration("<key>graph</key><string>g</string>");
  std::filesystem::create_directories(mFolder.Path() / "folder.plist");
  // Reading this link to its end would never finish, so the loader has to look at the kind of file
  // before reading it.
  std::filesystem::create_symlink("/dev/zero", mFolder.Path() / "zero.plist");
  // The name is right for graph "folder" but it belongs to a directory, so checking that the path
  // exists is not enough.
  std::filesystem::create_directories(mFolder.Path() / "a" / "x_folder.dspg");
  std::string nested = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // The arrays are left open on purpose. The parser must stop at its depth limit and report that,
  // rather than descend 20000 levels or report the missing end tags.
  for (int level = 0; level < 20000; ++level) nested += "<array>";
  // The prefix joins the first path component, so graph "d/../../../g" becomes
  // a/x_d/../../../g.dspg: one step up cancels x_d, the next cancels a, and the third leaves the
  // root. No x_d folder exists, yet the expected reason is the escape, so the path is judged
  // before the file is looked for.
  const struct {
    std::string file;  // written unless it is made above
    std::string text;
    std::string why;
  } cases[] = {
      {"absent.plist", "", "No such file or directory"},
      {"folder.plist", "", "not a regular file"},
      {"zero.plist", "", "not a regular file"},
      {"empty.plist", "", "not a property list: empty data is not a property list"},
      {"truncated.plist", intact.substr(0, intact.size() / 2), "not a property list"},
      {"nested.plist", nested, "not a property list: line 1: property list nested too deeply"},
      {"array.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "its root is not a dictionary"},
      {"up.plist", Plist("<key>CommonData</key><dict><key>tuningPath</key><string>a/../../elsewhere</string>"
                          "<key>presetPath</key><string>p</string></dict>"),
       "the tuning path " + Root() + "/a/../../elsewhere leaves the tuning root " + Root()},
      {"outside.plist", Plist("<key>CommonData</key><dict><key>tuningPath</key><string>a</string>"
                               "<key>presetPath</key><string>/etc</string></dict>"),
       "the preset path /etc leaves the tuning root " + Root()},
      {"graph_up.plist", WithConfiguration("<key>graph</key><string>d/../../../g</string>"),
       "configuration \"c\": the graph " + Root() + "/a/x_d/../../../g.dspg leaves the tuning root " + Root()},
      {"strip_up.plist", WithConfiguration("<key>graph</key><string>g</string><key>mrstrip</key><string>/../../../s</string>"),
       "configuration \"c\": the strip " + Root() + "/a/x_/../../../s leaves the tuning root"},
      {"missing_graph.plist", WithConfiguration("<key>graph</key><string>none</string>"),
       "configuration \"c\": the graph file " + Root() + "/a/x_none.dspg is missing"},
      {"folder_graph.plist", WithConfiguration("<key>graph</key><string>folder</string>"),
       "configuration \"c\": the graph file " + Root() + "/a/x_folder.dspg is not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string path = (mFolder.Path() / c.file).string();
    // Files with no text are either made above or meant to be absent. The empty file is the
    // exception, since it has to exist with zero bytes.
    if (!c.text.empty() || c.file == "empty.plist") mFolder.Write(c.file, c.text);
    // A new sink for each case keeps an earlier case's log line from satisfying this one's check.
    logging::CaptureSink sink;
    std::string failure;
    try {
      LoadGraphConfigMap(path);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix; the message may go on after the listed reason.
    EXPECT_EQ(failure.rfind(path + ": " + c.why, 0), 0u) << failure;
    // The same reason must also be logged, not just thrown.
    EXPECT_TRUE(sink.FindContaining("Exception getting configuration data from " + path + " : " + c.why)) << c.file;
  }
  EXPECT_EQ(FailureOf(intact), "");
}

TEST_F(GraphConfigLoading, AMissingFileFails) {
  // Other tests catch the general exception type; this one pins down the concrete type for a
  // missing file.
  EXPECT_THROW(LoadGraphConfigMap((mFolder.Path() / "absent.plist").string()), std::runtime_error);
}

TEST(GraphConfigPath, LiesUnderTheTuningRootsOXTFolder) {
  ::setenv("ORVEX_TUNING_ROOT", "/r", 1);
  // The path is worked out without opening anything, so the root "/r" need not exist. The result
  // is held in a string, which allows the variable to be cleared before the checks.
  const std::string path = GetGraphConfigMapPath();
  ::unsetenv("ORVEX_TUNING_ROOT");
  EXPECT_EQ(path.rfind("/r/", 0), 0u) << path;
  // The file name depends on the speaker's ducking; both lie in the device's OXT folder.
  EXPECT_NE(path.find("/OXT/"), std::string::npos) << path;
  // This tests the ending of the path: the distance from the last match to the end must equal the
  // name's length. sizeof counts the terminating null, hence the subtraction, and words in front
  // of the name are accepted.
  EXPECT_EQ(path.size() - path.rfind("graph_configurations.plist"), sizeof("graph_configurations.plist") - 1) << path;
}

}  // namespace
}  // namespace ox
