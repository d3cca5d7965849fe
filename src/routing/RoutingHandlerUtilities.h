// Small helpers the routing handlers and their actions share, and what the route snapshots ask
// of them: the sub-ports of a route end, its volume range and the stream usage of a mode. Any
// non-IO thread; no state.
// The sub-port and volume answers are least forms (none, absent) until the handlers bring theirs.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

class ConnectionPropertiesMap;
class Object;
class Port;
struct MultiRouteProcessingInfo;

// Writes the property (no qualifier) only when the object has it and it is settable; 0 when it
// does not, else what the write raises passes on.
CorvailStatus SetPropertyDataIfSettable(Object& inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                        const void* inData);

// 'hacc' -> 'rlls'; 'vhst', 'vrcg', 'vrom', 'vrnb', 'vmsg' -> 'rvoc'; otherwise 'raud'.
uint32_t GetStreamUsageForMode(uint32_t inMode);

namespace RoutingHandlerUtilities {

std::vector<uint32_t> GetSubPortsForConnection(const Port& inPort, const MultiRouteProcessingInfo& inInfo,
                                               const ConnectionPropertiesMap& inProperties, uint32_t inMode);
VolumeProperties GetInputVolumeLimits(bool inCheckDefaultVolumeOverride, bool inCallLike, const Port& inPort,
                                      const Port* inDestinationPort, const std::vector<uint32_t>& inSubPorts,
                                      const ConnectionPropertiesMap& inProperties, uint32_t inMode);
VolumeProperties GetExtendedVolumeDescription(const Port& inPort, const ConnectionPropertiesMap& inProperties,
                                              const MultiRouteProcessingInfo& inInfo, uint32_t inScope);

}  // namespace RoutingHandlerUtilities
}  // namespace ox
