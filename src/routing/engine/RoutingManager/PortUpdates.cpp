// How the routing engine follows port changes: the Bluetooth LE routability rules, the last-in
// stack and colistening updates of a port update, and the activation stages that find a new route
// in the current category or fall back to the default category. Under the Global Routing Mutex,
// on the caller's thread.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "device/AlternateOXT.h"
#include "objects/RouteConfiguration.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// The three values are shared by the call setting, the media setting and
// ApplyBTLERoutabilitySetting, which ignores any other value.
constexpr uint32_t kSettingAlways = 0;
constexpr uint32_t kSettingNever = 1;
constexpr uint32_t kSettingAutomatic = 2;
constexpr uint32_t kInEar = 1;
constexpr uint32_t kOutOfEar = 2;
// Connected, routable and last-in cachable; every other criterion open.
constexpr uint32_t kStackablePortCriteria = 0x2AAAA20;

void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

std::string UIDOf(const Port& inPort) { return QBStringToStdString(inPort.CopyUID().Get()); }

// The stages below use this pair of checks to tell a port that has arrived from one that has gone.
bool IsConnectedAndRoutable(const Port& inPort) { return inPort.IsConnected() && inPort.IsRoutable(); }

bool IsInEar(const Port& inPort) { return inPort.GetInEarState(true) == kInEar; }

// Selects by the two port types alone, so ports that are currently unroutable are returned too.
// Otherwise a port switched off earlier could not be switched on again.
PortList ConnectedBluetoothLEPorts() {
  PortFilter filter;
  filter.mPortTypes = {FC("plei"), FC("pleo")};
  return PortManager::GetInstance().GetConnectedPortsMatching(filter);
}

// Applies one state to the whole list in a single port manager call. The setting's name goes into
// the log and has no effect on the ports.
void MakeBluetoothLEPortsRoutable(const PortList& inPorts, bool inRoutable, const char* inSetting) {
  OX_LOG2(kLogLevel_Note, kLogArea_RoutingManager, kLogArea_Routing, "Making BTLE Ports %s (Setting:%s)",
          inRoutable ? "routable" : "unroutable", inSetting);
  PortManager::GetInstance().SetPortsRoutable(inPorts, inRoutable, false);
}

// Separate from PortsOf because a key that is present with an empty list still counts as present.
bool HasKey(const PortUpdateMap& inMap, uint32_t inKey) { return inMap.find(inKey) != inMap.end(); }

const PortList& PortsOf(const PortUpdateMap& inMap, uint32_t inKey) {
  // A static empty list lets the function return a reference when the key is missing. Otherwise
  // the reference points into the map and is valid as long as the map is.
  static const PortList sNone;
  const auto found = inMap.find(inKey);
  return found != inMap.end() ? found->second : sNone;
}

// "[ <snapshots>; { [ <port>: <sub-ports> ], ... } ]"
std::string RouteCacheText(const RouteCache& inCache) {
  std::string text = "[ " + RouteCacheToString(inCache) + "; { ";
  const PortSubPortMap& ports = inCache.GetDefaultRoutePortMap();
  size_t index = 0;
  for (const auto& [port, subPorts] : ports) {
    char pointer[32];
    std::snprintf(pointer, sizeof(pointer), "%p", static_cast<const void*>(port.get()));
    // The index is raised before the comparison, so every entry but the last is followed by a
    // comma.
    text += "[ " + std::string(pointer) + ": " + SubPortListToString(subPorts) + (++index < ports.size() ? " ]," : " ]");
  }
  return text + " } ]";
}

// Answers at the first connection that has ends. A cache can hold snapshots and still give false,
// which HandlePortUpdate treats as having no cached routes.
bool CacheHasConnectionEnds(const RouteCache& inCache) {
  for (const std::unique_ptr<RouteSnapshot>& snapshot : inCache.GetSnapshots()) {
    for (const ConnectionSnapshot& connection : snapshot->mConnections) {
      if (!connection.mEnds.empty()) return true;
    }
  }
  return false;
}

}  // namespace

// --- Bluetooth LE routability ----------------------------------------------------------------

