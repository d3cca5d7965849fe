/*
 * Turns an abstract route, which names port types, into concrete routes over connected ports. The
 * work is done in BuildConcreteRoutesFromAbstractRoute, which asks a PortGetter for a port of each
 * type; the getter decides whether a preferred port or a filtered search supplies it. Each pass
 * picks ports, checks the pair, fans out the destination, and then tests the finished list for
 * direction and compatibility. A decoupled build runs an input and an output pass and yields two
 * routes, a coupled one yields a single route, and an empty list means that the abstract route
 * cannot be used.
 */
#include "routing/engine/ConcreteRouteBuilder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "device/AlternateOXT.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "routing/model/DisallowedPorts.h"
#include "routing/engine/RoutingCommand.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kOutOfEar = 2;

// A coupled build runs kCoupledPass alone; a decoupled one runs the other two, input first, and
// the returned routes keep that order.
enum CouplingPass : uint32_t { kInputPass = 0, kOutputPass = 1, kCoupledPass = 2 };

// Permitting unroutable ports only relaxes the routable criterion; the port still has to be
// connected.
PortFilter ConnectedPortFilter(uint32_t inPortType, uint32_t inDeviceType, bool inPermitUnroutable) {
  PortFilter filter;
  filter.mPortTypes = {inPortType};
  filter.mVirtualDeviceType = inDeviceType;
  filter.mCriteria = inPermitUnroutable ? PortFilter::kConnectedCriteria : PortFilter::kConnectedRoutableCriteria;
  return filter;
}

// A connection between two AP ports takes part in both the input and the output pass. One without
// an AP port takes part in neither, so only the coupled pass sees it.
bool TakesPart(const AbstractConnection& inConnection, uint32_t inPass) {
  switch (inPass) {
    case kInputPass:
      return inConnection.mDestinationPortType == kOrvexPortTypeAP;
    case kOutputPass:
      return inConnection.mSourcePortType == kOrvexPortTypeAP;
    default:
      return true;
  }
}

// The mode's set lists the types that need permission, not the types that are allowed. With a set
// {X}, type Y passes at once, while X passes only if mDefaultAllowedPortTypes contains it. Without
// a set, every type passes.
bool IsPortTypePermittedByMode(const ConcreteRouteBuildParameters& inParameters, uint32_t inPortType,
                               const Option<std::set<uint32_t>>& inRestricted) {
  if (!inRestricted || inRestricted.Value().count(inPortType) == 0) return true;
  return inParameters.mDefaultAllowedPortTypes.count(inPortType) != 0;
}

// The checks of one pair of ports, in order; the first refusal decides.
bool IsConnectionPermitted(const AbstractConnection& inConnection, const Port& inSource, const Port& inDestination,
                           const ConcreteRouteBuildParameters& inParameters, const PortReferenceSet& inDisallowed) {
  // Compares addresses, since only references are at hand while the set holds shared pointers.
  const auto disallowed = [&inDisallowed](const Port& port) {
    return std::any_of(inDisallowed.begin(), inDisallowed.end(),
                       [&port](const std::shared_ptr<Port>& entry) { return entry.get() == &port; });
  };
  if (disallowed(inSource) || disallowed(inDestination)) return false;
  const std::set<uint32_t>& types = inParameters.mDisallowedPortTypes;
  if (types.count(inSource.GetPortType()) != 0 || types.count(inDestination.GetPortType()) != 0) return false;
  const uint32_t mode = inParameters.mCategoryMode.mMode;
  if (!inSource.IsEligibleForValue(mode) || !inDestination.IsEligibleForValue(mode)) return false;
  if (inParameters.mCategory->mType == FC("cbrd") && !inDestination.IsEligibleForCbrdRoutes()) return false;
  const CategoryModeSettingsMap& settings = inParameters.mCategory->mModeSettings;
  // Colistening builds read the keyed port-type set of the mode, other builds the plain one. A
  // lookup that finds no set restricts nothing.
  const Option<std::set<uint32_t>> restricted = inParameters.mColistening
                                                    ? FindKeyedPortTypeSetForModeOrDefault(settings, mode)
                                                    : FindPortTypeSetForModeOrDefault(settings, mode);
  if (!IsPortTypePermittedByMode(inParameters, inSource.GetPortType(), restricted) ||
      !IsPortTypePermittedByMode(inParameters, inDestination.GetPortType(), restricted)) {
    return false;
  }
  if (inConnection.mInclusionPolicy != nullptr && !(*inConnection.mInclusionPolicy)(inSource, inDestination)) {
    OX_LOG(kLogLevel_Note, kLogArea_RoutingUtilities,
           "Connection between ports %s and %s not allowed due to property inclusion policy %s",
           detail::PortText(inSource.CopyName()).c_str(), detail::PortText(inDestination.CopyName()).c_str(),
           inConnection.mInclusionPolicy->Description().c_str());
    return false;
  }
  return true;
}

