#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "routing/ConnectionPropertiesMap.h"
#include "routing/RouteProcessingInfo.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// The override of each port that has one; a port that is gone drops out on the next change.
std::mutex sOverrideMutex;
std::map<std::weak_ptr<Port>, uint32_t, std::owner_less<std::weak_ptr<Port>>> sOverrides;

void DropGonePorts() {
  for (auto it = sOverrides.begin(); it != sOverrides.end();) it = it->first.expired() ? sOverrides.erase(it) : std::next(it);
}

}  // namespace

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

void Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(const std::shared_ptr<Port>& inPort, bool inSet,
                                                                  bool inSilent) {
  OX_PRECONDITION(kLogArea_Port, inPort != nullptr);
  const std::string name = TL::QB::ConvertToStdString(inPort->GetName().Get());
  {
    std::lock_guard<std::mutex> lock(sOverrideMutex);
    DropGonePorts();
    if (!inSet) {
      const auto found = sOverrides.find(inPort);
      if (found == sOverrides.end()) return;
      OX_LOG_NOTE(kLogArea_Port, "Clearing preferred sub-port override on port %s", name.c_str());
      sOverrides.erase(found);
    } else {
      const uint32_t wanted = corvail::FourCC("mc02");
      OX_LOG_NOTE(kLogArea_Port, "Setting preferred sub-port override %s on port %s", FourCCToString(wanted).c_str(),
                  name.c_str());
      const SubPortList& subPorts = inPort->GetSubPorts();
      const auto subPort = std::find_if(subPorts.begin(), subPorts.end(), [&](const std::shared_ptr<SubPort>& s) {
        return s != nullptr && s->GetID() == wanted;
      });
      OX_THROW_IF(kLogArea_Port, subPort == subPorts.end(), std::logic_error,
                  "Attempt to set unknown sub-port (%s) preferred override on port with type %s. Requested sub-port: %s",
                  FourCCToString(wanted).c_str(), FourCCToString(inPort->GetPortType()).c_str(),
                  FourCCToString(wanted).c_str());
      const uint32_t internalID = GetSubPortIDForPolarPattern(**subPort, Option<uint32_t>());
      const auto found = sOverrides.find(inPort);
      if (found != sOverrides.end() && found->second == internalID) return;
      sOverrides[inPort] = internalID;
    }
  }
  PortManager::GetInstance().UpdatePort(corvail::FourCC("ppup"), inPort, inSilent);
}

Option<uint32_t> Port_MicrophoneBuiltIn_Kelvane::GetPreferredSubPortOverride(const Port& inPort) {
  std::lock_guard<std::mutex> lock(sOverrideMutex);
  for (const auto& [port, internalID] : sOverrides) {
    if (port.lock().get() == &inPort) return Option<uint32_t>(internalID);
  }
  return Option<uint32_t>();
}

}  // namespace ox
