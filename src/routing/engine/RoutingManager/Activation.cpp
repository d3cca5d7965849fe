// Route activation: processing information per route, reconfiguration contexts against the route
// cache, and processing through the handlers. Every step runs under the Global Routing Mutex.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "device/AlternateOXT.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortFilter.h"
#include "routing/model/RouteQueries.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SaldorInterface.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "services/TKNManager.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Turns a list of concrete routes into handler work, and skips the handlers when nothing differs
// from the cached snapshots. ActivateConcreteRoutes builds one processing info per route and
// passes the list to DetermineReconfigurationContexts, which compares it with the route cache and
// gives each route a context. Unless that answer is redundant, ProcessRoutes calls the dispatcher,
// and on success replaces the cache and copies the request into the manager's members. Those
// members and the cache are the baseline for the next activation, so they may change only after
// the comparison is done. The helpers at the top answer questions about ports and shared devices
// for these steps.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
// The identity that marks the default route. Both parts must match, so a "vdef" route whose second
// part is not 0 is not the default route, although the checks on device type alone still apply to
// it.
const DeviceIdentity kDefaultIdentity{FC("vdef"), 0};

// A route in either of these contexts counts as left in place: ProcessRoutes keeps it out of the
// resultant set, and the shared-hardware step may still raise it to Change. Redundancy is stricter
// and accepts Persist alone.
bool IsUnchanged(uint32_t inContext) {
  return inContext == kReconfigurationContext_HideReveal || inContext == kReconfigurationContext_Persist;
}

void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

// A match at either end of a connection is enough, and an end without a port is passed over. A
// route with no connections gives false.
bool RouteHasPortType(const ConcreteRoute& inRoute, uint32_t inType) {
  return std::any_of(inRoute.mConnections.begin(), inRoute.mConnections.end(), [inType](const ConcreteConnection& c) {
    return (c.mSourcePort != nullptr && c.mSourcePort->GetPortType() == inType) ||
           (c.mDestinationPort != nullptr && c.mDestinationPort->GetPortType() == inType);
  });
}

bool AnyRouteHasPortType(const RouteProcessingInfoList& inInfos, uint32_t inType) {
  return std::any_of(inInfos.begin(), inInfos.end(), [inType](const RouteProcessingInfo& info) {
    return RouteHasPortType(*info.mProcessingInfo.mRoute, inType);
  });
}

// The result points into the given list, so it is valid only while that list lives and is not
// resized. Null means no default route; callers check for that before they use it.
const RouteProcessingInfo* FindDefaultRoute(const RouteProcessingInfoList& inInfos) {
  const auto found = std::find_if(inInfos.begin(), inInfos.end(), [](const RouteProcessingInfo& info) {
    return info.mProcessingInfo.mRoute->mIdentity == kDefaultIdentity;
  });
  return found != inInfos.end() ? &*found : nullptr;
}

// Dereferences each entry without a check, so the list must hold no null ports. Lists from
// CopyRoutePortsMatching meet this.
std::string PortNamesText(const PortList& inPorts) {
  std::string text = "{ ";
  for (size_t i = 0; i < inPorts.size(); ++i) {
    text += (i == 0 ? "" : ", ") + detail::PortText(inPorts[i]->CopyName());
  }
  return text + " }";
}

// The merge in set_intersection needs both inputs in sorted order, which iterating a set provides.
// Devices held by only one side are dropped, and two sets with nothing in common give an empty
// set.
PhysicalDeviceSet Common(const PhysicalDeviceSet& a, const PhysicalDeviceSet& b) {
  PhysicalDeviceSet common;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(common, common.begin()));
  return common;
}

// Works through pointers into the caller's list of decided routes, so the new context shows up
// there directly. Only Persist and HideReveal are raised to Change; a route already at Create or
// Change keeps its context. Each entry must have a context, since Value() is read without a test.
void DemoteSharingRoutesToChange(const std::vector<RouteProcessingInfo*>& inSharing) {
  for (RouteProcessingInfo* info : inSharing) {
    if (!IsUnchanged(info->mReconfigurationContext.Value())) continue;
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Changing Reconfiguration Context to Change for %s.",
           ConcreteRouteToString(*info->mProcessingInfo.mRoute).c_str());
    info->mReconfigurationContext = Option<uint32_t>(kReconfigurationContext_Change);
  }
}

// The volume-limit bit stays only for wired headphones the analysis framework takes as such, or
// for a Bluetooth headphone-class device, and never when the route's device cannot follow it.
void ApplyVolumeLimitRule(SystemAudioEffectsSettings& ioSettings, const ConcreteRoute& inRoute) {
  // Only this bit is touched. With flags 0x7, a route that fails the rule ends with 0x5; with
  // flags 0x5 the function returns here, before the wired-device query is made.
  constexpr uint64_t kVolumeLimit = 0x2;
  if ((ioSettings.mEffectFlags & kVolumeLimit) == 0) return;
  const bool wired = RouteHasPortType(inRoute, FC("phpw"));
  // An absent answer counts as a headphone, so only an explicit "no" takes the limit away from a
  // wired route.
  const Option<bool> answer = TKNManager().CopyConnectedWiredDeviceIsHeadphone();
  const bool headphoneConnection = !answer.HasValue() || answer.Value();
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "[VolumeLimit] Headphone connection: %s",
         headphoneConnection ? "YES" : "NO");
  const bool bluetooth = RouteHasPortType(inRoute, FC("phpB")) || RouteHasPortType(inRoute, FC("phpb"));
  // For Bluetooth the port type alone is not enough: some connection of the route must also have
  // the "ephp" endpoint type. The wired branch does not look at this.
  const bool headphoneClass =
      std::any_of(inRoute.mConnections.begin(), inRoute.mConnections.end(),
                  [](const ConcreteConnection& connection) { return ConnectionHasEndpointType(FC("ephp"), connection); });
  bool tamberUnsupported = false;
  if (GetCachedSaldorSettings().mValue2.load(std::memory_order_relaxed) == 0) {
    // Ports that support the engine say so through their kinds; the base port does not.
    tamberUnsupported = SaldorInterface::IsPersonalMediaAccommodationActive() && !inRoute.mConnections.empty() &&
                        inRoute.mConnections.front().mDestinationPort != nullptr;
  }
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Tamber is not supported and VolumeLimit is Off: %s",
         tamberUnsupported ? "YES" : "NO");
  if (!((wired && headphoneConnection) || (bluetooth && headphoneClass)) || tamberUnsupported) {
    ioSettings.mEffectFlags &= ~kVolumeLimit;
  }
}

}  // namespace