// The destinations a connection fans out to: the splitter partners when the mode splits and
// there are some, else the destination itself.
PortList ExpandDestination(const std::shared_ptr<Port>& inDestination, const ConcreteRouteBuildParameters& inParameters) {
  const Option<bool> splitter =
      FindFlagForModeOrDefault(inParameters.mCategory->mModeSettings, inParameters.mCategoryMode.mMode);
  if (!splitter || !splitter.Value()) return {inDestination};
  PortList partners = inDestination->CopyAssociatedPorts();
  if (inParameters.mCategoryMode.mCategory == FC("cspr")) partners = PortUtilities::CopyPortsWithoutDeviceWsgn(partners);
  // Tested after the cspr filter, so when that filter removes every partner the connection falls
  // back to the single destination instead of vanishing.
  if (partners.empty()) return {inDestination};
  return partners;
}

// One refusal among the four port pairs makes the connections incompatible. The question is put to
// the ports of inA, not to those of inB.
bool AreCompatible(const ConcreteConnection& inA, const ConcreteConnection& inB) {
  const Port& aSource = *inA.mSourcePort;
  const Port& aDestination = *inA.mDestinationPort;
  return aSource.IsCompatibleWith(inB.mSourcePort.get()) && aSource.IsCompatibleWith(inB.mDestinationPort.get()) &&
         aDestination.IsCompatibleWith(inB.mSourcePort.get()) &&
         aDestination.IsCompatibleWith(inB.mDestinationPort.get());
}

// False when a standard category's list holds an incompatible pair; a broadcast route drops the
// later connection of each such pair instead.
bool ResolveIncompatibleConnections(std::vector<ConcreteConnection>& ioConnections, bool inBroadcast) {
  for (size_t a = 0; a < ioConnections.size(); ++a) {
    // The index b advances only past a compatible pair, because an erase moves the next connection
    // into place b. With {c0, c1, c2} and c0 incompatible with c1 in a broadcast route, c1 is
    // erased and c2, now at index 1, is compared with c0 next. The earlier connection survives, so
    // the order of connections in the abstract route sets their priority.
    for (size_t b = a + 1; b < ioConnections.size();) {
      if (AreCompatible(ioConnections[a], ioConnections[b])) {
        ++b;
        continue;
      }
      if (!inBroadcast) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
               "Attempt to build concrete route(s) failed: the concrete connection list is not permitted.");
        return false;
      }
      const std::string second = ConcreteConnectionToString(ioConnections[b]);
      OX_LOG(kLogLevel_Details, kLogArea_RoutingUtilities, "Incompatible connections: %s and %s.  Removing connection %s",
             ConcreteConnectionToString(ioConnections[a]).c_str(), second.c_str(), second.c_str());
      ioConnections.erase(ioConnections.begin() + static_cast<std::ptrdiff_t>(b));
    }
  }
  return true;
}

// Value 1 in the direction asks for a connection whose source is not an AP port, value 2 for one
// whose destination is not. A direction of 3 asks for both, which two different connections may
// satisfy, and 0 asks for nothing. As all_of is true for an empty list, such a list would fail any
// requested direction; BuildPass refuses it earlier.
bool PassesDirectionTest(const std::vector<ConcreteConnection>& inConnections, uint8_t inDirection) {
  const auto all = [&inConnections](auto portOf) {
    return std::all_of(inConnections.begin(), inConnections.end(), [portOf](const ConcreteConnection& connection) {
      return portOf(connection)->GetPortType() == kOrvexPortTypeAP;
    });
  };
  if ((inDirection & 1) != 0 && all([](const ConcreteConnection& c) { return c.mSourcePort; })) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Attempt to build concrete route(s) failed: unable to locate a valid input connection for a category "
           "specifying input connections.");
    return false;
  }
  if ((inDirection & 2) != 0 && all([](const ConcreteConnection& c) { return c.mDestinationPort; })) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Attempt to build concrete route(s) failed: unable to locate a valid output connection for a category "
           "specifying output connections.");
    return false;
  }
  return true;
}

