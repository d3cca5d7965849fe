// The ports a route request excludes, globally and per virtual-device type: as ports (requests,
// commands, activation) and as port UIDs (what the routing manager keeps between requests, so
// that a port that went away and came back is still recognised). Plain values used under the
// Global Routing Mutex; never on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace ox {

class Port;

template <class Element>
struct DisallowedPortsOf {
  std::set<Element> mGlobal;
  std::map<uint32_t, std::set<Element>> mPerDeviceType;  // by virtual-device type
};

using DisallowedPorts = DisallowedPortsOf<std::shared_ptr<Port>>;
using DisallowedPortUIDs = DisallowedPortsOf<std::string>;

// Every port replaced by its UID; the device-type keys are kept.
DisallowedPortUIDs MakeDisallowedPortUIDs(const DisallowedPorts& inPorts);

// " { Global : { names } OXT Specific Ports : [ 'type' : { names }; ... ] }"
std::string DisallowedPortsToString(const DisallowedPorts& inPorts);
std::string DisallowedPortsPerDeviceTypeToString(const std::map<uint32_t, std::set<std::shared_ptr<Port>>>& inPorts);
// The same layout with UIDs.
std::string DisallowedPortsToString(const DisallowedPortUIDs& inUIDs);

}  // namespace ox
