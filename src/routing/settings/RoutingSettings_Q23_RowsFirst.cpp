#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

void BuildQ23RouteRowsFirst(Q23Build&) {}

}  // namespace ox
