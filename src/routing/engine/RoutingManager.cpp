/*
 * Holds the routing state that outlives a single route change: the current category and mode,
 * policy settings by device type, the cached routes and a stack of usable ports with the most
 * recent on top. The constructor ranks the connected ports by the default category's routes and
 * seeds the stack from them; later port updates go through UpdateCachedPortStackForPort. That
 * method expects its caller to hold the Global Routing Mutex, whereas getters such as
 * CopyCachedPortStack lock it themselves. Questions about categories and modes are answered from
 * the routing database, some by static functions that take the database as an argument.
 */
#include "routing/engine/RoutingManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/engine/AbstractRouteIterator.h"
#include "routing/model/RouteUtilities.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// Connected, routable and last-in cachable; every other criterion open.
constexpr uint32_t kStackablePortCriteria = 0x2AAAA20;

}  // namespace

// Works in two passes: the first keeps the allowed routes and counts their connections, the second
// hands out ranks counting down from that total. Allowed routes with three connections in all give
// their destination types 3, 2 and 1 in database order, so an earlier route outranks a later one.
PortTypeRankMap BuildDefaultCategoryPortTypeRanks(const RoutingDatabase& inDatabase,
                                                  const HearingAidRouteSettings& inHearingAid) {
  PortTypeRankMap ranks;
  const auto category = inDatabase.mCategories.find(FC("csav"));
  // With an empty map each port ranks 0, and the constructor's stable sort then leaves the ports
  // in the order they were found.
  if (category == inDatabase.mCategories.end() || category->second.mRoutes.empty()) return ranks;
  const CategoryMode defaultCategoryMode{FC("csav"), kRoutingDefaultMode, {}};
  std::vector<const AbstractRoute*> allowed;
  uint64_t counter = 0;
  for (const AbstractRoute& route : category->second.mRoutes) {
    if (!IsAbstractRouteAllowed(route, defaultCategoryMode, inHearingAid)) continue;
    allowed.push_back(&route);
    counter += route.mConnections.size();
  }
  // One rank per destination type, so the last one ranks 1 and unknown types (0) stay below.
  for (const AbstractRoute* route : allowed) {
    for (const AbstractConnection& connection : route->mConnections) {
      // A second entry for a type would overwrite its first rank. The throw also leaves the
      // RoutingManager constructor, which calls this.
      OX_THROW_IF(kLogArea_Utilities, ranks.count(connection.mDestinationPortType) != 0, std::runtime_error,
                  "Unexpected port type duplication in connection list");
      ranks[connection.mDestinationPortType] = counter--;
    }
  }
  return ranks;
}

// An input port has no rank of its own, since the ranks are keyed by destination type. It borrows
// the rank of its first output sibling, and gets 0 if it has none or if the type is not in the
// map.
uint64_t GetPortTypeRank(const PortTypeRankMap& inRanks, const Port* inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  const auto rankOf = [&inRanks](uint32_t portType) -> uint64_t {
    const auto found = inRanks.find(portType);
    return found != inRanks.end() ? found->second : 0;
  };
  if ((inPort->GetFlags() & kPortFlag_Input) == 0) return rankOf(inPort->GetPortType());
  for (const std::shared_ptr<Port>& sibling : inPort->CopySiblingPorts()) {
    if ((sibling->GetFlags() & kPortFlag_Input) == 0) return rankOf(sibling->GetPortType());
  }
  return 0;
}

