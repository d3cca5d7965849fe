// Re-activating the request in force after one piece of routing state changed: the shared ways
// of the plug-in's small route operations and the settings commands, and the alternate-device
// disable policy. Under the Global Routing Mutex, on the caller's thread.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "device/AlternateOXT.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// The array reference takes exactly four characters plus the terminator, so a code of any other
// length fails to compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

std::string TypeSetText(const std::set<int32_t>& inTypes) {
  std::string text = "{ ";
  for (auto type = inTypes.begin(); type != inTypes.end(); ++type) {
    text += (type == inTypes.begin() ? "" : ", ") + std::to_string(*type);
  }
  return text + " }";
}

}  // namespace

// Callers get a reference into the database, not a copy, and a missing category throws, so they
// need no null check.
const CategoryInfo& RoutingManager::FindCurrentCategoryInfo() const {
  const auto found = mRoutingDatabase.mCategories.find(mCurrentCategoryMode.mCategory);
  OX_THROW_IF(kLogArea_Utilities, found == mRoutingDatabase.mCategories.end(), std::runtime_error,
              "Corruption in the routing database. Calling find(mCurrentCategory) returned an invalid iterator.");
  return found->second;
}

// At most one special way is tried before the route list. When override ports are in force and
// their activation fails, control goes straight to ActivateForNormal; the last-in-wins branch
// below is not tried in between.
PluginRouteUpdateResult RoutingManager::ReactivateWithWays(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                                           bool inTryOverridePorts) {
  PluginRouteUpdateResult result(FC("rred"));
  bool tried = false;
  // A cbrd category passes over the override even when ports are set, as ActivateForOverride
  // accepts only cstd and comn.
  if (inTryOverridePorts && inCategory.mType != FC("cbrd") && !mOverridePorts.empty()) {
    result = ActivateForOverride(inCategory, ioCommand, mOverridePorts);
    tried = true;
    if (result.mStatus != 0) {
      OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing, "ActivateForOverride failed with result %d.",
              result.mStatus);
    }
  } else if (inCategory.mType == FC("cstd")) {
    // The low two flag bits become the direction: 1 walks inputs, 2 outputs, 3 pairs of both.
    // ActivateForLastInWins requires a nonzero direction, so a cstd category needs at least one of
    // these bits. The limit of 0 walks the whole stack.
    result = ActivateForLastInWins(mCachedPortStack, inCategory, ioCommand, LastInWinsOptions{0, inCategory.mFlags & 3u});
    tried = true;
  }
  // A category no other way serves is activated by its route list, as a new request would be.
  if (!tried || result.mStatus != 0) result = ActivateForNormal(inCategory, ioCommand);
  return result;
}

PluginRouteUpdateResult RoutingManager::ReactivateCurrentRoute(uint32_t inReason) {
  return ReactivateCurrentRoute(mAlternateOXTSpecifications, inReason);
}

PluginRouteUpdateResult RoutingManager::ReactivateCurrentRoute(
    const std::vector<AlternateOXTSpecification>& inAlternateSpecifications, uint32_t inReason) {
  // Everything but the reason and the alternate specifications is read from the manager's present
  // state, so a caller must store its change before it calls.
  ActivateConcreteRoutesCommand command(
      this,
      MakeCurrentRoutingCommandRequest(inReason, ResolveDisallowedPorts(mDisallowedPorts), mOverridePorts,
                                       inAlternateSpecifications),
      mDeviceActivationOverride);
  return ReactivateWithWays(FindCurrentCategoryInfo(), command, true);
}

PluginRouteUpdateResult RoutingManager::ReactivateCurrentRouteForRingerSwitch() {
  const CategoryInfo& category = FindCurrentCategoryInfo();
  // A category that ignores the switch has nothing to change: no route change, not a failure.
  if (!category.mObeysRingerSwitch) return PluginRouteUpdateResult(FC("rred"));
  ActivateConcreteRoutesCommand command(
      this,
      MakeCurrentRoutingCommandRequest(FC("rbcs"), ResolveDisallowedPorts(mDisallowedPorts), mOverridePorts,
                                       mAlternateOXTSpecifications),
      mDeviceActivationOverride);
  // Passing false keeps the override ports from choosing the way, though they are still part of
  // the request above.
  return ReactivateWithWays(category, command, false);
}

// Only the types whose state really changes are applied. With {1, 2} disabled, adding {2, 3}
// changes {3} and activates the route again, while adding {1, 2} changes nothing and is only
// logged.
PluginRouteUpdateResult RoutingManager::ModifyAlternateOXTDisablePolicy(int32_t inAction,
                                                                        const std::set<int32_t>& inTypes) {
  // Held through the reactivation as well, because the ways of activation require the calling
  // thread to own this mutex.
  RoutingMutexLocker locker;
  std::set<int32_t> disabled;
  // The set algorithms below need both ranges sorted by the same order, so the unsigned types are
  // copied into a signed set like inTypes.
  for (const uint32_t type : mDisabledAlternateOXTTypes) disabled.insert(static_cast<int32_t>(type));
  std::set<int32_t> changed;
  if (inAction == 0) {
    std::set_difference(inTypes.begin(), inTypes.end(), disabled.begin(), disabled.end(),
                        std::inserter(changed, changed.end()));
    for (const int32_t type : changed) mDisabledAlternateOXTTypes.insert(static_cast<uint32_t>(type));
  } else {
    std::set_intersection(inTypes.begin(), inTypes.end(), disabled.begin(), disabled.end(),
                          std::inserter(changed, changed.end()));
    for (const int32_t type : changed) mDisabledAlternateOXTTypes.erase(static_cast<uint32_t>(type));
  }
  // The policy is already updated at this point and stays so even when the activation returns a
  // failure.
  if (!changed.empty()) return ReactivateCurrentRoute(FC("rdsp"));
  OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing,
          "Redundant modification (%s) of alt oxt disable policy for type %s",
          inAction == 0 ? "Add" : inAction == 1 ? "Remove" : "????", TypeSetText(inTypes).c_str());
  return PluginRouteUpdateResult(FC("rred"));
}

PluginRouteUpdateResult RoutingManager::RemoveFromAlternateOXTDisablePolicy(const std::set<int32_t>& inTypes) {
  return ModifyAlternateOXTDisablePolicy(1, inTypes);
}

}  // namespace ox
