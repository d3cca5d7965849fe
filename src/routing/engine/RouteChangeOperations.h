// The plug-in's small route-change operations: function objects that a property handler builds
// on its stack and hands to its runner, each editing one piece of the routing state and
// re-activating the request in force. They hold the routing manager (the partner route change also
// the plug-in, for the request it reports) and pointers to the handler's locals, own nothing and run
// once, synchronously, under the Global Routing Mutex the runner holds; a null manager is a
// precondition failure when they run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "routing/engine/PluginRouteInfo.h"

namespace ox {

class PlugInServices;
class Port;
class RoutingManager;
struct AlternateOXTSpecification;

using PortsByDeviceType = std::map<uint32_t, std::set<std::shared_ptr<Port>>>;

// Moves the default device of a colistening route between a port and its partner (either port
// may be null). Reports the request in force, parsed before the disallowed ports change.
class RouteToPartnerOperation {
 public:
  RouteToPartnerOperation(PlugInServices& inPlugIn, RoutingManager* inManager,
                          const std::shared_ptr<Port>* inPortToDisallow, const std::shared_ptr<Port>* inPortToAllow)
      : mPlugIn(inPlugIn), mManager(inManager), mPortToDisallow(inPortToDisallow), mPortToAllow(inPortToAllow) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  RoutingManager* mManager;
  const std::shared_ptr<Port>* mPortToDisallow;
  const std::shared_ptr<Port>* mPortToAllow;
};

class DeleteOnDemandOXTOperation {
 public:
  DeleteOnDemandOXTOperation(RoutingManager* inManager, const uint32_t* inContextID)
      : mManager(inManager), mContextID(inContextID) {}
  PluginRouteUpdateResult operator()() const;

 private:
  RoutingManager* mManager;
  const uint32_t* mContextID;
};

class CreateOnDemandOXTOperation {
 public:
  CreateOnDemandOXTOperation(RoutingManager* inManager, const AlternateOXTSpecification* inRecord)
      : mManager(inManager), mSpecification(inRecord) {}
  PluginRouteUpdateResult operator()() const;

 private:
  RoutingManager* mManager;
  const AlternateOXTSpecification* mSpecification;
};

class DisallowPortForOXTOperation {
 public:
  DisallowPortForOXTOperation(const uint32_t* inDeviceType, const std::shared_ptr<Port>* inPort,
                              RoutingManager* inManager, const int32_t* inAlternateType)
      : mDeviceType(inDeviceType), mPort(inPort), mManager(inManager), mSpecificationType(inAlternateType) {}
  PluginRouteUpdateResult operator()() const;

 private:
  const uint32_t* mDeviceType;
  const std::shared_ptr<Port>* mPort;
  RoutingManager* mManager;
  const int32_t* mSpecificationType;
};

class UndoDisallowedPortsOperation {
 public:
  UndoDisallowedPortsOperation(RoutingManager* inManager, const int32_t* inAlternateType,
                               const PortsByDeviceType* inPorts)
      : mManager(inManager), mSpecificationType(inAlternateType), mPorts(inPorts) {}
  PluginRouteUpdateResult operator()() const;

 private:
  RoutingManager* mManager;
  const int32_t* mSpecificationType;
  const PortsByDeviceType* mPorts;
};

// Enabling takes the speech-detection types {6, 7} out of the disable policy, disabling adds them.
class SpeechDetectionPolicyOperation {
 public:
  SpeechDetectionPolicyOperation(RoutingManager* inManager, bool inEnable) : mManager(inManager), mEnable(inEnable) {}
  PluginRouteUpdateResult operator()() const;

 private:
  RoutingManager* mManager;
  bool mEnable;
};

}  // namespace ox