void RoutingManager::UpdateBTLEPortRoutability(const PortList& inPorts) {
  RequireRoutingMutex();
  const uint32_t mode = GetCurrentMode();
  const uint32_t category = GetCurrentCategory();
  // Routable is the default. Categories that are neither call nor media read no setting and so
  // make the ports routable, as does the "always" value.
  bool routable = true;
  Option<uint32_t> setting;
  // The call test runs first, so a configuration that counts as a call uses the call preference
  // even if its category is one of the two media ones.
  if (IsCallCategoryAndMode(category, mode)) {
    setting = Option<uint32_t>(SystemSettingsManager_Kelvane::GetInstance().GetHearingAidCallAudioRoutingPreference());
  } else if (category == FC("cnsp") || category == FC("csav")) {
    setting = Option<uint32_t>(SystemSettingsManager_Kelvane::GetInstance().GetHearingAidMediaAudioRoutingPreference());
  }
  if (setting && setting.Value() == kSettingNever) routable = false;
  // In automatic mode the Bluetooth LE ports give way as soon as there is another routable port
  // outside the excluded types.
  if (setting && setting.Value() == kSettingAutomatic) routable = !PortUtilities::HasRoutablePortOutsideExcludedTypes();
  for (const std::shared_ptr<Port>& port : inPorts) {
    // Skips null, disconnected and non-LE entries as well as ports already in the wanted state, so
    // SetRoutable and the log line are reached just for a real change.
    if (port == nullptr || !port->IsConnected() || !port->IsBluetoothLE() || port->IsRoutable() == routable) continue;
    port->SetRoutable(routable);
    OX_LOG2(kLogLevel_Note, kLogArea_RoutingManager, kLogArea_Routing, "Making BTLE Port %s ",
            routable ? " routable" : "unroutable");
  }
}

// "Always" and "never" set the connected LE ports directly. "Automatic" compares their rank with
// that of the ports eligible for the last-in stack, and any other value changes nothing.
void RoutingManager::ApplyBTLERoutabilitySetting(uint32_t inSetting) {
  RequireRoutingMutex();
  const PortList ports = ConnectedBluetoothLEPorts();
  if (ports.empty()) return;
  switch (inSetting) {
    case kSettingAlways:
      return MakeBluetoothLEPortsRoutable(ports, true, "Always");
    case kSettingNever:
      return MakeBluetoothLEPortsRoutable(ports, false, "Never");
    case kSettingAutomatic:
      break;
    default:
      return;
  }
  const PortTypeRankMap ranks = BuildDefaultCategoryPortTypeRanks(mRoutingDatabase, GetHearingAidRouteSettings());
  PortFilter filter;
  filter.mCriteria = kStackablePortCriteria;
  PortList candidates = PortManager::GetInstance().GetConnectedPortsMatching(filter);
  // Sorts by ascending rank, so the front element holds the lowest rank, which the comparison
  // below uses.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&ranks](const std::shared_ptr<Port>& a, const std::shared_ptr<Port>& b) {
                     return GetPortTypeRank(ranks, a.get()) < GetPortTypeRank(ranks, b.get());
                   });
  // Automatic only ever frees the ports here; a port update decides when they go.
  if (candidates.empty()) return MakeBluetoothLEPortsRoutable(ports, true, "Automatic");
  const uint64_t lowest = GetPortTypeRank(ranks, candidates.front().get());
  // One LE port ranked above the lowest candidate is enough to make all of them routable. With
  // candidate ranks 2, 5 and 9 the lowest is 2, so an LE port of rank 3 qualifies and one of rank
  // 2 does not. If none qualifies, the ports keep their current state.
  const bool outranks = std::any_of(ports.begin(), ports.end(), [&ranks, lowest](const std::shared_ptr<Port>& port) {
    return GetPortTypeRank(ranks, port.get()) > lowest;
  });
  if (outranks) MakeBluetoothLEPortsRoutable(ports, true, "Automatic");
}

// --- disallowed ports ------------------------------------------------------------------------

std::set<std::shared_ptr<Port>> FindConnectedPortsByUID(const std::set<std::string>& inUIDs) {
  const PortList connected = PortManager::GetInstance().CopyAllConnectedPorts();
  std::set<std::shared_ptr<Port>> ports;
  // A UID without a connected port is dropped from the result. The caller's UID set is not
  // changed, so the entry applies again once the port is back.
  for (const std::string& uid : inUIDs) {
    const auto found = std::find_if(connected.begin(), connected.end(), [&uid](const std::shared_ptr<Port>& port) {
      return port != nullptr && UIDOf(*port) == uid;
    });
    if (found != connected.end()) ports.insert(*found);
  }
  return ports;
}

