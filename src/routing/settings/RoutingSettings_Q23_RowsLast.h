// The last route rows of the Q23 family: the end of the play-and-record list and the lists of
// 'cbkg', 'cspr', 'cbrv', 'clqd' and 'ciso'. Builder thread only.
#pragma once

#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RouteRowConditions.h"

namespace ox {

// Goes on with 'cpar' where the middle rows left it, then fills 'cbkg', 'cspr', 'cbrv', 'clqd'
// and 'ciso' in that order.
void BuildFamilyRouteRowsLast(Q23Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
