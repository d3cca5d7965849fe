#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46CategoryEntries(R46Build&) {}

}  // namespace ox