DisallowedPorts RoutingManager::ResolveDisallowedPorts(const DisallowedPortUIDs& inUIDs) {
  DisallowedPorts ports;
  ports.mGlobal = FindConnectedPortsByUID(inUIDs.mGlobal);
  // Each device type keeps its key even if none of its ports is connected; the set is then empty.
  for (const auto& [deviceType, uids] : inUIDs.mPerDeviceType) ports.mPerDeviceType[deviceType] = FindConnectedPortsByUID(uids);
  return ports;
}

RoutingCommandRequest RoutingManager::MakeCurrentRoutingCommandRequest(
    uint32_t inReason, const DisallowedPorts& inDisallowedPorts, const std::set<std::shared_ptr<Port>>& inOverridePorts,
    const std::vector<AlternateOXTSpecification>& inAlternateSpecifications) const {
  RoutingCommandRequest request;
  // Takes the manager's state as it is at this call, so edits to members such as
  // mDisallowedPortTypes must be made before the request is built. The reason, the resolved
  // disallowed ports, the override ports and the alternate devices come from the caller.
  request.mCategoryMode = mCurrentCategoryMode;
  ActivationRequest& fields = request.mRequest;
  fields.mDisallowedPortTypes = mDisallowedPortTypes;
  fields.mDisallowedPorts = inDisallowedPorts;
  fields.mAllowedPortTypes = mAllowedPortTypes;
  fields.mStreamCouplingPolicy = mStreamCouplingPolicy;
  fields.mOverridePorts = inOverridePorts;
  fields.mRouteInitiationInfo = mRouteInitiationInfo;
  fields.mColisteningActive = mColisteningActive;
  fields.mAlternateOXTSpecifications = inAlternateSpecifications;
  fields.mRouteChangeReason = inReason;
  fields.mAggregateClockDeviceUID = mAggregateClockDeviceUID;
  return request;
}

// --- port updates ----------------------------------------------------------------------------

void RoutingManager::UpdateCachedPortStackForInEarPorts(const PortList& inNewlyStacked) {
  const bool newInEar = std::any_of(inNewlyStacked.begin(), inNewlyStacked.end(), [](const std::shared_ptr<Port>& p) {
    return p != nullptr && IsConnectedAndRoutable(*p) && IsInEar(*p);
  });
  // A new port that is itself in the ear needs no help from older entries, so the stack stays as
  // the caller left it.
  if (newInEar) return;
  PortList inEar;
  for (const std::shared_ptr<Port>& entry : mCachedPortStack) {
    // Gathers the ports in the ear in the order they have in the stack. Entries that are
    // disconnected or not routable are passed over.
    if (entry != nullptr && IsConnectedAndRoutable(*entry) && IsInEar(*entry)) inEar.push_back(entry);
  }
  if (inEar.empty()) return;
  OX_LOG2(kLogLevel_Info, kLogArea_RoutingManager, kLogArea_Routing, "Updating cached port stack for in-ear lumets");
  PortList ignored;
  // Puts the ports in the ear through the same stack update as newly arrived ones. Departures
  // reported by this second pass are discarded, so they do not reach the departed stage of
  // HandlePortUpdate.
  UpdateCachedPortStackForPort(inEar, ignored);
}

void RoutingManager::UpdateColisteningDisallowedPorts(const PortList& inNewlyStacked) {
  // Partners are tested together with the new ports, because the arrival of one port can lead to
  // its partner being refused.
  PortList candidates = inNewlyStacked;
  for (const std::shared_ptr<Port>& port : inNewlyStacked) {
    const PortList partners = port->CopyPartnerPorts();
    candidates.insert(candidates.end(), partners.begin(), partners.end());
  }
  const std::set<std::shared_ptr<Port>> disallowed = GetColisteningDisallowedPorts(candidates);
  if (!disallowed.empty()) {
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Disallowing ports %s ",
           DescribePortList(PortList(disallowed.begin(), disallowed.end())).c_str());
    // Stored by UID, like the other entries, and turned into ports again by
    // ResolveDisallowedPorts.
    for (const std::shared_ptr<Port>& port : disallowed) mDisallowedPorts.mGlobal.insert(UIDOf(*port));
  }
  // A new port that colistening does not refuse is allowed again.
  for (const std::shared_ptr<Port>& port : inNewlyStacked) {
    // Just the new ports are cleared, not their partners. If A is new, B is its partner and B is
    // refused, B is added and A is removed; a partner that is not refused keeps any earlier entry.
    if (disallowed.count(port) == 0) mDisallowedPorts.mGlobal.erase(UIDOf(*port));
  }
}

