// The playback handler most playback routes go to: one output port, optionally with a hearing-aid
// or a noise-cancellation connection beside it. Every change it makes on devices is recorded, but
// sub-port activation and the usage case. Route change thread under the Global Routing Mutex.
#pragma once

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class RoutingHandler_Playback_GenericConfig1 : public RoutingHandler_Playback {
 public:
  using RoutingHandler_Playback::RoutingHandler_Playback;
  // 1 without throwing only when the speaker lacks the protection speaker ducking needs.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

}  // namespace ox
