/*
 * Runs a list of candidate routes through one of three commands that share a base holding the
 * request and the category and mode of each device. The activating command hands copies of the
 * candidates to the RoutingManager, while the other two leave the routing alone and write to a
 * list owned by the caller. The returned status tells the caller how the list fared, and a list
 * that fails can be followed by another Execute call on the same command. The rest builds the
 * request from a parsed configuration and formats the values for the log.
 */
#include "routing/engine/RoutingCommand.h"

#include <stdexcept>

#include "device/AlternateOXT.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// Collects the 'vdef' entries apart from the others so that they lead the text wherever the map
// holds them. An empty map gives "{  }".
std::string CategoryModesText(const std::map<DeviceIdentity, CategoryMode>& inCategoryModes) {
  std::string defaults;
  std::string others;
  size_t index = 0;
  for (const auto& [identity, categoryMode] : inCategoryModes) {
    const std::string piece = DeviceIdentityToString(identity) + "; " + CategoryModeToString(categoryMode) +
                              (++index == inCategoryModes.size() ? " ]" : " ], ");
    (identity.mDeviceType == FC("vdef") ? defaults : others) += piece;
  }
  return "{ " + defaults + others + " }";
}

}  // namespace

// The command works on its own copy of the request, so a derived constructor can fill in further
// fields, as RouteRequestCommand does with the alternate specifications, without touching the
// caller's.
RoutingCommand::RoutingCommand(RoutingManager* inOwner, const RoutingCommandRequest& inRequest)
    : mRequest(inRequest), mOwner(inOwner) {
  mCategoryModes.emplace(DeviceIdentity{FC("vdef"), 0}, inRequest.mCategoryMode);
  if (inRequest.mRequest.mStreamCouplingPolicy == FC("decp")) {
    mCategoryModes.emplace(DeviceIdentity{FC("vdfi"), 0}, inRequest.mCategoryMode);
  }
}

void RoutingCommand::AddCategoryMode(const DeviceIdentity& inIdentity, const CategoryMode& inCategoryMode) {
  const auto found = mCategoryModes.find(inIdentity);
  if (found != mCategoryModes.end() && found->second == inCategoryMode) return;
  // A map's emplace leaves an existing key alone, so the differing entry has to go first or the
  // new value would be lost.
  if (found != mCategoryModes.end()) mCategoryModes.erase(found);
  mCategoryModes.emplace(inIdentity, inCategoryMode);
}

CategoryMode RoutingCommand::RemoveCategoryMode(const DeviceIdentity& inIdentity) {
  const auto found = mCategoryModes.find(inIdentity);
  OX_PRECONDITION(kLogArea_Utilities, found != mCategoryModes.end());
  // Copied out before the erase, which invalidates the iterator.
  const CategoryMode removed = found->second;
  mCategoryModes.erase(found);
  return removed;
}

// Copies the candidates, activates them through the owner and passes the owner's result back
// unchanged. Everything after the status check only writes the route cache to the log and has no
// bearing on the result.
PluginRouteUpdateResult ActivateConcreteRoutesCommand::Execute(const ConcreteRoutePointerList& inCandidates) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Command data: mOwner %p, Category/Modes: %s, mReason %u",
         static_cast<void*>(mOwner), CategoryModesText(mCategoryModes).c_str(), mRequest.mRequest.mRouteChangeReason);
  ConcreteRouteList routes;
  // The manager takes routes by value, so every pointer in the candidate list must be non-null.
  for (const ConcreteRoute* route : inCandidates) routes.push_back(*route);
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Attempting to activate with concrete route(s): %s",
         ConcreteRouteListToString(routes).c_str());
  const PluginRouteUpdateResult result =
      mOwner->ActivateConcreteRoutes(routes, mCategoryModes, mRequest.mRequest, mActivationValue);
  // Any non-zero status ends here, before the cache is logged; the caller decides whether to try a
  // further list.
  if (result.mStatus != 0) {
    OX_LOG2(kLogLevel_Warning, kLogArea_RoutingManager, kLogArea_Routing,
            "Failed to activate a route list for which all ports were connected! Attempting additional route lists");
    return result;
  }
  OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "Successfully activated new concrete route.");
  // Read after the activation, so the log shows the snapshots the manager holds now.
  const RouteCache& cache = mOwner->GetRouteCache();
  if (cache.GetSnapshots().empty()) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "Empty Route Cache");
    return result;
  }
  OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "Route Cache:");
  for (const std::unique_ptr<RouteSnapshot>& snapshot : cache.GetSnapshots()) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "DeviceType: %s.",
            DeviceIdentityToString(snapshot->mIdentity).c_str());
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "- Source physical devices: %s.",
            PhysicalDeviceSetText(snapshot->mPhysicalDevices.mSources).c_str());
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "- Destination physical devices: %s.",
            PhysicalDeviceSetText(snapshot->mPhysicalDevices.mDestinations).c_str());
    if (snapshot->mAggregateDeviceClockDevice.HasValue()) {
      OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "- Aggregate device clock device: %s",
              snapshot->mAggregateDeviceClockDevice.Value().c_str());
    }
    for (const ConnectionSnapshot& connection : snapshot->mConnections) {
      OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "%s",
              ConnectionSnapshotToString(connection).c_str());
    }
  }
  return result;
}

