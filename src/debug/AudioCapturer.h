// The capture object of one monitored stream, as the diagnostics library makes it, and that
// library's factory. The writes are called on host IO threads and must return without blocking;
// the object is destroyed when its owner's last shared reference goes.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

class AudioCapturer {
 public:
  virtual ~AudioCapturer() = default;
  // Realtime: records one buffer list of inFrames frames; inFlags is 0.
  virtual int32_t WriteBufferList(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags) = 0;
  // Realtime: the same, stamped with the cycle's sample time.
  virtual int32_t WriteBufferListAtTime(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags,
                                        int64_t inSampleTime) = 0;
};

// The library's entry point (symbol "NewAudioCapturerImpl"): a new capture object, or null.
using NewAudioCapturerImplProc = AudioCapturer* (*)(uint64_t inOptions, const char* inDirectory, const char* inName,
                                                     uint32_t inFileType, uint64_t inReserved,
                                                     const CorvailStreamBasicDescription* inFormat);

}  // namespace ox
