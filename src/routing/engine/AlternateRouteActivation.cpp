/*
 * Extends a list of already built concrete routes with routes for alternate device records, then
 * executes the routing command with the whole list. ActivateWithAlternateRoutes joins the two
 * sources of records and starts a depth-first search in BuildAlternateRoutesAndActivate, which
 * settles one record per recursion level and reaches Execute once the records run out. The
 * accumulated route list and the command's category modes are shared by all levels, so a level
 * takes back its additions before it tries another route. The first successful execution ends the
 * search, and its result travels up unchanged.
 */
#include "routing/engine/AlternateRouteActivation.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "objects/RouteConfiguration.h"
#include "routing/engine/AbstractRouteIterator.h"
#include "routing/engine/ConcreteRouteBuilder.h"
#include "routing/engine/MultichannelMode.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

ConcreteRouteRefList References(const ConcreteRouteList& inRoutes) {
  return ConcreteRouteRefList(inRoutes.begin(), inRoutes.end());
}

std::string PortTypeListText(const std::vector<uint32_t>& inTypes) {
  std::string text = "{ ";
  for (size_t i = 0; i < inTypes.size(); ++i) text += (i == 0 ? "'" : ", '") + FourCCToString(inTypes[i]) + "'";
  return text + " }";
}

// Passes the command pointers into inRoutes, so the list must not change during the call. On a
// non-zero status the unroutable ports of all the routes are gathered without removing duplicates:
// a port used by two connections, or in two failed attempts, is appended more than once.
PluginRouteUpdateResult Execute(RoutingCommand& ioCommand, uint32_t inIndex, const ConcreteRouteList& inRoutes,
                                PortList& ioUnroutablePorts) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
         "Attempting to activate after reviewing and successfully building concrete route for %u alternate device "
         "records...",
         inIndex);
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Route(s): %s.", ConcreteRouteListToString(inRoutes).c_str());
  ConcreteRoutePointerList candidates;
  for (const ConcreteRoute& route : inRoutes) candidates.push_back(&route);
  PluginRouteUpdateResult result = ioCommand.Execute(candidates);
  if (result.mStatus != 0) {
    for (const ConcreteRoute& route : inRoutes) {
      for (const ConcreteConnection& connection : route.mConnections) {
        for (const std::shared_ptr<Port>& port : {connection.mSourcePort, connection.mDestinationPort}) {
          if (port != nullptr && !port->IsRoutable()) ioUnroutablePorts.push_back(port);
        }
      }
    }
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Activation %s...", result.mStatus != 0 ? "failed" : "succeeded");
  return result;
}

bool AcceptsAbstractRoute(const AlternateOXTSpecification& inRecord, const AbstractRoute& inRoute,
                          const ConcreteRouteList& inAccumulated, const CategoryMode& inRequestCategoryMode,
                          const RouteInitiationInfo& inInitiation) {
  // A record's own route filter replaces the port-type test altogether. It sees the routes
  // accumulated so far and the category mode of the original request, not that of the alternate.
  if (inRecord.mAbstractRouteFilter) {
    return inRecord.mAbstractRouteFilter(inRoute.mConnections, References(inAccumulated), inRequestCategoryMode,
                                                inInitiation);
  }
  return ConnectionsUsePortTypes(inRecord, inRoute.mConnections);
}

}  // namespace

uint32_t SelectModeForAlternateSpecification(const RoutingManager& inManager,
                                             const AlternateOXTSpecification& inRecord) {
  const uint32_t first = inRecord.mModes.front();
  const uint32_t mapped = MapModeToMultichannelMode(inManager, first, inRecord.mDeviceType);
  const std::vector<uint32_t>& modes = inRecord.mModes;
  // With modes {A, B}, a mapping from A to B selects B, while a mapping from A to C selects A,
  // because the record does not list C. The list must hold at least one mode for front() to be
  // valid.
  return std::find(modes.begin(), modes.end(), mapped) != modes.end() ? mapped : first;
}

