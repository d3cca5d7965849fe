/*
 * Both builds have empty bodies and leave the database as they received it.
 */
#include "routing/settings/RoutingModelBuilders.h"

namespace ox {

void RoutingSettings_R47::BuildRoutingDatabase(const RoutingSettingsOptions&, RoutingDatabase&) {}
void RoutingSettings_Q125::BuildRoutingDatabase(const RoutingSettingsOptions&, RoutingDatabase&) {}

}  // namespace ox
