// Raw text loggers: blocks of bytes appended to a plain file through a ring that the writer
// thread empties, so that an IO thread may write.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Jasker.h"
#include "JaskerInternal.h"

namespace jasker {

namespace {

constexpr size_t kSmallestRing = 64 * 1024;
constexpr size_t kLargestRing = 64 * 1024 * 1024;
constexpr size_t kBlocksInRing = 16;

// Write fills the ring on the caller's thread and Drain empties it on the writer's; the ring
// allows one producer, so calls to Write on one logger must not overlap.
class RawTextLogger final : public Drainable {
 public:
  RawTextLogger(FileHandle inFile, std::string inPath, size_t inRingBytes)
      : mFile(std::move(inFile)),
        mPath(std::move(inPath)),
        mRing(inRingBytes),
        mDrained(std::min<size_t>(inRingBytes, kSmallestRing)) {
    // Comes last, when the ring and the drain buffer exist: the writer thread may call Drain as
    // soon as the object is listed.
    AddToWriter(this);
  }
  ~RawTextLogger() override {
    // Leaving the list first makes this thread the ring's only reader; the Drain after it then
    // saves what was pushed since the last pass, before the members go and the file closes.
    RemoveFromWriter(this);
    Drain();
  }
  bool Write(const void* inData, uint32_t inCount) noexcept { return mRing.Push(inData, inCount); }

  void Drain() noexcept override {
    // After a failure the ring is still emptied, so Write keeps finding room.
    for (size_t bytes = mRing.Pop(mDrained.data(), mDrained.size()); bytes != 0;
         bytes = mRing.Pop(mDrained.data(), mDrained.size())) {
      for (size_t written = 0; written < bytes && !mFailed;) {
        const ssize_t n = ::write(mFile.Get(), mDrained.data() + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          mFailed = true;  // what follows is dropped: a log with a hole in it would mislead
          Report("cannot write capture file '" + mPath + "': " + (n < 0 ? std::strerror(errno) : "nothing written") +
                 "; the rest of the log is dropped");
          break;
        }
        // A short write goes on from where it stopped: 3000 of 5000 bytes written leaves 2000 from
        // offset 3000.
        written += static_cast<size_t>(n);
      }
    }
  }

 private:
  FileHandle mFile;
  const std::string mPath;
  ByteRing mRing;
  std::vector<uint8_t> mDrained;
  bool mFailed = false;  // the writer thread's
};

}  // namespace

}  // namespace jasker

extern "C" void* RawTextLogger_CreateNewFile(const char* inFileURL, uint32_t inSize) {
  using namespace jasker;
  if (inFileURL == nullptr) return nullptr;
  std::string path;
  FileHandle file = CreateCaptureFile(inFileURL, &path);
  if (!file) return nullptr;
  // Widened to size_t before multiplying, so a large inSize does not wrap in 32 bits. A size of
  // 1000 gives 16000, raised to 65536; from 4 MiB up the upper limit holds.
  const size_t ring = std::clamp<size_t>(static_cast<size_t>(inSize) * kBlocksInRing, kSmallestRing, kLargestRing);
  try {
    return new RawTextLogger(std::move(file), std::move(path), ring);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

extern "C" bool RawTextLogger_Write(void* inLogger, const void* inData, uint32_t inCount) {
  if (inLogger == nullptr || (inData == nullptr && inCount != 0)) return false;
  return static_cast<jasker::RawTextLogger*>(inLogger)->Write(inData, inCount);
}

// No Write may run during or after this call, which returns once the remaining bytes have been
// drained.
extern "C" void RawTextLogger_Teardown(void* inLogger) { delete static_cast<jasker::RawTextLogger*>(inLogger); }
