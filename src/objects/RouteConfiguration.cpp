#include "objects/RouteConfiguration.h"

#include "routing/engine/RoutingManager.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace ox {

uint32_t MapModeToMultichannelMode(const RoutingManager& inManager, uint32_t inMode, uint32_t inDeviceType) {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  if (product < 2 || product > 5 || inManager.GetMultichannelDeviceTypes().count(inDeviceType) == 0) return inMode;
  if (inMode == corvail::FourCC("imdf")) return corvail::FourCC("mcdf");
  if (inMode == corvail::FourCC("movp")) return corvail::FourCC("mcmv");
  return inMode;
}

uint32_t ReportedCategory(uint32_t inCategory) {
  return inCategory == corvail::FourCC("cspr") ? corvail::FourCC("cpar") : inCategory;
}

void ReportSpeechRecognitionAsPlayAndRecord(RouteConfiguration& ioRoute) {
  ioRoute.mCategoryMode.mCategory = ReportedCategory(ioRoute.mCategoryMode.mCategory);
}

}  // namespace ox
