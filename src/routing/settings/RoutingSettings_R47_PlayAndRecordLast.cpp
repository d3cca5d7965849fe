#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

void BuildR47PlayAndRecordLast(R47Build&) {}

}  // namespace ox