// Leaves the route change reason, the clock device and the alternate specifications at their
// defaults. RouteRequestCommand adds the specifications itself. The screen dark policy and the
// configuration's clock device UID are not carried over either.
RoutingCommandRequest MakeRoutingCommandRequest(const RouteConfiguration& inConfiguration) {
  RoutingCommandRequest request;
  request.mCategoryMode = inConfiguration.mCategoryMode;
  RoutingManager::ActivationRequest& fields = request.mRequest;
  fields.mDisallowedPortTypes = inConfiguration.mDisallowedPortTypes;
  // Ports barred for every device and ports barred for single device types stay apart in the
  // request, as they are in the configuration.
  fields.mDisallowedPorts.mGlobal = inConfiguration.mDisallowedPorts;
  fields.mDisallowedPorts.mPerDeviceType = inConfiguration.mDisallowedPortsByDeviceType;
  fields.mAllowedPortTypes = inConfiguration.mDefaultAllowedPortTypes;
  fields.mStreamCouplingPolicy = inConfiguration.mStreamCouplingPolicy;
  fields.mOverridePorts = inConfiguration.mOverridePorts;
  fields.mRouteInitiationInfo = inConfiguration.mRouteInitiationInfo;
  fields.mColisteningActive = inConfiguration.mColisteningActive;
  return request;
}

RouteRequestCommand::RouteRequestCommand(const PortFilter& inFilter, RoutingManager* inOwner,
                                         const RouteConfiguration& inConfiguration,
                                         const std::vector<AlternateOXTSpecification>& inAlternateSpecifications,
                                         ConcreteRouteList* outRoutes)
    : RoutingCommand(inOwner, MakeRoutingCommandRequest(inConfiguration)), mFilter(inFilter), mRoutes(outRoutes) {
  OX_PRECONDITION(kLogArea_Utilities, mRoutes != nullptr && mRoutes->empty());
  mRequest.mRequest.mAlternateOXTSpecifications = inAlternateSpecifications;
}

// Each call starts the output afresh, so what a declined list left behind does not mix with the
// next one. With candidates A and B, where A passes and B has a mandatory mismatch, the call
// declines but the output holds A. Callers must therefore go by the status and not by whether the
// output is empty.
PluginRouteUpdateResult RouteRequestCommand::Execute(const ConcreteRoutePointerList& inCandidates) {
  mRoutes->clear();
  for (const ConcreteRoute* candidate : inCandidates) {
    // A working copy, since dropping connections must not alter the caller's candidate.
    ConcreteRoute route = *candidate;
    // Every candidate's device needs a category entry: 'vdef' has one from construction, 'vdfi'
    // only for a decoupled request, and others come through AddCategoryMode.
    OX_PRECONDITION(kLogArea_Utilities, mCategoryModes.count(route.mIdentity) != 0);
    // The loop header has no increment because erase already returns the next connection. With a
    // match, an optional mismatch and another match, the middle one goes and two remain.
    for (auto connection = route.mConnections.begin(); connection != route.mConnections.end();) {
      // A missing port on either side counts as a mismatch; the null tests must come first because
      // both ports are dereferenced after them.
      const bool matches = connection->mSourcePort != nullptr && connection->mDestinationPort != nullptr &&
                           PortFilter::Matches(*connection->mSourcePort, mFilter) &&
                           PortFilter::Matches(*connection->mDestinationPort, mFilter);
      if (matches) {
        ++connection;
      } else if (connection->mOptional) {
        connection = route.mConnections.erase(connection);
      } else {
        return PluginRouteUpdateResult::Declined();
      }
    }
    // Reached when all connections were optional and none matched, or when the candidate had none
    // to begin with.
    if (route.mConnections.empty()) return PluginRouteUpdateResult::Declined();
    mRoutes->push_back(std::move(route));
  }
  // An empty candidate list also ends here, with the output left empty.
  return PluginRouteUpdateResult(FC("rred"));
}

LocateDefaultDeviceRouteCommand::LocateDefaultDeviceRouteCommand(RoutingManager* inOwner,
                                                                 const RoutingCommandRequest& inRequest,
                                                                 PortList* outPorts)
    : RoutingCommand(inOwner, inRequest), mPorts(outPorts) {
  OX_PRECONDITION(kLogArea_Utilities, mPorts != nullptr && mPorts->empty());
}

