// Shared by the libFuzzer targets: checks that abort on a broken promise, so that the fuzzer keeps
// the input that broke it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fennick/PropertyListInternal.h"
#include "fennick/QBBase.h"

namespace orvexfuzz {

// A folder of the process's own under the temporary folder, removed with what it holds when the
// fuzzer ends (libFuzzer ends with exit; a target that broke leaves it beside its input).
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& name)
      : mPath(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(mPath);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

// Reads bytes with one reader; whatever it takes, the binary writer writes and the binary reader
// takes back.
inline void CheckPropertyList(const uint8_t* bytes, size_t size, QBPropertyListFormat reader) {
  namespace plist = fennick::plist;
  std::string error;
  const QBPropertyListRef read = reader == kQBPropertyListXMLFormat_v1_0
                                     ? plist::ReadXML(bytes, size, kQBPropertyListImmutable, error)
                                     : plist::ReadBinary(bytes, size, kQBPropertyListImmutable, error);
  if (read == nullptr) return;
  std::vector<uint8_t> written;
  if (!plist::WriteBinary(read, written, error)) Broken("a value read cannot be written: " + error);
  const QBPropertyListRef back = plist::ReadBinary(written.data(), written.size(), kQBPropertyListImmutable, error);
  if (back == nullptr) Broken("the binary form written is not read back: " + error);
  QBRelease(back);
  QBRelease(read);
}

}  // namespace orvexfuzz
