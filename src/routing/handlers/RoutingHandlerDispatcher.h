// Offers each concrete route of an activation to the product's routing handlers in list order
// and keeps the recorded actions of the routes in force, per device identity. Owned by the
// routing manager; used only under the Global Routing Mutex. Never on an IO thread.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "routing/model/DeviceContext.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class RoutingHandler;
using RoutingHandlerList = std::vector<std::shared_ptr<RoutingHandler>>;
using RoutingHandlerActionMap = std::map<DeviceIdentity, RoutingHandlerActionList>;

class RoutingHandlerDispatcher {
 public:
  struct Result {
    int32_t mStatus = 1;
    std::vector<DeviceContext> mDeviceContexts;  // one per route on status 0, else empty
  };

  // An empty list is refused: std::logic_error "routing handler list is empty".
  explicit RoutingHandlerDispatcher(RoutingHandlerList inHandlers);
  RoutingHandlerDispatcher(const RoutingHandlerDispatcher&) = delete;
  RoutingHandlerDispatcher& operator=(const RoutingHandlerDispatcher&) = delete;

  // Status 1 when no handler takes some route (nothing changes); a handler's non-zero status or
  // exception undoes this pass's actions. Hidden, revealed and persisted routes keep their
  // actions; every other recorded list is undone first.
  Result ProcessRoute(const RouteProcessingInfoList& inRoutes);

  // Undoes every list of one pass, leaving the writes that inActionsInForce still holds, and
  // drops the control sets of its device contexts.
  static void UndoLocalActionMap(RoutingHandlerActionMap& ioLocalActions, std::vector<DeviceContext>& ioContexts,
                                 const RoutingHandlerActionMap* inActionsInForce = nullptr);

  const RoutingHandlerList& GetRoutingHandlers() const { return mRoutingHandlers; }
  const RoutingHandlerActionMap& GetRoutingActions() const { return mRoutingActions; }

 private:
  RoutingHandlerList mRoutingHandlers;
  RoutingHandlerActionMap mRoutingActions;
};

}  // namespace ox
