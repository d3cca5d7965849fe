// The last route rows of the R47 and Q125 builders: the end of 'cpar' (external outputs with the
// microphones, then the speaker), 'cspr', 'ciso' and the two default routes. Built once inside
// the builder's run, on its thread.
#pragma once

#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

// The same with the device answers the rows ask given, so a test can stand in another device.
void BuildR47PlayAndRecordExternal(R47Build& ioBuild, const RouteRowConditions& inConditions);
void BuildR47SpeechRoutes(R47Build& ioBuild, const RouteRowConditions& inConditions);

}  // namespace ox
