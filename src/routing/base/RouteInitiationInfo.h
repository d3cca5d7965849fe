// Who or what started a route: the request's trigger, the activating device and two further codes
// of the initiation, carried along. A value record, copied by its users; no locks.
#pragma once

#include <cstdint>
#include <string>

#include "corvail/FourCC.h"

namespace ox {

struct RouteInitiationInfo {
  uint32_t mTrigger = corvail::FourCC("none");
  std::string mDeviceUID;  // empty when no device is named
  uint32_t mAccessibilityPreference = corvail::FourCC("auto");
  uint32_t mCallDirection = corvail::FourCC("unde");
};

}  // namespace ox
