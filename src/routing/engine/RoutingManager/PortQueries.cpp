// Which ports a route configuration could use and what it would route to, without activating
// anything: the port filters of the active-port selections, the scan of a category's abstract
// routes for usable ports, the connected and built-in port queries and the evaluation. Under the
// Global Routing Mutex, on the caller's thread.
#include <algorithm>
#include <stdexcept>

#include "device/AlternateOXT.h"
#include "objects/RouteConfiguration.h"
#include "routing/engine/AbstractRouteIterator.h"
#include "routing/engine/AlternateRouteActivation.h"
#include "routing/engine/ConcreteRouteBuilder.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// Each criterion takes two bits, index 0 lowest: 0 asks for the first label of its row in
// PortFilterToString, 1 for the second, and 2 leaves it open. A hex digit A is therefore two open
// criteria. Here the digit 9 sets criterion 8 to 1, "cannot set routable".
constexpr uint32_t kNonQuiesceableCriteria = 0x2A9AAAA;
// Criteria 0 and 6 are 0, which asks for connected and client visible ports; the other labelled
// criteria are open.
constexpr uint32_t kConnectedPortsCriteria = 0x2AA8AA8;
// Criterion 2 is 1 and criteria 6 and 7 are 0: output, client visible and built-in. Whether the
// port is connected or routable stays open.
constexpr uint32_t kBuiltInPortsCriteria = 0x2AA0A9A;

// The scan and GetPortsForRouteConfiguration do not lock. The public queries below take the mutex
// first and then call them.
void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

bool IsInput(const Port& inPort) { return (inPort.GetFlags() & kPortFlag_Input) != 0; }

// The two members are filled by position, so the global set has to stay ahead of the per-device
// map.
DisallowedPorts RequestDisallowedPorts(const RouteConfiguration& inConfiguration) {
  return DisallowedPorts{inConfiguration.mDisallowedPorts, inConfiguration.mDisallowedPortsByDeviceType};
}

// The set is ordered by pointer, so the order of the ports in this text says nothing about their
// priority.
std::string PortSetText(const std::set<std::shared_ptr<Port>>& inPorts) {
  return DescribePortList(PortList(inPorts.begin(), inPorts.end()));
}

// The port scan's inputs that every eligibility test shares.
struct ScanRestrictions {
  const DisallowedPorts* mDisallowedPorts;
  const std::set<uint32_t>* mDisallowedPortTypes;
  const std::set<uint32_t>* mDefaultAllowedPortTypes;
  bool mColistening;
};

}  // namespace

// Collects the parts as separate items first, so the "; " separator goes between items and a
// filter that yields none reads "[ empty ]".
std::string PortFilterToString(const PortFilter& inFilter) {
  std::vector<std::string> items;
  if (!inFilter.mPortTypes.empty()) {
    // Passing the types through a set sorts them and drops duplicates before they are printed.
    items.push_back("Port types: " +
                    FourCCSetToQuotedString(std::set<uint32_t>(inFilter.mPortTypes.begin(), inFilter.mPortTypes.end())));
  }
  // 'vdwc' is treated as no restriction on the device type and is left out of the text.
  if (inFilter.mVirtualDeviceType != FC("vdwc")) {
    items.push_back("Allowed OXT type: " + FourCCToString(inFilter.mVirtualDeviceType));
  }
  if (inFilter.mValue) items.push_back("Supported mode: " + FourCCToString(inFilter.mValue.Value()));
  if (inFilter.mUID) items.push_back("UID: " + inFilter.mUID.Value());
  static const char* const kLabels[][2] = {
      {"connected", "not connected"},
      {"routable", "not routable"},
      {"input", "output"},
      {"last-in cachable", "not last-in cachable"},
      {"overridable", "not overridable"},
      {"obeys ringer", "ignores ringer"},
      {"client visible", "not client visible"},
      {"built-in", "not built-in"},
      {"can set routable", "cannot set routable"},
      {"auto set sibling routability", "not auto set sibling routability"},
      {"auto set partner routability", "not auto set partner routability"},
      {"high quality", "not high quality"},
  };
  // The criterion's value doubles as the label column: 0 picks the first text, 1 the second, and
  // anything higher is open and prints nothing. A mask of 0x2AAAA20 gives "connected; routable;
  // last-in cachable". The bound of 12 must match the number of rows in kLabels.
  for (uint32_t index = 0; index < 12; ++index) {
    const uint32_t criterion = inFilter.Criterion(index);
    if (criterion <= 1) items.emplace_back(kLabels[index][criterion]);
  }
  if (items.empty()) return "[ empty ]";
  std::string text = "[ ";
  for (size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : "; ") + items[i];
  return text + " ]";
}