RoutingManager::RoutingManager(const RoutingDatabase& inDatabase, std::unique_ptr<RoutingHandlerDispatcher> inDispatcher,
                               std::unique_ptr<PrepareForRouteChangeCallback> inPrepareForRouteChangeCallback,
                               std::unique_ptr<RouteChangeFailedCallback> inRouteChangeFailedCallback,
                               RoutingNeighbourQueries inNeighbours)
    : mRoutingDatabase(inDatabase),
      mRoutingHandlerDispatcher(std::move(inDispatcher)),
      mPrepareForRouteChangeCallback(std::move(inPrepareForRouteChangeCallback)),
      mRouteChangeFailedCallback(std::move(inRouteChangeFailedCallback)),
      mNeighbours(std::move(inNeighbours)),
      mCurrentCategoryMode{0, kRoutingDefaultMode, {}},
      mStreamCouplingPolicy(FC("coup")) {
  // The initial last-in stack: the connected ports, lowest rank first, so the highest ends on top.
  PortFilter filter;
  filter.mCriteria = kStackablePortCriteria;
  // The port query, the ranking and the sort run before this constructor takes the routing mutex;
  // only the stacking below needs it.
  PortList ports = PortManager::GetInstance().GetConnectedPortsMatching(filter);
  const PortTypeRankMap ranks = BuildDefaultCategoryPortTypeRanks(mRoutingDatabase, GetHearingAidRouteSettings());
  std::vector<std::pair<uint64_t, std::shared_ptr<Port>>> ranked;
  for (const std::shared_ptr<Port>& port : ports) ranked.emplace_back(GetPortTypeRank(ranks, port.get()), port);
  // Equal ranks keep the order of the query. Ranks 1, 3, 2 are sorted to 1, 2, 3, and as each
  // ordinary port is inserted at the front, the stack reads 3, 2, 1 from the top. Deferred port
  // types are the exception, see UpdateCachedPortStackForPort.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ranked.size(); ++i) ports[i] = ranked[i].second;

  // UpdateCachedPortStackForPort has the owned mutex as a precondition.
  RoutingMutexLocker locker;
  // Only there to satisfy the parameter. A port that dropped out since the query lands here and is
  // not stacked; the list is then discarded.
  PortList notConnectedAndRoutable;
  UpdateCachedPortStackForPort(ports, notConnectedAndRoutable);
}

RoutingManager::~RoutingManager() {
  // Clearing the stack in the body releases its port references before the locker goes; left to
  // member destruction, they would be released after it. A mutex that is not owned is logged and
  // not thrown, and the stack is cleared regardless.
  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  VLMutex::Locker locker(routingMutex);
  if (!routingMutex.IsOwnedByCurrentThread()) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Unable to acquire routing mutex.");
  }
  mCachedPortStack.clear();
}

HearingAidRouteSettings RoutingManager::GetHearingAidRouteSettings() const {
  // Without a query installed the settings are default-constructed, so callers need no check of
  // their own.
  return mNeighbours.mHearingAidRouteSettings ? mNeighbours.mHearingAidRouteSettings() : HearingAidRouteSettings{};
}

uint32_t RoutingManager::GetCurrentCategory() const {
  RoutingMutexLocker locker;
  return mCurrentCategoryMode.mCategory;
}

uint32_t RoutingManager::GetCurrentMode() const {
  RoutingMutexLocker locker;
  return mCurrentCategoryMode.mMode;
}

// A set and not a count: disabling a type twice is undone by enabling it once, and enabling a type
// that is not disabled does nothing.
void RoutingManager::DisableAlternateOXTType(uint32_t inType) {
  RoutingMutexLocker locker;
  mDisabledAlternateOXTTypes.insert(inType);
}

void RoutingManager::EnableAlternateOXTType(uint32_t inType) {
  RoutingMutexLocker locker;
  mDisabledAlternateOXTTypes.erase(inType);
}

bool RoutingManager::IsAlternateOXTTypeDisabled(uint32_t inType) const {
  RoutingMutexLocker locker;
  return mDisabledAlternateOXTTypes.count(inType) != 0;
}

uint32_t RoutingManager::GetDeviceTypePolicyMuteSetting(uint32_t inDeviceType) const {
  RoutingMutexLocker locker;
  const auto found = mDeviceTypePolicyMuteSettings.find(inDeviceType);
  // A type that was never set reads as 0, the same as one set to 0, and looking it up adds no
  // entry.
  return found != mDeviceTypePolicyMuteSettings.end() ? found->second : 0;
}

void RoutingManager::SetDeviceTypePolicyMuteSetting(uint32_t inDeviceType, uint32_t inSetting) {
  RoutingMutexLocker locker;
  mDeviceTypePolicyMuteSettings[inDeviceType] = inSetting;
}

