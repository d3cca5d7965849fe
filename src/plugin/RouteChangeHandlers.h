// The two handlers the plug-in gives its routing manager: the preparation of the virtual
// devices a route change touches, and their notification when it fails. Both run on the thread
// performing the route change, under the Global Routing Mutex, and keep the plug-in's set of
// devices in a route change. The plug-in outlives the routing manager that owns them.
#pragma once

#include <set>

#include "routing/base/DeviceIdentity.h"
#include "routing/engine/RoutingManager.h"

namespace ox {

class Orvex_PlugIn;

class RouteChangePreparationHandler : public PrepareForRouteChangeCallback {
 public:
  explicit RouteChangePreparationHandler(Orvex_PlugIn* inPlugIn) : mPlugIn(inPlugIn) {}
  // Devices already in a change are not prepared again; a receiver route calls the client's
  // callback, when one is set.
  void PrepareForRouteChange(bool inReceiverInUse, const std::set<DeviceIdentity>& inDeviceIdentities) override;

 private:
  Orvex_PlugIn* const mPlugIn;
};

class RouteChangeFailureHandler : public RouteChangeFailedCallback {
 public:
  explicit RouteChangeFailureHandler(Orvex_PlugIn* inPlugIn) : mPlugIn(inPlugIn) {}
  // Each device resumes with the routing mutex let go; one device's failure is logged and does
  // not stop the others. Never throws.
  void RouteChangeFailed(const std::set<DeviceIdentity>& inDeviceIdentities) override;

 private:
  Orvex_PlugIn* const mPlugIn;
};

}  // namespace ox
