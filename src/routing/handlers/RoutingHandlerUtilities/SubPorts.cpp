// Which sub-ports of a port a route uses, and their activation on the device and the port.
// Direct writes: nothing here is recorded or undone.
#include <algorithm>
#include <map>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortKindConstants.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "ports/SubPort.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingDatabase.h"
#include "utilities/RunTimeDefaults.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// In InternalIDForSelection this ID lets a configuration with several data sources be considered
// as a match.
constexpr uint32_t kAllSubPorts = FourCC("all ");
constexpr uint32_t kBuiltInMicrophone = FourCC("pmbi");
// Stands in as the internal ID when a run-time selection matches no configuration of the port.
constexpr uint32_t kRunTimeSelection = FourCC("ovrd");

bool IsInputPort(const Port& inPort) { return (inPort.GetFlags() & kPortFlag_Input) != 0; }
std::string PortName(const Port& inPort) { return detail::PortText(inPort.CopyName()); }
std::string DeviceName(const PhysicalDevice& inDevice) { return detail::PortText(inDevice.CopyUID()); }

}  // namespace

namespace RoutingHandlerUtilities {

// Asks for the source side of the connection's properties. Unlike ResolveSubPortSet it has no
// device to fall back on, so the result can be empty and the caller must handle that.
std::vector<uint32_t> GetSubPortsForConnection(const Port* inPort, const MultiRouteProcessingInfo& inInfo,
                                               const ConnectionPropertiesMap* inProperties, uint32_t inMode) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPort != nullptr);
  std::vector<uint32_t> subPorts =
      RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(inPort, inInfo, inProperties, inMode, true);
  if (subPorts.empty()) OX_LOG_NOTE(kLogArea_RoutingUtilities, "%s", "Unable to locate a set of sub-ports.");
  return subPorts;
}

// Differs from GetSubPortsForConnection in the side of the key, which is the destination here, and
// in staying silent about an empty result. The device is required but plays no part in the lookup,
// so its default sub-ports are not used.
std::vector<uint32_t> GetBuiltInMicSubPortsForMode(PhysicalDevice* inDevice, const Port* inPort,
                                                   const MultiRouteProcessingInfo& inInfo,
                                                   const ConnectionPropertiesMap* inProperties, uint32_t inMode) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr && inPort != nullptr);
  return RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(inPort, inInfo, inProperties, inMode, false);
}

// Updates two places that speak different IDs: the device receives data sources, while the port
// remembers an internal sub-port ID.
void ActivateSubPorts(const std::vector<uint32_t>& inSubPorts, Port* inPort, PhysicalDevice* inDevice) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPort != nullptr && inDevice != nullptr);
  // An empty list leaves both the device and the port as they were; it does not deactivate
  // anything.
  if (inSubPorts.empty()) return;
  const bool input = IsInputPort(*inPort);
  const std::string ids = FourCCListToString(inSubPorts);
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Will %smark sub-ports %s active on port %s.", input ? "" : "not ",
                 ids.c_str(), PortName(*inPort).c_str());
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Will activate sub-ports %s for port %s on device %s.", ids.c_str(),
                 PortName(*inPort).c_str(), DeviceName(*inDevice).c_str());
  // A single entry is taken as an internal ID that may stand for several data sources, so it is
  // expanded for the device while the port keeps the unexpanded ID.
  if (inSubPorts.size() == 1) {
    inDevice->SetSubPortsActive(inPort->CopyDataSourcesForInternalSubPortID(inSubPorts.front()), input);
    inPort->SetActiveSubPort(inSubPorts.front());
    return;
  }
  // Several entries are taken as data source IDs already and go to the device without translation.
  inDevice->SetSubPortsActive(inSubPorts, input);
  if (inPort->GetPortType() == kBuiltInMicrophone) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities,
                "Setting multiple sub-ports active on Port: %s.  Converting to a single sub-port with ID: %s",
                PortName(*inPort).c_str(), FourCCToString(kAllSubPorts).c_str());
    inPort->SetActiveSubPort(kAllSubPorts);
    return;
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Attempting to set multiple sub-ports active on Port: %s.  Ignoring.",
              PortName(*inPort).c_str());
}

