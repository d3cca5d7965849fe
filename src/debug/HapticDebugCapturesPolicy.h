// Which IO delegates a new aggregate device gets for capturing haptic debug data. No connection
// is relevant to haptic debug capture yet, so every route gets none.
// Routing thread under the Global Routing Mutex; no state.
#pragma once

#include <cstdint>
#include <vector>

#include "aggregate/AggregateDevice.h"

namespace ox {

struct RouteProcessingInfo;

class HapticDebugCapturesPolicy {
 public:
  // The delegates for the handler type ('tcal' counts as a call), the route and its client
  // sub-port IDs; an empty list is logged with the route.
  static AggregateDevice::IODelegateList SetupHapticDebugDelegate(uint32_t inHandlerType,
                                                                  const RouteProcessingInfo& inRoute,
                                                                  const std::vector<uint32_t>& inClientSubPortIDs);
};

}  // namespace ox
