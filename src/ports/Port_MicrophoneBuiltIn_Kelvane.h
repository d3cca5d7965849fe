// The built-in microphone port kind's sub-port resolution for a route. Only the client's request
// and the connection's per-mode map decide so far; the run-time selection and the internal
// override of the built-in microphone join when the port kind itself is built.
// Routing thread under the Global Routing Mutex; no state.
#pragma once

#include <cstdint>
#include <vector>

namespace ox {

class ConnectionPropertiesMap;
class Port;
struct MultiRouteProcessingInfo;

class Port_MicrophoneBuiltIn_Kelvane {
 public:
  // The first non-empty of: the sub-ports the client named for the port, the connection's
  // sub-ports for the mode on the given side. Empty when neither has any.
  static std::vector<uint32_t> ResolveSubPortSet(const Port* inPort, const MultiRouteProcessingInfo& inInfo,
                                                 const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                                 bool inInputSide);
};

}  // namespace ox
