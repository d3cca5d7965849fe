// A stand-in diagnostics library for the monitor tests: its capture objects remember how they
// were made and count what they are handed (atomics only: the writes come from IO threads).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "JaskerStandIn.h"

namespace {

// Keeps a registry of the capture objects handed out by an exported C factory, so that tests can
// look them up later by address. The factory adds each object to sLive, the destructor takes it
// out, and the describe and live-count entries read the list, all under sMutex. The write counters
// stay outside that lock and are copied into a record on request. A separate hold flag makes
// destructors wait, which lets a test observe an owner in the middle of a teardown.
class StandInCapturer;
std::mutex sMutex;
std::vector<const StandInCapturer*> sLive;
// While held, a destroyed capture object waits in its destructor (a test's hold on its owner).
std::atomic<bool> sHoldDestructions{false};
std::atomic<uint32_t> sWaitingDestructions{0};

class StandInCapturer final : public ox::AudioCapturer {
 public:
  StandInCapturer(uint64_t inOptions, const char* inDirectory, const char* inName, uint32_t inFileType,
                  uint64_t inReserved, const CorvailStreamBasicDescription& inFormat)
      : mRecord{} {
    // mRecord was zeroed by the initializer, so copying at most size minus one bytes keeps both
    // strings terminated; a 200-character name is cut to its first 127.
    mRecord.mOptions = inOptions;
    std::strncpy(mRecord.mDirectory, inDirectory, sizeof(mRecord.mDirectory) - 1);
    std::strncpy(mRecord.mName, inName, sizeof(mRecord.mName) - 1);
    mRecord.mFileType = inFileType;
    mRecord.mReserved = inReserved;
    mRecord.mFormat = inFormat;
  }
  ~StandInCapturer() override {
    // The wait comes before sMutex is taken, so the other entries still answer during a hold, and
    // a waiting object still counts as live and can be described.
    if (sHoldDestructions.load()) {
      sWaitingDestructions.fetch_add(1);
      while (sHoldDestructions.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sWaitingDestructions.fetch_sub(1);
    }
    // JaskerStandInDescribe copies a record under this same lock, so an object cannot leave the
    // list and finish its destruction halfway through that copy.
    std::lock_guard<std::mutex> lock(sMutex);
    sLive.erase(std::remove(sLive.begin(), sLive.end(), this), sLive.end());
  }

  int32_t WriteBufferList(uint32_t inFrames, const CorvailBufferList*, uint32_t) override {
    mWrites.fetch_add(1, std::memory_order_relaxed);
    mFrames.fetch_add(inFrames, std::memory_order_relaxed);
    return 0;
  }
  int32_t WriteBufferListAtTime(uint32_t inFrames, const CorvailBufferList*, uint32_t, int64_t inSampleTime) override {
    mTimedWrites.fetch_add(1, std::memory_order_relaxed);
    mFrames.fetch_add(inFrames, std::memory_order_relaxed);
    mLastSampleTime.store(inSampleTime, std::memory_order_relaxed);
    return 0;
  }

  // Each counter is loaded on its own, so a copy taken while writes are running may show a write
  // whose frames are not yet added.
  JaskerStandInCapture Describe() const {
    JaskerStandInCapture record = mRecord;
    record.mWrites = mWrites.load(std::memory_order_relaxed);
    record.mTimedWrites = mTimedWrites.load(std::memory_order_relaxed);
    record.mFrames = mFrames.load(std::memory_order_relaxed);
    record.mLastSampleTime = mLastSampleTime.load(std::memory_order_relaxed);
    return record;
  }

 private:
  JaskerStandInCapture mRecord;
  std::atomic<uint32_t> mWrites{0};
  std::atomic<uint32_t> mTimedWrites{0};
  std::atomic<uint64_t> mFrames{0};
  std::atomic<int64_t> mLastSampleTime{0};
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ox::AudioCapturer* NewAudioCapturerImpl(
    uint64_t options, const char* directory, const char* name, uint32_t fileType, uint64_t reserved,
    const CorvailStreamBasicDescription* format) {
  // The format is dereferenced and both strings are copied here, so none of the three pointers may
  // be null.
  auto* capture = new StandInCapturer(options, directory, name, fileType, reserved, *format);
  std::lock_guard<std::mutex> lock(sMutex);
  sLive.push_back(capture);
  return capture;
}

__attribute__((visibility("default"))) bool JaskerStandInDescribe(const ox::AudioCapturer* capture,
                                                                  JaskerStandInCapture* out) {
  std::lock_guard<std::mutex> lock(sMutex);
  // The search compares addresses and does not follow the caller's pointer, so a destroyed capture
  // gives false and leaves the output record untouched.
  const auto found = std::find(sLive.begin(), sLive.end(), capture);
  if (found == sLive.end()) return false;
  *out = (*found)->Describe();
  return true;
}

__attribute__((visibility("default"))) uint32_t JaskerStandInLive() {
  std::lock_guard<std::mutex> lock(sMutex);
  return static_cast<uint32_t>(sLive.size());
}
}

extern "C" {

// Waiting destructors poll the flag about every millisecond, so they go on shortly after a release
// rather than at once.
__attribute__((visibility("default"))) void JaskerStandInHoldDestructions(bool hold) { sHoldDestructions.store(hold); }

__attribute__((visibility("default"))) uint32_t JaskerStandInWaitingDestructions() { return sWaitingDestructions.load(); }
}
