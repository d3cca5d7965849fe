// Offers each concrete route of an activation to the product's routing handlers in list order
// and keeps the recorded actions of the routes in force, per device identity. Owned by the
// routing manager; used only under the Global Routing Mutex. Never on an IO thread.
// This form holds the handler list and the action map; the handler pass comes with the handlers.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "routing/RoutingHandlerAction.h"
#include "routing/RoutingTypes.h"

namespace ox {

class RoutingHandler;
using RoutingHandlerList = std::vector<std::shared_ptr<RoutingHandler>>;

class RoutingHandlerDispatcher {
 public:
  explicit RoutingHandlerDispatcher(RoutingHandlerList inHandlers) : mRoutingHandlers(std::move(inHandlers)) {}
  RoutingHandlerDispatcher(const RoutingHandlerDispatcher&) = delete;
  RoutingHandlerDispatcher& operator=(const RoutingHandlerDispatcher&) = delete;

  const RoutingHandlerList& GetRoutingHandlers() const { return mRoutingHandlers; }
  const std::map<DeviceIdentity, RoutingHandlerActionList>& GetRoutingActions() const { return mRoutingActions; }

 private:
  RoutingHandlerList mRoutingHandlers;
  std::map<DeviceIdentity, RoutingHandlerActionList> mRoutingActions;
};

}  // namespace ox
