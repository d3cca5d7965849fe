#include "routing/handlers/RoutingHandlerDispatcher.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "routing/base/DeviceIdentity.h"
#include "volume/ControlSet.h"
#include "routing/handlers/RoutingHandler.h"
#include "utilities/StandardUtilities.h"

namespace ox {

RoutingHandlerDispatcher::RoutingHandlerDispatcher(RoutingHandlerList inHandlers) : mRoutingHandlers(std::move(inHandlers)) {
  OX_THROW_IF(kLogArea_Utilities, mRoutingHandlers.empty(), std::logic_error, "routing handler list is empty");
}

namespace {

bool IsKept(uint32_t inContext) {
  return inContext == kReconfigurationContext_HideReveal || inContext == kReconfigurationContext_Persist;
}

bool IsProcessed(uint32_t inContext) {
  return inContext != kReconfigurationContext_Deactivate && !IsKept(inContext);
}

// The lists whose writes an undo must leave in place: every list still recorded.
std::vector<const RoutingHandlerActionList*> ListsInForce(const RoutingHandlerActionMap& inMap,
                                                          const RoutingHandlerActionMap* inOtherMap) {
  std::vector<const RoutingHandlerActionList*> lists;
  for (const auto& entry : inMap) lists.push_back(&entry.second);
  if (inOtherMap != nullptr) {
    for (const auto& entry : *inOtherMap) lists.push_back(&entry.second);
  }
  return lists;
}

}  // namespace

RoutingHandlerDispatcher::Result RoutingHandlerDispatcher::ProcessRoute(const RouteProcessingInfoList& inRoutes) {
  OX_PRECONDITION(kLogArea_Utilities, !inRoutes.empty());

  std::vector<std::pair<RoutingHandler*, const RouteProcessingInfo*>> pairs;
  pairs.reserve(inRoutes.size());
  std::set<DeviceIdentity> kept;
  for (const RouteProcessingInfo& route : inRoutes) {
    RoutingHandler* taker = nullptr;
    for (const std::shared_ptr<RoutingHandler>& handler : mRoutingHandlers) {
      OX_PRECONDITION(kLogArea_Utilities, route.mReconfigurationContext.HasValue());
      if (handler->HandlesRoute(route)) {
        taker = handler.get();
        break;
      }
    }
    if (taker == nullptr) return Result{};
    pairs.emplace_back(taker, &route);
    if (IsKept(route.mReconfigurationContext.Value())) kept.insert(route.mProcessingInfo.mRoute->mIdentity);
  }

  // The previous routing of every identity that changes goes before anything new is recorded.
  for (auto entry = mRoutingActions.begin(); entry != mRoutingActions.end();) {
    if (kept.count(entry->first) != 0) {
      ++entry;
      continue;
    }
    OX_LOG_DETAILS(kLogArea_RoutingHandler, "Undoing routing and removing routing actions for %s",
                   DeviceIdentityToString(entry->first).c_str());
    entry->second.Undo(ListsInForce(mRoutingActions, nullptr));
    entry = mRoutingActions.erase(entry);
  }

  Result result;
  result.mDeviceContexts.reserve(pairs.size());
  RoutingHandlerActionMap localActions;
  Oath localUndo(true, [this, &localActions, &result] {
    UndoLocalActionMap(localActions, result.mDeviceContexts, &mRoutingActions);
  });

  for (const auto& [handler, route] : pairs) {
    OX_PRECONDITION(kLogArea_Utilities, route->mReconfigurationContext.HasValue());
    const uint32_t context = route->mReconfigurationContext.Value();
    const ConcreteRoute& concreteRoute = *route->mProcessingInfo.mRoute;
    DeviceContext deviceContext;
    if (!IsProcessed(context)) {
      OX_LOG_DETAILS(kLogArea_RoutingHandler, "Ignoring Processing Route %s due to Result: %s",
                     ConcreteRouteToString(concreteRoute).c_str(), ReconfigurationContextToString(context));
    } else {
      OX_LOG_DETAILS(kLogArea_RoutingHandler, "Processing Route %s for Result: %s",
                     ConcreteRouteToString(concreteRoute).c_str(), ReconfigurationContextToString(context));
      RoutingHandlerActionList& actions = localActions[concreteRoute.mIdentity];
      const PortRoleMap roles = handler->GetPortRoles(*route);
      const int32_t status = handler->ProcessRoute(*route, actions, deviceContext, roles);
      // The undo destroys the control sets of the routes completed before this one.
      if (status != 0) return Result{status, {}};
    }
    deviceContext.mDeviceIdentity = concreteRoute.mIdentity;
    deviceContext.mVisibility = concreteRoute.mVisibility;
    deviceContext.mReconfigurationContext = context;
    result.mDeviceContexts.push_back(deviceContext);
  }

  for (auto& [identity, actions] : localActions) {
    if (mRoutingActions.count(identity) == 0) mRoutingActions.emplace(identity, std::move(actions));
  }
  localActions.clear();
  localUndo.Dismiss();
  result.mStatus = 0;
  return result;
}

void RoutingHandlerDispatcher::UndoLocalActionMap(RoutingHandlerActionMap& ioLocalActions,
                                                  std::vector<DeviceContext>& ioContexts,
                                                  const RoutingHandlerActionMap* inActionsInForce) {
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "Undoing local action map");
  for (auto& [identity, actions] : ioLocalActions) {
    OX_LOG_MINUTIAE(kLogArea_RoutingHandler, "Undoing routing actions for %s", DeviceIdentityToString(identity).c_str());
    actions.Undo(ListsInForce(ioLocalActions, inActionsInForce));
  }
  for (DeviceContext& context : ioContexts) {
    context.mInputMuteControls.reset();
    context.mInputVolumeControls.reset();
    context.mOutputMuteControls.reset();
    context.mOutputVolumeControls.reset();
  }
}

}  // namespace ox