// Turns the caller's numeric selection into a filter. The filter starts out default-constructed,
// and a selection changes one field of it at most.
PortFilter MakeActivePortsFilter(uint32_t inActivePortsFilter) {
  PortFilter filter;
  switch (inActivePortsFilter) {
    case kActivePortsFilter_All:
      break;
    case kActivePortsFilter_NonWireless:
      filter.mConnectionTypeFilter = FourCCFilter<uint32_t>(kFourCCFilterKind_Forbid, {FC("pc!w")});
      break;
    case kActivePortsFilter_NonQuiesceable:
      filter.mCriteria = kNonQuiesceableCriteria;
      break;
    default: {
      // An unknown selection throws, because falling through would return the unrestricted filter
      // and quietly act like the "all" selection.
      const std::string message =
          "Bad ActivePortsFilter passed to function: " + std::to_string(inActivePortsFilter) + ".";
      OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::logic_error): ", "%s", message.c_str());
      throw std::logic_error(message);
    }
  }
  return filter;
}

PortEligibilityTest::PortEligibilityTest(const AbstractRoute& inRoute, const AbstractConnection& inConnection,
                                         const CategoryInfo& inCategory, const CategoryMode& inCategoryMode,
                                         const DisallowedPorts& inDisallowedPorts,
                                         const std::set<uint32_t>& inDisallowedPortTypes,
                                         const std::set<uint32_t>& inDefaultAllowedPortTypes, bool inColistening)
    : mRoute(inRoute), mConnection(inConnection) {
  // The category is kept by address, so it must outlive this object. The scan passes an entry of
  // the routing database, which stays put while the mutex is held.
  mParameters.mCategory = &inCategory;
  mParameters.mCategoryMode = inCategoryMode;
  mParameters.mDisallowedPorts = inDisallowedPorts;
  mParameters.mDisallowedPortTypes = inDisallowedPortTypes;
  mParameters.mDefaultAllowedPortTypes = inDefaultAllowedPortTypes;
  mParameters.mColistening = inColistening;
}

// A port passes when its type fits this connection and at least one concrete route can be built
// from the abstract route with that port preferred. The pointer is dereferenced at once, so null
// is not accepted.
bool PortEligibilityTest::operator()(const std::shared_ptr<Port>& inPort) const {
  // Direction decides which end is compared: an input port must match the connection's source
  // type, any other port its destination type. This cheap test runs first and spares building
  // routes for ports that cannot fit.
  const uint32_t end = IsInput(*inPort) ? mConnection.mSourcePortType : mConnection.mDestinationPortType;
  if (inPort->GetPortType() != end) return false;
  // A trial build: the routes are dropped on return and just their existence counts. Nothing is
  // activated.
  const ConcreteRouteList routes = BuildConcreteRoutesFromAbstractRoute(
      mRoute, mParameters, MakePreferredPortGetter(inPort, mParameters.mCategory->mType));
  if (routes.empty()) return false;
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager,
         "Found eligible port (%s) in the prioritized route list that matches the port filter.",
         inPort->GetDescription().c_str());
  return true;
}

