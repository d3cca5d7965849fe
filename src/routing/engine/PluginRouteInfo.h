// The route part of what a routing operation answers (services/PluginRouteUpdateResult.h): the
// route now in force after a successful route change. A value built on the routing caller's
// thread and only read afterwards; no locks, never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/model/DeviceContext.h"
#include "routing/model/RoutingTypes.h"
#include "services/PluginRouteUpdateResult.h"

namespace ox {

// The route part of a successful route change.
struct PluginRouteInfo {
  CategoryMode mCategoryMode;  // of the default device's route ('vdef', context 0)
  // Changed device contexts first, then torn-down ones.
  std::vector<DeviceInfoState> mDeviceStates;
  bool mColisteningActive = false;
};

}  // namespace ox
