// How the product drives its built-in speaker; built once per process from the product number
// on first use, read-only afterwards (any non-IO thread, no lock).
#pragma once

#include <cstdint>

namespace ox {

struct SpeakerPolicyDatabase {
  // 1: the speaker alert alternate virtual device may be used.
  uint32_t alternateDeviceOption = 0;
};

const SpeakerPolicyDatabase& GetSpeakerPolicyDatabase();

}  // namespace ox