// Works in two passes: the first merges the sub-ports of all ports into one group for the device,
// the second updates the ports themselves. The ports in the map must not be null, since they are
// dereferenced unchecked.
void AddSubPortsToActivationGroup(const SubPortsByPort& inSubPorts, PhysicalDevice* inDevice, bool inInput) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr);
  std::vector<uint32_t> group;
  // Keeps the first occurrence of each ID, so data sources shared between ports reach the device
  // once and in the order met. The search is linear, which suits short lists.
  const auto add = [&group](uint32_t inID) {
    if (std::find(group.begin(), group.end(), inID) == group.end()) group.push_back(inID);
  };
  for (const auto& [port, subPorts] : inSubPorts) {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Will %sadd sub-ports %s for port %s to activation sub-port group for device %s.",
                   IsInputPort(*port) ? "" : "not ", FourCCListToString(subPorts).c_str(), PortName(*port).c_str(),
                   DeviceName(*inDevice).c_str());
    // The same ID rule as in ActivateSubPorts. If one port has a single ID that expands to 1 and
    // 2, and the next port lists 2 and 3, the group becomes 1, 2, 3.
    if (subPorts.size() == 1) {
      for (const uint32_t id : port->CopyDataSourcesForInternalSubPortID(subPorts.front())) add(id);
    } else {
      for (const uint32_t id : subPorts) add(id);
    }
  }
  // Ports whose lists are all empty produce no group, and the device is then not called at all.
  if (!group.empty()) {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Will activate sub-ports %s on device %s.",
                   FourCCListToString(group).c_str(), DeviceName(*inDevice).c_str());
    // One call covers every port, in the direction given by the caller; the input flag of each
    // port matters only in the pass below.
    inDevice->SetSubPortsActive(group, inInput);
  }
  for (const auto& [port, subPorts] : inSubPorts) {
    const bool input = IsInputPort(*port);
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Will %smark sub-ports %s active on port %s.", input ? "" : "not ",
                   FourCCListToString(subPorts).c_str(), PortName(*port).c_str());
    // Output ports contribute to the group above but their own active sub-port is left alone, as
    // is that of a port with an empty list.
    if (!input || subPorts.empty()) continue;
    if (subPorts.size() == 1) {
      // The port is given the internal ID as listed, not the data sources it was expanded to for
      // the device.
      port->SetActiveSubPort(subPorts.front());
    } else if (port->GetPortType() == kBuiltInMicrophone) {
      OX_LOG_NOTE(kLogArea_RoutingUtilities, "Attempting to set multiple sub-ports active on Port: %s.  Ignoring.",
                  PortName(*port).c_str());
    } else {
      OX_LOG_NOTE(kLogArea_RoutingUtilities,
                  "Setting multiple sub-ports active on Port: %s.  Converting to a single sub-port with ID: %s",
                  PortName(*port).c_str(), FourCCToString(kAllSubPorts).c_str());
      port->SetActiveSubPort(kAllSubPorts);
    }
  }
}

// Turns a resolved set into data source IDs by the same rule the activation methods use: one entry
// is an internal ID to expand, several are returned as they are. An empty list stays empty.
std::vector<uint32_t> ToClientSubPortIDs(const std::vector<uint32_t>& inSubPorts, const Port* inPort) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPort != nullptr);
  if (inSubPorts.size() == 1) return inPort->CopyDataSourcesForInternalSubPortID(inSubPorts.front());
  return inSubPorts;
}

}  // namespace RoutingHandlerUtilities

namespace RoutingHandlerUtilities_Kelvane {

namespace {

// The run-time selection's internal ID: a configuration of exactly those data sources, in order,
// among the single-source ones and those named 'all ', else 'ovrd'.
uint32_t InternalIDForSelection(const Port& inPort, const std::vector<uint32_t>& inSelection) {
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Attempting to find an internal ID for data sources specified by preference: %s",
                 FourCCListToString(inSelection).c_str());
  for (const std::shared_ptr<SubPort>& subPort : inPort.GetSubPorts()) {
    // The list may hold null entries, which are skipped.
    if (subPort == nullptr) continue;
    for (const PolarPatternConfig& config : subPort->GetConfigs()) {
      // The size test admits no partial match. For the selection 1, 2 an 'all ' configuration
      // holding 1, 2 qualifies, but one holding 1, 2, 3 does not, nor does a configuration with
      // another ID that holds 1, 2.
      const bool candidate = (config.mDataSourceID == kAllSubPorts || config.mDataSources.size() == 1) &&
                             config.mDataSources.size() == inSelection.size();
      // The vectors are compared element by element, so 2, 1 does not match 1, 2. The first match
      // in the port's own order wins.
      if (!candidate || config.mDataSources != inSelection) continue;
      OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Found matching internal ID: %s",
                     FourCCToString(config.mDataSourceID).c_str());
      return config.mDataSourceID;
    }
  }
  OX_LOG_DETAILS(kLogArea_RoutingUtilities,
                 "Did not find a matching internal ID for data sources specified by preference.  Using %s",
                 FourCCToString(kRunTimeSelection).c_str());
  return kRunTimeSelection;
}

