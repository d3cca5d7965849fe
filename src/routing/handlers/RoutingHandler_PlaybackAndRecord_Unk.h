// The playback-and-record handler of products without a handler list of their own: one input and
// one output port, on one device or two, a single volume path and no device substitution.
// Route change thread under the Global Routing Mutex; no state of its own.
#pragma once

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class RoutingHandler_PlaybackAndRecord_Unk : public RoutingHandler_PlaybackAndRecord {
 public:
  using RoutingHandler_PlaybackAndRecord::RoutingHandler_PlaybackAndRecord;
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

}  // namespace ox