// Walks the category's abstract routes and gathers the candidates that some route can use. Where
// alternate devices are included, it calls itself once per matching record to look for ports in
// that record's category. The candidate list is reordered on the way, so a caller that needs the
// original order must keep its own copy.
PortScanResult ScanAbstractRoutesForPorts(const RoutingManager& inManager, const CategoryMode& inCategoryMode,
                                          PortList& ioCandidates, const DisallowedPorts& inDisallowedPorts,
                                          const std::set<uint32_t>& inDisallowedPortTypes,
                                          const std::set<uint32_t>& inDefaultAllowedPortTypes, bool inColistening,
                                          bool inIncludeAlternateDevices) {
  RequireRoutingMutex();
  PortScanResult result;
  // With no candidates the default result is returned before the category is looked up, so an
  // unknown category goes unreported in that case.
  if (ioCandidates.empty()) return result;
  const CategoryMap& categories = inManager.GetRoutingDatabase().mCategories;
  const auto found = categories.find(inCategoryMode.mCategory);
  if (found == categories.end()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Unable to find a category entry for %s",
           FourCCToString(inCategoryMode.mCategory).c_str());
    result.mStatus = PluginRouteUpdateResult::kStatus_CategoryNotFound;
    return result;
  }
  const CategoryInfo& category = found->second;
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Scanning abstract routes for %s.",
         CategoryModeToString(inCategoryMode).c_str());
  // Routes come in the iterator's order, which already takes the disallowed port types and the
  // hearing aid settings as input.
  for (AbstractRouteIterator it(category, category.mType, inCategoryMode, inDisallowedPortTypes,
                                inManager.GetHearingAidRouteSettings());
       !it.IsAtEnd() && !ioCandidates.empty(); it.Advance()) {
    const AbstractRoute& route = it.GetRoute();
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Scanning abstract route %s.",
           AbstractConnectionListToString(route.mConnections).c_str());
    bool usable = false;
    for (const AbstractConnection& connection : route.mConnections) {
      const PortEligibilityTest eligible(route, connection, category, inCategoryMode, inDisallowedPorts,
                                         inDisallowedPortTypes, inDefaultAllowedPortTypes, inColistening);
      // Moves the eligible ports to the front and keeps the relative order within both groups.
      // With candidates A, B, C and B alone eligible, the list becomes B, A, C and B is added to
      // the result. The ports stay in the list, so a later connection tests them again; the result
      // is a set, so a second hit adds nothing.
      const auto firstIneligible = std::stable_partition(ioCandidates.begin(), ioCandidates.end(), eligible);
      // Stays true once one connection of the route has found a port, even if the following
      // connections find none.
      usable = usable || firstIneligible != ioCandidates.begin();
      result.mPorts.insert(ioCandidates.begin(), firstIneligible);
    }
    // What has been found comes from the candidates, so equal sizes mean that all of them are
    // placed and further routes can add nothing. This counts on a list without duplicates; with a
    // repeated port the sizes would not meet and the scan would run through every route.
    if (result.mPorts.size() == ioCandidates.size()) break;
    // Alternate devices are tried just for a route that is itself usable with one of the
    // candidates, and not inside a nested scan.
    if (!usable || !inIncludeAlternateDevices || route.mAlternateOXTSpecifications == nullptr) continue;
    for (const AlternateOXTSpecification& record : *route.mAlternateOXTSpecifications) {
      if (!record.mCategoryModeFilter(inCategoryMode)) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
               "Skipping alternate OXT record for Device Type %s because it is marked as hidden.",
               FourCCToString(record.mDeviceType).c_str());
        continue;
      }
      // Holds the candidates whose type the record lists. The nested scan needs a list of its own
      // because it reorders what it is given.
      PortList matching;
      for (const std::shared_ptr<Port>& port : ioCandidates) {
        const std::vector<uint32_t>& types = record.mPortTypes;
        if (std::find(types.begin(), types.end(), port->GetPortType()) != types.end()) matching.push_back(port);
      }
      // Without a matching port the nested scan would have nothing to look for, and its default
      // status would overwrite the one held so far.
      if (matching.empty()) continue;
      // The record brings its own category, and the mode is chosen for that record; the mode of
      // the outer request is not reused.
      const CategoryMode alternate{record.mCategory, SelectModeForAlternateSpecification(inManager, record),
                                   {}};
      // The last two arguments switch off colistening and alternate devices for the nested scan,
      // which limits the recursion to one level.
      const PortScanResult nested =
          ScanAbstractRoutesForPorts(inManager, alternate, matching, inDisallowedPorts, inDisallowedPortTypes,
                                     inDefaultAllowedPortTypes, false, false);
      result.mStatus = nested.mStatus;
      // Goes into the same set as the main route's ports, so a port usable both ways is counted
      // once.
      result.mPorts.insert(nested.mPorts.begin(), nested.mPorts.end());
    }
  }
  // The nested scans pass false here, so the port list is logged once, by the outermost scan.
  if (inIncludeAlternateDevices) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Ports: %s", PortSetText(result.mPorts).c_str());
  }
  return result;
}

