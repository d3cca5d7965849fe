// Property-list files read as dictionaries. Any non-IO thread; no state.
#pragma once

#include <string>

#include "utilities/TolvaneQB.h"

namespace ox {
namespace SoundAutoConfigUtilities {

// Reads a property-list file whose top level is a dictionary. std::runtime_error "Failed to open
// plist file '%s' with error: %s" when it cannot be read or parsed (the log names the path and
// the error), "DictionaryWithContentsOfPath null GXDictionary" when the top level is no dictionary.
TL::QB::DictionaryRef DictionaryWithContentsOfPath(const std::string& inPath);

}  // namespace SoundAutoConfigUtilities
}  // namespace ox
