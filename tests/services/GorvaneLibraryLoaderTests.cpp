// A program of its own: the issue detector library is missing at both paths while the DSP
// library is the analyzer stand-in; and property-list files that are not dictionaries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "log/CaptureSink.h"
#include "services/GorvaneLibraryLoader.h"
#include "services/SystemFiles.h"
#include "utilities/Log.h"

namespace {

// Default-log lines carry no scope prefix, so whole messages are searched.
size_t CountOpenFailures(const logging::CaptureSink& inLog) {
  size_t count = 0;
  for (const std::string& message : inLog.Messages()) {
    // A message counts once, however often the text occurs in it.
    count += message.find("dlerror : libGorvane Pelvar: ") != std::string::npos ? 1 : 0;
  }
  return count;
}

// The load is attempted once per process, so the capture has to be in place before the first call.
// A load made earlier would leave nothing to count.
TEST(RunTimeLibraries, AMissingIssueDetectorLeavesBothTablesEmptyAndIsTriedOnce) {
  ox::InitializeLogging();
  logging::CaptureSink log;
  const ox::TeskinManagerTable& teskin = ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  EXPECT_EQ(CountOpenFailures(log), 1u) << "both paths map to the one missing file: it, once";
  for (const void* entry : teskin.mEntries) EXPECT_EQ(entry, nullptr);
  // With an empty table the lookup gives null, so a caller has to test the pointer before calling
  // through it.
  EXPECT_EQ(ox::GorvaneLibraryLoader::GetStartServices(), nullptr);

  // The detector's own table stays empty, yet the DSP library's analyzer units are registered.
  const ox::GorvaneTable& detector = ox::LoadGorvaneFunctions();
  ox::LoadGorvaneFunctions();
  for (const void* entry : detector.mEntries) EXPECT_EQ(entry, nullptr);
  // Opening a file that is already loaded gives the same library, not a second copy, so its
  // counter shows what the loader did. Mapping the path the same way is what makes it the same
  // file.
  void* const analyzer = dlopen(ox::MapRunTimeLibraryPath("/usr/lib/plendrix/libFrestle.so").c_str(), RTLD_LAZY);
  ASSERT_NE(analyzer, nullptr);
  const auto registrations = reinterpret_cast<uint32_t (*)()>(dlsym(analyzer, "FrestleStandInRegistrations"));
  ASSERT_NE(registrations, nullptr);
  // Two calls of LoadGorvaneFunctions lead to one registration, so the second call does not
  // register the units again.
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(CountOpenFailures(log), 1u) << "the detector's loader logs nothing";
}

// The failure callback receives only the text and no context, so the results have to go to a
// variable outside the test. It must be cleared before each case.
std::vector<std::string> sFailures;
void HearFailure(const char* inError) { sFailures.emplace_back(inError); }

TEST(RunTimeLibraries, EachFileIsTriedOnceHoweverManyPathsMapToIt) {
  const std::string missing = std::filesystem::temp_directory_path() / "orvex-missing" / "libOrvexTestOne.so";
  // The variable's name ends in the library's name in capitals, without folder or extension, so
  // one setting redirects both folders of the first library. The second name leads to the same
  // missing file, and the third is unset so that its paths stay as written.
  setenv("ORVEX_LIBRARY_PATH_LIBORVEXTESTONE", missing.c_str(), 1);
  setenv("ORVEX_LIBRARY_PATH_LIBORVEXTESTTWO", missing.c_str(), 1);
  unsetenv("ORVEX_LIBRARY_PATH_LIBORVEXTESTTHREE");
  struct Case {
    const char* name;
    std::vector<const char*> paths;     // two or three
    std::vector<std::string> failures;  // the start of each failure's text, in order
    bool opens;
  };
  // Trying once applies within a single call: the missing file fails in the first case and is
  // tried and reported again in the last. There it fails once for two names, and the search still
  // goes on to the path that opens.
  const Case cases[] = {
      {"two paths mapped to one missing file",
       {"/usr/lib/libOrvexTestOne.so", "/usr/local/lib/libOrvexTestOne.so"},
       {missing},
       false},
      {"two distinct missing paths",
       {"/usr/lib/libOrvexTestThree.so", "/usr/local/lib/libOrvexTestThree.so"},
       {"/usr/lib/libOrvexTestThree.so", "/usr/local/lib/libOrvexTestThree.so"},
       false},
      {"a missing file, again through another library's name, then one that opens",
       {"/usr/lib/libOrvexTestOne.so", "/usr/lib/libOrvexTestTwo.so", "/usr/lib/plendrix/libFrestle.so"},
       {missing},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sFailures.clear();
    const auto open = [](std::initializer_list<const char*> inPaths) {
      return ox::OpenRunTimeLibrary(inPaths, nullptr, 0, nullptr, &HearFailure);
    };
    const char* const* p = c.paths.data();
    // The length of an initializer list is fixed when compiling, so the vector has to be spelled
    // out as two or three paths.
    void* const handle = c.paths.size() == 2 ? open({p[0], p[1]}) : open({p[0], p[1], p[2]});
    EXPECT_EQ(handle != nullptr, c.opens);
    // Stops here on a wrong count, because the loop below uses the same index for both lists.
    ASSERT_EQ(sFailures.size(), c.failures.size());
    for (size_t i = 0; i < sFailures.size(); ++i) {
      // Searching backwards from position 0 is a test for a prefix. Only the path and colon are
      // compared, since the text after them comes from the system.
      EXPECT_EQ(sFailures[i].rfind(c.failures[i] + ": ", 0), 0u) << sFailures[i];
    }
  }
  // The environment belongs to the whole process, so the redirections are taken out for the tests
  // that follow.
  unsetenv("ORVEX_LIBRARY_PATH_LIBORVEXTESTONE");
  unsetenv("ORVEX_LIBRARY_PATH_LIBORVEXTESTTWO");
}

TEST(PropertyListFiles, OnlyADictionaryAtTheTopLevelIsRead) {
  // The process number keeps runs at the same time from sharing a folder.
  const std::string folder = std::filesystem::temp_directory_path() / ("orvex-plist-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string& name, const std::string& body) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(folder + "/" + name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" << body
                                       << "</plist>\n";
    return folder + "/" + name;
  };
  const std::string dictionary = write("dictionary.plist", "<dict><key>a</key><integer>1</integer></dict>");
  const std::string array = write("array.plist", "<array><integer>1</integer></array>");
  EXPECT_NE(ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(dictionary).get(), nullptr);
  // The array is a well-formed property list, so it is the type at the top level that is refused,
  // with the same exception type as for an absent file.
  EXPECT_THROW(ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(array), std::runtime_error);
  try {
    ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(folder + "/absent.plist");
    // Records the failure without leaving the test, so the folder is still removed below.
    ADD_FAILURE() << "an absent file reads";
  } catch (const std::runtime_error& error) {
    // The message names the file, not the bare pattern.
    EXPECT_NE(std::string(error.what()).find("Failed to open plist file '" + folder + "/absent.plist' with error: "),
              std::string::npos)
        << error.what();
  }
  std::error_code ignored;
  // With an error code the removal does not throw, so leftover files cannot fail the test.
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
