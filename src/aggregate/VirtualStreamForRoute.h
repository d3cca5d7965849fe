// The virtual streams of a route's aggregate device: one per physical stream, with the DSP chain
// and stream shaping of the route's connections that the stream serves. Built on the aggregate's
// builder thread under the Global Routing Mutex; never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include "aggregate/PhysicalDeviceDescription.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class VirtualStreamOwner;
class VirtualStream;

// An initialised virtual stream of the device's stream of that direction (0 input, 1 output) and
// index, with its chain; the caller owns it. Nothing is left behind when it throws.
std::unique_ptr<VirtualStream> CreateVirtualStreamForRoute(VirtualStreamOwner& inAggregate, uint32_t inMode,
                                                           const SystemAudioEffectsSettings& inEffects,
                                                           uint32_t inDirection, uint32_t inStreamIndex,
                                                           const PhysicalDeviceDescription& inDescription,
                                                           const ConcreteRoute& inRoute);

}  // namespace ox
