/*
 * Keeps routing state between calls: a stack of ports with the latest added in front, and a set of
 * context IDs. Both are guarded by the Global Routing Mutex: UpdateCachedPortStack expects its
 * caller to hold it, while the copying and context operations take it themselves. HandlePortUpdate
 * checks a port map and answers without touching the stack. GetPortTypeOrder ranks port types from
 * the database alone and takes no lock.
 */
#include "routing/RoutingManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "routing/FourCCFilter.h"
#include "routing/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// The database is kept by reference, so it must outlive the manager.
RoutingManager::RoutingManager(const RoutingDatabase& inDatabase, RoutingHandlerList inHandlers,
                               std::unique_ptr<PrepareForRouteChangeDelegate> inPrepareDelegate,
                               std::unique_ptr<RouteChangeFailedDelegate> inFailedDelegate)
    : mDatabase(inDatabase),
      mHandlers(std::move(inHandlers)),
      mPrepareDelegate(std::move(inPrepareDelegate)),
      mFailedDelegate(std::move(inFailedDelegate)),
      mMode(corvail::FourCC("imdf")),
      mActivationInfo{corvail::FourCC("none"), std::string(), corvail::FourCC("auto"), corvail::FourCC("unde")} {}

RoutingManager::~RoutingManager() {
  VLMutex& routingMutex = GetGlobalRoutingMutex();
  // Lock returns false when this thread already held the mutex; the flag keeps the Unlock below
  // from releasing a caller's hold.
  const bool locked = routingMutex.Lock();
  if (!routingMutex.IsOwnedByCurrentThread()) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Unable to acquire routing mutex.");
    return;
  }
  // Members are destroyed after this body, when the mutex may already be released, so the stack
  // drops its port references here.
  mCachedPortStack.clear();
  if (locked) routingMutex.Unlock();
}

PortList RoutingManager::UpdateCachedPortStack(const PortList& inAdded, const PortList& inRemoved) {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  for (const std::shared_ptr<Port>& port : inRemoved) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Port update: %p.", static_cast<void*>(port.get()));
    const auto found = std::find(mCachedPortStack.begin(), mCachedPortStack.end(), port);
    if (found != mCachedPortStack.end()) mCachedPortStack.erase(found);
  }
  PortList placed;
  for (const std::shared_ptr<Port>& port : inAdded) {
    if (port == nullptr) continue;
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Port update: %p.", static_cast<void*>(port.get()));
    const auto found = std::find(mCachedPortStack.begin(), mCachedPortStack.end(), port);
    // Erasing first keeps a port from standing in the stack twice. Insertion is at the front, so
    // adding A then B to a stack of C gives B, A, C.
    if (found != mCachedPortStack.end()) mCachedPortStack.erase(found);
    mCachedPortStack.insert(mCachedPortStack.begin(), port);
    placed.push_back(port);
  }
  return placed;
}

PortList RoutingManager::CopyCachedPortStack() const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  return mCachedPortStack;
}

Orvex_PlugIn::PluginRouteUpdateResult RoutingManager::HandlePortUpdate(const PortUpdateMap& inPortUpdateMap,
                                                                       const std::set<std::shared_ptr<Port>>&) {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Port update with port map %s.",
         DescribePortUpdateMap(inPortUpdateMap).c_str());
  // One supported key is enough, whatever else the map holds; an empty map has none and is
  // refused.
  const bool supported = std::any_of(inPortUpdateMap.begin(), inPortUpdateMap.end(), [](const auto& entry) {
    switch (entry.first) {
      case corvail::FourCC("fcru"):
      case corvail::FourCC("ncru"):
      case corvail::FourCC("dcru"):
      case corvail::FourCC("ppup"):
        return true;
      default:
        return false;
    }
  });
  OX_THROW_IF(kLogArea_Utilities, !supported, std::logic_error, "inPortUpdateMap contains no supported keys.");
  return Orvex_PlugIn::PluginRouteUpdateResult(corvail::FourCC("rred"));
}

void RoutingManager::AddContextID(uint32_t inContextID) {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  mContextIDs.insert(inContextID);
}

std::set<uint32_t> RoutingManager::CopyContextIDs() const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  return mContextIDs;
}

std::map<uint32_t, int32_t> RoutingManager::GetPortTypeOrder(const RoutingDatabase& inDatabase) {
  std::map<uint32_t, int32_t> ranks;
  const auto category = inDatabase.mCategories.find(corvail::FourCC("csav"));
  if (category == inDatabase.mCategories.end() || category->second.mRoutes.empty()) return ranks;
  // The start counts all routes, even those the mode filter skips, but the rank drops per
  // connection: with two allowed routes of three connections and one, the ranks are 2, 1, 0 and
  // -1.
  int32_t counter = static_cast<int32_t>(category->second.mRoutes.size());  // may go below 0
  // Only the mode decides here: the hearing-aid setting that may also bar Bluetooth LE routes
  // belongs to the settings manager, which does not keep it yet.
  const uint32_t defaultMode = corvail::FourCC("imdf");
  for (const AbstractRoute& route : category->second.mRoutes) {
    if (!FourCCFilter<uint32_t>::Matches(route.mModes, defaultMode)) continue;
    for (const AbstractConnection& connection : route.mConnections) {
      // The map spans all allowed routes, so a type repeated in a later route throws too; skipped
      // routes do not count.
      OX_THROW_IF(kLogArea_Utilities, ranks.count(connection.mDestinationPortType) != 0, std::runtime_error,
                  "Unexpected port type duplication in connection list");
      ranks[connection.mDestinationPortType] = counter--;
    }
  }
  return ranks;
}

}  // namespace ox
