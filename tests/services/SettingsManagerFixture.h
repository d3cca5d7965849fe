// What the settings manager tests over this process's singletons share: logging, a host, the
// preferences in a fresh temporary folder, and the singletons the test starts over them; all
// undone when the test ends. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "TestSerializer.h"
#include "corvail/CorvailHost.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "log/CaptureSink.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace settingstest {

class SettingsManagerFixture : public ::testing::Test {
 protected:
  // The folder is made below the temporary directory with the prefix given.
  explicit SettingsManagerFixture(const char* inFolderPrefix) {
    ox::InitializeLogging();
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(inFolderPrefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    mPreferences = pattern;
    QBPreferencesSetDirectoryForTesting(mPreferences.c_str());
  }
  ~SettingsManagerFixture() override {
    ox::SingletonFactory_Kelvane::DestroySingletons();
    QBPreferencesSetDirectoryForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(mPreferences, ignored);
  }

  // The ringer switch on, then the singletons.
  static void StartSingletons() {
    oxtest::SetRingerSwitchOn();
    ox::SingletonFactory_Kelvane::CreateSingletons();
  }

  // Replaces a preference domain's file with the values.
  void Write(const char* inDomain, const std::map<std::string, TL::QB::ObjectRef>& inValues) {
    const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(inValues);
    const std::string file = mPreferences + "/" + inDomain + ".plist";
    ASSERT_TRUE(QBPropertyListWriteToFile(dictionary.get(), file.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr));
  }

  const std::unique_ptr<corvail::Host> mHost = corvail::Host::Create();
  std::string mPreferences;
  logging::CaptureSink mLog;
};

}  // namespace settingstest
