// The default device's concrete routes of one abstract route, less the connections that policy
// forbids at this moment: the ringer switch, the alert categories' rules and null outputs that
// other outputs make unnecessary. Under the Global Routing Mutex, on the caller's thread.
#include <algorithm>
#include <stdexcept>

#include "physical/PhysicalDevice.h"
#include "ports/PortUtilities.h"
#include "device/AlternateOXT.h"
#include "routing/engine/ConcreteRouteBuilder.h"
#include "routing/model/RouteQueries.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kInEar = 1;
constexpr uint32_t kOutOfEar = 2;

void RequireBothPorts(const ConcreteConnection& inConnection) {
  OX_THROW_IF(kLogArea_Utilities, inConnection.mSourcePort == nullptr || inConnection.mDestinationPort == nullptr,
              std::runtime_error, "Encountered concrete route with NULL source or destination.");
}

std::string TypeText(const std::shared_ptr<Port>& inPort) { return FourCCToString(inPort->GetPortType()); }

bool IsConnectionSilencedByRinger(const ConcreteConnection& inConnection) {
  RequireBothPorts(inConnection);
  const bool silenced = ((inConnection.mSourcePort->GetFlags() | inConnection.mDestinationPort->GetFlags()) &
                         kPortFlag_CulledWhenRingerOff) != 0;
  if (silenced) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
            "Culling route connection because ringer switch is off. Source port type = '%s', Destination port type = "
            "'%s'",
            TypeText(inConnection.mSourcePort).c_str(), TypeText(inConnection.mDestinationPort).c_str());
  }
  return silenced;
}

bool IsStolbarBluetoothDestination(const ConcreteConnection& inConnection) {
  RequireBothPorts(inConnection);
  const Option<uint32_t> endpoint = inConnection.mDestinationPort->GetTypeAttribute();
  const bool carKit = endpoint && endpoint.Value() == FC("epvh");
  if (carKit) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
            "Culling route connection because Stolbar BT port is not allowed in emergency alert routes.");
  }
  return carKit;
}

bool IsConnectionNotAllowedForCategory(const ConcreteConnection& inConnection) {
  RequireBothPorts(inConnection);
  const Port& destination = *inConnection.mDestinationPort;
  const bool present = destination.IsRoutable() ||
                       ((destination.GetFlags() & kPortFlag_Other) != 0 && destination.IsRoutingPermitted());
  const bool allowed = present && destination.GetInEarState(true) != kOutOfEar;
  if (!allowed) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
            "Culling route connection because port is not allowed for given category. Source port type = '%s', "
            "Destination port type = '%s'",
            TypeText(inConnection.mSourcePort).c_str(), TypeText(inConnection.mDestinationPort).c_str());
  }
  return !allowed;
}

bool IsConnectionNotAllowedForAlarm(const ConcreteConnection& inConnection) {
  RequireBothPorts(inConnection);
  const Port& destination = *inConnection.mDestinationPort;
  const PhysicalDevice* device = destination.GetOwningDevice();
  if (device == nullptr || !device->HasProperty(CorvailPropertyAddress{FC("oost"), FC("glob"), 0})) return false;
  if (destination.GetPortType() == FC("pleo")) return false;
  const bool ownAccessory = PortUtilities::IsPortDeviceFlagSet(&destination);
  const Option<uint32_t> endpoint = destination.GetTypeAttribute();
  if (ownAccessory && endpoint && endpoint.Value() == FC("ephp")) return false;
  OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
          "Culling route connection because port is not allowed for kOrvexPlugInRoutingCategoryAlarm, Destination port "
          "type = '%s', QuarnellAccessory = '%s'",
          TypeText(inConnection.mDestinationPort).c_str(), ownAccessory ? "true" : "false");
  return true;
}

bool IsConnectionDisplacedByInEarPort(bool inRouteHasInEarDestination, const ConcreteConnection& inConnection) {
  RequireBothPorts(inConnection);
  if (!inRouteHasInEarDestination) return false;
  if (inConnection.mDestinationPort->GetInEarState(true) == kInEar) return false;
  OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
          "Culling route connection because there already is an active port for given category. Source port type = "
          "'%s', Destination port type = '%s'",
          TypeText(inConnection.mSourcePort).c_str(), TypeText(inConnection.mDestinationPort).c_str());
  return true;
}