// Shared body of the connected and built-in queries. It takes the connected ports that match the
// filter, lets the scan decide which are usable, and returns those in the port manager's order,
// with a 'prec' port moved to the front.
RoutingManager::PortQueryResult RoutingManager::GetPortsForRouteConfiguration(
    const RouteConfiguration& inConfiguration, const PortFilter& inFilter) const {
  RequireRoutingMutex();
  // A query describes a plain configuration: override ports or a trigger other than 'none' belong
  // to a real route change and are refused.
  OX_PRECONDITION(kLogArea_Utilities, inConfiguration.mOverridePorts.empty());
  OX_PRECONDITION(kLogArea_Utilities, inConfiguration.mRouteInitiationInfo.mTrigger == FC("none"));
  const RouteConfiguration adjusted = ApplyRequestPortPolicy(inConfiguration);
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "For %s and filter %s",
         RouteConfigurationToString(adjusted).c_str(), PortFilterToString(inFilter).c_str());
  const PortList connected = PortManager::GetInstance().CopyConnectedPortsMatching(inFilter);
  // The scan reorders its candidates, so it gets a copy while "connected" keeps the order needed
  // for the result.
  PortList candidates = connected;
  const PortScanResult scan = ScanAbstractRoutesForPorts(
      *this, adjusted.mCategoryMode, candidates, RequestDisallowedPorts(adjusted), adjusted.mDisallowedPortTypes,
      adjusted.mDefaultAllowedPortTypes, inConfiguration.mColisteningActive, true);
  PortQueryResult result{scan.mStatus, {}};
  // With a non-zero status the port list stays empty, even if the scan had already found some
  // ports.
  if (scan.mStatus == 0) {
    // Restores the order lost in the set: if A, B, C are connected and the scan found C and A, the
    // result is A, C.
    for (const std::shared_ptr<Port>& port : connected) {
      if (scan.mPorts.count(port) != 0) result.mPorts.push_back(port);
    }
    const auto receiver = std::find_if(result.mPorts.begin(), result.mPorts.end(),
                                       [](const std::shared_ptr<Port>& port) { return port->GetPortType() == FC("prec"); });
    // Moves the first 'prec' port to the front and shifts the ports before it back by one, so A,
    // R, B becomes R, A, B. The others keep their relative order.
    if (receiver != result.mPorts.end()) std::rotate(result.mPorts.begin(), receiver, receiver + 1);
  }
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Ordered ports based off connected port list: %s",
         DescribePortList(result.mPorts).c_str());
  return result;
}

