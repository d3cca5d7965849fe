#include "routing/model/DisallowedPorts.h"

#include <vector>

#include "ports/Port.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

std::string PortNamesText(const std::set<std::shared_ptr<Port>>& inPorts) {
  return PortListToString(std::vector<std::shared_ptr<Port>>(inPorts.begin(), inPorts.end()), true);
}

std::string UIDsText(const std::set<std::string>& inUIDs) {
  return detail::JoinPortTexts(std::vector<std::string>(inUIDs.begin(), inUIDs.end()));
}

template <class Element, class SetText>
std::string PerDeviceTypeText(const std::map<uint32_t, std::set<Element>>& inSets, SetText inSetText) {
  std::string text = " [ ";
  bool first = true;
  for (const auto& [deviceType, set] : inSets) {
    if (!first) text += "; ";
    first = false;
    text += FourCCToString(deviceType) + " : " + inSetText(set);
  }
  return text + " ]";
}

std::string Layout(const std::string& inGlobal, const std::string& inPerDeviceType) {
  return " { Global : " + inGlobal + " OXT Specific Ports :" + inPerDeviceType + " }";
}

}  // namespace

DisallowedPortUIDs MakeDisallowedPortUIDs(const DisallowedPorts& inPorts) {
  const auto uids = [](const std::set<std::shared_ptr<Port>>& ports) {
    std::set<std::string> result;
    for (const std::shared_ptr<Port>& port : ports) {
      if (port != nullptr) result.insert(detail::PortText(port->CopyUID()));
    }
    return result;
  };
  DisallowedPortUIDs result;
  result.mGlobal = uids(inPorts.mGlobal);
  for (const auto& [deviceType, ports] : inPorts.mPerDeviceType) result.mPerDeviceType[deviceType] = uids(ports);
  return result;
}

std::string DisallowedPortsPerDeviceTypeToString(const std::map<uint32_t, std::set<std::shared_ptr<Port>>>& inPorts) {
  return PerDeviceTypeText(inPorts, PortNamesText);
}

std::string DisallowedPortsToString(const DisallowedPorts& inPorts) {
  return Layout(PortNamesText(inPorts.mGlobal), DisallowedPortsPerDeviceTypeToString(inPorts.mPerDeviceType));
}

std::string DisallowedPortsToString(const DisallowedPortUIDs& inUIDs) {
  return Layout(UIDsText(inUIDs.mGlobal), PerDeviceTypeText(inUIDs.mPerDeviceType, UIDsText));
}

}  // namespace ox
