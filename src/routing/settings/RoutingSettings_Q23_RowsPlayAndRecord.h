// The Q23 family's play-and-record list, built in two runs: its accessory rows with the record
// list (RoutingSettings_Q23_RowsRecord.cpp), its built-in microphone rows with the service lists
// (RoutingSettings_Q23_RowsService.cpp). Each row asks its device answers of the row conditions
// when it is built. Builder thread only.
#pragma once

#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

// The first 47 rows; 'cpar' must be the row's current category.
void AppendQ23PlayAndRecordAccessoryRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                         const RouteRowConditions& inConditions);

// The rows after them; 'cpar' must be the row's current category.
void AppendQ23PlayAndRecordBuiltInMicrophoneRows(Q23Build& ioBuild, FamilyRouteRow& ioRow,
                                                 const Q23ConnectionMaps& inMaps,
                                                 const RouteRowConditions& inConditions);

}  // namespace ox
