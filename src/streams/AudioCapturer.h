// The capture object of one monitored stream, as the diagnostics library makes it, and that
// library's factory. The writes are called on host IO threads and must return without blocking;
// the object is destroyed when its owner's last shared reference goes.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "services/Jasker.h"

namespace ox {

// The library's own class: the plug-in calls into objects the library made, so both sides must
// share one declaration (a copy of it would be a different type to the dynamic-type checks).
using jasker::AudioCapturer;

// The library's entry point (symbol "NewAudioCapturerImpl"): a new capture object, or null.
using NewAudioCapturerImplProc = AudioCapturer* (*)(uint64_t inOptions, const char* inDirectory, const char* inName,
                                                     uint32_t inFileType, uint64_t inReserved,
                                                     const CorvailStreamBasicDescription* inFormat);

}  // namespace ox