// One pass over the connections; false when the abstract route yields nothing.
bool BuildPass(const AbstractRoute& inRoute, const ConcreteRouteBuildParameters& inParameters,
               const PortGetter& inPortGetter, uint32_t inPass, bool inPermitUnroutable, const PortReferenceSet& inDisallowed,
               ConcreteRoute& outRoute) {
  const uint32_t deviceType = inParameters.mDeviceType;
  for (const AbstractConnection& abstract : inRoute.mConnections) {
    if (!TakesPart(abstract, inPass)) continue;
    const std::shared_ptr<Port> source = inPortGetter(abstract.mSourcePortType, inPermitUnroutable, deviceType);
    const std::shared_ptr<Port> destination = inPortGetter(abstract.mDestinationPortType, inPermitUnroutable, deviceType);
    // The null tests must come first, as IsConnectionPermitted takes references. A failed optional
    // connection is merely left out, while a failed required one ends the build.
    const bool permitted = source != nullptr && destination != nullptr &&
                           IsConnectionPermitted(abstract, *source, *destination, inParameters, inDisallowed);
    if (!permitted) {
      if (abstract.mOptional) continue;
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Attempt to build concrete route(s) failed: Connection %s is required and cannot be used for a concrete "
             "route: source is connected: %u; destination is connected: %u; connection is permitted: %u",
             AbstractConnectionToString(abstract).c_str(), source != nullptr ? 1u : 0u, destination != nullptr ? 1u : 0u,
             0u);
      return false;
    }
    std::shared_ptr<Port> associated;
    const Option<uint32_t> associatedType = abstract.mConnectionProperties->GetAssociatedPortType();
    // The associated port may be unroutable whatever the build permits, and if none is found the
    // connection is still built with a null one.
    if (associatedType) associated = inPortGetter(associatedType.Value(), true, deviceType);
    std::vector<ConcreteConnection> built;
    // Each splitter partner gets a connection of its own with the same source, associated port and
    // properties, so one abstract connection with two partners adds two concrete ones.
    for (const std::shared_ptr<Port>& target : ExpandDestination(destination, inParameters)) {
      built.emplace_back(source, target, associated, abstract.mOptional, abstract.mConnectionProperties);
    }
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Successfully Built concrete route %s",
           ConcreteConnectionListToString(built).c_str());
    outRoute.mConnections.insert(outRoute.mConnections.end(), built.begin(), built.end());
  }
  // Happens when every connection taking part was optional and failed, or when none took part in
  // this pass.
  if (outRoute.mConnections.empty()) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Attempt to build concrete route(s) failed: unable to locate any valid connections.");
    return false;
  }
  // A decoupled pass holds the connections of one direction, so a test for both directions could
  // refuse it. For device types other than vdef the category's direction flags are not consulted.
  const bool directionApplies =
      inParameters.mStreamCouplingPolicy != FC("decp") && deviceType == FC("vdef");
  if (directionApplies && !PassesDirectionTest(outRoute.mConnections, inParameters.mCategory->mFlags)) return false;
  // This may shrink a broadcast route after the direction test has seen the full list. The first
  // connection is never erased, so the route cannot become empty here.
  if (!ResolveIncompatibleConnections(outRoute.mConnections, inParameters.mCategory->mType == FC("cbrd"))) return false;
  // The input pass takes the device type vdfi while the output pass keeps the requested one. A
  // decoupled build for vdef therefore yields two identities under one context ID.
  outRoute.mIdentity = DeviceIdentity{inPass == kInputPass ? FC("vdfi") : deviceType, inParameters.mContextID};
  outRoute.mVisibility = inParameters.mVisibility;
  // This points into the abstract route, so inRoute must outlive the concrete routes built from
  // it.
  outRoute.mPerModeSettings = &inRoute.mPerModeSettings;
  return true;
}

}  // namespace

bool AcceptEveryCandidate(const Port&) { return true; }

