// Device properties a profile gives by name rather than as raw "properties" (the voice
// processing marker of a microphone, the output channel layout), and those the platform gives a
// device of its transport. Built with the device, under the host state mutex, before it is
// registered and before its listed "properties", which take their place.
#pragma once

#include <nlohmann/json.hpp>

#include "corvail/SimDevice.h"

namespace corvail {

// "svcd": true gives the global 'svcd' (only its presence means anything); "channelLayout":
// [label, ...] gives 'srnd' and 'srdd' of the output scope, element 0: a layout of tag 0 with one
// description per label. A malformed value throws tellix::JsonPathError at its key. A USB device
// gets its accessory's link identifier ('lcID', a number object): its own object ID, as a device
// that is the whole accessory shares it with no other; the two halves of one accessory list theirs.
void AddNamedDeviceProperties(SimDevice& ioDevice, const nlohmann::json& inDevice);

}  // namespace corvail
