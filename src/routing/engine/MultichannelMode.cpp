#include "routing/engine/MultichannelMode.h"

#include "corvail/FourCC.h"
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

}  // namespace ox
