// What the stand-in statistics library that the library path map points at was sent, read back
// through its own entry points. Test threads only.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "utilities/TolvaneQB.h"

namespace statisticstest {

struct Sent {
  int64_t mReporter = 0;
  int32_t mCategory = 0;
  std::map<std::string, std::string> mEntries;  // numbers in decimal, booleans as true or false
};

// The stand-in library forgets what it was sent so far (nothing when it is not loaded yet).
inline void ForgetSentMessages() {
  void* const library = dlopen(std::getenv("ORVEX_LIBRARY_PATH_LIBHOLLIN"), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return;
  if (const auto forget = reinterpret_cast<void (*)()>(dlsym(library, "HollinStandInForget"))) forget();
  dlclose(library);
}

// What the stand-in library was sent, in order.
inline std::vector<Sent> SentMessages() {
  void* const library = dlopen(std::getenv("ORVEX_LIBRARY_PATH_LIBHOLLIN"), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return {};
  const auto count = reinterpret_cast<uint32_t (*)()>(dlsym(library, "HollinStandInReporterMessageCount"));
  const auto message = reinterpret_cast<QBDictionaryRef (*)(uint32_t, int64_t*, int32_t*, int32_t*)>(
      dlsym(library, "HollinStandInReporterMessage"));
  std::vector<Sent> sent;
  for (uint32_t i = 0; count != nullptr && message != nullptr && i < count(); ++i) {
    Sent entry;
    int32_t type = 0;
    const QBDictionaryRef dictionary = message(i, &entry.mReporter, &entry.mCategory, &type);
    const QBIndex size = QBDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(size));
    std::vector<const void*> values(static_cast<size_t>(size));
    QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (QBIndex k = 0; k < size; ++k) {
      const auto value = static_cast<QBTypeRef>(values[k]);
      std::string text;
      if (QBGetTypeID(value) == QBNumberGetTypeID()) {
        text = std::to_string(TL::QB::ConvertToInt32(value));
      } else if (QBGetTypeID(value) == QBBooleanGetTypeID()) {
        text = value == kQBBooleanTrue ? "true" : "false";
      } else {
        text = TL::QB::ConvertToStdString(value);
      }
      entry.mEntries[TL::QB::ConvertToStdString(static_cast<QBTypeRef>(keys[k]))] = text;
    }
    sent.push_back(std::move(entry));
  }
  dlclose(library);
  return sent;
}

}  // namespace statisticstest