namespace {

// Sets the fields the two queries restrict, the criteria mask and the mode, and leaves the rest of
// the filter at its defaults.
PortFilter QueryFilter(uint32_t inCriteria, uint32_t inMode) {
  PortFilter filter;
  filter.mCriteria = inCriteria;
  filter.mValue = Option<uint32_t>(inMode);
  return filter;
}

// Checks the device UID as well, which GetPortsForRouteConfiguration does not, and does so before
// any work starts.
void RequirePlainQuery(const RouteConfiguration& inConfiguration) {
  OX_PRECONDITION(kLogArea_Utilities, inConfiguration.mOverridePorts.empty());
  OX_PRECONDITION(kLogArea_Utilities, inConfiguration.mRouteInitiationInfo.mTrigger == FC("none"));
  OX_PRECONDITION(kLogArea_Utilities, inConfiguration.mRouteInitiationInfo.mDeviceUID.empty());
}

}  // namespace

RoutingManager::PortQueryResult RoutingManager::GetConnectedPortsForRouteConfiguration(
    const RouteConfiguration& inConfiguration) const {
  // Must come before the call below, which checks that this thread owns the mutex.
  RoutingMutexLocker locker;
  RequirePlainQuery(inConfiguration);
  PortQueryResult result = GetPortsForRouteConfiguration(
      inConfiguration, QueryFilter(kConnectedPortsCriteria, inConfiguration.mCategoryMode.mMode));
  // The pruning below applies just to a colistening request whose query succeeded.
  if (!inConfiguration.mColisteningActive || result.mStatus != 0) return result;
  PortList& ports = result.mPorts;
  // The list shrinks while it is walked: erase returns the position of the next port, and "port +
  // 1" is used when nothing was removed. Each check sees the earlier removals, so the outcome can
  // depend on the order of the list.
  for (auto port = ports.begin(); port != ports.end();) {
    // A partner removed earlier no longer speaks for this port.
    const bool allowed = IsPortAllowedForColistening(**port, [&ports](const Port& partner) {
      // True when the partner is not in the list as it stands now. Ports are compared by object
      // identity, not by UID.
      return std::none_of(ports.begin(), ports.end(),
                          [&partner](const std::shared_ptr<Port>& listed) { return listed.get() == &partner; });
    });
    port = allowed ? port + 1 : ports.erase(port);
  }
  return result;
}

RoutingManager::PortQueryResult RoutingManager::GetBuiltInPortsForRouteConfiguration(
    const RouteConfiguration& inConfiguration) const {
  RoutingMutexLocker locker;
  RequirePlainQuery(inConfiguration);
  // Same path as the connected query with another criteria mask, and without the colistening
  // pruning.
  return GetPortsForRouteConfiguration(inConfiguration,
                                       QueryFilter(kBuiltInPortsCriteria, inConfiguration.mCategoryMode.mMode));
}

RoutingManager::RouteEvaluation RoutingManager::EvaluateRouteConfiguration(const RouteConfiguration& inConfiguration,
                                                                           uint32_t inActivePortsFilter) {
  RoutingMutexLocker locker;
  // Evaluates against the alternate devices currently in force; EvaluateOnDemandOXT uses the same
  // method with a trial list.
  return EvaluateWithAlternateSpecifications(inConfiguration, inActivePortsFilter, mAlternateOXTSpecifications);
}

std::vector<RoutingManager::RouteEvaluation::Entry> RoutingManager::EvaluateOnDemandOXT(
    const RouteConfiguration& inConfiguration, const AlternateOXTSpecification& inSpecification) {
  RoutingMutexLocker locker;
  FindCurrentCategoryInfo();
  // The specification is tried out on a copy, so the evaluation does not add it to the manager's
  // own list.
  std::vector<AlternateOXTSpecification> specifications = mAlternateOXTSpecifications;
  const bool listed = std::any_of(specifications.begin(), specifications.end(), [&](const AlternateOXTSpecification& s) {
    return s.mContextID == inSpecification.mContextID;
  });
  // If the context ID is already listed, the listed record is evaluated and the one passed in is
  // not used.
  if (!listed) specifications.push_back(inSpecification);
  RouteConfiguration configuration = inConfiguration;
  // The category is replaced by the current one, while the mode still comes from the caller's
  // configuration.
  configuration.mCategoryMode.mCategory = mCurrentCategoryMode.mCategory;
  // The status is dropped here. A failed evaluation shows up as an empty vector.
  return EvaluateWithAlternateSpecifications(configuration, kActivePortsFilter_All, specifications).mEntries;
}

