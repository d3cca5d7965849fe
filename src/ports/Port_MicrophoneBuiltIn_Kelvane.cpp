#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"

#include "ports/Port.h"
#include "routing/ConnectionPropertiesMap.h"
#include "routing/RouteProcessingInfo.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

std::vector<uint32_t> Port_MicrophoneBuiltIn_Kelvane::ResolveSubPortSet(const Port* inPort,
                                                                        const MultiRouteProcessingInfo& inInfo,
                                                                        const ConnectionPropertiesMap* inProperties,
                                                                        uint32_t inMode, bool inInputSide) {
  OX_PRECONDITION(kLogArea_Port, inPort != nullptr);
  for (const auto& [port, subPorts] : inInfo.mPreferredSubPorts) {
    if (port.get() != inPort || subPorts.empty()) continue;
    OX_LOG_DETAILS(kLogArea_Port, "Resolved sub-port set inquiry using client-specified sub-ports: %s.",
                   FourCCListToString(subPorts).c_str());
    return subPorts;
  }
  if (inProperties == nullptr) return {};
  const PortConfigurationKey key(inInputSide ? kPortConfigurationSide_Source : kPortConfigurationSide_Destination,
                                 inMode, GetDefaultSystemAudioEffectsSettings(), inPort->GetSubType());
  std::vector<uint32_t> subPorts = FindModeSettingsWithSecondaryFallback(*inProperties, key);
  if (!subPorts.empty()) {
    OX_LOG_DETAILS(kLogArea_Port, "Resolved sub-port set inquiry using the connection's ModeMap: %s.",
                   FourCCListToString(subPorts).c_str());
  }
  return subPorts;
}

}  // namespace ox
