/*
 * These tests write property lists into a temporary folder, load them through a TuningPListMgr
 * rooted there, and check what lookups, the log and the dump file then show. A load names a file
 * by three path components and a kind, and the kind picks the suffix. A lookup takes one name and
 * the kind: strips answer to the "name" entry in their dictionary, presets and plain lists to
 * their file name. A load must come before the lookup that relies on it, and the log checks need a
 * capture sink alive while the call under test runs.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "DSPTestSupport.h"
#include "TempDir.h"
#include "dsp/TuningPListMgr.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::TuningPListMgr;
using Entries = std::map<std::string, TL::QB::ObjectRef>;

// GoogleTest builds a new fixture for each test, so files written under the root by one test are
// not seen by another.
class TuningPListMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  // Writes a property list at a path relative to the root.
  std::string Write(const std::string& relative, const TL::QB::ObjectRef& plist) {
    // The path must not begin with a slash: joining an absolute path would replace the root
    // instead of extending it.
    const std::filesystem::path p = root.Path() / relative;
    std::filesystem::create_directories(p.parent_path());
    // ADD_FAILURE records the error and carries on, since the fatal ASSERT macros cannot be used
    // in a function that returns a value.
    if (!QBPropertyListWriteToFile(plist.get(), p.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr)) ADD_FAILURE();
    return p.string();
  }
  // Returns the manager's own result: 0 for a loaded file, -1 for a failure. The suffix may be
  // left off the last component.
  int32_t Load(TuningPListMgr& manager, const char* c0, const char* c1, const char* c2, uint32_t kind) {
    return manager.LoadPListFile(TL::QB::MakeString(c0).get(), TL::QB::MakeString(c1).get(),
                                 TL::QB::MakeString(c2).get(), kind);
  }
  static std::string Text(QBDictionaryRef dictionary, const char* key) {
    return TL::QB::ConvertToStdString(TL::QB::FindValue(dictionary, key));
  }
  oxtest::TempDir root{"orvex-tunings"};
};

TEST_F(TuningPListMgrTest, StripsAreReadUnderTheRootAndNamedAfterTheirFile) {
  Write("Generic/A/B.mrstrip", TL::QB::MakeDictionary(Entries{{"gain", TL::QB::MakeUInt32Number(3)}}));
  TuningPListMgr manager(root.Path().c_str());
  ASSERT_EQ(Load(manager, "Generic", "A", "B", TuningPListMgr::kKind_UnitStrip), 0);
  // The file written above holds only "gain", so the "name" and "displayname" found here were
  // filled in by the load from the file name.
  QBDictionaryRef strip = manager.GetStripDictionary("B", TuningPListMgr::kKind_UnitStrip);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(Text(strip, "name"), "B");
  EXPECT_EQ(Text(strip, "displayname"), "B");
  // Already suffixed: not suffixed twice. An absolute first component ignores the root.
  EXPECT_EQ(Load(manager, "Generic", "A", "B.mrstrip", TuningPListMgr::kKind_UnitStrip), 0);
  const std::string absolute = root.Path().string() + "/Generic";
  EXPECT_EQ(Load(manager, absolute.c_str(), "A", "B", TuningPListMgr::kKind_UnitStrip), 0);
  // 4 is not a kind the manager accepts: the load fails and the lookup gives null, even though a
  // strip named B is loaded.
  EXPECT_EQ(Load(manager, "Generic", "A", "B", 4), -1);
  EXPECT_EQ(manager.GetStripDictionary("B", 4), nullptr);
  // A root whose path holds letters beyond ASCII (a user's folder, a clone's) is read as it is.
  const oxtest::TempDir accented("orvex-tunings-d\u00e9p\u00f4t");
  std::filesystem::create_directories(accented.Path() / "Generic" / "A");
  std::filesystem::copy_file(root.Path() / "Generic" / "A" / "B.mrstrip",
                             accented.Path() / "Generic" / "A" / "B.mrstrip");
  TuningPListMgr underAccents(accented.Path().c_str());
  EXPECT_EQ(Load(underAccents, "Generic", "A", "B", TuningPListMgr::kKind_UnitStrip), 0);
  EXPECT_NE(underAccents.GetStripDictionary("B", TuningPListMgr::kKind_UnitStrip), nullptr);
}

TEST_F(TuningPListMgrTest, TwoStripsWithOneNameLeaveTheSecond) {
  // File names and folders differ on purpose, so the shared "name" entry is the only thing that
  // can make the two strips collide.
  Write("G1/M/first.mrstrip", TL::QB::MakeDictionary(Entries{{"name", TL::QB::MakeString("Shared")},
                                                            {"which", TL::QB::MakeUInt32Number(1)}}));
  Write("G2/M/second.mrstrip", TL::QB::MakeDictionary(Entries{{"name", TL::QB::MakeString("Shared")},
                                                             {"which", TL::QB::MakeUInt32Number(2)}}));
  TuningPListMgr manager(root.Path().c_str());
  // Kind 0 is the strip kind, which is why these loads find the .mrstrip files.
  ASSERT_EQ(Load(manager, "G1", "M", "first", 0), 0);
  ASSERT_EQ(Load(manager, "G2", "M", "second", 0), 0);
  QBDictionaryRef strip = manager.GetStripDictionary("Shared", 0);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(TL::QB::convert_to_UInt32(TL::QB::FindValue(strip, "which")), 2u);
  logging::CaptureSink sink;
  EXPECT_EQ(manager.GetStripDictionary("first", 0), nullptr);  // the file name is not the strip name
  EXPECT_TRUE(sink.Find("Did not match strip name field to file name!"));
}

TEST_F(TuningPListMgrTest, OtherKindsAreKeyedByFileNameAndMustBeDictionaries) {
  Write("P/M/eq.mrpreset", TL::QB::MakeDictionary(Entries{{"bands", TL::QB::MakeArray({TL::QB::MakeUInt32Number(1)})}}));
  Write("P/M/list.plist", TL::QB::MakeDictionary(Entries{{"list", TL::QB::MakeArray({})}}));
  TuningPListMgr manager(root.Path().c_str());
  ASSERT_EQ(Load(manager, "P", "M", "eq", TuningPListMgr::kKind_UnitPreset), 0);
  EXPECT_NE(manager.GetStripDictionary("eq", TuningPListMgr::kKind_UnitPreset), nullptr);
  EXPECT_EQ(TL::QB::FindValue(manager.GetStripDictionary("eq", 1), "name"), nullptr) << "no name was added";
  // An array is accepted when a preset is loaded and refused only when it is looked up as a
  // dictionary. A strip differs: its load already fails on an array.
  Write("P/M/bands.mrpreset", TL::QB::MakeArray({TL::QB::MakeUInt32Number(1)}));
  ASSERT_EQ(Load(manager, "P", "M", "bands", TuningPListMgr::kKind_UnitPreset), 0);
  ASSERT_EQ(Load(manager, "P", "M", "list", TuningPListMgr::kKind_PropertyList), 0);
  EXPECT_NE(manager.GetStripDictionary("list", TuningPListMgr::kKind_PropertyList), nullptr);
  logging::CaptureSink sink;
  EXPECT_EQ(manager.GetStripDictionary("bands", TuningPListMgr::kKind_UnitPreset), nullptr);
  EXPECT_TRUE(sink.Find("return dictionary is null"));
}

TEST_F(TuningPListMgrTest, AFailedLoadIsReportedOnTheManagersLogWithItsReason) {
  // A folder that bears a property list's name, to reach the regular file check. This call also
  // creates Bad/M, which the symlink below needs.
  std::filesystem::create_directories(root.Path() / "Bad" / "M" / "folder.plist");
  // /dev/zero never reports an end of file, so the load has to refuse it before reading.
  std::filesystem::create_symlink("/dev/zero", root.Path() / "Bad" / "M" / "zero.mrpreset");
  root.Write("Bad/M/text.plist", "neither XML nor binary");
  Write("Bad/M/list.mrstrip", TL::QB::MakeArray({}));
  const struct {
    const char* folder;
    const char* name;
    uint32_t kind;
    const char* why;
  } cases[] = {
      {"Nowhere", "x", TuningPListMgr::kKind_PropertyList, "No such file or directory"},
      {"Bad", "folder", TuningPListMgr::kKind_PropertyList, "not a regular file"},
      {"Bad", "zero", TuningPListMgr::kKind_UnitPreset, "not a regular file"},  // read to no end before
      {"Bad", "text", TuningPListMgr::kKind_PropertyList, "data is not a property list"},
      {"Bad", "list", TuningPListMgr::kKind_UnitStrip, "a strip is a dictionary"},
  };
  TuningPListMgr manager(root.Path().c_str());
  for (const auto& c : cases) {
    // A new sink for each case keeps the count of lines at one, although all cases share the
    // manager.
    logging::CaptureSink sink;
    EXPECT_EQ(Load(manager, c.folder, "M", c.name, c.kind), -1) << c.name;
    const auto lines = sink.InCategory("TPLM");
    // Fatal, because lines[0] is read next and would be out of range if nothing was logged.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].subsystem, "quarnell.corvail.utility");
    const std::string suffix = c.kind == TuningPListMgr::kKind_UnitPreset ? ".mrpreset"
                               : c.kind == TuningPListMgr::kKind_UnitStrip ? ".mrstrip"
                                                                           : ".plist";
    // For the "text" case this is the root followed by "/Bad/M/text.plist: data is not a property
    // list" and a newline.
    EXPECT_EQ(lines[0].message, "Error loading plist file " + root.Path().string() + "/" + c.folder + "/M/" + c.name +
                                    suffix + ": " + c.why + "\n");
  }
}

TEST_F(TuningPListMgrTest, SInt32ReadsOnlyLosslessNumbers) {
  const float lossy = 3.5f;
  TL::QB::ObjectRef fraction(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat32Type, &lossy));
  int32_t value = 0;
  EXPECT_FALSE(TuningPListMgr::GetSInt32(fraction.get(), value));
  // The output is written even when the result is false: 3.5 leaves the truncated 3, so callers
  // must check the result before using the value.
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(TuningPListMgr::GetSInt32(nullptr, value));
  EXPECT_FALSE(TuningPListMgr::GetSInt32(TL::QB::MakeString("7").get(), value));
  EXPECT_TRUE(TuningPListMgr::GetSInt32(TL::QB::MakeUInt32Number(7).get(), value));
  EXPECT_EQ(value, 7);
}

TEST_F(TuningPListMgrTest, DumpsShowEveryKindOfValue) {
  const std::string file = (root.Path() / "dump.txt").string();
  {
    Write("D/M/s.mrstrip", TL::QB::MakeDictionary(Entries{
        {"code", TL::QB::MakeUInt32Number(corvail::FourCC("spby"))},
        {"odd", TL::QB::MakeUInt32Number(0x41014242)},
        {"list", TL::QB::MakeArray({TL::QB::MakeString("x")})}}));
    // The inner block destroys the manager before the file is read back, so the dump is complete
    // by then.
    TuningPListMgr manager(root.Path().c_str());
    manager.SetDumpFile(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_EQ(Load(manager, "D", "M", "s", 0), 0);
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string dump = text.str();
  EXPECT_NE(dump.find("'@@ Strips "), std::string::npos);
  EXPECT_NE(dump.find(" key/value pairs\n"), std::string::npos);
  // The number is also shown as four characters, high byte first: 0x73 s, 0x70 p, 0x62 b, 0x79 y.
  EXPECT_NE(dump.find(" 0x73706279 spby\n"), std::string::npos) << dump;
  // 0x01 is not printable and appears as a blank between A (0x41) and BB (0x42 0x42).
  EXPECT_NE(dump.find(" 0x41014242 A BB\n"), std::string::npos) << dump;
  // Array elements are listed with their bracketed index in the place of a key.
  EXPECT_NE(dump.find("        '[0]' | String{"), std::string::npos) << dump;
  EXPECT_NE(dump.find("'name' | String{"), std::string::npos);
  // The closing line is 10 characters with its newline, so this position means nothing follows it.
  EXPECT_EQ(dump.rfind("*** done.\n"), dump.size() - 10);
}

}  // namespace
