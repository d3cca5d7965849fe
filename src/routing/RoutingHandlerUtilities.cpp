/*
 * Gives the routing handlers a guarded property write and a mapping from mode to stream usage. The
 * sub-port and volume queries ignore their arguments and return empty or default-built values.
 */
#include "routing/RoutingHandlerUtilities.h"

#include "corvail/FourCC.h"
#include "hal/Object.h"

namespace ox {

CorvailStatus SetPropertyDataIfSettable(Object& inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                        const void* inData) {
  // The existence test comes first and short-circuits, so an absent property is not asked whether
  // it is settable. Skipping also returns 0, so the caller cannot tell it from a completed write.
  if (!inObject.HasProperty(inAddress) || !inObject.IsPropertySettable(inAddress)) return 0;
  inObject.SetPropertyData(inAddress, 0, nullptr, inDataSize, inData);
  return 0;
}

uint32_t GetStreamUsageForMode(uint32_t inMode) {
  switch (inMode) {
    case corvail::FourCC("hacc"):
      return corvail::FourCC("rlls");
    // These five modes share one result; a mode not listed in the switch, zero included, gets
    // 'raud'.
    case corvail::FourCC("vhst"):
    case corvail::FourCC("vrcg"):
    case corvail::FourCC("vrom"):
    case corvail::FourCC("vrnb"):
    case corvail::FourCC("vmsg"):
      return corvail::FourCC("rvoc");
    default:
      return corvail::FourCC("raud");
  }
}

namespace RoutingHandlerUtilities {

std::vector<uint32_t> GetSubPortsForConnection(const Port&, const MultiRouteProcessingInfo&,
                                               const ConnectionPropertiesMap&, uint32_t) {
  return {};
}

VolumeProperties GetInputVolumeLimits(bool, bool, const Port&, const Port*, const std::vector<uint32_t>&,
                                      const ConnectionPropertiesMap&, uint32_t) {
  return {};
}

VolumeProperties GetExtendedVolumeDescription(const Port&, const ConnectionPropertiesMap&,
                                              const MultiRouteProcessingInfo&, uint32_t) {
  return {};
}

}  // namespace RoutingHandlerUtilities
}  // namespace ox