// Unlike RouteRequestCommand, this does not clear its output, so several calls gather one port for
// each candidate list, in call order and with repeats kept. A list without a 'vdef' route throws
// instead of declining, which ends the search.
PluginRouteUpdateResult LocateDefaultDeviceRouteCommand::Execute(const ConcreteRoutePointerList& inCandidates) {
  const ConcreteRoute* route = nullptr;
  for (const ConcreteRoute* candidate : inCandidates) {
    // The first 'vdef' candidate wins; later ones are not looked at.
    if (candidate->mIdentity.mDeviceType == FC("vdef")) {
      route = candidate;
      break;
    }
  }
  OX_THROW_IF(kLogArea_Utilities, route == nullptr, std::runtime_error,
              "Unable to locate a concrete route for device type kOrvexDeviceTypeDefault.");
  if (inCandidates.size() >= 2) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Located concrete route in a %lu item concrete route pointer list.",
           static_cast<unsigned long>(inCandidates.size()));
  }
  // The default route must be a single connection from an AP port to a port of another type. The
  // count is checked first because front() needs an element, and the destination check guards the
  // port appended below.
  OX_PRECONDITION(kLogArea_Utilities, route->mConnections.size() == 1);
  const ConcreteConnection& connection = route->mConnections.front();
  OX_PRECONDITION(kLogArea_Utilities,
                  connection.mSourcePort != nullptr && connection.mSourcePort->GetPortType() == kOrvexPortTypeAP);
  OX_PRECONDITION(kLogArea_Utilities,
                  connection.mDestinationPort != nullptr && connection.mDestinationPort->GetPortType() != kOrvexPortTypeAP);
  mPorts->push_back(connection.mDestinationPort);
  return PluginRouteUpdateResult::Declined();
}

// Codes appear in ascending numeric order, as the set keeps them, and not in the order they were
// added.
std::string FourCCSetToQuotedString(const std::set<uint32_t>& inCodes) {
  std::string text = "{ ";
  bool first = true;
  for (uint32_t code : inCodes) {
    text += (first ? "'" : ", '") + FourCCToString(code) + "'";
    first = false;
  }
  return text + " }";
}

// Port lists, type sets, initiation, clock device and colistening show up only when set, while the
// category and mode, the screen dark policy and the coupling policy are printed for every request.
// A plain coupled request thus reads "[ <category and mode>; Screen Dark Policy: 0; Stream
// Coupling Policy: couple ]".
std::string RouteConfigurationToString(const RouteConfiguration& inConfiguration) {
  std::string text = "[ " + CategoryModeToString(inConfiguration.mCategoryMode);
  if (!inConfiguration.mOverridePorts.empty()) {
    text += "; Override Ports: { ";
    bool first = true;
    for (const std::shared_ptr<Port>& port : inConfiguration.mOverridePorts) {
      text += (first ? "" : ", ") + FourCCToString(port->GetPortType());
      first = false;
    }
    text += " }";
  }
  if (!inConfiguration.mDisallowedPorts.empty() || !inConfiguration.mDisallowedPortsByDeviceType.empty()) {
    // Packed into a DisallowedPorts only so that the shared formatter can print both kinds
    // together.
    DisallowedPorts disallowed;
    disallowed.mGlobal = inConfiguration.mDisallowedPorts;
    disallowed.mPerDeviceType = inConfiguration.mDisallowedPortsByDeviceType;
    text += "; Disallowed Ports: { " + DisallowedPortsToString(disallowed) + " }";
  }
  if (!inConfiguration.mDisallowedPortTypes.empty()) {
    text += "; Disallowed Port Types: " + FourCCSetToQuotedString(inConfiguration.mDisallowedPortTypes);
  }
  if (!inConfiguration.mDefaultAllowedPortTypes.empty()) {
    text += "; Default Allowed Port Types: " + FourCCSetToQuotedString(inConfiguration.mDefaultAllowedPortTypes);
  }
  text += "; Screen Dark Policy: " + std::to_string(inConfiguration.mScreenDarkPolicyEnabled ? 1 : 0);
  // Every value other than 'coup' prints as "decouple".
  text += std::string("; Stream Coupling Policy: ") +
          (inConfiguration.mStreamCouplingPolicy == FC("coup") ? "couple" : "decouple");
  const RouteInitiationInfo& initiation = inConfiguration.mRouteInitiationInfo;
  // With trigger 'none' the device UID is left out too, even if one is set.
  if (initiation.mTrigger != FC("none")) {
    text += "; Initiation Trigger: " + FourCCToString(initiation.mTrigger);
    if (!initiation.mDeviceUID.empty()) text += "; Initiating Device UID: " + initiation.mDeviceUID;
  }
  if (inConfiguration.mAggregateDeviceClockDeviceUID.HasValue()) {
    text += "; AggregateDevice ClockDevice UID: " + inConfiguration.mAggregateDeviceClockDeviceUID.Value();
  }
  if (inConfiguration.mColisteningActive) text += "; Colistening: Active";
  return text + " ]";
}

}  // namespace ox
