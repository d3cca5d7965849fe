/*
 * Swaps codes in a route: a mode for its multichannel counterpart, and category 'cspr' for 'cpar',
 * leaving other values as they are.
 */
#include "plugin/RouteConfiguration.h"

#include "routing/RoutingManager.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace ox {

uint32_t MapModeToMultichannelMode(const RoutingManager& inManager, uint32_t inMode, uint32_t inDeviceType) {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  // Both tests must pass: on product 6, or for a device type the manager doesn't list, 'movp'
  // stays 'movp'.
  if (product < 2 || product > 5 || inManager.GetMultichannelDeviceTypes().count(inDeviceType) == 0) return inMode;
  if (inMode == corvail::FourCC("imdf")) return corvail::FourCC("mcdf");
  if (inMode == corvail::FourCC("movp")) return corvail::FourCC("mcmv");
  return inMode;
}

void ReportSpeechRecognitionAsPlayAndRecord(RouteConfiguration& ioRoute) {
  if (ioRoute.mCategoryMode.mCategory == corvail::FourCC("cspr")) ioRoute.mCategoryMode.mCategory = corvail::FourCC("cpar");
}

}  // namespace ox
