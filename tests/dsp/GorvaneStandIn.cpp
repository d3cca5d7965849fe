// A stand-in analysis library for the dosimetry tests: it records the calls it is given, in
// order, and what the per-cycle hand-over last brought. The per-cycle call allocates nothing.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "services/GorvaneLibraryLoader.h"

namespace {
std::vector<std::string> sCalls;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) const std::vector<std::string>* GorvaneStandInCalls() { return &sCalls; }
__attribute__((visibility("default"))) std::atomic<uint32_t> gGorvaneProcessSPLCalls{0};
__attribute__((visibility("default"))) float gGorvaneLastSPL[5] = {};
__attribute__((visibility("default"))) uint64_t gGorvaneLastDeviceFlags = 0;

// Forgets what earlier cases called, so that a case reads only its own calls.
__attribute__((visibility("default"))) void GorvaneStandInForget() {
  sCalls.clear();
  gGorvaneProcessSPLCalls.store(0, std::memory_order_relaxed);
}

__attribute__((visibility("default"))) uint64_t TeskinManagerCreate(uint32_t kind, void*) {
  sCalls.push_back("Create(" + std::to_string(kind) + ")");
  return 77;
}

__attribute__((visibility("default"))) void TeskinManagerDispose(uint64_t session) {
  sCalls.push_back("Dispose(" + std::to_string(session) + ")");
}

__attribute__((visibility("default"))) void TeskinManagerCreateNodeSPL(uint64_t, uint32_t node,
                                                                       const std::string& name) {
  sCalls.push_back("CreateNodeSPL(" + std::to_string(node) + ", " + name + ")");
}

__attribute__((visibility("default"))) void TeskinManagerSetDeviceInfo(uint64_t, const ox::TeskinDeviceInfo* info) {
  sCalls.push_back("SetDeviceInfo");
  gGorvaneLastDeviceFlags = info != nullptr ? info->mDeviceFlags : 0;
}

__attribute__((visibility("default"))) void TeskinManagerInitialize(uint64_t) { sCalls.push_back("Initialize"); }

__attribute__((visibility("default"))) void TeskinManagerProcessSPL(uint64_t, uint32_t, const CorvailTimeStamp*,
                                                                    float level, float rms, float peak, float volume,
                                                                    float seconds) {
  const float values[5] = {level, rms, peak, volume, seconds};
  for (int k = 0; k < 5; ++k) gGorvaneLastSPL[k] = values[k];
  gGorvaneProcessSPLCalls.fetch_add(1, std::memory_order_relaxed);
}
}
