// Turns one abstract route into the concrete routes of one virtual-device type: connected ports
// for each abstract connection, checked against the request, then the connection list as a whole.
// Reads only the routing database, the ports and the request; changes nothing outside its
// result. Callers hold the Global Routing Mutex; the port look-ups take the port manager's mutex
// after it. Never on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "routing/model/DisallowedPorts.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class Port;

// (port type, unroutable ports permitted, device type) -> the port to use, or null.
using PortGetter = std::function<std::shared_ptr<Port>(uint32_t, bool, uint32_t)>;
using PortAcceptance = std::function<bool(const Port&)>;
using PortReferenceSet = std::set<std::shared_ptr<Port>>;

// What one build reads besides the abstract route and the port getter.
struct ConcreteRouteBuildParameters {
  const CategoryInfo* mCategory = nullptr;  // not owned, never null
  CategoryMode mCategoryMode;
  DisallowedPorts mDisallowedPorts;
  std::set<uint32_t> mDisallowedPortTypes;
  std::set<uint32_t> mDefaultAllowedPortTypes;
  uint32_t mStreamCouplingPolicy = corvail::FourCC("coup");
  bool mColistening = false;
  uint32_t mDeviceType = corvail::FourCC("vdef");
  uint32_t mContextID = 0;
  uint32_t mVisibility = 1;
  bool mPermitUnroutablePorts = false;
};

bool AcceptEveryCandidate(const Port& inPort);

// The global set joined with the device type's own set.
PortReferenceSet GetDisallowedPortsForDeviceType(const DisallowedPorts& inPorts, uint32_t inDeviceType);

// The first connected port of the type for the device type, not excluded, accepted; in a
// broadcast category a port out of the ear is never answered.
std::shared_ptr<Port> FindConnectedPortForType(uint32_t inPortType, uint32_t inDeviceType, bool inPermitUnroutable,
                                               const PortReferenceSet& inExcludedPorts, uint32_t inCategoryType,
                                               const PortAcceptance& inAcceptance);

// Answers the given port for a type and device type it fits, else the first connected port of
// the type. A null port is a precondition failure.
PortGetter MakePreferredPortGetter(const std::shared_ptr<Port>& inPort, uint32_t inCategoryType);

// One route when coupled ('coup'), the input route ('vdfi') and the output route when decoupled
// ('decp'), or none. Contract failures throw std::logic_error.
ConcreteRouteList BuildConcreteRoutesFromAbstractRoute(const AbstractRoute& inRoute,
                                                       const ConcreteRouteBuildParameters& inParameters,
                                                       const PortGetter& inPortGetter);
ConcreteRouteList BuildConcreteRoutesExcludingPorts(const AbstractRoute& inRoute,
                                                    const ConcreteRouteBuildParameters& inParameters,
                                                    const PortReferenceSet& inExcludedPorts,
                                                    const PortAcceptance& inAcceptance);

// "{ " + the connections' texts joined by ", " + " }".
std::string ConcreteConnectionListToString(const std::vector<ConcreteConnection>& inConnections);
// "{ " + the ports' names joined by ", " + " }".
std::string PortSetNamesToString(const PortReferenceSet& inPorts);

// Some connection has the port as source or destination.
bool RouteUsesPort(const ConcreteRoute& inRoute, const Port* inPort);

}  // namespace ox
