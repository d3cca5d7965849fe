// The Q23 family's call lists, 'cvcl' and 'ctty', and the handset's noise-cancellation input
// the voice-memo rows share with them. Builder thread only.
#pragma once

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

// Goes on at the end of 'ctty', which BuildQ23CallRows began with its rows up to the hands-free
// one, after filling 'cvcl': Bluetooth LE while the hearing-aid
// setting is not 0, the receiver and the speaker.
void AppendQ23TTYRowsAfterHandsFree(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                    const RouteRowConditions& inConditions);

// The handset's noise-cancellation input joins a route unless eANC is switched off.
void ConnectQ23HandsetNoiseCancellation(FamilyRouteRow& ioRow, const ConnectionPropertiesMap& inMap);

}  // namespace ox