// The microphone's override, where the route's own mode (not the default mode) permits it.
std::vector<uint32_t> InternalOverride(const Port& inPort, const MultiRouteProcessingInfo& inInfo) {
  const auto* microphone = dynamic_cast<const Port_MicrophoneBuiltIn_Kelvane*>(&inPort);
  // An empty result means there is no override, and the caller goes on to its next source. Both a
  // port of another class and a route without category information end here.
  if (microphone == nullptr || inInfo.mCategoryInfo == nullptr) return {};
  const CategoryModeSettingsMap& modes = inInfo.mCategoryInfo->mModeSettings;
  const auto mode = modes.find(inInfo.mCategoryMode.mMode);
  // The flag has to be present as well as true; an unset flag forbids the override just as false
  // does.
  if (mode == modes.end() || !mode->second.mFlagD || !mode->second.mFlagD.Value()) return {};
  const Option<uint32_t>& override = microphone->GetPreferredSubPortOverride();
  if (!override) return {};
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Resolved sub-port set inquiry using internal sub-port override: %s.",
                 FourCCToString(override.Value()).c_str());
  return {override.Value()};
}

}  // namespace

// Tries the sources in falling priority and returns the first set that is not empty: for the
// built-in microphone the run-time selection or else the internal override, then the client's
// preferred sub-ports, then the connection's properties. Changing the order changes which setting
// wins.
std::vector<uint32_t> ResolvePortSubPortSet(const Port* inPort, const MultiRouteProcessingInfo& inInfo,
                                            const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                            bool inFirstSide) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPort != nullptr);
  std::vector<uint32_t> subPorts;
  // A microphone without sub-ports skips both overrides, as it has nothing they could name.
  if (inPort->GetPortType() == kBuiltInMicrophone && !inPort->GetSubPorts().empty()) {
    const std::vector<uint32_t> selection = RunTimeDefaults::GetBuiltInMicSelection();
    // The internal override is consulted only when no run-time selection exists, so the two are
    // never combined.
    if (selection.empty()) {
      subPorts = InternalOverride(*inPort, inInfo);
    } else {
      // The lookup falls back to 'ovrd' and so always yields an ID. A run-time selection therefore
      // ends the search at the return below, even when no configuration matches it.
      AppendUniqueUInt32(subPorts, InternalIDForSelection(*inPort, selection));
      OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Resolved sub-port set inquiry using system defaults override: %s.",
                     FourCCListToString(subPorts).c_str());
      // The selection is read a second time, so this throws if it was cleared after the first
      // read.
      OX_THROW_IF(kLogArea_RoutingUtilities, RunTimeDefaults::GetBuiltInMicSelection().empty(), std::logic_error,
                  "Expected non-empty result from Defaults_GetOverriddenBuiltInMicSubPorts");
    }
    if (!subPorts.empty()) return subPorts;
  }
  for (const auto& [port, requested] : inInfo.mPreferredSubPorts) {
    // Preferences are matched by the identity of the port object, not by its type or ID.
    if (port.get() != inPort) continue;
    subPorts = requested;
    if (!subPorts.empty()) {
      OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Resolved sub-port set inquiry using client-specified sub-ports: %s.",
                     FourCCListToString(subPorts).c_str());
      return subPorts;
    }
    // The port's entry was found but is empty. That is no preference at all, so the search
    // continues with the connection's properties.
    break;
  }
  // Without properties the last source is missing, and the empty result tells the caller that
  // nothing was resolved.
  if (inProperties == nullptr) return {};
  // The mode in this key is the caller's argument, whereas InternalOverride reads the mode from
  // the route's own category mode.
  const PortConfigurationKey key(inFirstSide ? kPortConfigurationSide_Source : kPortConfigurationSide_Destination,
                                 inMode, GetDefaultSystemAudioEffectsSettings(), inPort->GetSubType());
  subPorts = FindModeSettingsWithSecondaryFallback(*inProperties, key);
  if (!subPorts.empty()) {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Resolved sub-port set inquiry using the connection's ModeMap: %s.",
                   FourCCListToString(subPorts).c_str());
  }
  return subPorts;
}

// Adds a last resort to ResolvePortSubPortSet: the device's default for the port's type, asked
// only when the port, the client and the source side of the connection's properties gave nothing.
// Even this can be empty.
std::vector<uint32_t> ResolveSubPortSet(PhysicalDevice* inDevice, const Port* inPort,
                                        const MultiRouteProcessingInfo& inInfo,
                                        const ConnectionPropertiesMap* inProperties, uint32_t inMode) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr && inPort != nullptr);
  std::vector<uint32_t> subPorts =
      RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(inPort, inInfo, inProperties, inMode, true);
  if (!subPorts.empty()) return subPorts;
  subPorts = inDevice->GetDefaultSubPorts(inPort->GetPortType());
  if (!subPorts.empty()) {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities,
                   "Resolved sub-port set inquiry using the device's default sub-port lookup mechanism: %s.",
                   FourCCListToString(subPorts).c_str());
  }
  return subPorts;
}

}  // namespace RoutingHandlerUtilities_Kelvane
}  // namespace ox
