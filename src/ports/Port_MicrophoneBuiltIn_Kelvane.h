// The built-in microphone port kind's sub-port resolution for a route and its internal sub-port
// override. Only the client's request and the connection's per-mode map decide the resolution so
// far; the run-time selection and the override's use in it join when the port kind itself is
// built. Until then the override of each built-in microphone port is kept here.
// Routing thread under the Global Routing Mutex; the override records have a mutex of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "utilities/Option.h"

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

  // Set: the override becomes the internal ID of the default configuration of the port's
  // sub-port 'mc02' (std::logic_error when it has none). Clear: nothing when none is set. A change
  // is reported as the port's 'ppup' update, told to nobody when silent.
  static void SetPreferredSubPortOverride(const std::shared_ptr<Port>& inPort, bool inSet, bool inSilent);
  static Option<uint32_t> GetPreferredSubPortOverride(const Port& inPort);
};

}  // namespace ox
