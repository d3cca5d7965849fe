// A routing handler: turns one concrete route into devices, controls and recorded actions. The
// product's handler list makes them once; they run on the route change's thread under the Global
// Routing Mutex, never on an IO thread.
#pragma once

#include <cstdint>
#include <map>

#include "routing/DeviceContext.h"
#include "routing/RouteProcessingInfo.h"
#include "routing/RoutingHandlerAction.h"

namespace ox {

struct ConcreteConnection;

using PortRole = uint32_t;
// The first qualifying connection of the route holds each role.
using PortRoleMap = std::map<PortRole, const ConcreteConnection*>;

class RoutingHandler {
 public:
  virtual ~RoutingHandler() = default;
  // Changes nothing.
  virtual bool HandlesRoute(const RouteProcessingInfo& inRoute) const = 0;
  // 0 when the route's devices exist and every change made is recorded in ioActions.
  virtual int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                               DeviceContext& ioResult, const PortRoleMap& inRoles) = 0;
  // Changes nothing.
  virtual PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const = 0;
};

}  // namespace ox
