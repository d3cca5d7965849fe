// Device properties a profile gives by name rather than as raw "properties": the voice
// processing marker of a microphone and the output channel layout. Built with the device, under
// the host state mutex, before it is registered.
#pragma once

#include <nlohmann/json.hpp>

#include "corvail/SimDevice.h"

namespace corvail {

// "svcd": true gives the global 'svcd' (only its presence means anything); "channelLayout":
// [label, ...] gives 'srnd' and 'srdd' of the output scope, element 0: a layout of tag 0 with one
// description per label. A malformed value throws std::runtime_error.
void AddNamedDeviceProperties(SimDevice& ioDevice, const nlohmann::json& inDevice);

}  // namespace corvail
