// File helpers of the DSP chains that the property-list loader also uses.
// Any thread except IO threads (they read files and allocate); no state.
#pragma once

#include <string>

#include "utilities/TolvaneQB.h"

namespace DSPChainUtilities {

// The whole file as a framework data object; "Could not construct" when it cannot be read.
TL::QB::DataRef ReadFileToData(const std::string& path);

}  // namespace DSPChainUtilities
