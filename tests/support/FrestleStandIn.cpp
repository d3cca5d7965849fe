// A stand-in DSP library for the tests: its manager answers the voice-processor version in
// ORVEX_TEST_VOICE_PROCESSOR_VERSION, 10 when unset.
#include <cstdint>
#include <cstdlib>

#include "services/PlatformUtilities_Kelvane.h"

namespace {

uint32_t VoiceProcessorVersion(const ox::FrestleManager*) {
  const char* const text = std::getenv("ORVEX_TEST_VOICE_PROCESSOR_VERSION");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 10;
}

const ox::FrestleManager kManager{VoiceProcessorVersion};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ox::FrestleManager* GetFrestleManager() { return &kManager; }
