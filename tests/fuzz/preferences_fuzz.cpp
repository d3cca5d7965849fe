// The preferences store on any domain file: reading never crashes, and synchronising keeps every
// key it read (an unreadable file is moved aside, never overwritten) and adds the one set.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "fennick/QBArray.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"

namespace {

// A null list, which the store may give for a domain, becomes an empty set, so the caller need not
// tell the two apart.
std::set<std::string> Keys(QBStringRef domain) {
  std::set<std::string> keys;
  const QBArrayRef list = QBPreferencesCopyKeyList(domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
  if (list == nullptr) return keys;
  for (QBIndex i = 0; i < QBArrayGetCount(list); ++i) {
    const auto key = static_cast<QBStringRef>(QBArrayGetValueAtIndex(list, i));
    const char* text = QBStringGetCStringPtr(key, kQBStringEncodingUTF8);
    // A key without a direct UTF-8 pointer is counted as the empty string, because a std::string
    // cannot be built from null.
    keys.insert(text != nullptr ? text : "");
  }
  QBRelease(list);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const orvexfuzz::TemporaryFolder folder("orvex-fuzz-prefs");
  const std::filesystem::path& dir = folder.Path();
  std::error_code ec;
  // The folder is static and serves each input in this process, so what the previous input left is
  // cleared first; otherwise its keys could show up in this run.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // store looks at it.
  std::ofstream(dir / "fuzz.domain.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes),
                                                                    static_cast<std::streamsize>(size));
  QBPreferencesSetDirectoryForTesting(dir.c_str());

  const QBStringRef domain = QBStringCreateWithCString(nullptr, "fuzz.domain", kQBStringEncodingUTF8);
  const QBStringRef key = QBStringCreateWithCString(nullptr, "fuzz.added", kQBStringEncodingUTF8);
  std::set<std::string> before = Keys(domain);
  QBPreferencesSetValue(key, key, domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
  if (!QBPreferencesSynchronize(domain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost)) {
    orvexfuzz::Broken("synchronising a domain failed");
  }
  QBPreferencesSetDirectoryForTesting(dir.c_str());  // forget the cache: read what is on disk
  const std::set<std::string> after = Keys(domain);
  // Adding the new key to the earlier ones lets a single subset check cover both promises. Extra
  // keys in the second reading do not count as a failure.
  before.insert("fuzz.added");
  for (const std::string& k : before) {
    if (after.count(k) == 0) orvexfuzz::Broken("key '" + k + "' was lost by synchronising");
  }
  QBRelease(key);
  QBRelease(domain);
  return 0;
}