// Entries are joined without a separator, so any spacing between them has to come from
// DeviceContextToString.
std::string DeviceContextListToString(const std::vector<DeviceContext>& inContexts) {
  std::string text = "{ ";
  for (const DeviceContext& context : inContexts) text += DeviceContextToString(context);
  return text + " }";
}

// Gathers the non-null ports at both ends that pass the filter, each once. Connections A to S and
// B to S first give A, S, B, S and then three ports.
PortList CopyRoutePortsMatching(const ConcreteRoute& inRoute, const PortFilter& inFilter) {
  PortList ports;
  for (const ConcreteConnection& connection : inRoute.mConnections) {
    for (const std::shared_ptr<Port>& port : {connection.mSourcePort, connection.mDestinationPort}) {
      if (port != nullptr && PortFilter::Matches(*port, inFilter)) ports.push_back(port);
    }
  }
  // unique removes only neighbouring duplicates, so the sort has to come first. It orders by
  // pointer, which means the result does not follow the order of the connections and callers must
  // not read meaning into it.
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

// Settles one route against those already decided, when they use the same physical devices. It
// returns the context for the route at hand and may also raise entries of ioDecided to Change. The
// caller must use the returned value and must not have added the route to ioDecided yet, or the
// route would be compared with itself.
uint32_t UpdateReconfigurationContextForSharedHardware(uint32_t inContext, const RoutePhysicalDevices& inDevices,
                                                       RouteProcessingInfoList& ioDecided) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Current reconfiguration context: %s.",
         ReconfigurationContextToString(inContext));
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Updating reconfiguration context for sources: %s.",
         PhysicalDeviceSetText(inDevices.mSources).c_str());
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Updating reconfiguration context for destinations: %s.",
         PhysicalDeviceSetText(inDevices.mDestinations).c_str());
  // Holds pointers into ioDecided, which stay good because nothing in this function adds or
  // removes entries there.
  std::vector<RouteProcessingInfo*> sharing;
  bool sharesSources = false;
  bool sharesDestinations = false;
  for (RouteProcessingInfo& decided : ioDecided) {
    const RoutePhysicalDevices devices = CollectRoutePhysicalDevices(*decided.mProcessingInfo.mRoute);
    bool shares = false;
    // Sources are compared with sources and destinations with destinations, never across. The tie
    // holds references, so writing to flag sets sharesSources or sharesDestinations in the
    // enclosing function.
    for (const auto& [mine, theirs, flag] :
         {std::tie(inDevices.mSources, devices.mSources, sharesSources),
          std::tie(inDevices.mDestinations, devices.mDestinations, sharesDestinations)}) {
      const PhysicalDeviceSet common = Common(mine, theirs);
      if (common.empty()) continue;
      // Later steps read the context of every sharing route without a test, so a missing one has
      // to be caught here.
      OX_PRECONDITION(kLogArea_Utilities, decided.mReconfigurationContext.HasValue());
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Common Physical Devices: %s.",
             PhysicalDeviceSetText(common).c_str());
      flag = true;
      shares = true;
    }
    // Added once per route, even when both its sources and its destinations overlap.
    if (shares) sharing.push_back(&decided);
  }
  if (sharesSources) OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Route shares source hardware with existing route.");
  if (sharesDestinations) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Route shares destination hardware with existing route.");
  }
  uint32_t context = inContext;
  // With no sharing routes all_of gives true, so a route that has its hardware to itself leaves
  // with the context it came with.
  const bool othersUnchanged = std::all_of(sharing.begin(), sharing.end(), [](const RouteProcessingInfo* info) {
    return IsUnchanged(info->mReconfigurationContext.Value());
  });
  // A route that is itself being created, changed or deactivated disturbs the shared hardware, so
  // sharing routes cannot stay as they are. Example: this route is Create and a decided route on
  // the same output is Persist; the first stays Create and the second becomes Change.
  if (!IsUnchanged(context)) {
    DemoteSharingRoutesToChange(sharing);
  } else if (!othersUnchanged) {
    // The reverse case: this route could stay, but a sharing route is already changing. Example:
    // this route is Persist and shares with one route at Change and one at Persist; all three end
    // at Change.
    context = kReconfigurationContext_Change;
    DemoteSharingRoutesToChange(sharing);
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Final Reconfiguration Context %s.",
         ReconfigurationContextToString(context));
  return context;
}