RoutingManager::RouteEvaluation RoutingManager::EvaluateWithAlternateSpecifications(
    const RouteConfiguration& inConfiguration, uint32_t inActivePortsFilter,
    const std::vector<AlternateOXTSpecification>& inSpecifications) {
  // Starts as "category not found", so an unknown category needs no branch of its own: the block
  // below is skipped and this status is returned.
  RouteEvaluation evaluation{PluginRouteUpdateResult::kStatus_CategoryNotFound, {}};
  // The port policy would throw for a category the database lacks; evaluation answers status 2.
  const auto found = mRoutingDatabase.mCategories.find(inConfiguration.mCategoryMode.mCategory);
  const bool known = found != mRoutingDatabase.mCategories.end();
  // For an unknown category the unadjusted request is kept, and is then used just for the log
  // text.
  const RouteConfiguration adjusted = known ? ApplyRequestPortPolicy(inConfiguration) : inConfiguration;
  if (known) {
    const CategoryInfo& category = found->second;
    ConcreteRouteList routes;
    // Runs the same activation stages as a real change, but with a command that gathers the routes
    // in "routes" through the pointer. That list has to live as long as the command does.
    RouteRequestCommand command(MakeActivePortsFilter(inActivePortsFilter), this, adjusted, inSpecifications, &routes);
    // A non-zero start makes the ordinary route list run when neither of the first two ways
    // applies.
    int32_t status = PluginRouteUpdateResult::kStatus_CategoryNotFound;
    // Override ports take precedence over last-in-wins, which is reserved for 'cstd' categories. A
    // 'cbrd' category skips both and goes straight to the route list, which is also the fallback
    // when the way tried first fails.
    if (category.mType != FC("cbrd")) {
      if (!adjusted.mOverridePorts.empty()) {
        status = ActivateForOverride(category, command, adjusted.mOverridePorts).mStatus;
      } else if (category.mType == FC("cstd")) {
        // The second option is the low two bits of the category flags, so flags of 6 would pass 2.
        status = ActivateForLastInWins(mCachedPortStack, category, command, LastInWinsOptions{0, category.mFlags & 3u})
                     .mStatus;
      }
    }
    if (status != 0) {
      status = ActivateForNormal(category, command).mStatus;
      // The filter declined the last candidate: the routes collected before it stand.
      if (status == PluginRouteUpdateResult::kStatus_Declined) status = 0;
    }
    evaluation.mStatus = status;
    if (status == 0) {
      PortFilter visible;
      // Clearing bits 12 and 13 sets criterion 6 to 0, which asks for client visible ports; the
      // other criteria stay open.
      visible.mCriteria = PortFilter::kMatchAllCriteria & ~(3u << 12);  // client visible
      for (const ConcreteRoute& route : routes) {
        // Routes with another visibility value were part of the evaluation but are not reported to
        // the caller.
        if (route.mVisibility != 1) continue;
        evaluation.mEntries.push_back(RouteEvaluation::Entry{route.mIdentity, CopyRoutePortsMatching(route, visible)});
      }
    }
  }
  const std::string requestText = RouteConfigurationToString(adjusted);
  if (evaluation.mStatus == 0) {
    std::string list = "{ ";
    for (const RouteEvaluation::Entry& entry : evaluation.mEntries) {
      list += "[ " + DeviceIdentityToString(entry.mIdentity) + "'; PortList: " + DescribePortList(entry.mPorts) + "' ]";
    }
    list += " }";
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "For %s: %s", requestText.c_str(), list.c_str());
  } else {
    OX_LOG2(kLogLevel_Details, kLogArea_RoutingManager, kLogArea_Routing, "For %s: failed with result %d",
            requestText.c_str(), evaluation.mStatus);
    evaluation.mEntries.clear();
  }
  return evaluation;
}

}  // namespace ox