namespace {

// The reason a departed port gives its replacement route.
uint32_t DepartedPortReason(const Port& inPort) {
  // The order of the tests matters, because the first match wins: a disconnected port gives 'rspu'
  // or 'rolu' and never 'rdor', even if its routing is not permitted either.
  if (!inPort.IsConnected()) return inPort.IsInSplitterRoute() ? FC("rspu") : FC("rolu");
  if (!inPort.IsRoutingPermitted()) return FC("rdor");
  return inPort.GetInEarState(true) == kOutOfEar ? FC("rolu") : FC("rpqu");
}

// In these four categories a connected port taken out of the ear also adds 'pspk' to the
// disallowed port types; see the departed stage of HandlePortUpdate.
bool IsAlertOrRingerCategory(uint32_t inCategory) {
  return inCategory == FC("cema") || inCategory == FC("cemm") || inCategory == FC("crnp") || inCategory == FC("crng");
}

// The port manager's commands, below this layer, apply their updates through the routing manager
// of the serialization context.
bool ApplyPortUpdates(const PortUpdateMap& inUpdates, PluginRouteUpdateResult& outResult) {
  RoutingManager* const manager = SystemSettingsManager_Kelvane::GetInstance().GetSerializationContext().mRoutingManager;
  // False means that there was no manager to apply the updates, and outResult is left untouched.
  if (manager == nullptr) return false;
  outResult = manager->HandlePortUpdate(inUpdates, {});
  return true;
}
// The comma expression registers the callback while this file's static objects are initialised.
// The variable exists to trigger that and is not read.
[[maybe_unused]] const bool sPortUpdateApplierInstalled = (SetPortUpdateApplier(&ApplyPortUpdates), true);

}  // namespace

