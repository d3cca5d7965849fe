// The mode a route change asks for on a multichannel product. Control threads, under the Global
// Routing Mutex as the manager's reads.
#pragma once

#include <cstdint>

namespace ox {

class RoutingManager;

// On products 2 to 5, for a device type with multichannel modes: 'imdf' -> 'mcdf', 'movp' ->
// 'mcmv'; every other mode unchanged.
uint32_t MapModeToMultichannelMode(const RoutingManager& inManager, uint32_t inMode, uint32_t inDeviceType);

}  // namespace ox
