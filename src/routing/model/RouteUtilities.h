// Route-level decisions the routing engine asks while it walks a category's prioritized routes.
// Runs on the engine's thread under the Global Routing Mutex; reads only immutable records and the
// hearing-aid settings it is given; no locks of its own, never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ports/Port.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/DeviceModeSettings.h"
#include "objects/RoutingNeighbours.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/StandardUtilities.h"

namespace ox {

class DSPChain;

bool IsVoiceProcessingMode(uint32_t inMode);
bool IsCallCategoryAndMode(uint32_t inCategory, uint32_t inMode);

// The modes filter, then, for calls, 'csav' and 'cnsp' through Bluetooth LE port types, the
// hearing-aid route setting filter.
bool IsAbstractRouteAllowed(const AbstractRoute& route, const CategoryMode& categoryMode,
                            const HearingAidRouteSettings& hearingAid);

struct RouteUtilities {
  // One processor per block of entry 0, configured from its maps, the ports' devices and the
  // ports; none for an empty list, a null entry 0 or one without blocks, and for a graph-based
  // configuration of an unknown chain type. Not yet initialised.
  static std::shared_ptr<DSPChain> CreateDSPChainFromConfigs(const DSPChainConfigVector& inConfigs,
                                                             const PortList& inPorts);
  // The output chain of the connection or route for the mode; `outConfig` is entry 0 when non-null.
  static std::shared_ptr<DSPChain> CreateOutputDSPChainForRoute(uint32_t inMode,
                                                                const SystemAudioEffectsSettings& inEffects,
                                                                const PortList& inPorts,
                                                                const ConnectionPropertiesMap& inConnection,
                                                                const DeviceModeSettingsMap& inPerModeSettings,
                                                                const DSPChainConfig*& outConfig);
  // The input chain of the connection for the mode and the requested sub-ports, built on entry 0
  // of the configuration list when it has blocks and at most two sub-ports are asked for;
  // `outConfig` is that entry when non-null.
  static std::shared_ptr<DSPChain> CreateInputDSPChainForRoute(uint32_t inMode,
                                                               const SystemAudioEffectsSettings& inEffects,
                                                               const PortList& inPorts,
                                                               const ConnectionPropertiesMap& inConnection,
                                                               const std::vector<uint32_t>& inSubPortIDs,
                                                               const DSPChainConfig*& outConfig);

  // The route at the range's current position; a range at its end is a precondition failure.
  template <class Range>
  static const AbstractRoute& GetFront(const Range& range) {
    OX_PRECONDITION(kLogArea_Utilities, range.begin() != range.end());
    return *range.begin();
  }
};

}  // namespace ox
