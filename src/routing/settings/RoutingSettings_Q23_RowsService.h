// The Q23 family's service lists, 'cbkg', 'cspr', 'cbrv', 'clqd' and 'ciso', built in the run
// that ends the play-and-record list. Builder thread only.
#pragma once

#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RouteRowConditions.h"

namespace ox {

// Goes on with 'cpar' where BuildQ23RecordRows left it, with its built-in microphone rows
// (RoutingSettings_Q23_RowsPlayAndRecord.cpp), then fills 'cbkg', 'cspr', 'cbrv', 'clqd' and
// 'ciso' in that order.
void BuildQ23ServiceRows(Q23Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
