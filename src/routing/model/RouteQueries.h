// Yes/no questions about the routes built so far and their ports, asked by the routing engine,
// the routing handlers and the alternate virtual devices, and the small readers of variant values
// the route utilities use. Stateless; the caller's thread under the Global Routing Mutex; the
// connected-port questions take the port manager's mutex. Never on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "routing/model/RoutingTypes.h"
#include "utilities/VariType.h"

namespace ox {

class PhysicalDevice;

// The concrete routes accumulated for one activation; the default route is the first 'vdef'
// route of context 0.
using ConcreteRouteRefList = std::vector<std::reference_wrapper<const ConcreteRoute>>;
// Ports without duplicates, ordered by identity.
using PortSet = std::set<std::shared_ptr<Port>>;
using PortPredicate = std::function<bool(const Port&)>;

const ConcreteRoute* FindDefaultRoute(const ConcreteRouteRefList& inRoutes);

// 'cpvc' always; 'vehb' while a 'psao' port is connected.
bool IsDeviceTypeRoutable(uint32_t inTrigger);
// 'btdt', 'hdvc', 'cpvc', 'davc' with a device identifier; 'vehb' as routable.
bool IsDeviceTypeAvailableForPort(uint32_t inTrigger, const std::string& inTriggerDeviceID);

// Each connection's destination, then its source, when the predicate accepts it. An empty
// predicate throws std::bad_function_call.
PortSet CollectConnectionsMatching(const std::vector<ConcreteConnection>& inConnections,
                                   const PortPredicate& inPredicate);
// The 'phpB' ports.
PortSet CollectConnectionsOfKind(const std::vector<ConcreteConnection>& inConnections);

bool DefaultRouteUsesPortType(uint32_t inPortType, const ConcreteRouteRefList& inRoutes);
// A port without an endpoint type counts as 'epun'.
bool ConnectionHasEndpointType(uint32_t inEndpointType, const ConcreteConnection& inConnection);
bool DefaultRouteContainsPort(uint32_t inEndpointType, const ConcreteRouteRefList& inRoutes);
// Quarnell headphones (with out-of-band speech input when inRequireSpeechInput) on the first
// 'vdef' route of any context.
bool DefaultRouteHasConnectionMatching(const ConcreteRouteRefList& inRoutes, bool inRequireSpeechInput);
// Two distinct A2DP ports and a destination whose device offers several Bluetooth profiles.
bool DefaultRouteHasSeveralConnections(const ConcreteRouteRefList& inRoutes);
bool RouteHasInEarDestination(const ConcreteRoute& inRoute);
bool DefaultRouteSatisfies(const ConcreteRouteRefList& inRoutes);
// Some connected port has out-of-band speech input available and reports it.
bool AnyPortMatches();
// Whether the device's sound changes with personal media accommodation (its 'swsp' property).
bool DeviceChangesBasedOnTamber(const Port& inPort);

// The predicate of DefaultRouteHasConnectionMatching.
bool IsQuarnellHeadphonePort(const Port& inPort, bool inRequireSpeechInput);
// The callbacks handed to port and device checks.
bool IsOutOfBandSpeechInputAvailable(const Port& inPort);
bool DeviceUsesOwnMicrophoneForNembra(const PhysicalDevice& inDevice);

// Empty when the key is absent; a stored value that is no boolean throws the bad-cast error.
boost::optional<bool> GetOptionalBoolForKey(const VariTypeMap& inMap, uint32_t inKey);
void AppendVariTypeAsUInt32(std::vector<uint32_t>& ioValues, const VariType& inValue);
void AppendVariTypeAsFloat(std::vector<float>& ioValues, const VariType& inValue);

}  // namespace ox
