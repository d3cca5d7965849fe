// The splitter handlers: the default virtual device's playback on a group of partner output ports
// (several wireless headsets sharing one playback). Both switch the partners into splitter
// operation first (undone with the route) and run the broadcast body. Splitter playback has its
// own aggregate, one master volume over every device and a volume set per device, and shares its
// aggregate; splitter broadcast keeps the broadcast aggregate and controls. Route change thread
// under the Global Routing Mutex; no state of their own.
#pragma once

#include "routing/handlers/RoutingHandler_Broadcast_GenericConfig1.h"

namespace ox {

class RoutingHandler_SplitterPlayback_GenericConfig1 : public RoutingHandler_SplitterPlayback,
                                                       public BroadcastFamilyHandler {
 public:
  using RoutingHandler_SplitterPlayback::RoutingHandler_SplitterPlayback;
  // "Precondition failure." before any action for a route of another virtual device than 'vdef' 0.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
  // The master volume over the route's devices (listed once per port), each device's own volume
  // by its object ID (its first port's), and one mute entry per port.
  void ConfigureRouteControls(const RouteProcessingInfo& inRoute, DeviceContext& ioResult,
                              RoutingHandlerActionList& ioActions) override;
  // The splitter aggregate: the first record plays on the client's stream, the others on hidden ones.
  std::shared_ptr<AggregateDevice> CreateAggregateDevice(const RouteProcessingInfo& inRoute,
                                                         const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                         const std::set<uint32_t>& inPortTypes) const override;
};

class RoutingHandler_SplitterBroadcast_GenericConfig1 : public RoutingHandler_SplitterBroadcast,
                                                        public BroadcastFamilyHandler {
 public:
  using RoutingHandler_SplitterBroadcast::RoutingHandler_SplitterBroadcast;
  // "Precondition failure." before any action without an A2DP port or for another virtual device
  // than 'vdef' 0.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
  void ConfigureRouteControls(const RouteProcessingInfo& inRoute, DeviceContext& ioResult,
                              RoutingHandlerActionList& ioActions) override;
  std::shared_ptr<AggregateDevice> CreateAggregateDevice(const RouteProcessingInfo& inRoute,
                                                         const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                         const std::set<uint32_t>& inPortTypes) const override;
};

}  // namespace ox
