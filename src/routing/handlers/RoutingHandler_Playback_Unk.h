// The playback handler of products without a handler list of their own: one output port, a
// single-device aggregate and the device's own volume and mute controls. It unmutes the port
// directly (not undone when the change fails). Route change thread under the Global Routing Mutex.
#pragma once

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class RoutingHandler_Playback_Unk : public RoutingHandler_Playback {
 public:
  using RoutingHandler_Playback::RoutingHandler_Playback;
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

}  // namespace ox
