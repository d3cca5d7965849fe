#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46RouteListsFirst(R46Build&) {}

}  // namespace ox
