// What the ways of activation hand a candidate list of concrete routes to: activating them,
// checking them against a port filter, or collecting the default device's output port. Built,
// executed and destroyed on the routing caller's thread under the Global Routing Mutex; never on
// an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/AlternateOXT.h"
#include "objects/RouteConfiguration.h"
#include "ports/PortFilter.h"
#include "routing/model/DisallowedPorts.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/engine/RoutingManager.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

using ConcreteRoutePointerList = std::vector<const ConcreteRoute*>;

// The request as the commands carry it. ('vdef', 0) maps to its category and mode, and ('vdfi',
// 0) too when the request decouples its streams.
struct RoutingCommandRequest {
  CategoryMode mCategoryMode;
  RoutingManager::ActivationRequest mRequest;  // its reason and clock device are the activation's
};

class RoutingCommand {
 public:
  RoutingCommand(RoutingManager* inOwner, const RoutingCommandRequest& inRequest);
  virtual ~RoutingCommand() = default;
  RoutingCommand(const RoutingCommand&) = delete;
  RoutingCommand& operator=(const RoutingCommand&) = delete;

  virtual PluginRouteUpdateResult Execute(const ConcreteRoutePointerList& inCandidates) = 0;

  const RoutingCommandRequest& GetRequest() const { return mRequest; }
  const std::map<DeviceIdentity, CategoryMode>& GetCategoryModes() const { return mCategoryModes; }
  // The alternate-device builds record their devices here; an equal entry is kept, another
  // replaced.
  void AddCategoryMode(const DeviceIdentity& inIdentity, const CategoryMode& inCategoryMode);
  // The entry must exist; answers its value.
  CategoryMode RemoveCategoryMode(const DeviceIdentity& inIdentity);

 protected:
  RoutingCommandRequest mRequest;
  RoutingManager* mOwner;  // not owned
  std::map<DeviceIdentity, CategoryMode> mCategoryModes;
};

class ActivateConcreteRoutesCommand : public RoutingCommand {
 public:
  // The request's reason and clock device are the activation's.
  ActivateConcreteRoutesCommand(RoutingManager* inOwner, const RoutingCommandRequest& inRequest,
                                const Option<uint32_t>& inActivationValue)
      : RoutingCommand(inOwner, inRequest), mActivationValue(inActivationValue) {}
  PluginRouteUpdateResult Execute(const ConcreteRoutePointerList& inCandidates) override;

 private:
  Option<uint32_t> mActivationValue;
};

class RouteRequestCommand : public RoutingCommand {
 public:
  // The output must start empty.
  RouteRequestCommand(const PortFilter& inFilter, RoutingManager* inOwner, const RouteConfiguration& inConfiguration,
                      const std::vector<AlternateOXTSpecification>& inAlternateSpecifications,
                      ConcreteRouteList* outRoutes);
  // Keeps the connections whose two ports match; an optional one that does not is dropped, a
  // mandatory one declines (status 3) with the earlier candidates kept.
  PluginRouteUpdateResult Execute(const ConcreteRoutePointerList& inCandidates) override;

 private:
  PortFilter mFilter;
  ConcreteRouteList* mRoutes;  // not owned
};

class LocateDefaultDeviceRouteCommand : public RoutingCommand {
 public:
  // The output must start empty.
  LocateDefaultDeviceRouteCommand(RoutingManager* inOwner, const RoutingCommandRequest& inRequest, PortList* outPorts);
  // Appends the default route's output port and declines, so that every candidate is seen.
  PluginRouteUpdateResult Execute(const ConcreteRoutePointerList& inCandidates) override;

 private:
  PortList* mPorts;  // not owned
};

// The command fields of a parsed route request.
RoutingCommandRequest MakeRoutingCommandRequest(const RouteConfiguration& inConfiguration);

std::string RouteConfigurationToString(const RouteConfiguration& inConfiguration);
// "{ 'a', 'b' }"; an empty set gives "{  }".
std::string FourCCSetToQuotedString(const std::set<uint32_t>& inCodes);

}  // namespace ox