// Gives each route a context in list order and turns cached snapshots without a matching route
// into deactivations. It only reads the manager, so the cache and the current category mode are
// still the old ones when ProcessRoutes runs. The list must contain the default route.
ReconfigurationContextResult RoutingManager::DetermineReconfigurationContexts(const RouteProcessingInfoList& inInfos,
                                                                              uint32_t inRouteChangeReason) const {
  RequireRoutingMutex();
  // A category of 0 stands for "no category set yet". The default route must then not be left in
  // place, even if its snapshot happens to match.
  const bool neverSet = mCurrentCategoryMode.mCategory == 0;
  if (neverSet) OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Initial category never set, not redundant.");
  const bool portPropertiesChanged = inRouteChangeReason == FC("rppc");
  if (portPropertiesChanged) OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Port Properties Changed, not redundant.");
  const RouteProcessingInfo* defaultRoute = FindDefaultRoute(inInfos);
  OX_PRECONDITION(kLogArea_Utilities, defaultRoute != nullptr);
  // The preferred sub-ports are compared here with the port map kept by the cache, and a
  // difference forces the default route to Change further down.
  const bool subPortsDiffer = defaultRoute->mProcessingInfo.mPreferredSubPorts != mRouteCache.GetDefaultRoutePortMap();
  if (subPortsDiffer) OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Sub-ports differ.");
  const bool invalidateDefault = neverSet || portPropertiesChanged || subPortsDiffer;
  if (invalidateDefault) OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "We need to invalidate the default OXT.");

  // Starts as all cached snapshots and loses one for each route that finds its match; what remains
  // at the end has no route any more. The snapshots belong to the cache, so the cache must not
  // change while these pointers are in use.
  std::vector<const RouteSnapshot*> obsolete;
  for (const std::unique_ptr<RouteSnapshot>& snapshot : mRouteCache.GetSnapshots()) obsolete.push_back(snapshot.get());
  // For product types 2 to 5 the shared-hardware step in the route loop is left out until a
  // voice-processing transition has been seen. The pruning step below does not consult this flag.
  const bool skipSharedHardware = [] {
    const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
    return product >= 2 && product <= 5;
  }();

  ReconfigurationContextResult result;
  // Declared outside the loop on purpose: once set it stays set, so the routes that follow also go
  // through the shared-hardware step. That step looks back at all routes decided so far.
  bool voiceProcessingTransition = false;
  for (const RouteProcessingInfo& info : inInfos) {
    const ConcreteRoute& route = *info.mProcessingInfo.mRoute;
    const std::string identityText = DeviceIdentityToString(route.mIdentity);
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Beginning determination of base reconfiguration context for %s %s.", identityText.c_str(),
           info.mProcessingInfo.Description().c_str());
    const bool voiceProcessing = IsVoiceProcessingMode(info.mProcessingInfo.mCategoryMode.mMode);
    // Searches only what is still unmatched. If two routes had the same identity, the second would
    // find nothing and stay at Create.
    const auto cached = std::find_if(obsolete.begin(), obsolete.end(), [&route](const RouteSnapshot* snapshot) {
      return snapshot->mIdentity == route.mIdentity;
    });
    uint32_t context = kReconfigurationContext_Create;
    if (cached == obsolete.end()) {
      // A new route that starts in a voice-processing mode counts as a transition, as there is no
      // old mode to compare with.
      if (voiceProcessing) voiceProcessingTransition = true;
    } else {
      const RouteSnapshot& old = **cached;
      const RouteSnapshot fresh(info);
      const bool equal = old == fresh;
      // Only routes with a "pleo" port take notice of this state. It can force a reconfiguration
      // although the snapshots compare equal.
      const bool tessaryChanged =
          RouteHasPortType(route, FC("pleo")) && old.mTessaryActive != info.mProcessingInfo.mDiagnosticsContext.mTessaryActive;
      // Equal snapshots normally mean Persist. A software volume reload or a Tessary change has to
      // reach the handlers all the same, so such a route goes on to the other branch.
      const bool forced = equal && (tessaryChanged || info.mProcessingInfo.mSoftwareVolumeReload);
      if (equal && !forced) {
        context = kReconfigurationContext_Persist;
      } else {
        // HideReveal is allowed only if visibility is the one difference among these: identity,
        // connections, physical devices and clock device must all match. A new connection together
        // with a new visibility therefore gives Change.
        const bool onlyVisibility = old.mIdentity == fresh.mIdentity && old.mConnections == fresh.mConnections &&
                                    old.HasEqualPhysicalDevices(fresh) && old.mVisibility != fresh.mVisibility &&
                                    old.HasEqualClockDevice(fresh);
        context = onlyVisibility ? kReconfigurationContext_HideReveal : kReconfigurationContext_Change;
      }
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "- Reconfiguration Context for %s will be %s because the cashed route snapshot is %s the new route "
             "snapshot.",
             identityText.c_str(), ReconfigurationContextToString(context), equal ? "the same as" : "different than");
      // Must come before the shared-hardware step, so that a default route forced to Change here
      // also takes the routes on the same devices with it. It tests the device type alone.
      if (route.mIdentity.mDeviceType == FC("vdef") && IsUnchanged(context) && invalidateDefault) {
        context = kReconfigurationContext_Change;
      }
      // Entering and leaving a voice-processing mode both count; moving from one such mode to
      // another does not.
      if (IsVoiceProcessingMode(old.mMode) != IsVoiceProcessingMode(fresh.mMode)) voiceProcessingTransition = true;
      // Comes last in this branch because the iterator is read above. It removes only the pointer;
      // the snapshot itself stays in the cache.
      obsolete.erase(cached);
    }
    if (!skipSharedHardware || voiceProcessingTransition) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "- Updating reconfiguration context based on shared hardware invalidation for %s.", identityText.c_str());
      // The current route is not in the result yet, so it is compared only with the routes before
      // it. Earlier routes may be raised to Change by this call, which is why their contexts are
      // final only after the whole loop and the pruning.
      context = UpdateReconfigurationContextForSharedHardware(context, CollectRoutePhysicalDevices(route),
                                                              result.mProcessingInfos);
    }
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Completed determination of base reconfiguration context for %s. Inserting %s into the "
           "multirouteprocessinginfo.",
           identityText.c_str(), ReconfigurationContextToString(context));
    RouteProcessingInfo decided = info;
    decided.mReconfigurationContext = Option<uint32_t>(context);
    result.mProcessingInfos.push_back(std::move(decided));
    // One route with any context other than Persist makes the whole set non-redundant. With
    // Persist, HideReveal, Persist the flag falls at the second route and cannot come back.
    result.mRedundant = result.mRedundant && context == kReconfigurationContext_Persist;
  }

  if (!obsolete.empty()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Beginning to prune obsolete snapshots.");
    for (const RouteSnapshot* snapshot : obsolete) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- Destroying obsolete snapshot %s.",
             RouteSnapshotToString(*snapshot).c_str());
      // The return value can be dropped, because Deactivate comes back unchanged. The call is made
      // for its effect on the list: a Persist route that shares an output with the vanished route
      // becomes Change.
      UpdateReconfigurationContextForSharedHardware(kReconfigurationContext_Deactivate, snapshot->mPhysicalDevices,
                                                    result.mProcessingInfos);
      DeviceContext deactivate;
      deactivate.mDeviceIdentity = snapshot->mIdentity;
      deactivate.mReconfigurationContext = kReconfigurationContext_Deactivate;
      result.mDeviceContextsToDeactivate.push_back(deactivate);
    }
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Completed pruning obsolete snapshots.");
    // Even if all remaining routes persist, the handlers must run to take down the old ones.
    result.mRedundant = false;
  }
  return result;
}

