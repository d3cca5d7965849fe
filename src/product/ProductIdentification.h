// The names tuning files are found by: the product's model code, the acoustic identifier and the
// tuning folder name. Any non-IO thread.
#pragma once

#include <cstdint>
#include <string>

#include "utilities/TolvaneQB.h"

namespace ox {

// A lower-case letter, two to four digits and at most one more letter for 1 to 167; empty
// otherwise. No state.
std::string GetModelCodeForProductID(uint32_t inProduct);

namespace PlatformUtilities_Kelvane {
// "AID" and the capability answer "AcousticID" as a signed number, 0 when the question is not
// valid. Asked on every call.
TL::QB::StringRef GetAcousticID();
}  // namespace PlatformUtilities_Kelvane

// The "AcousticIDFolder" default (read once per process) when set, else GetAcousticID's text.
std::string GetAcousticIDString();

}  // namespace ox
