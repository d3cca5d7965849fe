#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

void BuildQ23RouteRowsMiddle(Q23Build&) {}

}  // namespace ox
