// The product handler classes the handler lists are made of, over the handler kinds that decide
// acceptance and roles. Until each class realises its routes, its ProcessRoute fails the pass
// with 'unop'. Same threads as every handler: the route change's thread, never an IO thread.
#pragma once

#include "corvail/FourCC.h"
#include "routing/RoutingHandler.h"
#include "routing/RoutingHandler_Broadcast_GenericConfig1.h"
#include "routing/RoutingHandler_Multi_GenericConfig1.h"
#include "routing/RoutingHandler_Playback_GenericConfig1.h"
#include "routing/RoutingHandler_PlaybackAndRecord_Unk.h"
#include "routing/RoutingHandler_Playback_Unk.h"
#include "routing/RoutingHandler_Record.h"
#include "routing/RoutingHandler_Splitter_GenericConfig1.h"

namespace ox {

constexpr int32_t kRoutingHandlerStatus_Unsupported = static_cast<int32_t>(corvail::FourCC("unop"));

template <class Kind>
class RoutingHandler_Unrealised : public Kind {
 public:
  using Kind::Kind;
  int32_t ProcessRoute(const RouteProcessingInfo&, RoutingHandlerActionList&, DeviceContext&,
                       const PortRoleMap&) override {
    return kRoutingHandlerStatus_Unsupported;
  }
};

class RoutingHandler_PlaybackAndRecord_GenericConfig1 : public RoutingHandler_Unrealised<RoutingHandler_PlaybackAndRecord> {
 public:
  using RoutingHandler_Unrealised::RoutingHandler_Unrealised;
};

class RoutingHandler_PlaybackAndRecord_Q23 : public RoutingHandler_PlaybackAndRecord_GenericConfig1 {
 public:
  using RoutingHandler_PlaybackAndRecord_GenericConfig1::RoutingHandler_PlaybackAndRecord_GenericConfig1;
};

class RoutingHandler_Call_Q23 : public RoutingHandler_Unrealised<RoutingHandler_Call> {
 public:
  using RoutingHandler_Unrealised::RoutingHandler_Unrealised;
};

}  // namespace ox
