// A dispatcher whose one handler takes no route, for tests that build a routing manager but
// process no route through handlers (a dispatcher refuses an empty list).
#pragma once

#include <memory>

#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"

namespace oxtest {

class IdleRoutingHandler : public ox::RoutingHandler {
 public:
  bool HandlesRoute(const ox::RouteProcessingInfo&) const override { return false; }
  int32_t ProcessRoute(const ox::RouteProcessingInfo&, ox::RoutingHandlerActionList&, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    return 1;
  }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }
};

inline std::unique_ptr<ox::RoutingHandlerDispatcher> MakeIdleRoutingHandlerDispatcher() {
  return std::make_unique<ox::RoutingHandlerDispatcher>(
      ox::RoutingHandlerList{std::make_shared<IdleRoutingHandler>()});
}

}  // namespace oxtest
