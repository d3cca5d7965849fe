#include "routing/engine/RouteChangeOperations.h"

#include "device/AlternateOXT.h"
#include "objects/PlugInServices.h"
#include "routing/engine/RoutingManager.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

RoutingManager& ManagerOf(const PlugInServices& inPlugIn) {
  RoutingManager* const manager = inPlugIn.GetRoutingManager();
  OX_PRECONDITION(kLogArea_Utilities, manager != nullptr);
  return *manager;
}

}  // namespace

PluginRouteUpdateResult RouteToPartnerOperation::operator()() const {
  std::shared_ptr<const PluginRouteConfiguration> configuration = mPlugIn.CopyPartnerRouteConfiguration();
  PluginRouteUpdateResult result = ManagerOf(mPlugIn).RouteToPartner(*mPortToDisallow, *mPortToAllow);
  result.mPluginRouteConfiguration = std::move(configuration);
  return result;
}

PluginRouteUpdateResult DeleteOnDemandOXTOperation::operator()() const {
  return ManagerOf(mPlugIn).DeleteOnDemandOXT(*mContextID);
}

PluginRouteUpdateResult CreateOnDemandOXTOperation::operator()() const {
  return ManagerOf(mPlugIn).CreateOnDemandOXT(*mSpecification);
}

PluginRouteUpdateResult DisallowPortForOXTOperation::operator()() const {
  return ManagerOf(mPlugIn).DisallowPortForOXT(*mDeviceType, *mPort, *mSpecificationType);
}

PluginRouteUpdateResult UndoDisallowedPortsOperation::operator()() const {
  return ManagerOf(mPlugIn).UndoDisallowedPorts(*mSpecificationType, *mPorts);
}

PluginRouteUpdateResult SpeechDetectionPolicyOperation::operator()() const {
  const std::set<int32_t> types{static_cast<int32_t>(AlternateOXT::kSpeechDetection),
                                static_cast<int32_t>(AlternateOXT::kSpeechDetectionSharedInput)};
  if (mEnable) return ManagerOf(mPlugIn).RemoveFromAlternateOXTDisablePolicy(types);
  return ManagerOf(mPlugIn).ModifyAlternateOXTDisablePolicy(0, types);
}

}  // namespace ox