// Hands the decided routes to the handlers and, if they succeed, makes the request the manager's
// new state. Failure is reported through outResult, not by an exception, for everything inside the
// try block. Each info must already have its reconfiguration context.
void RoutingManager::ProcessRoutes(PluginRouteUpdateResult& outResult, const RouteProcessingInfoList& inInfos,
                                   const std::vector<DeviceContext>& inDeviceContextsToDestroy,
                                   const ActivationRequest& inRequest) {
  // Set to failed first and replaced only as the last act of the success path, so an early exit or
  // a caught exception cannot leave a success behind.
  outResult = PluginRouteUpdateResult::Failed();
  // The identities this change touches: routes not left in place, plus those to be destroyed. With
  // the default at Persist, a second route at Change and one route to destroy, the set has two
  // members. The callbacks and the cache clean-up use the same set.
  std::set<DeviceIdentity> resultant;
  for (const RouteProcessingInfo& info : inInfos) {
    OX_PRECONDITION(kLogArea_Utilities, info.mReconfigurationContext.HasValue());
    if (!IsUnchanged(info.mReconfigurationContext.Value())) resultant.insert(info.mProcessingInfo.mRoute->mIdentity);
  }
  for (const DeviceContext& context : inDeviceContextsToDestroy) resultant.insert(context.mDeviceIdentity);
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Resultant Device Contexts %s",
         DeviceIdentitySetToString(resultant).c_str());
  // Runs before the handlers touch anything, and outside the try block, so an exception from it
  // goes to the caller.
  if (mPrepareForRouteChangeCallback != nullptr) {
    mPrepareForRouteChangeCallback->PrepareForRouteChange(AnyRouteHasPortType(inInfos, FC("prec")), resultant);
  }

  try {
    bool lorimax = false;
    if (SystemSettingsManager_Kelvane::GetInstance().IsInternalBuild()) {
      // Either of the two port types in the disallowed set is enough to turn this on, whichever of
      // them the new routes contain.
      const bool disallowsStreaming =
          inRequest.mDisallowedPortTypes.count(FC("plma")) != 0 || inRequest.mDisallowedPortTypes.count(FC("plms")) != 0;
      // Decides only log level, scope and prefix. A cached port of either type is enough by
      // itself, even if the request disallows it; ports in the new routes count only when neither
      // type is disallowed.
      lorimax = mRouteCache.ContainsPortType(FC("plma")) || mRouteCache.ContainsPortType(FC("plms")) ||
                ((AnyRouteHasPortType(inInfos, FC("plma")) || AnyRouteHasPortType(inInfos, FC("plms"))) &&
                 !disallowsStreaming);
    }
    const RouteProcessingInfo* defaultRoute = FindDefaultRoute(inInfos);
    OX_PRECONDITION(kLogArea_Utilities, defaultRoute != nullptr);
    const CategoryMode& defaultCategoryMode = defaultRoute->mProcessingInfo.mCategoryMode;

    const int32_t headerLevel = lorimax ? kLogLevel_Note : kLogLevel_Info;
    const char* prefix = lorimax ? "[Lorimax route change] " : "";
    const LogScope* scope = lorimax ? ChooseLogScope(kLogArea_RoutingManager, kLogArea_Routing, kLogArea_Lorimax)
                                    : ChooseLogScope(kLogArea_RoutingManager, kLogArea_Routing);
    OX_LOG2(headerLevel, kLogArea_RoutingManager, kLogArea_Routing, "%s", std::string(59, '>').c_str());
    OX_LOG_WITH_SCOPE_(headerLevel, scope, "%sCalling routing handler to process route using MultiRouteProcessingInfo:",
                       prefix);
    for (const RouteProcessingInfo& info : inInfos) {
      OX_LOG_WITH_SCOPE_(headerLevel, scope, "%s- %s.", prefix, RouteProcessingInfoToString(info).c_str());
    }
    OX_LOG_WITH_SCOPE_(headerLevel, scope, "%sRoutes to be destroyed %s.", prefix,
                       DeviceContextListToString(inDeviceContextsToDestroy).c_str());
    OX_LOG_WITH_SCOPE_(headerLevel, scope, "%sThe previous default device category/mode was: %s.", prefix,
                       mCurrentCategoryMode == defaultCategoryMode ? "identical"
                                                                   : CategoryModeToString(mCurrentCategoryMode).c_str());
    OX_LOG_WITH_SCOPE_(headerLevel, scope, "%sThe route change will use reason %s.", prefix,
                       FourCCToString(inRequest.mRouteChangeReason).c_str());

    // The failure guard is built first so that it runs last: the cache has forgotten the failed
    // identities before the plug-in lends the routing mutex to other threads.
    ScopeFailGuard failureGuard([this, resultant] {
      if (mRouteChangeFailedCallback != nullptr) mRouteChangeFailedCallback->RouteChangeFailed(resultant);
    });
    // Armed from the start and dismissed only after the cache has been replaced. A non-zero
    // handler status or an exception thus leaves it armed, and the touched identities are to be
    // dropped from the cache.
    Oath cacheOath(true, [this, resultant] { mRouteCache.RemoveDeviceIdentities(resultant); });

    const RoutingHandlerDispatcher::Result dispatch = mRoutingHandlerDispatcher->ProcessRoute(inInfos);
    OX_LOG_WITH_SCOPE_(headerLevel, scope, "%sRouting handler route processing complete (%s).", prefix,
                       dispatch.mStatus == 0 ? "succeeded" : "failed");
    OX_LOG2(headerLevel, kLogArea_RoutingManager, kLogArea_Routing, "%s", std::string(59, '<').c_str());
    // A non-zero status is only logged here: the manager's members stay as they were and outResult
    // remains failed.
    if (dispatch.mStatus != 0) {
      std::string routes = "{ ";
      for (size_t i = 0; i < inInfos.size(); ++i) routes += (i == 0 ? "" : ", ") + RouteProcessingInfoToString(inInfos[i]);
      routes += " }";
      OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "The routing handlers failed to handle the route \"%s\" (result %d)",
             routes.c_str(), dispatch.mStatus);
    } else {
      // Thrown before any member is written and caught below, so a mismatch leaves the stored
      // request state as it was and ends as a failed result.
      OX_THROW_IF(kLogArea_RoutingManager, dispatch.mDeviceContexts.size() != inInfos.size(), std::runtime_error,
                  "The number of device states (%lu) returned by the routing handler dispatcher did not equal the "
                  "number of concrete routes in the route (%lu).",
                  static_cast<unsigned long>(dispatch.mDeviceContexts.size()),
                  static_cast<unsigned long>(inInfos.size()));
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting mDisallowedPortTypes. Old: %s; new: %s.",
             FourCCSetToQuotedString(mDisallowedPortTypes).c_str(), FourCCSetToQuotedString(inRequest.mDisallowedPortTypes).c_str());
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting mAllowedPortTypes. Old: %s; new: %s.",
             FourCCSetToQuotedString(mAllowedPortTypes).c_str(), FourCCSetToQuotedString(inRequest.mAllowedPortTypes).c_str());

      std::vector<DeviceInfoState> states;
      const PortFilter matchAll;
      for (const DeviceContext& context : dispatch.mDeviceContexts) {
        // Contexts are matched by identity rather than by position, so the dispatcher may return
        // them in another order. An identity that is not among the routes breaks the precondition.
        const auto info = std::find_if(inInfos.begin(), inInfos.end(), [&context](const RouteProcessingInfo& i) {
          return i.mProcessingInfo.mRoute->mIdentity == context.mDeviceIdentity;
        });
        OX_PRECONDITION(kLogArea_Utilities, info != inInfos.end());
        states.push_back(DeviceInfoState{context, CopyRoutePortsMatching(*info->mProcessingInfo.mRoute, matchAll)});
      }
      // Destroyed routes are reported too, with an empty port list, since they have no entry in
      // inInfos to take ports from.
      for (const DeviceContext& context : inDeviceContextsToDestroy) states.push_back(DeviceInfoState{context, {}});

      // Only a replaced cache may keep the identities; otherwise the next request would find the
      // old snapshots and call itself redundant.
      if (mRouteCache.Update(inInfos)) cacheOath.Dismiss();

      // Written only now because the log above still compares the old value with the new one. From
      // here on this is what the next activation compares against.
      mCurrentCategoryMode = defaultCategoryMode;
      mDisallowedPortTypes = inRequest.mDisallowedPortTypes;
      mDisallowedPorts = MakeDisallowedPortUIDs(inRequest.mDisallowedPorts);
      mAllowedPortTypes = inRequest.mAllowedPortTypes;
      mStreamCouplingPolicy = inRequest.mStreamCouplingPolicy;
      mColisteningActive = inRequest.mColisteningActive;
      mOverridePorts = inRequest.mOverridePorts;
      mAggregateClockDeviceUID = inRequest.mAggregateClockDeviceUID;
      mAlternateOXTSpecifications = inRequest.mAlternateOXTSpecifications;
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "mRouteInitiationInfo. Old: %s; new: %s.",
             FourCCToString(mRouteInitiationInfo.mTrigger).c_str(),
             FourCCToString(inRequest.mRouteInitiationInfo.mTrigger).c_str());
      // An "auto" trigger does not overwrite the stored information, so the last trigger of
      // another kind stays on record.
      if (inRequest.mRouteInitiationInfo.mTrigger != FC("auto")) {
        mRouteInitiationInfo = inRequest.mRouteInitiationInfo;
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Set RouteInitiationInfo to %s.",
               FourCCToString(mRouteInitiationInfo.mTrigger).c_str());
      }

      // Has to be built before the states are moved into the route info, as the list must not be
      // read after the move.
      std::string statesText = "[ ";
      for (const DeviceInfoState& state : states) {
        statesText += DeviceContextToString(state.mDeviceContext) + PortNamesText(state.mPorts);
      }
      OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing,
              "Creating successful route update result with DeviceInfoState: %s", (statesText + " ]").c_str());
      auto routeInfo = std::make_unique<PluginRouteInfo>();
      routeInfo->mCategoryMode = defaultCategoryMode;
      routeInfo->mDeviceStates = std::move(states);
      routeInfo->mColisteningActive = mColisteningActive;
      outResult = PluginRouteUpdateResult(PluginRouteUpdateResult::kStatus_Success, inRequest.mRouteChangeReason,
                                          std::move(routeInfo));
    }
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "VLException thrown during mRoutingHandlerDispatcher->ProcessRoute: '%s'.",
           FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str());
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager,
           "Standard Library exception thrown during mRoutingHandlerDispatcher->ProcessRoute: %s.", e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Unknown exception thrown during mRoutingHandlerDispatcher->ProcessRoute.");
  }
  if (outResult.mStatus != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Routing is not supported: attempt to activate the routes failed.");
  }
}

