// The routing manager's side of the plug-in's small route operations: each edits one piece of
// the routing state (disallowed ports, on-demand alternate devices, the disable policy) and
// re-activates the request in force. Under the Global Routing Mutex, on the property caller's
// thread; the edits stay when the activation fails.
#include <algorithm>
#include <stdexcept>

#include "device/AlternateOXT.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {

// The parameter is an array of five characters, four plus the terminating null, so a literal of
// another length does not compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// Used by the operations that expect the caller to hold the lock already. The two on-demand
// methods take it themselves with a RoutingMutexLocker instead.
void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

// The disallowed sets hold these UID strings instead of Port pointers, so an entry does not depend
// on one Port object staying alive.
std::string UIDOf(const Port& inPort) { return QBStringToStdString(inPort.CopyUID().Get()); }

// Dereferences every element, so the set must not hold a null pointer.
std::set<std::string> UIDsOf(const std::set<std::shared_ptr<Port>>& inPorts) {
  std::set<std::string> uids;
  for (const std::shared_ptr<Port>& port : inPorts) uids.insert(UIDOf(*port));
  return uids;
}

}  // namespace

PluginRouteUpdateResult RoutingManager::RouteToPartner(const std::shared_ptr<Port>& inPortToDisallow,
                                                       const std::shared_ptr<Port>& inPortToAllow) {
  // This method edits mDisallowedPorts without locking, so it relies on the lock its caller holds.
  RequireRoutingMutex();
  OX_ASSERT(kLogArea_Utilities, mColisteningActive,
            "This method should only be used in the context of a current morvish route");
  // Allowing comes before disallowing, so a port passed as both ends up disallowed. A null on
  // either side skips that half, and erasing a UID that is not listed changes nothing.
  if (inPortToAllow != nullptr) {
    const std::string uid = UIDOf(*inPortToAllow);
    mDisallowedPorts.mGlobal.erase(uid);
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "RouteToPartner: Allowing port %s", uid.c_str());
  }
  if (inPortToDisallow != nullptr) {
    const std::string uid = UIDOf(*inPortToDisallow);
    mDisallowedPorts.mGlobal.insert(uid);
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Disallowing current port (%s, %s)", uid.c_str(),
           FourCCToString(inPortToDisallow->GetPortType()).c_str());
  }
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "All disallowed ports : %s",
         DisallowedPortsToString(mDisallowedPorts).c_str());
  // One activation follows both edits, so no route is built from a state in which just one of them
  // has been made.
  return ReactivateCurrentRoute(FC("rovr"));
}

PluginRouteUpdateResult RoutingManager::DeleteOnDemandOXT(uint32_t inContextID) {
  RoutingMutexLocker locker;
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Deleting OXT: %u", inContextID);
  // The search and the removal work on a copy. mAlternateOXTSpecifications is not edited here; the
  // shortened list travels to the activation as an argument.
  std::vector<AlternateOXTSpecification> records = mAlternateOXTSpecifications;
  const auto found = std::find_if(records.begin(), records.end(),
                                  [inContextID](const AlternateOXTSpecification& s) { return s.mContextID == inContextID; });
  // An unknown context ID is answered with 'rred' and no re-activation, so repeating a delete does
  // not disturb the running route.
  if (found == records.end()) {
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Redundant request for OXT type %s, session %u", "unknown",
           inContextID);
    return PluginRouteUpdateResult(FC("rred"));
  }
  // Removes the first match. CreateOnDemandOXT refuses a context ID that is already listed, so one
  // removal is enough for records that came in through it.
  records.erase(found);
  return ReactivateCurrentRoute(records, FC("rodd"));
}

PluginRouteUpdateResult RoutingManager::CreateOnDemandOXT(const AlternateOXTSpecification& inRecord) {
  RoutingMutexLocker locker;
  // The context ID alone decides identity: if a record with ID 7 is listed, a new one with ID 7
  // counts as present even when its other fields differ.
  const bool present = std::any_of(
      mAlternateOXTSpecifications.begin(), mAlternateOXTSpecifications.end(),
      [&inRecord](const AlternateOXTSpecification& s) { return s.mContextID == inRecord.mContextID; });
  if (present) {
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Redundant request for OXT type %s, context %u", "unknown",
           inRecord.mContextID);
    return PluginRouteUpdateResult(FC("rred"));
  }
  // As in the delete, the longer list is built as a copy and handed to the activation.
  std::vector<AlternateOXTSpecification> records = mAlternateOXTSpecifications;
  records.push_back(inRecord);
  return ReactivateCurrentRoute(records, FC("rodc"));
}

PluginRouteUpdateResult RoutingManager::DisallowPortForOXT(uint32_t inDeviceType, const std::shared_ptr<Port>& inPort,
                                                           int32_t inAlternateType) {
  RequireRoutingMutex();
  // Only a per-app streaming device takes its port away from the default device.
  if (inDeviceType == FC("vlrx") && inPort != nullptr) mDisallowedPorts.mPerDeviceType[FC("vdef")].insert(UIDOf(*inPort));
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Disallowed Ports: %s", DisallowedPortsToString(mDisallowedPorts).c_str());
  // Reached for other device types and for a null port too, so a call that disallows nothing still
  // goes through the policy step, whose result is the answer.
  return RemoveFromAlternateOXTDisablePolicy({inAlternateType});
}

// Reverses DisallowPortForOXT, which files the UID under 'vdef' and not under the device type it
// was given. If it stored port A, the map to pass here is 'vdef' with A; that erases the UID and
// then the emptied entry.
PluginRouteUpdateResult RoutingManager::UndoDisallowedPorts(
    int32_t inAlternateType, const std::map<uint32_t, std::set<std::shared_ptr<Port>>>& inPorts) {
  RequireRoutingMutex();
  OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Undo disallowed ports : %s",
         DisallowedPortsPerDeviceTypeToString(inPorts).c_str());
  for (const auto& [deviceType, ports] : inPorts) {
    const auto entry = mDisallowedPorts.mPerDeviceType.find(deviceType);
    // A device type without an entry is logged and skipped, so the remaining types are still
    // undone.
    if (entry == mDisallowedPorts.mPerDeviceType.end()) {
      OX_LOG_QUOTED_(kLogArea_Utilities, "ASSERTION FAILURE: ", "Could not find entry for OXT '%s'",
                     FourCCToString(deviceType).c_str());
      continue;
    }
    for (const std::string& uid : UIDsOf(ports)) entry->second.erase(uid);
    // The loop walks inPorts, not the map being edited, so erasing the entry does not upset the
    // iteration. No empty set is left behind for the device types handled here.
    if (entry->second.empty()) mDisallowedPorts.mPerDeviceType.erase(entry);
  }
  return ModifyAlternateOXTDisablePolicy(0, {inAlternateType});
}

}  // namespace ox
