#include "routing/model/RouteQueries.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "services/SaldorInterface.h"
#include "utilities/Log.h"
#include "utilities/ProductSettings.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kDefaultDeviceType = FourCC("vdef");
constexpr uint32_t kUnknownEndpoint = FourCC("epun");

template <class Test>
bool DefaultRouteHasConnection(const ConcreteRouteRefList& routes, Test test) {
  const ConcreteRoute* const route = FindDefaultRoute(routes);
  if (route == nullptr) return false;
  for (const ConcreteConnection& connection : route->mConnections) {
    if (test(connection)) return true;
  }
  return false;
}

bool HasPortType(const std::shared_ptr<Port>& port, uint32_t portType) {
  return port != nullptr && port->GetPortType() == portType;
}

uint32_t EndpointTypeOf(const std::shared_ptr<Port>& port) {
  if (port == nullptr) return kUnknownEndpoint;
  const Option<uint32_t> endpoint = port->GetTypeAttribute();
  return endpoint ? endpoint.Value() : kUnknownEndpoint;
}

}  // namespace

const ConcreteRoute* FindDefaultRoute(const ConcreteRouteRefList& inRoutes) {
  for (const ConcreteRoute& route : inRoutes) {
    if (route.mIdentity.mDeviceType == kDefaultDeviceType && route.mIdentity.mContextID == 0) return &route;
  }
  return nullptr;
}

bool IsDeviceTypeRoutable(uint32_t inTrigger) {
  if (inTrigger == FourCC("cpvc")) return true;
  if (inTrigger != FourCC("vehb")) return false;
  PortFilter filter;
  filter.mPortTypes = {FourCC("psao")};
  return !PortManager::GetInstance().CopyConnectedPortsMatching(filter).empty();
}

bool IsDeviceTypeAvailableForPort(uint32_t inTrigger, const std::string& inTriggerDeviceID) {
  if (IsOneOf(inTrigger, {FourCC("btdt"), FourCC("hdvc"), FourCC("cpvc"), FourCC("davc")})) {
    return !inTriggerDeviceID.empty();
  }
  return inTrigger == FourCC("vehb") && IsDeviceTypeRoutable(inTrigger);
}

PortSet CollectConnectionsMatching(const std::vector<ConcreteConnection>& inConnections,
                                   const PortPredicate& inPredicate) {
  if (!inPredicate) throw std::bad_function_call();
  PortSet ports;
  for (const ConcreteConnection& connection : inConnections) {
    for (const std::shared_ptr<Port>* port : {&connection.mDestinationPort, &connection.mSourcePort}) {
      if (*port != nullptr && inPredicate(**port)) ports.insert(*port);
    }
  }
  return ports;
}

PortSet CollectConnectionsOfKind(const std::vector<ConcreteConnection>& inConnections) {
  return CollectConnectionsMatching(inConnections,
                                    [](const Port& port) { return port.GetPortType() == FourCC("phpB"); });
}

bool DefaultRouteUsesPortType(uint32_t inPortType, const ConcreteRouteRefList& inRoutes) {
  return DefaultRouteHasConnection(inRoutes, [inPortType](const ConcreteConnection& connection) {
    return HasPortType(connection.mSourcePort, inPortType) || HasPortType(connection.mDestinationPort, inPortType);
  });
}

bool ConnectionHasEndpointType(uint32_t inEndpointType, const ConcreteConnection& inConnection) {
  return EndpointTypeOf(inConnection.mSourcePort) == inEndpointType ||
         EndpointTypeOf(inConnection.mDestinationPort) == inEndpointType;
}

bool DefaultRouteContainsPort(uint32_t inEndpointType, const ConcreteRouteRefList& inRoutes) {
  return DefaultRouteHasConnection(inRoutes, [inEndpointType](const ConcreteConnection& connection) {
    return ConnectionHasEndpointType(inEndpointType, connection);
  });
}

