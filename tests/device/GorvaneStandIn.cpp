// A stand-in issue detector library for the tests: it keeps every microphone-mute value it is
// given, for the test to read back through GorvaneStandInMuteCalls.
#include <cstdint>
#include <mutex>
#include <string>

namespace {
std::mutex sMutex;
std::string sCalls;
}  // namespace

extern "C" __attribute__((visibility("default"))) void GorvaneSetTorvindMicMute(uint32_t muted) {
  std::lock_guard<std::mutex> lock(sMutex);
  sCalls += std::to_string(muted);
}

// One digit per call, in order; the text stays owned by the stand-in until the next call.
extern "C" __attribute__((visibility("default"))) const char* GorvaneStandInMuteCalls() {
  std::lock_guard<std::mutex> lock(sMutex);
  return sCalls.c_str();
}
