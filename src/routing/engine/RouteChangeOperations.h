// The plug-in's small route-change operations: function objects that a property handler builds
// on its stack and hands to its runner, each editing one piece of the routing state and
// re-activating the request in force. They hold the plug-in and pointers to the handler's locals,
// own nothing and run once, synchronously, under the Global Routing Mutex the runner holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "routing/engine/PluginRouteInfo.h"

namespace ox {

class PlugInServices;
class Port;
struct AlternateOXTSpecification;

using PortsByDeviceType = std::map<uint32_t, std::set<std::shared_ptr<Port>>>;

// Moves the default device of a colistening route between a port and its partner (either port
// may be null). Reports the request in force, parsed before the disallowed ports change.
class RouteToPartnerOperation {
 public:
  RouteToPartnerOperation(PlugInServices& inPlugIn, const std::shared_ptr<Port>* inPortToDisallow,
                          const std::shared_ptr<Port>* inPortToAllow)
      : mPlugIn(inPlugIn), mPortToDisallow(inPortToDisallow), mPortToAllow(inPortToAllow) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  const std::shared_ptr<Port>* mPortToDisallow;
  const std::shared_ptr<Port>* mPortToAllow;
};

class DeleteOnDemandOXTOperation {
 public:
  DeleteOnDemandOXTOperation(PlugInServices& inPlugIn, const uint32_t* inContextID)
      : mPlugIn(inPlugIn), mContextID(inContextID) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  const uint32_t* mContextID;
};

class CreateOnDemandOXTOperation {
 public:
  CreateOnDemandOXTOperation(PlugInServices& inPlugIn, const AlternateOXTSpecification* inRecord)
      : mPlugIn(inPlugIn), mSpecification(inRecord) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  const AlternateOXTSpecification* mSpecification;
};

class DisallowPortForOXTOperation {
 public:
  DisallowPortForOXTOperation(const uint32_t* inDeviceType, const std::shared_ptr<Port>* inPort, PlugInServices& inPlugIn,
                              const int32_t* inAlternateType)
      : mDeviceType(inDeviceType), mPort(inPort), mPlugIn(inPlugIn), mSpecificationType(inAlternateType) {}
  PluginRouteUpdateResult operator()() const;

 private:
  const uint32_t* mDeviceType;
  const std::shared_ptr<Port>* mPort;
  PlugInServices& mPlugIn;
  const int32_t* mSpecificationType;
};

class UndoDisallowedPortsOperation {
 public:
  UndoDisallowedPortsOperation(PlugInServices& inPlugIn, const int32_t* inAlternateType,
                               const PortsByDeviceType* inPorts)
      : mPlugIn(inPlugIn), mSpecificationType(inAlternateType), mPorts(inPorts) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  const int32_t* mSpecificationType;
  const PortsByDeviceType* mPorts;
};

// Enabling takes the speech-detection types {6, 7} out of the disable policy, disabling adds them.
class SpeechDetectionPolicyOperation {
 public:
  SpeechDetectionPolicyOperation(PlugInServices& inPlugIn, bool inEnable) : mPlugIn(inPlugIn), mEnable(inEnable) {}
  PluginRouteUpdateResult operator()() const;

 private:
  PlugInServices& mPlugIn;
  bool mEnable;
};

}  // namespace ox
