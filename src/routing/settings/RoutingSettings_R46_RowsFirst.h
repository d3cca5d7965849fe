// The first R46 route lists: 'csav', the four alert broadcasts, the FM categories, multi-route,
// 'cvm ' and 'crec'. Built once inside the builder's run, on its thread.
#pragma once

#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

// The same with the device answers the rows ask given, so a test can stand in another device.
void BuildR46RouteListsFirst(R46Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
