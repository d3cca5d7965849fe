// The library's inner parts: a single-producer single-consumer ring of bytes, safe creation of
// capture files under the capture root, and the writer thread that moves the rings into files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jasker {

// One writer (an IO thread) and one reader (the writer thread, or the owner at the end). Push and
// pop never block or allocate; the storage is made with the ring.
class ByteRing {
 public:
  explicit ByteRing(size_t inCapacity);
  // All or nothing: false when the bytes do not fit.
  bool Push(const void* inData, size_t inCount) noexcept;
  // Up to inMost bytes, in order; how many.
  size_t Pop(void* outData, size_t inMost) noexcept;
  size_t Capacity() const noexcept { return mStorage.size(); }

 private:
  std::vector<uint8_t> mStorage;
  std::atomic<size_t> mRead{0};   // bytes ever popped
  std::atomic<size_t> mWrite{0};  // bytes ever pushed
};

// An open file descriptor, closed when it goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int inDescriptor) : mDescriptor(inDescriptor) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : mDescriptor(other.mDescriptor) { other.mDescriptor = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return mDescriptor; }
  int Release() {
    const int d = mDescriptor;
    mDescriptor = -1;
    return d;
  }
  explicit operator bool() const { return mDescriptor >= 0; }

 private:
  int mDescriptor = -1;
};

// A capture that cannot be made or written, said once, as an error line of the platform log
// ("jasker", "capture"). Not for IO threads.
void Report(const std::string& inLine) noexcept;

// The capture root: ORVEX_CAPTURE_ROOT (a relative one below the current folder), else
// ~/.orvex/AudioCapture; empty, with why, when neither is known.
std::string CaptureRoot(std::string* outWhy = nullptr);
// A new file (mode 0600) for a path the plug-in names under "/tmp/AudioCapture": the folders below
// the root are made (mode 0700) and opened without following links, and an existing file is never
// reused: "name-1.ext", "name-2.ext", ... are tried instead. An invalid descriptor when the path
// lies elsewhere, has an empty, "." or ".." component, or the file cannot be made, said in one
// line (which file, why; without a capture root, which capture). outPath gets the file's path.
FileHandle CreateCaptureFile(const std::string& inPlugInPath, std::string* outPath = nullptr);
// A file name with every character outside [A-Za-z0-9._-] replaced by '_'.
std::string SafeFileName(const std::string& inName);

// What the writer thread moves from a ring into a file.
class Drainable {
 public:
  virtual ~Drainable() = default;
  // The writer thread, or the owner once it left the registry: what the ring holds, into the file.
  virtual void Drain() noexcept = 0;
};

// The writer thread's list; Add and Remove wait while a pass runs. Remove returns once the thread
// no longer touches the object.
void AddToWriter(Drainable* inObject);
void RemoveFromWriter(Drainable* inObject);

}  // namespace jasker