std::vector<uint32_t> RoutingManager::GetRoutedDeviceTypes() const {
  RoutingMutexLocker locker;
  std::vector<uint32_t> types;
  for (const std::unique_ptr<RouteSnapshot>& route : mRouteCache.GetSnapshots()) {
    // Snapshots with zero visibility are passed over. A device type is listed once for each
    // visible snapshot, so it can repeat.
    if (route->mVisibility != 0) types.push_back(route->mIdentity.mDeviceType);
  }
  return types;
}

// The map must come in empty, since emplace would keep an old value under the same key. For an
// unknown category it stays empty and only the status tells.
int32_t RoutingManager::GetCategoryInfo(uint32_t inCategory, std::map<uint32_t, bool>& outInfo) const {
  RoutingMutexLocker locker;
  OX_PRECONDITION(kLogArea_Utilities, outInfo.empty());
  const auto found = mRoutingDatabase.mCategories.find(inCategory);
  if (found == mRoutingDatabase.mCategories.end()) return PluginRouteUpdateResult::kStatus_CategoryNotFound;
  outInfo.emplace(FC("cibc"), found->second.IsBroadcast());
  outInfo.emplace(FC("cipm"), found->second.mPolicyMuteAllowed);
  return 0;
}

std::vector<uint32_t> RoutingManager::GetVisibleCategories() const {
  RoutingMutexLocker locker;
  std::vector<uint32_t> categories;
  for (const auto& [category, info] : mRoutingDatabase.mCategories) {
    if (!info.mHidden) categories.push_back(category);
  }
  return categories;
}

// The reference points into the caller's map and is valid only as long as that entry is. Use this
// where an unknown category is an error; it throws and never returns a fallback.
const CategoryInfo& RoutingManager::FindCategoryInfo(const CategoryMap& inCategories, uint32_t inCategory) {
  const auto found = inCategories.find(inCategory);
  OX_THROW_STATUS_IF(kLogArea_Utilities, found == inCategories.end(), kOrvexObjectCategoryNotSupportedError,
                     "Unable to locate category '%s' in the routing database.", FourCCToString(inCategory).c_str());
  return found->second;
}

RoutingManager::VoiceProcessingSides RoutingManager::CategoryModeUsesVoiceProcessing(
    const RoutingDatabase& inDatabase, const CategoryMode& inCategoryMode) {
  const auto found = inDatabase.mCategories.find(inCategoryMode.mCategory);
  OX_THROW_IF(kLogArea_Utilities, found == inDatabase.mCategories.end(), std::runtime_error,
              "Corruption in the routing database. Calling find(inCategoryMode.mCategory) returned an invalid iterator.");
  // The category's flag settles both sides, so the modes are not consulted.
  if (found->second.mAlwaysVoiceProcessing) return {true, true};
  const std::set<uint32_t>& modes = inDatabase.mVoiceProcessingModes;
  const bool input = modes.count(inCategoryMode.mMode) != 0;
  if (!inCategoryMode.mOutputMode) return {input, true};
  // A separate output mode is looked up on its own, so the two directions can differ.
  return {input, modes.count(inCategoryMode.mOutputMode.Value()) != 0};
}

// Two tests must both pass: the category has an allowed route for the port type, and the mode's
// restriction, if any, is lifted for it. Suppose the mode restricts type A only. Asking for A
// needs A among the allowed types, while asking for B passes the second test without permission.
// An unknown category answers false and does not throw.
bool RoutingManager::CategoryAndModeSupportPortType(const RoutingDatabase& inDatabase,
                                                    const CategoryMode& inCategoryMode, uint32_t inPortType,
                                                    const std::set<uint32_t>& inDisallowedPortTypes,
                                                    const std::set<uint32_t>& inAllowedPortTypes, bool inColistening,
                                                    const HearingAidRouteSettings& inHearingAid) {
  const auto found = inDatabase.mCategories.find(inCategoryMode.mCategory);
  if (found == inDatabase.mCategories.end()) return false;
  const CategoryInfo& category = found->second;
  const bool routeTest =
      CategoryHasAllowedRouteForPortType(inPortType, category, category.mType, inCategoryMode, inDisallowedPortTypes,
                                         inHearingAid);
  // Colistening reads its restriction through a different lookup on the same mode settings. No
  // value means that the mode restricts nothing.
  const Option<std::set<uint32_t>> restricted =
      inColistening ? FindKeyedPortTypeSetForModeOrDefault(category.mModeSettings, inCategoryMode.mMode)
                    : FindPortTypeSetForModeOrDefault(category.mModeSettings, inCategoryMode.mMode);
  // The one type asked for needs permission only when the mode restricts it.
  const bool permissionTest =
      !restricted || restricted.Value().count(inPortType) == 0 || inAllowedPortTypes.count(inPortType) != 0;
  const bool supported = routeTest && permissionTest;
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Category %s and mode %s %s support port type %s",
         FourCCToString(inCategoryMode.mCategory).c_str(), FourCCToString(inCategoryMode.mMode).c_str(),
         supported ? "does" : "does not", FourCCToString(inPortType).c_str());
  return supported;
}

