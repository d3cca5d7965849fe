// The broadcast family: one client playback stream on several output ports at once, on one or
// more physical devices. The broadcast handler and the two splitter handlers share one route body
// and differ in their route controls and their aggregate kind, which the body asks of the calling
// handler. Route change thread under the Global Routing Mutex; no state of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class AggregateDevice;
class PhysicalDevicePortAssociation;

// What the shared route body asks of the handler it runs for.
class BroadcastFamilyHandler {
 public:
  // Fills the four control sets of a realised route.
  virtual void ConfigureRouteControls(const RouteProcessingInfo& inRoute, DeviceContext& ioResult,
                                      RoutingHandlerActionList& ioActions) = 0;
  // The route's aggregate over the records (one per device, in order of first appearance).
  virtual std::shared_ptr<AggregateDevice> CreateAggregateDevice(
      const RouteProcessingInfo& inRoute, const std::vector<PhysicalDevicePortAssociation>& inRecords,
      const std::set<uint32_t>& inPortTypes) const = 0;

 protected:
  ~BroadcastFamilyHandler() = default;
  // The shared body for this handler, then the controls of a route it realised.
  int32_t RunBroadcastRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                            DeviceContext& ioResult, const PortRoleMap& inRoles);
};

class RoutingHandler_Broadcast_GenericConfig1 : public RoutingHandler_Broadcast, public BroadcastFamilyHandler {
 public:
  using RoutingHandler_Broadcast::RoutingHandler_Broadcast;
  // The body, then the controls of a realised route; 1 only when speaker protection is missing.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
  void ConfigureRouteControls(const RouteProcessingInfo& inRoute, DeviceContext& ioResult,
                              RoutingHandlerActionList& ioActions) override;
  // The fan-out kind when this handler protects the speaker and a record has a 'pspk' port.
  std::shared_ptr<AggregateDevice> CreateAggregateDevice(const RouteProcessingInfo& inRoute,
                                                         const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                         const std::set<uint32_t>& inPortTypes) const override;

  // The shared body: unmutes, device settings, active ports and the aggregate of inHandler, handed
  // to ioResult. 1 (ioResult untouched, the aggregate destroyed) when speaker ducking needs host
  // speaker protection the aggregate lacks; every other failure throws.
  static int32_t ProcessBroadcastRoute(const BroadcastFamilyHandler& inHandler, const RouteProcessingInfo& inRoute,
                                       RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                                       const PortRoleMap& inRoles);
  // One mute and (where the mode allows the port type) one volume entry per output port.
  static void ConfigureBroadcastRouteControls(const RouteProcessingInfo& inRoute, DeviceContext& ioResult,
                                              RoutingHandlerActionList& ioActions);
};

}  // namespace ox
