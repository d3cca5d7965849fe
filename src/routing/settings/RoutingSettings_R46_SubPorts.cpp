#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46SubPortGroups(R46Build&) {}

}  // namespace ox
