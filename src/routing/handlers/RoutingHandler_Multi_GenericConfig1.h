// The handler of multi-route categories: every connection leads from the client to an output or
// from an input to the client, on as many physical devices as the route names, and all of them
// become one multi-route aggregate with a volume and mute entry per output and the route's one
// input volume. Route change thread under the Global Routing Mutex; no state of its own.
#pragma once

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class RoutingHandler_Multi_GenericConfig1 : public RoutingHandler_Multi {
 public:
  using RoutingHandler_Multi::RoutingHandler_Multi;
  // 0 or an exception; the roles only reach the power budget.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

}  // namespace ox