// Runs one activation from the chosen routes to the result for the plug-in. inCategoryModes needs
// an entry for the default identity and for the identity of each route, and the categories they
// name must exist in the routing database. If all routes persist, only some members are brought up
// to date and the handlers are not called.
PluginRouteUpdateResult RoutingManager::ActivateConcreteRoutes(const ConcreteRouteList& inRoutes,
                                                               const std::map<DeviceIdentity, CategoryMode>& inCategoryModes,
                                                               const ActivationRequest& inRequest,
                                                               const Option<uint32_t>& inActivationValue) {
  RequireRoutingMutex();
  // The processing infos keep the address of their route, so they point into this local copy. It
  // has to outlive infos and the contexts derived from them, and must not be resized in between.
  const ConcreteRouteList routes = inRoutes;
  const auto defaultEntry = inCategoryModes.find(kDefaultIdentity);
  OX_PRECONDITION(kLogArea_Utilities, defaultEntry != inCategoryModes.end());
  const CategoryMode& defaultCategoryMode = defaultEntry->second;

  // Preferred sub-ports, unless the default category's splitter setting says no.
  std::map<std::shared_ptr<Port>, std::vector<uint32_t>> preferredSubPorts;
  const auto defaultCategory = mRoutingDatabase.mCategories.find(defaultCategoryMode.mCategory);
  // Three outcomes: no category or no flag gives no value, and the sub-ports are then used just as
  // for true. Only an explicit false leaves the map empty.
  const Option<bool> splitter = defaultCategory != mRoutingDatabase.mCategories.end()
                                    ? FindFlagForModeOrDefault(defaultCategory->second.mModeSettings,
                                                               defaultCategoryMode.mMode)
                                    : Option<bool>();
  if (!splitter.HasValue() || splitter.Value()) {
    for (const ConcreteRoute& route : routes) {
      for (const ConcreteConnection& connection : route.mConnections) {
        const std::shared_ptr<Port>& source = connection.mSourcePort;
        const std::shared_ptr<Port>& destination = connection.mDestinationPort;
        // Takes a source port only if it has the input flag and a destination port only if it does
        // not. A port on the wrong side becomes null and is skipped by the next check.
        for (const std::shared_ptr<Port>& port :
             {source != nullptr && (source->GetFlags() & kPortFlag_Input) != 0 ? source : nullptr,
              destination != nullptr && (destination->GetFlags() & kPortFlag_Input) == 0 ? destination : nullptr}) {
          if (port == nullptr || !port->GetPreferredSubPortID().HasValue()) continue;
          // A port that occurs in several connections keeps its first entry, because emplace does
          // not overwrite an existing key.
          preferredSubPorts.emplace(port, std::vector<uint32_t>{port->GetPreferredSubPortID().Value()});
        }
      }
    }
  }

  RequireRoutingMutex();
  const std::shared_ptr<Port> defaultOutputPort = LocateDefaultOutputPort(defaultCategoryMode, routes);
  if (mDeviceActivationOverride.HasValue()) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Route processing info will use device activation override of %s",
           FourCCToString(mDeviceActivationOverride.Value()).c_str());
  }

  // A pending volume-limit change is handed back unless this activation's processing succeeds.
  SaldorInterface::TamberState& tamber = SaldorInterface::EnsureTamberState();
  // Both flags are declared before the guard because its lambda captures them by reference. The
  // guard reads the value at the time it runs, not the one from here.
  bool tookVolumeLimitChange = false;
  bool processed = false;
  ScopeFailGuard restoreOnThrow([&] {
    if (tookVolumeLimitChange) tamber.mVolumeLimitChangePending.store(1);
  });

  RouteProcessingInfoList infos;
  for (const ConcreteRoute& route : routes) {
    const auto entry = inCategoryModes.find(route.mIdentity);
    OX_PRECONDITION(kLogArea_Utilities, entry != inCategoryModes.end());
    const CategoryMode& categoryMode = entry->second;
    const auto category = mRoutingDatabase.mCategories.find(categoryMode.mCategory);
    OX_PRECONDITION(kLogArea_Utilities, category != mRoutingDatabase.mCategories.end());

    RouteProcessingInfo processing;
    MultiRouteProcessingInfo& info = processing.mProcessingInfo;
    info.mRoute = &route;
    info.mCategoryMode = categoryMode;
    const uint32_t deviceType = route.mIdentity.mDeviceType;
    // The sub-port map goes only to these two device types; other routes keep an empty one. For
    // the default route this map is what DetermineReconfigurationContexts compares with the cache.
    if (deviceType == FC("vdef") || deviceType == FC("vdfi")) info.mPreferredSubPorts = preferredSubPorts;

    const Port* first = route.mConnections.empty() ? nullptr : route.mConnections.front().mDestinationPort.get();
    if (first != nullptr && (first->GetSubType() == FC("aull") || first->GetSubType() == FC("aa2d")) &&
        first->GetOwningDevice() != nullptr && first->GetOwningDevice()->GetObjectID() != 0) {
      // The exchange reads and clears the flag in one step, so the first route that qualifies
      // takes the change. With two such routes and the flag at 1, the first sees true and the
      // second false; the OR on the next line remembers that it was taken.
      const bool pending = tamber.mVolumeLimitChangePending.exchange(0) == 1;
      tookVolumeLimitChange = tookVolumeLimitChange || pending;
      const bool changes = DeviceChangesBasedOnTamber(*first);
      OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Default Output Port should enable softwareVolume: %s with Tamber Reload: %s",
             changes ? "YES" : "NO", pending ? "YES" : "NO");
      // A pending change alone is not enough: the port must also depend on Tamber. If it does not,
      // no reload is asked for, and the flag is put back at the end unless the handlers ran and
      // succeeded for another reason.
      info.mSoftwareVolumeReload = changes && pending;
    }
    if (deviceType == FC("vdef")) info.mAggregateDeviceClockDevice = inRequest.mAggregateClockDeviceUID;

    const VoiceProcessingSides voiceProcessing = CategoryModeUsesVoiceProcessing(mRoutingDatabase, categoryMode);
    const SystemAudioEffectsSettings current = SystemSettingsManager_Kelvane::GetInstance().GetSystemAudioEffectsSettings();
    // A side that uses voice processing gets default-constructed settings instead of the system
    // ones. Input and output are decided separately, and the output entry exists only when the
    // category mode has an output mode of its own.
    info.mSystemAudioEffectsSettings = voiceProcessing.mInput ? SystemAudioEffectsSettings{} : current;
    if (categoryMode.mOutputMode.HasValue()) {
      info.mOutputSystemAudioEffectsSettings =
          Option<SystemAudioEffectsSettings>(voiceProcessing.mOutput ? SystemAudioEffectsSettings{} : current);
    }
    // The conditional yields a reference, so the rule edits the settings inside info. If separate
    // output settings exist, only they are edited and the general settings keep their flags.
    ApplyVolumeLimitRule(info.mOutputSystemAudioEffectsSettings.HasValue() ? info.mOutputSystemAudioEffectsSettings.Value()
                                                                          : info.mSystemAudioEffectsSettings,
                         route);

    info.mDefaultOutputPort = defaultOutputPort;
    // This and the next line store addresses inside mRoutingDatabase, so the database must not be
    // altered while the infos are in use.
    info.mModeVolumeSettings = &mRoutingDatabase.mVolumeSettings;
    info.mCategoryInfo = &category->second;
    info.mDiagnosticsContext.mANCActive = false;
    info.mDiagnosticsContext.mDeviceIdentity = route.mIdentity;
    info.mDiagnosticsContext.mCategoryMode = categoryMode;
    // True only for a "vdef" route while colistening is active. The comparison with the cached
    // snapshot uses this value to detect a Tessary change.
    info.mDiagnosticsContext.mTessaryActive = deviceType == FC("vdef") && inRequest.mColisteningActive;
    info.mStreamUsage = inActivationValue;
    OX_ASSERT(kLogArea_RoutingManager,
              categoryMode.mOutputMode.HasValue() == info.mOutputSystemAudioEffectsSettings.HasValue(),
              "OutputMode must be matched with an entry for mOutputSystemAudioEffectsSettings");
    infos.push_back(std::move(processing));
  }

  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Created route MultiRouteProcesingInfo:");
  for (const RouteProcessingInfo& info : infos) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "- %s.", info.mProcessingInfo.Description().c_str());
  }

  const ReconfigurationContextResult contexts = DetermineReconfigurationContexts(infos, inRequest.mRouteChangeReason);
  // This code is what the caller gets when the request is redundant and the category mode is the
  // same. ProcessRoutes overwrites it with its own result.
  PluginRouteUpdateResult result(FC("rred"));
  if (!contexts.mRedundant) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Route change was NOT redundant, performing full activation");
    const RouteProcessingInfo* defaultRoute = FindDefaultRoute(contexts.mProcessingInfos);
    OX_PRECONDITION(kLogArea_Utilities, defaultRoute != nullptr);
    ActivationRequest request = inRequest;
    // The set is not redundant but the default route itself stays, for example default at Persist
    // and a second route at Create. The reason is then replaced by "rddp" in a copy, since the
    // caller's request is const.
    if (defaultRoute->mReconfigurationContext.Value() == kReconfigurationContext_Persist) {
      request.mRouteChangeReason = FC("rddp");
    }
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Route change reason: %s",
           FourCCToString(request.mRouteChangeReason).c_str());
    ProcessRoutes(result, contexts.mProcessingInfos, contexts.mDeviceContextsToDeactivate, request);
    // Exceptions from the handlers do not get this far, so the status is the only sign of failure
    // and decides whether the volume-limit change counts as used.
    processed = result.mStatus == 0;
  } else {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
            "Redundant concrete route(s) encountered. Bypassing full activation.");
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting mDisallowedPortTypes. Old: %s; new: %s.",
           FourCCSetToQuotedString(mDisallowedPortTypes).c_str(),
           FourCCSetToQuotedString(inRequest.mDisallowedPortTypes).c_str());
    // The port rules and the colistening state are stored even though the handlers are bypassed;
    // otherwise they would still be those of the previous request.
    mDisallowedPortTypes = inRequest.mDisallowedPortTypes;
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting mAllowedPortTypes. Old: %s; new: %s.",
           FourCCSetToQuotedString(mAllowedPortTypes).c_str(), FourCCSetToQuotedString(inRequest.mAllowedPortTypes).c_str());
    mAllowedPortTypes = inRequest.mAllowedPortTypes;
    mColisteningActive = inRequest.mColisteningActive;
    if (mColisteningActive) {
      mDisallowedPorts = MakeDisallowedPortUIDs(inRequest.mDisallowedPorts);
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting mDisallowedPorts to : %s.",
             DisallowedPortsToString(mDisallowedPorts).c_str());
    }
    // The routes can be the same while the category mode differs. The new mode is then stored and
    // the result becomes "rdvp" in place of "rred", so the caller can tell the two cases apart.
    if (mCurrentCategoryMode != defaultCategoryMode) {
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Setting current category and mode. old: %s; new: '%s'",
             CategoryModeToString(mCurrentCategoryMode).c_str(), CategoryModeToString(defaultCategoryMode).c_str());
      mCurrentCategoryMode = defaultCategoryMode;
      if (inRequest.mRouteInitiationInfo.mTrigger != FC("auto")) {
        mRouteInitiationInfo = inRequest.mRouteInitiationInfo;
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Set RouteInitiationInfo to %s.",
               FourCCToString(mRouteInitiationInfo.mTrigger).c_str());
      }
      result = PluginRouteUpdateResult(FC("rdvp"));
    }
  }
  // Covers the outcomes without an exception: a redundant request or a failed status puts the
  // change back for the next activation. Clearing the flag afterwards leaves the guard nothing to
  // restore.
  if (tookVolumeLimitChange && !processed) tamber.mVolumeLimitChangePending.store(1);
  tookVolumeLimitChange = false;
  return result;
}

