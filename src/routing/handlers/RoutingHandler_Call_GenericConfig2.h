// The handler of cellular calls: the uplink from a microphone-side port to the baseband, the
// downlink from the baseband to the user's output, with a hearing-aid, noise-cancellation or
// speaker telemetry connection beside them. It switches the baseband, records what it changes on
// the devices, builds the call aggregate and publishes the call's output volume. The product
// decides a few steps through the hooks below. Route change thread under the Global Routing
// Mutex; no state of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class PhysicalDevice;
class Port;
class SidetoneManager;

class RoutingHandler_Call_GenericConfig2 : public RoutingHandler_Call {
 public:
  using RoutingHandler_Call::RoutingHandler_Call;
  // 0 or an exception.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;

  // Before the baseband's destination is switched.
  virtual void WillConfigureBaseband(RoutingHandlerActionList& ioActions) = 0;
  // Before the built-in microphones' sub-ports are resolved.
  virtual void WillUseBuiltInMicrophones(RoutingHandlerActionList& ioActions) = 0;
  // The device that captures the built-in microphones; null fails the route.
  virtual PhysicalDevice* GetInputIODevice(uint32_t inMicrophoneCount, Port* inDownlinkDestination) = 0;
  // For a call whose downlink has sidetone settings: a manager of the downlink destination's
  // device, 'what' when the port has none.
  virtual std::unique_ptr<SidetoneManager> CreateSidetoneManager(const Port& inUplinkSource,
                                                                 const Port& inDownlinkDestination,
                                                                 const VariTypeMap& inSettings);
};

class RoutingHandler_Call_Q23 : public RoutingHandler_Call_GenericConfig2 {
 public:
  using RoutingHandler_Call_GenericConfig2::RoutingHandler_Call_GenericConfig2;
  void WillConfigureBaseband(RoutingHandlerActionList&) override {}
  void WillUseBuiltInMicrophones(RoutingHandlerActionList&) override {}
  // The "Codec" device, whatever the arguments.
  PhysicalDevice* GetInputIODevice(uint32_t inMicrophoneCount, Port* inDownlinkDestination) override;
};

}  // namespace ox