PortReferenceSet GetDisallowedPortsForDeviceType(const DisallowedPorts& inPorts, uint32_t inDeviceType) {
  // Starts from a copy of the global set, so inPorts is not changed. A device type without an
  // entry of its own gets the global ports alone.
  PortReferenceSet ports = inPorts.mGlobal;
  const auto own = inPorts.mPerDeviceType.find(inDeviceType);
  if (own != inPorts.mPerDeviceType.end()) ports.insert(own->second.begin(), own->second.end());
  return ports;
}

std::shared_ptr<Port> FindConnectedPortForType(uint32_t inPortType, uint32_t inDeviceType, bool inPermitUnroutable,
                                               const PortReferenceSet& inExcludedPorts, uint32_t inCategoryType,
                                               const PortAcceptance& inAcceptance) {
  std::set<const Port*> excluded;
  for (const std::shared_ptr<Port>& port : inExcludedPorts) excluded.insert(port.get());
  const bool broadcast = inCategoryType == FC("cbrd");
  // The callback holds inAcceptance by reference, which is valid only during this call. For a
  // broadcast category an out-of-ear port is refused before inAcceptance is asked.
  return PortManager::GetInstance().FindFirstConnectedPortMatching(
      ConnectedPortFilter(inPortType, inDeviceType, inPermitUnroutable), excluded,
      [broadcast, &inAcceptance](const Port& port) {
        if (broadcast && port.GetInEarState(true) == kOutOfEar) return false;
        return inAcceptance(port);
      });
}

PortGetter MakePreferredPortGetter(const std::shared_ptr<Port>& inPort, uint32_t inCategoryType) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  // The getter shares ownership of inPort and keeps it alive as long as a copy of the getter
  // exists. It returns inPort for each requested type that inPort matches, and searches for the
  // others.
  return [inPort, inCategoryType](uint32_t portType, bool permitUnroutable, uint32_t deviceType) {
    PortManager& manager = PortManager::GetInstance();
    {
      // Connection state and filter match are read under one lock, which is released before the
      // fallback search starts.
      VLMutex::Locker locker(manager.GetMutex());
      if (manager.IsConnected(*inPort) &&
          PortFilter::Matches(*inPort, ConnectedPortFilter(portType, deviceType, permitUnroutable))) {
        return inPort;
      }
    }
    // No exclusions are passed, because IsConnectionPermitted still checks the chosen port against
    // the disallowed ones. A refusal there does not start a second search.
    return FindConnectedPortForType(portType, deviceType, permitUnroutable, {}, inCategoryType, AcceptEveryCandidate);
  };
}

ConcreteRouteList BuildConcreteRoutesFromAbstractRoute(const AbstractRoute& inRoute,
                                                       const ConcreteRouteBuildParameters& inParameters,
                                                       const PortGetter& inPortGetter) {
  const CategoryInfo& category = *inParameters.mCategory;
  const bool decoupled = inParameters.mStreamCouplingPolicy == FC("decp");
  OX_PRECONDITION(kLogArea_Utilities, !inRoute.mConnections.empty());
  // A decoupled build needs both direction bits set or both clear: flags 3 gives 1 == 1 and flags
  // 0 gives 0 == 0, whereas flags 1 gives 1 == 0 and fails.
  OX_PRECONDITION(kLogArea_Utilities, !decoupled || (category.mFlags & 1) == ((category.mFlags >> 1) & 1));
  const uint32_t mode = inParameters.mCategoryMode.mMode;
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
         "Attempting to build concrete route(s) for abstract route %s. inMode: %s; inDisallowedPorts:%s; "
         "inDisallowedPortTypes:%s; inOXTCoupling: %s; inDeviceType: %s; inPermitUnroutablePorts: %u.",
         AbstractConnectionListToString(inRoute.mConnections).c_str(), FourCCToString(mode).c_str(),
         DisallowedPortsToString(inParameters.mDisallowedPorts).c_str(),
         FourCCSetToQuotedString(inParameters.mDisallowedPortTypes).c_str(),
         FourCCToString(inParameters.mStreamCouplingPolicy).c_str(), FourCCToString(inParameters.mDeviceType).c_str(),
         inParameters.mPermitUnroutablePorts ? 1u : 0u);
  // A mode the route does not serve is an ordinary outcome, answered with an empty list so that a
  // caller can go on to its next abstract route.
  if (!FourCCFilter<uint32_t>::Matches(inRoute.mModes, mode)) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
           "Attempt to build concrete route(s) failed: Mode %s is disallowed in abstract route %s.",
           FourCCToString(mode).c_str(), AbstractConnectionListToString(inRoute.mConnections).c_str());
    return {};
  }
  // Broadcast and Multi routes may always use ports that are not routable.
  const bool permitUnroutable =
      inParameters.mPermitUnroutablePorts || category.mType == FC("cbrd") || category.mType == FC("comn");
  const PortReferenceSet disallowed =
      GetDisallowedPortsForDeviceType(inParameters.mDisallowedPorts, inParameters.mDeviceType);
  const std::vector<uint32_t> passes =
      decoupled ? std::vector<uint32_t>{kInputPass, kOutputPass} : std::vector<uint32_t>{kCoupledPass};
  ConcreteRouteList routes;
  for (uint32_t pass : passes) {
    ConcreteRoute route;
    // The result is all or nothing: if the output pass fails, the input route already built is
    // dropped too.
    if (!BuildPass(inRoute, inParameters, inPortGetter, pass, permitUnroutable, disallowed, route)) return {};
    routes.push_back(std::move(route));
  }
  const bool coupled = inParameters.mStreamCouplingPolicy == FC("coup");
  // Together these two conditions admit only the policies decp and coup. Any other value would run
  // the coupled pass, yield one route and break the second condition. A failed pass has already
  // returned and is not held to them.
  OX_POSTCONDITION(kLogArea_Utilities, decoupled == (routes.size() == 2));
  OX_POSTCONDITION(kLogArea_Utilities, coupled == (routes.size() == 1));
  if (coupled) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Attempt to build concrete route(s) succeeded: Built concrete route %s",
           ConcreteRouteToString(routes.front()).c_str());
  }
  return routes;
}