PluginRouteUpdateResult ActivateWithAlternateRoutes(RoutingManager& inManager, const ConcreteRouteList& inRoutes,
                                                    const AlternateOXTSpecificationList* inRouteSpecifications,
                                                    RoutingCommand& ioCommand, PortList& ioUnroutablePorts) {
  // This copy outlives the whole recursion, whose levels hold references to its records. Its order
  // matters: the filters of a record see the routes chosen for earlier records, not those of later
  // ones.
  AlternateOXTSpecificationList joined;
  if (inRouteSpecifications != nullptr) joined = *inRouteSpecifications;
  const AlternateOXTSpecificationList& own = ioCommand.GetRequest().mRequest.mAlternateOXTSpecifications;
  joined.insert(joined.end(), own.begin(), own.end());
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "%lu alternate route(s) required... Attempting to build if needed...",
         static_cast<unsigned long>(joined.size()));
  // The search pushes and pops on this copy, so the caller's list stays as it was.
  ConcreteRouteList accumulated = inRoutes;
  return BuildAlternateRoutesAndActivate(inManager, joined, 0, ioCommand, accumulated, ioUnroutablePorts);
}

PluginRouteUpdateResult BuildAlternateRoutesAndActivate(RoutingManager& inManager,
                                                        const AlternateOXTSpecificationList& inRecords,
                                                        uint32_t inIndex, RoutingCommand& ioCommand,
                                                        ConcreteRouteList& ioAccumulatedRoutes,
                                                        PortList& ioUnroutablePorts) {
  // All records are settled, so the attempt is complete. An empty record list gets here at once,
  // and then the command's own result is returned even on failure.
  if (inIndex == inRecords.size()) return Execute(ioCommand, inIndex, ioAccumulatedRoutes, ioUnroutablePorts);

  const AlternateOXTSpecification& record = inRecords[inIndex];
  const RoutingCommandRequest& request = ioCommand.GetRequest();
  const RouteInitiationInfo& initiation = request.mRequest.mRouteInitiationInfo;
  const bool optional = record.mOptional != 0;
  const char* const typeName = AlternateOXT::GetSpecificationTypeName(record.mType);
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Reviewing alternate device record %u of %lu...", inIndex,
         static_cast<unsigned long>(inRecords.size()));

  // All three are asked, whatever the first answers.
  const bool disabled = inManager.IsAlternateOXTTypeDisabled(record.mType);
  const bool applies = record.mActivationFilter(initiation);
  // Whether the record is needed can depend on the alternates chosen for earlier records, so the
  // answer may change when the search backtracks.
  const bool needed = record.mRouteFilter(References(ioAccumulatedRoutes), request.mCategoryMode, initiation);
  if (disabled || !applies || !needed) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "OrvexDeviceType %s is currently disabled, and is %s mandatory",
           FourCCToString(record.mDeviceType).c_str(), optional ? "not " : "");
  } else {
    const uint32_t mode = SelectModeForAlternateSpecification(inManager, record);
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Alternate device record is for OXT type %s and uses port types %s. OXT is %s",
           FourCCToString(record.mDeviceType).c_str(), PortTypeListText(record.mPortTypes).c_str(),
           optional ? "Optional" : "Mandatory");
    const CategoryInfo& category =
        RoutingManager::FindCategoryInfo(inManager.GetRoutingDatabase().mCategories, record.mCategory);
    const CategoryMode alternateCategoryMode{record.mCategory, mode, {}};
    const RoutingManager::ActivationRequest& fields = request.mRequest;
    for (AbstractRouteIterator it(category, category.mType, alternateCategoryMode, fields.mDisallowedPortTypes,
                                  inManager.GetHearingAidRouteSettings());
         !it.IsAtEnd(); it.Advance()) {
      const AbstractRoute& route = it.GetRoute();
      const std::string connectionsText = AbstractConnectionListToString(route.mConnections);
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Checking whether the alternate device record for %s allows abstract route %s for category/mode "
             "%s...",
             FourCCToString(record.mDeviceType).c_str(), connectionsText.c_str(),
             CategoryModeToString(alternateCategoryMode).c_str());
      if (!AcceptsAbstractRoute(record, route, ioAccumulatedRoutes, request.mCategoryMode, initiation)) continue;
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Alternate device record for %s allows abstract route %s... Building concrete route...",
             FourCCToString(record.mDeviceType).c_str(), connectionsText.c_str());

      ConcreteRouteBuildParameters parameters;
      parameters.mCategory = &category;
      parameters.mCategoryMode = alternateCategoryMode;
      parameters.mDisallowedPorts = fields.mDisallowedPorts;
      parameters.mDisallowedPortTypes = fields.mDisallowedPortTypes;
      parameters.mDefaultAllowedPortTypes = fields.mAllowedPortTypes;
      // The coupled policy makes the builder return one route or none, which the size check after
      // the build relies on.
      parameters.mStreamCouplingPolicy = corvail::FourCC("coup");
      parameters.mColistening = false;
      parameters.mDeviceType = record.mDeviceType;
      parameters.mContextID = record.mContextID;
      parameters.mVisibility = record.mCategoryModeFilter(request.mCategoryMode) ? 1 : 0;
      parameters.mPermitUnroutablePorts = record.mCoupleInputOutput;
      const ConcreteRouteList& accumulated = ioAccumulatedRoutes;
      // Capturing by reference holds because the build finishes before these locals go away. The
      // route being built is not in the accumulated list yet, so the port filter judges against
      // earlier routes only.
      const PortAcceptance acceptance = [&record, &initiation, &accumulated](const Port& port) {
        return record.mPortFilter(port, initiation, References(accumulated));
      };
      // Disallowed ports are left out of the port search itself. The builder checks them again,
      // but that check can only refuse a connection, whereas the exclusion lets the search go on
      // to another connected port of the same type.
      const ConcreteRouteList built = BuildConcreteRoutesExcludingPorts(
          route, parameters, GetDisallowedPortsForDeviceType(fields.mDisallowedPorts, record.mDeviceType),
          acceptance);
      OX_THROW_IF(kLogArea_Utilities, built.size() >= 2, std::logic_error,
                  "Received multiple concrete routes for a build of an alternate OXT, while specifying "
                  "'CoupleInputOutput'.");
      if (built.empty()) continue;

      const ConcreteRoute& alternate = built.front();
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Successfully built alternate concrete route %s for alternate OXT %s; adding to accumulated concrete route "
             "list and attempting to recurse...",
             ConcreteRouteToString(alternate).c_str(), typeName);
      ioAccumulatedRoutes.push_back(alternate);
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Adding %s for %s",
             CategoryModeToString(alternateCategoryMode).c_str(), DeviceIdentityToString(alternate.mIdentity).c_str());
      // The mode must be added before the recursion, since the command is executed at its deepest
      // level.
      ioCommand.AddCategoryMode(alternate.mIdentity, alternateCategoryMode);

      // Example: record 0 is mandatory with routes a1 and a2, record 1 is optional with route b1,
      // and each of them can be built. If the command keeps failing, it is executed with a1+b1,
      // a1, a2+b1 and a2 added, in this order, before failure is returned.
      PluginRouteUpdateResult result = BuildAlternateRoutesAndActivate(inManager, inRecords, inIndex + 1, ioCommand,
                                                                       ioAccumulatedRoutes, ioUnroutablePorts);
      if (result.mStatus == 0) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Recursion succeeded; returning.");
        return result;
      }
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Recursion failed; removing alternate concrete route from the accumlated concrete route list: %s.",
             ConcreteRouteToString(ioAccumulatedRoutes.back()).c_str());
      // Copied rather than referenced, as pop_back destroys the route it comes from. Mode and
      // route are both taken back, so the next candidate does not inherit them.
      const DeviceIdentity identity = ioAccumulatedRoutes.back().mIdentity;
      const CategoryMode removed = ioCommand.RemoveCategoryMode(identity);
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Removing %s for %s", CategoryModeToString(removed).c_str(),
             DeviceIdentityToString(identity).c_str());
      ioAccumulatedRoutes.pop_back();
    }
  }

  // Reached when the record was passed over as well as when none of its routes led to success.
  // Failing here makes the level above drop its own alternate and try its next route. An optional
  // record is skipped instead, with the accumulated list back to what it was on entry.
  if (!optional) return PluginRouteUpdateResult::Failed();
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
         "Failed to build an alternate concrete route for an optional alternate OXT %s; skipping and attempting to "
         "recurse...",
         typeName);
  PluginRouteUpdateResult result = BuildAlternateRoutesAndActivate(inManager, inRecords, inIndex + 1, ioCommand,
                                                                   ioAccumulatedRoutes, ioUnroutablePorts);
  if (result.mStatus == 0) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Recursion succeeded; returning.");
    return result;
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Recursion failed after skipping optional alternate OXT.");
  // Once a record was involved, failure is reported as the general Failed() and the result of the
  // failed execution is dropped. The ports gathered in ioUnroutablePorts remain for the caller.
  return PluginRouteUpdateResult::Failed();
}

}  // namespace ox
