// What the stand-in diagnostics library (JaskerStandIn.cpp) knows of a capture object it made,
// and the tests' way to ask it. Test threads only; the library must have been loaded by a
// monitor (through the path map) before it is asked.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "streams/AudioCapturer.h"
#include "services/GorvaneLibraryLoader.h"

struct JaskerStandInCapture {
  uint64_t mOptions;
  char mDirectory[128];
  char mName[128];
  uint32_t mFileType;
  uint64_t mReserved;
  CorvailStreamBasicDescription mFormat;
  uint32_t mWrites;       // WriteBufferList calls
  uint32_t mTimedWrites;  // WriteBufferListAtTime calls
  uint64_t mFrames;       // over both
  int64_t mLastSampleTime;
};

namespace oxtest {

template <class Proc>
Proc JaskerStandInEntry(const char* inName) {
  void* const library = dlopen(ox::MapRunTimeLibraryPath("/usr/local/lib/libJasker.so").c_str(), RTLD_LAZY);
  return library != nullptr ? reinterpret_cast<Proc>(dlsym(library, inName)) : nullptr;
}

// The record of a capture the stand-in made; false for anything else.
inline bool DescribeStandInCapture(const ox::AudioCapturer* inCapture, JaskerStandInCapture& outRecord) {
  const auto describe = JaskerStandInEntry<bool (*)(const ox::AudioCapturer*, JaskerStandInCapture*)>(
      "JaskerStandInDescribe");
  return describe != nullptr && describe(inCapture, &outRecord);
}

// Capture objects made and not yet destroyed.
inline uint32_t LiveStandInCaptures() {
  const auto live = JaskerStandInEntry<uint32_t (*)()>("JaskerStandInLive");
  return live != nullptr ? live() : 0;
}

// While held, capture objects being destroyed wait; how many wait now.
inline void HoldStandInDestructions(bool inHold) {
  if (const auto hold = JaskerStandInEntry<void (*)(bool)>("JaskerStandInHoldDestructions")) hold(inHold);
}
inline uint32_t WaitingStandInDestructions() {
  const auto waiting = JaskerStandInEntry<uint32_t (*)()>("JaskerStandInWaitingDestructions");
  return waiting != nullptr ? waiting() : 0;
}

}  // namespace oxtest
