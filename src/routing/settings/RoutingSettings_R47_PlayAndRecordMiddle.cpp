#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

void BuildR47PlayAndRecordMiddle(R47Build&) {}

}  // namespace ox
