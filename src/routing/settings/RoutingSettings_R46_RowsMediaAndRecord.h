// The R46 media lists and the record list, built before play and record: 'csav', the four alert
// broadcasts, the FM categories, multi-route, 'cvm ' and 'crec'. Built once inside the builder's run, on its thread.
#pragma once

#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

// The same with the device answers the rows ask given, so a test can stand in another device.
void BuildR46MediaAndRecordRows(R46Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
