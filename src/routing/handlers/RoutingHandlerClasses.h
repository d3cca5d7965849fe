// The product handler classes the handler lists are made of, over the handler kinds that decide
// acceptance and roles. Same threads as every handler: the route change's thread, never an IO
// thread.
#pragma once

#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandler_Broadcast_GenericConfig1.h"
#include "routing/handlers/RoutingHandler_Call_GenericConfig2.h"
#include "routing/handlers/RoutingHandler_Multi_GenericConfig1.h"
#include "routing/handlers/RoutingHandler_Playback_GenericConfig1.h"
#include "routing/handlers/RoutingHandler_PlaybackAndRecord_GenericConfig1.h"
#include "routing/handlers/RoutingHandler_PlaybackAndRecord_Unk.h"
#include "routing/handlers/RoutingHandler_Playback_Unk.h"
#include "routing/handlers/RoutingHandler_Record.h"
#include "routing/handlers/RoutingHandler_Splitter_GenericConfig1.h"
