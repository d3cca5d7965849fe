// The ANC data log of an ANC monitor aggregate: four capture files under "/tmp/AudioCapture/ANC"
// (the state rows, the information text, the two filter records) written through the raw text
// loggers of the diagnostics library, which is loaded once per process.
// Threads: made, configured and destroyed on the aggregate's control threads; WriteData runs on
// the aggregate's IO thread and locks, allocates and logs nothing itself (its lines go through the
// asynchronous executor). The library state is set under a mutex and published by an atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace ox {

class AudioEANCMonitor {
 public:
  enum Index : uint32_t { kData = 0, kInfo = 1, kSEFilter = 2, kWFilter = 3, kIndexCount = 4 };

  // Loads the library when it is not ready (each line at the trace levels).
  AudioEANCMonitor();
  virtual ~AudioEANCMonitor();
  AudioEANCMonitor(const AudioEANCMonitor&) = delete;
  AudioEANCMonitor& operator=(const AudioEANCMonitor&) = delete;

  static bool IsLibraryReady();
  // Four new files, each named after its creation time; the files of a previous call are closed.
  void ConfigureCaptureFiles();
  // Realtime: one block into a file; too large a block, or a failed write, is dropped.
  void WriteData(uint32_t inIndex, const void* inData, uint32_t inCount);

  static const char* FileName(uint32_t inIndex);
  static uint32_t LargestBlock(uint32_t inIndex);

 private:
  std::atomic<void*> mHandles[kIndexCount] = {};
};

}  // namespace ox