// Brings the stack and the disallowed ports up to date, then tries up to four stages: newly
// stacked ports, 'ncru' changes, departed ports and 'ppup' changes. A stage is entered just while
// no earlier one has reached status 0, so the first success decides the route. If the status is
// still "failed" at the end, the update counts as redundant.
PluginRouteUpdateResult RoutingManager::HandlePortUpdate(const PortUpdateMap& inPortUpdateMap,
                                                         const std::set<std::shared_ptr<Port>>& inOverridePorts) {
  RoutingMutexLocker locker;
  OX_PRECONDITION(kLogArea_Utilities, !inPortUpdateMap.empty());
  const std::string mapText = DescribePortUpdateMap(inPortUpdateMap);
  OX_LOG2(kLogLevel_Info, kLogArea_RoutingManager, kLogArea_Routing, "Port update with port map %s.", mapText.c_str());

  // Comes before the stack update, so the stack and the later stages see the new routability of
  // these ports.
  if (HasKey(inPortUpdateMap, FC("dcru"))) UpdateBTLEPortRoutability(PortsOf(inPortUpdateMap, FC("dcru")));
  PortList newlyStacked;
  PortList departed;
  if (HasKey(inPortUpdateMap, FC("fcru"))) {
    // One call gives both lists: the ports added to the stack are returned, and those that left it
    // arrive in "departed".
    newlyStacked = UpdateCachedPortStackForPort(PortsOf(inPortUpdateMap, FC("fcru")), departed);
    const bool wiredHeadset = std::any_of(newlyStacked.begin(), newlyStacked.end(), [](const std::shared_ptr<Port>& p) {
      return p != nullptr && p->IsConnected() && p->GetSubType() == FC("jkw4");
    });
    // A connected 'jkw4' port among the new ones gives the ports already in the ear another pass
    // through the stack.
    if (wiredHeadset) UpdateCachedPortStackForInEarPorts(newlyStacked);
    // Has to run before ResolveDisallowedPorts below, or the commands would carry the old
    // disallowed set.
    if (mColisteningActive) UpdateColisteningDisallowedPorts(newlyStacked);
  }

  const uint32_t currentCategory = mCurrentCategoryMode.mCategory;
  const auto found = mRoutingDatabase.mCategories.find(currentCategory);
  if (found == mRoutingDatabase.mCategories.end()) {
    const std::string message = "Cannot locate an entry in the routing database for the current category: " +
                                FourCCToString(currentCategory) + ".";
    OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::runtime_error): ", "%s", message.c_str());
    throw std::runtime_error(message);
  }
  const CategoryInfo& category = found->second;
  // Every later stage tests for a non-zero status, so starting from "failed" lets the first one
  // that applies run.
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  const uint32_t type = category.mType;
  const LastInWinsOptions everyEntry{0, category.mFlags & 3u};
  // Resolved once and shared by the commands of this update, which therefore work with the same
  // disallowed ports.
  const DisallowedPorts disallowed = ResolveDisallowedPorts(mDisallowedPorts);
  bool lastInWinsTried = false;
  // Each call builds a new request from the current members, so a stage sees member edits made
  // just before it.
  const auto command = [&](uint32_t reason, const std::set<std::shared_ptr<Port>>& overrides) {
    return ActivateConcreteRoutesCommand(
        this, MakeCurrentRoutingCommandRequest(reason, disallowed, overrides, mAlternateOXTSpecifications),
        mDeviceActivationOverride);
  };
  const auto logOverrideFailure = [&result] {
    if (result.mStatus != 0) {
      OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing, "ActivateForOverride failed with result %d.",
              result.mStatus);
    }
  };
  // The departed-port and property stages: override ports until last-in-wins has run, else
  // last-in-wins once; answers whether a way ran. The caller falls back to the route list.
  const auto firstWayAfterReplacement = [&](RoutingCommand& ioCommand) {
    // A 'cbrd' category uses neither override ports nor last-in-wins; the caller goes on to the
    // route list.
    if (type == FC("cbrd")) return false;
    // Once last-in-wins has been tried, the override ports are passed over as well, and the answer
    // is false.
    if (inOverridePorts.empty() || lastInWinsTried) {
      if (type == FC("cstd") && !lastInWinsTried) {
        result = ActivateForLastInWins(mCachedPortStack, category, ioCommand, everyEntry);
        return true;
      }
      return false;
    }
    result = ActivateForOverride(category, ioCommand, inOverridePorts);
    logOverrideFailure();
    return true;
  };

  if (!newlyStacked.empty()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Using RouteInitiationInfo %s.",
           FourCCToString(mRouteInitiationInfo.mTrigger).c_str());
    // This stage passes no override ports; the ones given to the method come into play from the
    // next stage on.
    ActivateConcreteRoutesCommand newPorts = command(FC("rnwd"), {});
    if (type == FC("cstd")) {
      // The first option is the number of newly stacked ports, so two arrivals pass 2. The other
      // stages pass 0 in its place.
      result = ActivateForLastInWins(mCachedPortStack, category, newPorts,
                                     LastInWinsOptions{static_cast<uint32_t>(newlyStacked.size()), category.mFlags & 3u});
    } else {
      result = ActivateForNormal(category, newPorts);
    }
  }

  if (HasKey(inPortUpdateMap, FC("ncru")) && result.mStatus != 0) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Attempting to find a valid replacement route.");
    const PortList& changed = PortsOf(inPortUpdateMap, FC("ncru"));
    const bool arrived = std::any_of(changed.begin(), changed.end(), [](const std::shared_ptr<Port>& p) {
      return p != nullptr && IsConnectedAndRoutable(*p);
    });
    // One connected and routable port among the changed ones is enough to report an arrival;
    // otherwise the change counts as a loss.
    ActivateConcreteRoutesCommand replacement = command(arrived ? FC("rnwd") : FC("rolu"), inOverridePorts);
    if (type != FC("cbrd") && !inOverridePorts.empty()) {
      result = ActivateForOverride(category, replacement, inOverridePorts);
      logOverrideFailure();
    } else if (type == FC("cstd") && !mCachedPortStack.empty()) {
      result = ActivateForLastInWins(mCachedPortStack, category, replacement, everyEntry);
      // Set even when the attempt failed, so the later stages do not run the same stack again.
      lastInWinsTried = true;
    }
    // The route list is the last resort of this stage, and for a 'cbrd' category the only way.
    if (result.mStatus != 0) result = ActivateForNormal(category, replacement);
    // Affects the message alone. A success with reason 'rred' or 'rdvp' is still a success and
    // ends the search.
    if (result.mStatus == 0 && result.mRouteChangeReason != FC("rred") && result.mRouteChangeReason != FC("rdvp")) {
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Found a valid replacement route.");
    }
  }

  if (result.mStatus != 0 && !departed.empty()) {
    std::shared_ptr<Port> trigger;
    // Looks for the one departed port that invalidates the current route and stops there, so the
    // ports after it are not examined. If A and B left and the cached route contains just B, A is
    // passed over and B becomes the trigger.
    for (const std::shared_ptr<Port>& port : departed) {
      if (IsAlertOrRingerCategory(currentCategory) && port->IsConnected() && port->IsRoutingPermitted() &&
          port->GetInEarState(true) == kOutOfEar) {
        // Changes the member, so the type remains disallowed after this update and not just for
        // the replacement route.
        mDisallowedPortTypes.insert(FC("pspk"));
      }
      // Without cached snapshots there is nothing to compare with, so the first departed port is
      // taken as the trigger.
      if (mRouteCache.GetSnapshots().empty()) {
        trigger = port;
        break;
      }
      const bool ends = CacheHasConnectionEnds(mRouteCache);
      // A cache whose connections have no ends cannot show that the port was unused, so it counts
      // as invalidated too.
      if (!ends || mRouteCache.ContainsPort(*port)) {
        OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Port update has invalidated the route cache: %s.",
               RouteCacheText(mRouteCache).c_str());
        if (!ends) OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "There are no cached concrete routes.");
        trigger = port;
        break;
      }
    }
    if (trigger != nullptr) {
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Attempting to find a valid replacement route.");
      // The command carries the member as it stands now, 'pspk' included.
      ActivateConcreteRoutesCommand replacement = command(DepartedPortReason(*trigger), inOverridePorts);
      result = PluginRouteUpdateResult::Failed();
      if (firstWayAfterReplacement(replacement)) lastInWinsTried = true;
      if (result.mStatus != 0) result = ActivateForNormal(category, replacement);
      if (result.mStatus != 0) {
        OX_LOG(kLogLevel_Details, kLogArea_RoutingManager,
               "The current category is no longer able to establish a route. Reasserting the default category, "
               "'%s'.",
               "csav");
        RouteConfiguration fallback;
        // When the current category has no route left, control moves to 'csav' in the default mode
        // with an otherwise default configuration.
        fallback.mCategoryMode = CategoryMode{FC("csav"), kRoutingDefaultMode, {}};
        result = SetRouteConfiguration(fallback, FC("rcnv"));
        // A failure here is logged and its status stays in the result; nothing is thrown.
        if (result.mStatus != 0) {
          OX_LOG(kLogLevel_Error, kLogArea_RoutingManager,
                 "Failed to reassert the default category, '%s'. Major error, though recoverable if we leave this "
                 "category or (potentially) if new ports are connected.",
                 "csav");
        }
      }
    }
  }

  if (HasKey(inPortUpdateMap, FC("ppup")) && result.mStatus != 0) {
    const PortList& changed = PortsOf(inPortUpdateMap, FC("ppup"));
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "port properties updated: %s", DescribePortList(changed).c_str());
    // Just a port in the cached route matters: a property change on an unused port leads to no
    // activation.
    const auto routed = std::find_if(changed.begin(), changed.end(), [this](const std::shared_ptr<Port>& p) {
      return p != nullptr && mRouteCache.ContainsPort(*p);
    });
    if (routed != changed.end()) {
      ActivateConcreteRoutesCommand properties = command(FC("rppc"), inOverridePorts);
      // The answer is not needed, because the status test on the next line also covers the case
      // where no way ran.
      firstWayAfterReplacement(properties);
      if (result.mStatus != 0) result = ActivateForNormal(category, properties);
    }
  }

  // The check around the loop avoids building a description for each stacked port when this log
  // level is off.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_RoutingManager)) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Final state of mCachedPortStack: %s",
           mCachedPortStack.empty() ? "(empty)" : "");
    for (const std::shared_ptr<Port>& port : mCachedPortStack) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "port: %s", port->GetDescription().c_str());
    }
  }
  // At least one of these keys must be present. 'dcru' is not among them, so it has to come
  // together with one of the three.
  const bool supported =
      HasKey(inPortUpdateMap, FC("fcru")) || HasKey(inPortUpdateMap, FC("ncru")) || HasKey(inPortUpdateMap, FC("ppup"));
  OX_THROW_IF(kLogArea_Utilities, !supported, std::logic_error, "inPortUpdateMap contains no supported keys.");
  // Finding no route for the changed ports is a normal outcome of a port update, so "failed" is
  // replaced by an 'rred' result. Other non-zero statuses are kept and logged as errors below.
  if (result.mStatus == PluginRouteUpdateResult::kStatus_Failed) {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing,
            "Port update completed without a route change (there is no supported route in the current category for "
            "the updated port(s).)");
    result = PluginRouteUpdateResult(FC("rred"));
  }
  if (result.mStatus != 0) {
    OX_LOG2(kLogLevel_Error, kLogArea_RoutingManager, kLogArea_Routing,
            "Port update with port map '%s' failed with result %d.", mapText.c_str(), result.mStatus);
  }
  return result;
}

}  // namespace ox
