#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46OutputChains(R46Build&) {}

}  // namespace ox
