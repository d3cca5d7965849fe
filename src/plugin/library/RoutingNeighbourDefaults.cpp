// What the routing records ask of other subsystems (the hearing-aid settings, the per-product
// device settings) and of the port utilities, whose fakes the routing tests bring.
// Built into liborvex.so and into tests that run the plug-in without fakes of their own; never into orvex_core, so that the routing tests' fakes stay the only definitions there.
// Stateless; any non-IO thread.
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "routing/RoutingNeighbours.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

// The settings manager's stored preferences; Automatic (2) while there is none.
int32_t GetHearingAidCallAudioRouteSetting() {
  const SystemSettingsManager_Kelvane* manager = SystemSettingsManager_Kelvane::FindInstance();
  return manager != nullptr ? static_cast<int32_t>(manager->GetHearingAidCallAudioRoutingPreference()) : 2;
}
int32_t GetHearingAidMediaAudioRouteSetting() {
  const SystemSettingsManager_Kelvane* manager = SystemSettingsManager_Kelvane::FindInstance();
  return manager != nullptr ? static_cast<int32_t>(manager->GetHearingAidMediaAudioRoutingPreference()) : 2;
}

// The product's device settings; a product that does not allow it gets no codec wind filter table.
bool IsCodecWindFilterUseAllowed() { return DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed; }

}  // namespace ox
