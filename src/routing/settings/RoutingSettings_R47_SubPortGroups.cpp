#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

void BuildR47SubPortGroups(R47Build&) {}

}  // namespace ox