// Finds the port that standard routing would pick for the same mode, and returns it only if the
// first route really uses it as a destination. Null is a normal answer, given when the category is
// not of type "comn", when there are no routes or when nothing matches. A category missing from
// the database throws.
std::shared_ptr<Port> RoutingManager::LocateDefaultOutputPort(const CategoryMode& inDefaultCategoryMode,
                                                              const ConcreteRouteList& inRoutes) {
  const auto category = mRoutingDatabase.mCategories.find(inDefaultCategoryMode.mCategory);
  OX_THROW_IF(kLogArea_Utilities, category == mRoutingDatabase.mCategories.end(), std::runtime_error,
              "Category %s does not exist in the database.", FourCCToString(inDefaultCategoryMode.mCategory).c_str());
  if (category->second.mType != FC("comn")) return nullptr;
  const auto standard = mRoutingDatabase.mCategories.find(FC("csav"));
  OX_THROW_IF(kLogArea_Utilities, standard == mRoutingDatabase.mCategories.end(), std::runtime_error,
              "Category kOrvexPlugInRoutingCategoryStandardAV does not exist in the database.");
  OX_THROW_IF(kLogArea_Utilities, standard->second.mType != FC("cstd"), std::runtime_error,
              "Category kOrvexPlugInRoutingCategoryStandardAV is not of type kCategoryType_Standard (it claims %s).",
              FourCCToString(standard->second.mType).c_str());
  // Both walks run; the command only collects the output port of each route it is offered.
  PortList candidates;
  {
    RoutingCommandRequest request;
    // Only the category is swapped for "csav"; the mode is the caller's, and the output mode is
    // left empty.
    request.mCategoryMode = CategoryMode{FC("csav"), inDefaultCategoryMode.mMode, {}};
    LocateDefaultDeviceRouteCommand command(this, request, &candidates);
    // Appends to candidates before the walk below does. Since the search further down takes the
    // first match, ports found here come before those from the normal walk.
    ActivateForLastInWins(mCachedPortStack, standard->second, command,
                          LastInWinsOptions{0, standard->second.mFlags & 3u});
    ActivateForNormal(standard->second, command);
  }
  // Must run before the search, so that a port culled by the ringer switch cannot be returned even
  // if the route uses it.
  FilterDefaultOutputCandidates(standard->second, candidates);
  if (inRoutes.empty()) return nullptr;
  // The candidates form the outer loop, so their order decides and not that of the connections.
  // With candidates A, B and a first route that leads to B and then A, the answer is A.
  for (const std::shared_ptr<Port>& candidate : candidates) {
    for (const ConcreteConnection& connection : inRoutes.front().mConnections) {
      if (connection.mDestinationPort == candidate) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Returning port %p (%s) as default output port.",
               static_cast<void*>(candidate.get()), detail::PortText(candidate->CopyName()).c_str());
        return candidate;
      }
    }
  }
  return nullptr;
}

// Removes culled ports in place, but only if the category obeys the ringer switch and the switch
// state is 0; otherwise the list is left alone. The remaining ports keep their order, which the
// caller relies on when it takes the first match. The list must hold no null ports.
void RoutingManager::FilterDefaultOutputCandidates(const CategoryInfo& inStandardCategory, PortList& ioCandidates) {
  if (!inStandardCategory.mObeysRingerSwitch || SystemSettingsManager_Kelvane::GetInstance().GetRingerSwitchState() != 0) {
    return;
  }
  ioCandidates.erase(std::remove_if(ioCandidates.begin(), ioCandidates.end(),
                                    [](const std::shared_ptr<Port>& port) {
                                      return (port->GetFlags() & kPortFlag_CulledWhenRingerOff) != 0;
                                    }),
                     ioCandidates.end());
}

}  // namespace ox
