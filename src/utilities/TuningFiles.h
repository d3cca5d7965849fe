// Whole-file reads of tuning files, for the DSP chains and the property-list loader.
// Any thread except IO threads (they read files and allocate); no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utilities/TolvaneQB.h"

namespace TuningFiles {

// Tuning files (graph configurations, graphs, strips, presets) are read whole the way the
// preferences store reads its domains: a regular file only, never waiting on a FIFO or a device,
// of at most this many bytes.
constexpr size_t kMaxTuningFileBytes = size_t{8} << 20;

// The whole file into outBytes; false with outWhy ("not a regular file", "larger than ... bytes",
// the system's reason) and outError (the errno, or EINVAL / EFBIG for a refusal) when not.
bool ReadTuningFile(const std::string& path, std::vector<uint8_t>& outBytes, std::string& outWhy, int& outError);

// The whole file as a framework data object; std::runtime_error with the reason of
// ReadTuningFile when it cannot be read, "Could not construct" when the object cannot be made.
TL::QB::DataRef ReadFileToData(const std::string& path);

}  // namespace TuningFiles
