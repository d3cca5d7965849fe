// Helpers shared by the utilities tests: a temporary preferences folder and preference files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

// A fresh folder removed again at the end; the preferences point at it while it lives.
class TemporaryPreferences {
 public:
  TemporaryPreferences() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-utilities-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    mPath = made;
    QBPreferencesSetDirectoryForTesting(mPath.c_str());
  }
  ~TemporaryPreferences() {
    QBPreferencesSetDirectoryForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TemporaryPreferences(const TemporaryPreferences&) = delete;
  TemporaryPreferences& operator=(const TemporaryPreferences&) = delete;

  const std::string& Path() const { return mPath; }

  // Replaces the domain's file of the current user (any host), as a user editing it would.
  void WriteDomain(const std::string& domain, const std::map<std::string, TL::QB::ObjectRef>& values) const {
    const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(values);
    const std::string file = mPath + "/" + domain + ".plist";
    if (!QBPropertyListWriteToFile(dictionary.get(), file.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr)) {
      std::abort();
    }
  }

 private:
  std::string mPath;
};

inline TL::QB::ObjectRef Number(int32_t value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value));
}
inline TL::QB::ObjectRef Text(const char* value) { return TL::QB::MakeString(value); }
inline TL::QB::ObjectRef Boolean(bool value) {
  return TL::QB::ObjectRef(value ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain);
}

}  // namespace oxtest
