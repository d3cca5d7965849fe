// The routing options that the product switch assigns itself for the phone products built
// without an option preset. Runs inside the routing database's one-time build; never on an IO
// thread.
#pragma once

#include <cstdint>

#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// Assigns the product's values over a freshly constructed record and answers true; answers false
// and leaves the record alone for a product whose options are not assigned in place. Products 17,
// 18, 34 and 35 also load the graph configuration file and the speaker-protection presets, and
// throw what loading throws.
bool AssignInPlaceRoutingOptions(uint32_t inProduct, RoutingSettingsOptions& ioOptions);

}  // namespace ox
