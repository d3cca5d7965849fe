#include "debug/HapticDebugCapturesPolicy.h"

#include "routing/RouteProcessingInfo.h"
#include "utilities/Log.h"

namespace ox {

AggregateDevice::IODelegateList HapticDebugCapturesPolicy::SetupHapticDebugDelegate(
    uint32_t, const RouteProcessingInfo& inRoute, const std::vector<uint32_t>&) {
  OX_LOG_NOTE(kLogArea_Haptics, "No relevant connections for haptic debug: %s",
              RouteProcessingInfoToString(inRoute).c_str());
  return {};
}

}  // namespace ox
