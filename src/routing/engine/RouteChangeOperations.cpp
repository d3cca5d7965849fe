/*
 * Forwards each queued route change to one RoutingManager method, reading the handler's locals
 * through the stored pointers only when the call operator runs, so those locals must still hold
 * their values then. The manager's result goes back as it is, except in the partner change, which
 * puts in its own configuration.
 */
#include "routing/engine/RouteChangeOperations.h"

#include "device/AlternateOXT.h"
#include "objects/PlugInServices.h"
#include "routing/engine/RoutingManager.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

RoutingManager& ManagerOf(RoutingManager* inManager) {
  OX_PRECONDITION(kLogArea_Utilities, inManager != nullptr);
  return *inManager;
}

}  // namespace

PluginRouteUpdateResult RouteToPartnerOperation::operator()() const {
  // Taken before RouteToPartner, which edits the disallowed ports; a copy made afterwards could
  // describe the new state.
  std::shared_ptr<const PluginRouteConfiguration> configuration = mPlugIn.CopyPartnerRouteConfiguration();
  PluginRouteUpdateResult result = ManagerOf(mManager).RouteToPartner(*mPortToDisallow, *mPortToAllow);
  // Replaces whatever configuration the manager's result carried.
  result.mPluginRouteConfiguration = std::move(configuration);
  return result;
}

PluginRouteUpdateResult DeleteOnDemandOXTOperation::operator()() const {
  return ManagerOf(mManager).DeleteOnDemandOXT(*mContextID);
}

PluginRouteUpdateResult CreateOnDemandOXTOperation::operator()() const {
  return ManagerOf(mManager).CreateOnDemandOXT(*mSpecification);
}

PluginRouteUpdateResult DisallowPortForOXTOperation::operator()() const {
  return ManagerOf(mManager).DisallowPortForOXT(*mDeviceType, *mPort, *mSpecificationType);
}

PluginRouteUpdateResult UndoDisallowedPortsOperation::operator()() const {
  return ManagerOf(mManager).UndoDisallowedPorts(*mSpecificationType, *mPorts);
}

PluginRouteUpdateResult SpeechDetectionPolicyOperation::operator()() const {
  // Both branches pass this same set, so enabling names exactly the types that disabling named.
  const std::set<int32_t> types{static_cast<int32_t>(AlternateOXT::kSpeechDetection),
                                static_cast<int32_t>(AlternateOXT::kSpeechDetectionSharedInput)};
  if (mEnable) return ManagerOf(mManager).RemoveFromAlternateOXTDisablePolicy(types);
  return ManagerOf(mManager).ModifyAlternateOXTDisablePolicy(0, types);
}

}  // namespace ox
