// Capture names of the IO monitors: which virtual device, kind of port, side of the DSP and, for
// the noise-cancellation channels, which channel a capture file holds. Owner's thread only.
#pragma once

#include <cstdint>
#include <string>

#include "streams/AudioIOMonitorBase.h"

namespace ox {

// inMonitorName + "_" + the stream's name; an unexpected port type or channel is logged and
// named with a fallback.
std::string MakeMonitorName(uint32_t inPortType, const StreamIdentity& inIdentity, const std::string& inMonitorName);

}  // namespace ox
