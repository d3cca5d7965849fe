#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

void BuildR46PlayAndRecord(R46Build&) {}

}  // namespace ox
