// A stand-in issue-detector library for the aggregate tests: a detector that takes every set-up
// call, reporter-ID updates succeed, the buffers analysed are counted per node (without
// allocating: the IO cycle calls it), and the dosimetry sessions' reporter-ID updates are recorded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace {
constexpr uint32_t kNodes = 16;
std::atomic<uint32_t> sAnalyzed[kNodes];
std::atomic<uint32_t> sLastFrames[kNodes];
std::mutex sMutex;
std::vector<uint64_t> sSessionUpdates;  // session, then the number of IDs
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* GorvaneCreate(uint32_t, const uint64_t*, uint32_t) {
  static int sDetector;
  return &sDetector;
}

__attribute__((visibility("default"))) void GorvaneDispose(void*) {}

__attribute__((visibility("default"))) int32_t GorvaneInitialize(void*) { return 0; }

__attribute__((visibility("default"))) int32_t GorvaneSetNodeFormatWithDirection(void*, const char*, uint32_t, uint32_t,
                                                                                const CorvailStreamBasicDescription*,
                                                                                uint32_t) {
  return 0;
}

__attribute__((visibility("default"))) int32_t GorvaneUpdateReportingSessions(void*, const uint64_t*, uint32_t) {
  return 0;
}

__attribute__((visibility("default"))) int32_t GorvaneAnalyzeBuffer(void*, uint32_t node, bool,
                                                                    const CorvailBufferList* buffers, uint32_t frames,
                                                                    const CorvailTimeStamp*) {
  if (node >= kNodes || buffers == nullptr) return -1;
  sAnalyzed[node].fetch_add(1, std::memory_order_relaxed);
  sLastFrames[node].store(frames, std::memory_order_relaxed);
  return 0;
}

__attribute__((visibility("default"))) int32_t TeskinManagerUpdateReportingSessions(uint64_t session, const uint64_t*,
                                                                                    uint32_t count) {
  std::lock_guard<std::mutex> lock(sMutex);
  sSessionUpdates.push_back(session);
  sSessionUpdates.push_back(count);
  return 0;
}

// For the tests: buffers analysed on a node, and the frames of the last one.
__attribute__((visibility("default"))) uint32_t GorvaneStandInAnalyzed(uint32_t node, uint32_t* lastFrames) {
  if (node >= kNodes) return 0;
  *lastFrames = sLastFrames[node].load(std::memory_order_relaxed);
  return sAnalyzed[node].load(std::memory_order_relaxed);
}

// Session and ID count of each update, as pairs; the number of values there are.
__attribute__((visibility("default"))) uint32_t GorvaneStandInSessionUpdates(uint64_t* out, uint32_t capacity) {
  std::lock_guard<std::mutex> lock(sMutex);
  for (uint32_t i = 0; i < capacity && i < sSessionUpdates.size(); ++i) out[i] = sSessionUpdates[i];
  return static_cast<uint32_t>(sSessionUpdates.size());
}
}
