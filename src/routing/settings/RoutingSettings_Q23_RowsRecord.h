// The Q23 family's record list, built in the run that ends the TTY list and begins the
// play-and-record list. Each row asks its device answers of the row conditions when it is built.
// Builder thread only.
#pragma once

#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RouteRowConditions.h"

namespace ox {

// Goes on with 'ctty' after the rows BuildQ23CallRows appended (RoutingSettings_Q23_RowsCalls.cpp),
// then begins and fills 'crec', then begins 'cpar' with its accessory rows
// (RoutingSettings_Q23_RowsPlayAndRecord.cpp); BuildQ23ServiceRows goes on with 'cpar'.
void BuildQ23RecordRows(Q23Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
