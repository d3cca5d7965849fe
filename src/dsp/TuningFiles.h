// Where the tuning files live: the tuning root and this device's tuning folder inside it.
// Any non-IO thread; the acoustic ID is read once per process under a once-only guard.
#pragma once

#include <cstdint>
#include <string>

namespace ox {

// The tuning root (the host setting ORVEX_TUNING_ROOT, else "/usr/share/orvex/tunings").
std::string TuningsDirectory();
// The capability answer "AcousticID" as a number; 0 without an answer.
uint32_t GetAcousticID();
// The per-device tuning folder name: the "AcousticIDFolder" override, else the acoustic ID.
std::string GetAcousticIDString();

}  // namespace ox