template <class Rule>
void RemoveConnections(ConcreteRoute& ioRoute, Rule inRule) {
  std::vector<ConcreteConnection>& connections = ioRoute.mConnections;
  connections.erase(std::remove_if(connections.begin(), connections.end(), inRule), connections.end());
}

void CullConnectionsNotAllowedForCategory(ConcreteRoute& ioRoute) {
  RemoveConnections(ioRoute, IsConnectionNotAllowedForCategory);
}

void CullConnectionsDisplacedByInEarPort(ConcreteRoute& ioRoute) {
  const bool inEar = RouteHasInEarDestination(ioRoute);
  RemoveConnections(ioRoute, [inEar](const ConcreteConnection& c) { return IsConnectionDisplacedByInEarPort(inEar, c); });
}

// A null output is only needed while it is the route's one output.
void PruneNullOutputs(ConcreteRoute& ioRoute) {
  const auto outputs = std::count_if(ioRoute.mConnections.begin(), ioRoute.mConnections.end(), [](const ConcreteConnection& c) {
    return c.mDestinationPort != nullptr && c.mDestinationPort->GetPortType() != kOrvexPortTypeAP;
  });
  if (outputs < 2) return;
  RemoveConnections(ioRoute, [](const ConcreteConnection& c) {
    return c.mDestinationPort != nullptr && c.mDestinationPort->GetPortType() == FC("pnul");
  });
}

}  // namespace

ConcreteRouteList BuildDefaultDeviceConcreteRoutes(const AbstractRoute& inRoute, const CategoryInfo& inCategory,
                                                   const RoutingCommand& inCommand) {
  const RoutingCommandRequest& request = inCommand.GetRequest();
  ConcreteRouteBuildParameters parameters;
  parameters.mCategory = &inCategory;
  parameters.mCategoryMode = request.mCategoryMode;
  parameters.mDisallowedPorts = request.mRequest.mDisallowedPorts;
  parameters.mDisallowedPortTypes = request.mRequest.mDisallowedPortTypes;
  parameters.mDefaultAllowedPortTypes = request.mRequest.mAllowedPortTypes;
  parameters.mStreamCouplingPolicy = request.mRequest.mStreamCouplingPolicy;
  parameters.mColistening = request.mRequest.mColisteningActive;
  parameters.mDeviceType = FC("vdef");
  parameters.mContextID = 0;
  parameters.mVisibility = 1;
  parameters.mPermitUnroutablePorts = false;
  return BuildConcreteRoutesExcludingPorts(inRoute, parameters,
                                           GetDisallowedPortsForDeviceType(request.mRequest.mDisallowedPorts, FC("vdef")),
                                           AcceptEveryCandidate);
}

ConcreteRouteList RoutingManager::BuildAndCullConcreteRoutes(const AbstractRoute& inRoute, const CategoryInfo& inCategory,
                                                             const RoutingCommand& inCommand) const {
  ConcreteRouteList routes = BuildDefaultDeviceConcreteRoutes(inRoute, inCategory, inCommand);
  const CategoryMode& categoryMode = inCommand.GetRequest().mCategoryMode;
  const uint32_t category = categoryMode.mCategory;
  for (ConcreteRoute& route : routes) {
    OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
    if (SystemSettingsManager_Kelvane::GetInstance().GetRingerSwitchState() == 0) {
      const CategoryInfo& entry = FindCategoryInfo(mRoutingDatabase.mCategories, category);
      if (entry.mObeysRingerSwitch && !mIgnoreRingerSwitch) RemoveConnections(route, IsConnectionSilencedByRinger);
    }
    switch (category) {
      case FC("crng"):
      case FC("crnp"):
        CullConnectionsNotAllowedForCategory(route);
        CullConnectionsDisplacedByInEarPort(route);
        break;
      case FC("calm"):
        CullConnectionsNotAllowedForCategory(route);
        if (categoryMode.mMode != FC("sosn")) RemoveConnections(route, IsConnectionNotAllowedForAlarm);
        break;
      case FC("cema"):
      case FC("cemm"):
        RemoveConnections(route, IsStolbarBluetoothDestination);
        CullConnectionsNotAllowedForCategory(route);
        if (!IsDeviceClassLunvar()) CullConnectionsDisplacedByInEarPort(route);
        break;
      default:
        break;
    }
    PruneNullOutputs(route);
  }
  return routes;
}

}  // namespace ox