ConcreteRouteList BuildConcreteRoutesExcludingPorts(const AbstractRoute& inRoute,
                                                    const ConcreteRouteBuildParameters& inParameters,
                                                    const PortReferenceSet& inExcludedPorts,
                                                    const PortAcceptance& inAcceptance) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
         "Attempting to build concrete route for abstract route %s using mode %s, device type %s, context id %s, and "
         "excluded ports %s.",
         AbstractConnectionListToString(inRoute.mConnections).c_str(),
         FourCCToString(inParameters.mCategoryMode.mMode).c_str(), FourCCToString(inParameters.mDeviceType).c_str(),
         std::to_string(inParameters.mContextID).c_str(), PortSetNamesToString(inExcludedPorts).c_str());
  const uint32_t categoryType = inParameters.mCategory->mType;
  // The exclusions and the acceptance function are copied into the getter, but whatever the
  // acceptance function itself refers to must live until the build returns.
  PortGetter getter = [inExcludedPorts, inAcceptance, categoryType](uint32_t portType, bool permitUnroutable,
                                                                    uint32_t deviceType) {
    return FindConnectedPortForType(portType, deviceType, permitUnroutable, inExcludedPorts, categoryType, inAcceptance);
  };
  return BuildConcreteRoutesFromAbstractRoute(inRoute, inParameters, getter);
}

// Commas go between entries only, so a single entry x gives "{ x }" and an empty list gives the
// bare braces.
std::string ConcreteConnectionListToString(const std::vector<ConcreteConnection>& inConnections) {
  std::string text = "{ ";
  for (size_t index = 0; index < inConnections.size(); ++index) {
    if (index != 0) text += ", ";
    text += ConcreteConnectionToString(inConnections[index]);
  }
  return text + " }";
}

std::string PortSetNamesToString(const PortReferenceSet& inPorts) {
  std::string text = "{ ";
  bool first = true;
  for (const std::shared_ptr<Port>& port : inPorts) {
    text += (first ? "" : ", ") + detail::PortText(port->CopyName());
    first = false;
  }
  return text + " }";
}

// Compares addresses of sources and destinations only. A port that is merely the associated port
// of a connection does not count as used.
bool RouteUsesPort(const ConcreteRoute& inRoute, const Port* inPort) {
  return std::any_of(inRoute.mConnections.begin(), inRoute.mConnections.end(), [inPort](const ConcreteConnection& c) {
    return c.mSourcePort.get() == inPort || c.mDestinationPort.get() == inPort;
  });
}

}  // namespace ox
