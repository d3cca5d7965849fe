// The debug-capture permission word of a route device, computed from its route record and the
// run-time defaults, and the host aggregate's own data taps switched to match it.
// Threads: the route device's builders and its IO start path; never an IO thread (logs, host calls).
#pragma once

#include <cstdint>
#include <string>

#include "corvail/CorvailTypes.h"

namespace ox {

struct AggregateRouteRecord;

// Bits 0 to 4: "hal", "pri", "sec", "tel", "anc"; bits 5 to 7 the host capture kinds 2 to 4.
using StreamCaptureFlags = uint64_t;

// "anc|tel|sec|pri|hal" style: the set names from bit 4 down.
std::string StreamCaptureFlagsToString(StreamCaptureFlags inFlags);
// The bit of a host capture kind 1 to 4; 0 for any other kind.
StreamCaptureFlags HostCaptureKindBit(int64_t inKind);

StreamCaptureFlags ConfigureCaptureSettings(const AggregateRouteRecord& inRecord);
// Writes the host aggregate's capture-file property ('datc'); a device without a settable one
// is only logged. A refused write throws VLException with the host's status.
void EnableHALDataTaps(CorvailObjectID inDeviceID, StreamCaptureFlags inFlags);

}  // namespace ox
