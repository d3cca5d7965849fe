// Who or what started a route: the request's trigger and the activating device. A value record,
// copied by its users; no locks.
#pragma once

#include <cstdint>
#include <string>

#include "corvail/FourCC.h"

namespace ox {

struct RouteInitiationInfo {
  uint32_t mTrigger = corvail::FourCC("none");
  std::string mDeviceUID;  // empty when no device is named
};

}  // namespace ox
