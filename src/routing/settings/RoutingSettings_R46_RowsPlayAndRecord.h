// The R46 play-and-record list and the speech list after it. Each row asks its device answers of
// the row conditions when it is built. Builder thread only.
#pragma once

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

class FamilyRouteRow;

// Begins 'cpar' and fills it, then begins and fills 'cspr'.
void BuildR46PlayAndRecord(R46Build& ioBuild, const RouteRowConditions& inConditions);

// The shared default map a row points at; a logic error while the connection-property stage
// has not set it.
const ConnectionPropertiesMap& R46SharedMap(const ConnectionPropertiesMap* inMap);

// The speech-recognition rows (RoutingSettings_R46_RowsSpeech.cpp): begins 'cspr' and fills it.
void AppendR46SpeechRows(const R46Build& inBuild, FamilyRouteRow& ioRow, const R46ConnectionMaps& inMaps,
                         const RouteRowConditions& inConditions);

}  // namespace ox
