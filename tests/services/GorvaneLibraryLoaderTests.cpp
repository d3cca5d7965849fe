// A program of its own: the issue detector library is missing at both paths while the DSP
// library is the analyzer stand-in; and property-list files that are not dictionaries.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "log/CaptureSink.h"
#include "services/GorvaneLibraryLoader.h"
#include "services/SystemFiles.h"
#include "utilities/Log.h"

namespace {

// Default-log lines carry no scope prefix, so whole messages are searched.
size_t CountOpenFailures(const logging::CaptureSink& inLog) {
  size_t count = 0;
  for (const std::string& message : inLog.Messages()) {
    count += message.find("dlerror : libGorvane Pelvar: ") != std::string::npos ? 1 : 0;
  }
  return count;
}

TEST(RunTimeLibraries, AMissingIssueDetectorLeavesBothTablesEmptyAndIsTriedOnce) {
  ox::InitializeLogging();
  logging::CaptureSink log;
  const ox::TeskinManagerTable& teskin = ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  ox::GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  EXPECT_EQ(CountOpenFailures(log), 2u) << "both paths, once";
  for (const void* entry : teskin.mEntries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(ox::GorvaneLibraryLoader::GetStartServices(), nullptr);

  // The detector's own table stays empty, yet the DSP library's analyzer units are registered.
  const ox::GorvaneTable& detector = ox::LoadGorvaneFunctions();
  ox::LoadGorvaneFunctions();
  for (const void* entry : detector.mEntries) EXPECT_EQ(entry, nullptr);
  void* const analyzer = dlopen(ox::MapRunTimeLibraryPath("/usr/lib/plendrix/libFrestle.so").c_str(), RTLD_LAZY);
  ASSERT_NE(analyzer, nullptr);
  const auto registrations = reinterpret_cast<uint32_t (*)()>(dlsym(analyzer, "FrestleStandInRegistrations"));
  ASSERT_NE(registrations, nullptr);
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(CountOpenFailures(log), 2u) << "the detector's loader logs nothing";
}

TEST(PropertyListFiles, OnlyADictionaryAtTheTopLevelIsRead) {
  const std::string folder = std::filesystem::temp_directory_path() / ("orvex-plist-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(folder + "/" + name) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" << body
                                       << "</plist>\n";
    return folder + "/" + name;
  };
  const std::string dictionary = write("dictionary.plist", "<dict><key>a</key><integer>1</integer></dict>");
  const std::string array = write("array.plist", "<array><integer>1</integer></array>");
  EXPECT_NE(ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(dictionary).get(), nullptr);
  EXPECT_THROW(ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(array), std::runtime_error);
  try {
    ox::SoundAutoConfigUtilities::DictionaryWithContentsOfPath(folder + "/absent.plist");
    ADD_FAILURE() << "an absent file reads";
  } catch (const std::runtime_error& error) {
    // The message names the file, not the bare pattern.
    EXPECT_NE(std::string(error.what()).find("Failed to open plist file '" + folder + "/absent.plist' with error: "),
              std::string::npos)
        << error.what();
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
