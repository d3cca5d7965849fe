/*
 * Loads a regular file of bounded size into memory, as bytes or as a framework data object. The
 * path is opened once and the type check, size check and reads share that descriptor, so what was
 * judged is what gets read. A failure leaves the byte vector empty and gives a text and an errno
 * value; ReadFileToData passes on only the text, as its exception.
 */
#include "utilities/TuningFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fennick/QBData.h"

namespace TuningFiles {

namespace {

std::string TooLarge() { return "larger than " + std::to_string(kMaxTuningFileBytes) + " bytes"; }

// Closes on every way out.
class Descriptor {
 public:
  explicit Descriptor(int inDescriptor) : mDescriptor(inDescriptor) {}
  ~Descriptor() {
    if (mDescriptor >= 0) close(mDescriptor);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return mDescriptor; }

 private:
  int mDescriptor;
};

}  // namespace

bool ReadTuningFile(const std::string& path, std::vector<uint8_t>& outBytes, std::string& outWhy, int& outError) {
  outBytes.clear();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) {
    // Saved at once, because strerror and the close on the way out may change errno.
    outError = errno;
    outWhy = std::strerror(outError);
    return false;
  }
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) {
    outError = errno;
    outWhy = std::strerror(outError);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    outError = EINVAL;
    outWhy = "not a regular file";
    return false;
  }
  // An early refusal before memory is reserved: 8388608 bytes still pass, 8388609 do not.
  if (static_cast<uint64_t>(status.st_size) > kMaxTuningFileBytes) {
    outError = EFBIG;
    outWhy = TooLarge();
    return false;
  }
  // Only a hint; the loop reads to the end of the file whatever size was reported.
  outBytes.reserve(static_cast<size_t>(status.st_size));
  uint8_t chunk[8192];
  for (;;) {
    const ssize_t count = read(file.Get(), chunk, sizeof chunk);
    if (count == 0) return true;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      outError = errno;
      outWhy = std::strerror(outError);
    } else if (outBytes.size() + static_cast<size_t>(count) > kMaxTuningFileBytes) {  // it grew while read
      outError = EFBIG;
      outWhy = TooLarge();
    } else {
      outBytes.insert(outBytes.end(), chunk, chunk + count);
      continue;
    }
    // Reached by read errors and by growth past the limit: the partial content is dropped.
    outBytes.clear();
    return false;
  }
}

TL::QB::DataRef ReadFileToData(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  int error = 0;
  if (!ReadTuningFile(path, bytes, why, error)) throw std::runtime_error(why);
  QBDataRef data = QBDataCreate(kQBAllocatorDefault, bytes.data(), static_cast<QBIndex>(bytes.size()));
  // DataRef accepts null, so a failed creation has to be caught before wrapping.
  if (data == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::DataRef(data);
}

}  // namespace TuningFiles