// Removes each cacheable port from the stack and, if it is connected and routable, inserts it
// again, so a port is never stacked twice and an update moves it. Returns the ports stacked, in
// input order: given P then Q, both ordinary, it returns P, Q while the stack starts Q, P. A null
// port throws midway, with the ports before it already handled.
PortList RoutingManager::UpdateCachedPortStackForPort(const PortList& inPorts, PortList& ioNotConnectedAndRoutable) {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  PortList stacked;
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_THROW_IF_NULL(kLogArea_Utilities, port, std::invalid_argument, "port is NULL");
    const bool connected = port->IsConnected();
    const bool routable = port->IsRoutable();
    // Only logged; the port then counts as unusable like any other that is not connected.
    if (routable && !connected) {
      OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Inconsistent state - Port is routable but not connected : %s",
             port->GetDescription().c_str());
    }
    const bool usable = connected && routable;
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Port update: %s.", port->GetDescription().c_str());
    // Comes before the cacheable test, so ports that never enter the stack are reported as
    // unusable too. The list is appended to and not cleared.
    if (!usable) ioNotConnectedAndRoutable.push_back(port);
    if ((port->GetFlags() & kPortFlag_Cacheable) == 0) continue;

    const auto found = std::find(mCachedPortStack.begin(), mCachedPortStack.end(), port);
    if (found != mCachedPortStack.end()) {
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Found and removed port from mCachedPortStack: %s",
             port->GetDescription().c_str());
      mCachedPortStack.erase(found);
    }
    if (!usable) continue;

    // Found only after the erase above, which would invalidate an earlier iterator. Ordinary ports
    // go on top. A deferred type goes in front of the first entry that cannot be set routable:
    // with A and B that can and C that cannot, the result is A, B, new port, C. If no such entry
    // exists it goes to the bottom.
    auto position = mCachedPortStack.begin();
    if (mRoutingDatabase.mDeferredStackingPortTypes.count(port->GetPortType()) != 0) {
      position = std::find_if(mCachedPortStack.begin(), mCachedPortStack.end(),
                              [](const std::shared_ptr<Port>& entry) { return !entry->CanSetRoutable(); });
    }
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Inserting port into mCachedPortStack at position %d: %s",
           static_cast<int>(position - mCachedPortStack.begin()), port->GetDescription().c_str());
    mCachedPortStack.insert(position, port);
    stacked.push_back(port);
  }
  return stacked;
}

PortList RoutingManager::CopyCachedPortStack() const {
  RoutingMutexLocker locker;
  // Hands out a copy, so the caller can walk it after the mutex is released.
  return mCachedPortStack;
}

void RoutingManager::SetMultichannelModePreference(uint32_t inDeviceType, bool inPrefers) {
  if (inPrefers) {
    mMultichannelDeviceTypes.insert(inDeviceType);
  } else {
    mMultichannelDeviceTypes.erase(inDeviceType);
  }
}

std::set<std::shared_ptr<Port>> RoutingManager::CopyInstantiatedOverridePorts() const {
  RoutingMutexLocker locker;
  std::set<std::shared_ptr<Port>> ports;
  for (const std::shared_ptr<Port>& port : mOverridePorts) {
    // Null and disconnected overrides are left out of the answer but stay in mOverridePorts, so a
    // port shows up again once it reconnects.
    if (port != nullptr && port->IsConnected()) ports.insert(port);
  }
  return ports;
}

}  // namespace ox