bool IsQuarnellHeadphonePort(const Port& inPort, bool inRequireSpeechInput) {
  if (!PortUtilities::IsPortDeviceFlagSet(&inPort)) return false;
  // A Quarnell accessory port is connected and has its device.
  if (!inRequireSpeechInput) return true;
  if (inPort.GetPortType() == FourCC("phpB")) return inPort.HasDeviceIdentifiers();
  return PortUtilities::HFPPortHasQualifyingPartner(&inPort);
}

bool DefaultRouteHasConnectionMatching(const ConcreteRouteRefList& inRoutes, bool inRequireSpeechInput) {
  for (const ConcreteRoute& route : inRoutes) {
    if (route.mIdentity.mDeviceType != kDefaultDeviceType) continue;
    return !CollectConnectionsMatching(route.mConnections, [inRequireSpeechInput](const Port& port) {
              return IsQuarnellHeadphonePort(port, inRequireSpeechInput);
            }).empty();
  }
  return false;
}

bool DefaultRouteHasSeveralConnections(const ConcreteRouteRefList& inRoutes) {
  const ConcreteRoute* const route = FindDefaultRoute(inRoutes);
  if (route == nullptr || CollectConnectionsOfKind(route->mConnections).size() < 2) return false;
  for (const ConcreteConnection& connection : route->mConnections) {
    if (connection.mDestinationPort != nullptr &&
        PortUtilities::PortDeviceHasMultipleProfiles(connection.mDestinationPort.get())) {
      return true;
    }
  }
  return false;
}

bool RouteHasInEarDestination(const ConcreteRoute& inRoute) {
  for (const ConcreteConnection& connection : inRoute.mConnections) {
    if (connection.mDestinationPort != nullptr && connection.mDestinationPort->GetInEarState(true) == 1) return true;
  }
  return false;
}

bool DefaultRouteSatisfies(const ConcreteRouteRefList& inRoutes) {
  for (const ConcreteRoute& route : inRoutes) {
    if (route.mIdentity.mDeviceType == kDefaultDeviceType && route.mIdentity.mContextID == 0 &&
        RouteHasInEarDestination(route)) {
      return true;
    }
  }
  return false;
}

bool AnyPortMatches() {
  for (const std::shared_ptr<Port>& port : PortManager::GetInstance().CopyAllConnectedPorts()) {
    if (IsOutOfBandSpeechInputAvailable(*port) && port->SupportsAlternateOXT()) return true;
  }
  return false;
}

bool DeviceChangesBasedOnTamber(const Port& inPort) {
  const PhysicalDevice* const device = inPort.GetOwningDevice();
  if (device == nullptr || !PortUtilities::DeviceHasSwsp(device)) return false;
  const auto [status, productID] =
      GetObjectPropertyUInt32(*device, CorvailPropertyAddress{FourCC("baid"), FourCC("glob"), 0}, 0, nullptr);
  if (status != 0 || !productID || productID.Value() != kProductSettings.mAccommodationOverEarProductID) return true;
  const bool changes = SaldorInterface::IsPersonalMediaAccommodationActive();
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Device changes based on Tamber: %u", changes ? 1u : 0u);
  return changes;
}

bool IsOutOfBandSpeechInputAvailable(const Port& inPort) { return inPort.IsAlternateOXTActive(); }

bool DeviceUsesOwnMicrophoneForNembra(const PhysicalDevice& inDevice) {
  const auto [read, features] = CopyBluetoothFeatures(inDevice);
  if (!read || !features) return false;
  return GetBluetoothFeature(features, "kBluetoothAudioDeviceFeatureNembraUseDeviceMic").value_or(false);
}

boost::optional<bool> GetOptionalBoolForKey(const VariTypeMap& inMap, uint32_t inKey) {
  const auto found = inMap.find(inKey);
  if (found == inMap.end()) return boost::none;
  return found->second.GetBool();
}

void AppendVariTypeAsUInt32(std::vector<uint32_t>& ioValues, const VariType& inValue) {
  ioValues.push_back(inValue.GetUInt32());
}

void AppendVariTypeAsFloat(std::vector<float>& ioValues, const VariType& inValue) {
  ioValues.push_back(inValue.GetFloat32());
}

}  // namespace ox
