#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46InputChains(R46Build&) {}

}  // namespace ox
