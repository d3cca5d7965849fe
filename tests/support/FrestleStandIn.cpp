// A stand-in DSP library for the tests: its manager answers one voice-processor version.
#include <cstdint>

#include "services/PlatformUtilities_Kelvane.h"

namespace {

uint32_t VoiceProcessorVersion(const ox::FrestleManager*) { return 10; }

const ox::FrestleManager kManager{VoiceProcessorVersion};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ox::FrestleManager* GetFrestleManager() { return &kManager; }
