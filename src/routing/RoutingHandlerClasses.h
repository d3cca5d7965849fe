// The product handler classes the handler lists are made of, over the handler kinds that decide
// acceptance and roles. Until each class realises its routes, its ProcessRoute fails the pass
// with 'unop'. Same threads as every handler: the route change's thread, never an IO thread.
#pragma once

#include "corvail/FourCC.h"
#include "routing/RoutingHandler.h"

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

#define OX_ROUTING_HANDLER_CLASS_(name, base) \
  class name : public base {                  \
   public:                                    \
    using base::base;                         \
  }

OX_ROUTING_HANDLER_CLASS_(RoutingHandler_SplitterBroadcast_GenericConfig1,
                          RoutingHandler_Unrealised<RoutingHandler_SplitterBroadcast>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Broadcast_GenericConfig1, RoutingHandler_Unrealised<RoutingHandler_Broadcast>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_SplitterPlayback_GenericConfig1,
                          RoutingHandler_Unrealised<RoutingHandler_SplitterPlayback>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Multi_GenericConfig1, RoutingHandler_Unrealised<RoutingHandler_Multi>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Playback_GenericConfig1, RoutingHandler_Unrealised<RoutingHandler_Playback>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Record_GenericConfig1, RoutingHandler_Unrealised<RoutingHandler_Record>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Record_Q24, RoutingHandler_Unrealised<RoutingHandler_Record>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Record_Q23, RoutingHandler_Record_Q24);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_PlaybackAndRecord_GenericConfig1,
                          RoutingHandler_Unrealised<RoutingHandler_PlaybackAndRecord>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_PlaybackAndRecord_Q23, RoutingHandler_PlaybackAndRecord_GenericConfig1);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Call_Q23, RoutingHandler_Unrealised<RoutingHandler_Call>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Playback_Unk, RoutingHandler_Unrealised<RoutingHandler_Playback>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_Record_Unk, RoutingHandler_Unrealised<RoutingHandler_Record>);
OX_ROUTING_HANDLER_CLASS_(RoutingHandler_PlaybackAndRecord_Unk, RoutingHandler_Unrealised<RoutingHandler_PlaybackAndRecord>);

#undef OX_ROUTING_HANDLER_CLASS_

}  // namespace ox
