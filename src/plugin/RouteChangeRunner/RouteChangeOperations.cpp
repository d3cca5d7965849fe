// The route-change operations of a client's request and of an internal update.
#include "corvail/FourCC.h"
#include "plugin/Orvex_PlugIn.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

Orvex_PlugIn::PluginRouteUpdateResult RouteChangeRunner::ClientRouteChangeOperation::operator()() const {
  return mRunner.ProcessRouteConfigurationChange(mRequest.Get(), "client request");
}

Orvex_PlugIn::PluginRouteUpdateResult RouteChangeRunner::InternalRouteChangeOperation::operator()() const {
  SystemSettingsCommand& command = *mCommand;
  // An update that must not reconfigure routes is only worth a debug line.
  const int32_t level = command.GetValue() == 0 ? kLogLevel_Note : kLogLevel_Details;
  OX_LOG2(level, kLogArea_OrvexPlugIn, kLogArea_RoutingManager, "Route configuration change initiated [ %s ]. Cause: %s.",
          command.Description().c_str(), "internal update");
  PluginRouteUpdateResult result = command.Execute();
  if (result.mStatus == 0) return result;
  // The pipeline takes it as a redundant change; the failure itself is not lost.
  OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Internal update [ %s ] failed with status %d ('%s'); treating it as redundant",
               command.Description().c_str(), static_cast<int>(result.mStatus),
               FourCCToString(static_cast<uint32_t>(result.mStatus)).c_str());
  result = PluginRouteUpdateResult(corvail::FourCC("rred"));
  return result;
}

}  // namespace ox
