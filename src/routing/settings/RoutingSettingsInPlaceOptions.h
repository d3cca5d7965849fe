// The routing options that the product switch assigns itself: for the products built without an
// option preset, and the few values some products change after their preset. Runs inside the
// routing database's one-time build; never on an IO thread.
#pragma once

#include <cstdint>

#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// Assigns the product's values over a freshly constructed record and answers true; answers false
// and leaves the record alone for a product whose options are not assigned in place. Products 17,
// 18, 34, 35, 70 and 71 also load the graph configuration file and the speaker-protection presets,
// and throw what loading throws.
bool AssignInPlaceRoutingOptions(uint32_t inProduct, RoutingSettingsOptions& ioOptions);

// The values products 24, 41, 44, 166 and 167 assign over their preset's record; false, with the
// record untouched, for any other product.
bool AssignRoutingOptionsAfterPreset(uint32_t inProduct, RoutingSettingsOptions& ioOptions);

}  // namespace ox
