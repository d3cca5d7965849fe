/*
 * Checks how data folders are located from the program or library that contains a given address.
 * The folder of that loaded file is the base, relative candidates are tried against it, and
 * entries inside the chosen folder have symbolic links resolved. Temporary folders supply the
 * layouts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDir.h"
#include "fennick/LoadedFile.h"
#include "fennick/QBBundle.h"

namespace {

namespace fs = std::filesystem;

// Only its address matters: it lies inside this test program's own image.
const char kInProgram = 0;

// Throws if the path does not exist, so the folders named by the build macros must be present.
std::string CanonicalFolder(const char* path) { return fs::canonical(path).string(); }

TEST(LoadedFile, FolderIsThatOfTheProgramOrLibraryHoldingTheAddress) {
  EXPECT_EQ(fennick::LoadedFileFolder(&kInProgram), CanonicalFolder(ORVEX_TEST_PROGRAM_DIR));
  EXPECT_EQ(fennick::LoadedFileFolder(reinterpret_cast<const void*>(&QBBundleGetTypeID)),
            CanonicalFolder(ORVEX_TEST_FENNICK_DIR));
  EXPECT_EQ(fennick::LoadedFileFolder(nullptr), "");
}

// The install's folder where it exists, else the build tree's where that does, else the install's.
TEST(LoadedFile, DataFolderIsTheInstallsElseTheBuildTrees) {
  const oxtest::TempDir folder("fennick-data-folder");
  fs::create_directories(folder.Path() / "both-installed");
  fs::create_directories(folder.Path() / "both-built");
  fs::create_directories(folder.Path() / "built-only");
  const fs::path program = fennick::LoadedFileFolder(&kInProgram);
  // With both candidates missing, the path still names the installed one while the flag stays
  // false.
  const struct {
    const char* installed;
    const char* built;
    const char* found;
    bool isInstalled;
  } cases[] = {
      {"both-installed", "both-built", "both-installed", true},
      {"missing", "built-only", "built-only", false},
      {"missing", "missing-too", "missing", false},
  };
  for (const auto& c : cases) {
    // The candidates are given relative to the program's folder. This is computed from the path
    // text alone, so it also works for folders that do not exist.
    const std::string installed = (folder.Path() / c.installed).lexically_relative(program).string();
    const std::string built = (folder.Path() / c.built).lexically_relative(program).string();
    const fennick::DataFolder data = fennick::FindDataFolder(&kInProgram, installed.c_str(), built.c_str());
    EXPECT_EQ(data.folder, program.string());
    EXPECT_EQ(data.path, (folder.Path() / c.found).string()) << c.installed << " " << c.built;
    EXPECT_EQ(data.installed, c.isInstalled) << c.installed << " " << c.built;
  }
}

TEST(LoadedFile, AnEntryHasItsLinksResolved) {
  const oxtest::TempDir folder("fennick-data-entry");
  fs::create_directories(folder.Path() / "sources" / "tunings");
  fs::create_directories(folder.Path() / "data");
  fs::create_directory_symlink(folder.Path() / "sources" / "tunings", folder.Path() / "data" / "tunings");
  const fennick::DataFolder data{"/", (folder.Path() / "data").string(), false};
  EXPECT_EQ(fennick::DataFolderEntry(data, "tunings"), fs::canonical(folder.Path() / "sources" / "tunings").string());
  // The file does not exist: the folder part is still resolved through the link and the name is
  // appended.
  EXPECT_EQ(fennick::DataFolderEntry(data, "tunings/none.plist"),
            (fs::canonical(folder.Path() / "sources" / "tunings") / "none.plist").string());
  EXPECT_EQ(fennick::DataFolderEntry(fennick::DataFolder{}, "tunings"), "");
}

}  // namespace
