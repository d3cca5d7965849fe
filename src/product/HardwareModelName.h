// The machine's hardware model without its board-variant suffix, for per-model tuning names.
// Any thread but IO; no state, computed on every call.
#pragma once

#include <string>

namespace ox {

// The system value "hw.model" (at most 64 bytes) with the first matching suffix of "AP", "DEV",
// "ap", "dev" trimmed from both ends, then, on the products with a variant mark, a trailing mark.
// Empty when the value cannot be read.
std::string GetHardwareModelName();

}  // namespace ox
