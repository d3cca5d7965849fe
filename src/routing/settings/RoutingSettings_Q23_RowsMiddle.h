// The middle route rows of the Q23 family: the end of the TTY call list, the record list and the
// first part of the play-and-record list. Each row asks its device answers of the row conditions
// when it is built. Builder thread only.
#pragma once

#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RouteRowConditions.h"

namespace ox {

class FamilyRouteRow;

// Goes on with 'ctty' after the rows the first phase appended, then begins and fills 'crec', then
// begins 'cpar' and appends its first rows; the last phase goes on with 'cpar'.
void BuildFamilyRouteRowsMiddle(Q23Build& ioBuild, const RouteRowConditions& inConditions);

// The play-and-record rows of this phase (RoutingSettings_Q23_RowsPlayAndRecord.cpp); 'cpar'
// must be the row's current category.
void AppendQ23PlayAndRecordRowsFirst(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                     const RouteRowConditions& inConditions);

}  // namespace ox
