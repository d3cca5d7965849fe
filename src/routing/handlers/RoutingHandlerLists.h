// The product's ordered routing handlers, chosen by the product number; each list is made for its
// caller. Any non-IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include "routing/handlers/RoutingHandlerDispatcher.h"

namespace ox {

// A dispatcher over the product's ordered routing handlers; an unknown product logs two lines and
// gets the three generic handlers.
std::unique_ptr<RoutingHandlerDispatcher> CreateRoutingHandlerDispatcher(uint32_t inProduct);

// The handler lists shared by product families.
void BuildRoutingHandlerList_Splitters(RoutingHandlerList& ioList);
void BuildRoutingHandlerList_SplittersBroadcastFlagged(RoutingHandlerList& ioList);
RoutingHandlerList CreateRoutingHandlers_P6();  // reads the speaker policy
RoutingHandlerList CreateRoutingHandlers_P39();
RoutingHandlerList CreateRoutingHandlers_P44();
RoutingHandlerList CreateRoutingHandlers_P60();
RoutingHandlerList CreateRoutingHandlers_P110();

}  // namespace ox
