// The ways of activation: last-in-wins over a port stack, the category's route list, the Multi
// category and override ports. Each walks candidates in preference order, hands the first that
// builds to the alternate-device activation and stops at the first success. Under the Global
// Routing Mutex, on the caller's thread.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "device/AlternateOXT.h"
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

// Checks ownership without locking: whoever starts an activation must already hold the mutex on
// this thread.
void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

// A port without the input flag counts as an output throughout these ways; there is no third kind.
bool IsInput(const Port& inPort) { return (inPort.GetFlags() & kPortFlag_Input) != 0; }

bool AnyRouteUsesPort(const ConcreteRouteList& inRoutes, const Port* inPort) {
  return std::any_of(inRoutes.begin(), inRoutes.end(),
                     [inPort](const ConcreteRoute& route) { return RouteUsesPort(route, inPort); });
}

// Culled routes are activated only while each keeps a connection: an empty route would have the
// devices prepared for a change that no handler takes.
bool HasActivatableRoutes(const ConcreteRouteList& inRoutes) {
  // none_of is true for an empty list, so the emptiness test is needed to refuse a build that gave
  // no routes.
  return !inRoutes.empty() && std::none_of(inRoutes.begin(), inRoutes.end(),
                                           [](const ConcreteRoute& route) { return route.mConnections.empty(); });
}

const std::set<uint32_t>& DisallowedPortTypes(const RoutingCommand& inCommand) {
  return inCommand.GetRequest().mRequest.mDisallowedPortTypes;
}

const CategoryMode& CommandCategoryMode(const RoutingCommand& inCommand) { return inCommand.GetRequest().mCategoryMode; }

// Lets a port count as served when the routes use one of its partners instead of the port itself.
// The category must also have an allowed route for the port's own type, so a used partner alone is
// not enough. A port without partners gives false.
bool IsPortReachableThroughPartner(const CategoryInfo& inCategory, const CategoryMode& inCategoryMode,
                                   const std::set<uint32_t>& inDisallowedPortTypes,
                                   const HearingAidRouteSettings& inHearingAid, const ConcreteRouteList& inRoutes,
                                   const Port& inPort) {
  const PortList partners = inPort.CopyPartnerPorts();
  const bool partnerUsed = std::any_of(partners.begin(), partners.end(), [&inRoutes](const std::shared_ptr<Port>& p) {
    return AnyRouteUsesPort(inRoutes, p.get());
  });
  return partnerUsed && CategoryHasAllowedRouteForPortType(inPort.GetPortType(), inCategory, inCategory.mType,
                                                           inCategoryMode, inDisallowedPortTypes, inHearingAid);
}

// One route using both ports, or two routes each using exactly one of them.
bool RoutesFillPair(const ConcreteRouteList& inRoutes, const Port* inFirst, const Port* inSecond) {
  if (inRoutes.size() == 1) return RouteUsesPort(inRoutes[0], inFirst) && RouteUsesPort(inRoutes[0], inSecond);
  if (inRoutes.size() != 2) return false;
  // Demanding that the other port is absent refuses two routes where one carries both ports and
  // the other neither. For ports A and B, one route with A and one with B pass in either order.
  const auto only = [](const ConcreteRoute& route, const Port* used, const Port* unused) {
    return RouteUsesPort(route, used) && !RouteUsesPort(route, unused);
  };
  return (only(inRoutes[0], inFirst, inSecond) && only(inRoutes[1], inSecond, inFirst)) ||
         (only(inRoutes[0], inSecond, inFirst) && only(inRoutes[1], inFirst, inSecond));
}

std::string PortDescription(const std::shared_ptr<Port>& inPort) {
  return inPort != nullptr ? inPort->GetDescription() : std::string("(null)");
}

}  // namespace

// The iterator keeps a pointer to the stack, so the caller's list must outlive it and stay
// unchanged during the walk. Construction already moves to the first allowed entry, which means
// the port can be read without a first Advance.
PortStackIterator::PortStackIterator(const PortList& inStack, uint32_t inLimit, std::set<uint32_t> inDisallowedPortTypes,
                                     size_t inStart)
    : mStack(&inStack), mPosition(inStart), mLimit(inLimit), mDisallowedPortTypes(std::move(inDisallowedPortTypes)) {
  // Also stops a negative number converted to unsigned, such as -1, which arrives as 0xffffffff.
  OX_PRECONDITION(kLogArea_Utilities, inLimit < 0x7fffffffu);
  SkipRefused();
}

const std::shared_ptr<Port>& PortStackIterator::GetPort() const {
  OX_PRECONDITION(kLogArea_Utilities, !IsAtEnd());
  return (*mStack)[mPosition];
}

void PortStackIterator::Advance() {
  if (IsAtEnd()) return;
  ++mPosition;
  SkipRefused();
}

bool PortStackIterator::IsPositionAllowed() const {
  // The end has to count as allowed, since this is what stops the loop in SkipRefused; otherwise
  // it would run past the last entry.
  if (IsAtEnd()) return true;
  // The limit bounds the position in the stack, not the number of ports offered. With a limit of 2
  // and a disconnected port at position 0, only position 1 can still be offered. A limit of 0
  // means no bound.
  if (mLimit != 0 && mPosition >= mLimit) return false;
  const std::shared_ptr<Port>& port = (*mStack)[mPosition];
  // Null entries are passed over here, before the tests below dereference the port.
  if (port == nullptr) return false;
  if (!port->IsConnected()) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Disallowed iterator position: port is %s.", "not connected");
    return false;
  }
  if (!port->IsRoutable()) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Disallowed iterator position: port is %s.", "unroutable");
    return false;
  }
  if (mDisallowedPortTypes.count(port->GetPortType()) != 0) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Disallowed iterator position: port's type (%s) is disallowed.",
           FourCCToString(port->GetPortType()).c_str());
    return false;
  }
  return true;
}

void PortStackIterator::SkipRefused() {
  while (!IsPositionAllowed()) ++mPosition;
}

void RoutingManager::RemovePortsFromCachedPortStack(const PortList& inPorts) {
  if (inPorts.empty()) return;
  // Entries are matched by pointer identity and the rest keep their order, which matters because
  // the stack's order is the preference order of the walks.
  mCachedPortStack.erase(std::remove_if(mCachedPortStack.begin(), mCachedPortStack.end(),
                                        [&inPorts](const std::shared_ptr<Port>& entry) {
                                          return std::find(inPorts.begin(), inPorts.end(), entry) != inPorts.end();
                                        }),
                         mCachedPortStack.end());
}

// Walks the ports from the front of the stack and, for each, the category's abstract routes, so a
// port's place in the stack outweighs a route's place in the category. Directions 1 and 2 look for
// a route for one port; direction 3 first seeks an input and an output together and then falls
// back on one port alone.
PluginRouteUpdateResult RoutingManager::ActivateForLastInWins(const PortList& inStack, const CategoryInfo& inCategory,
                                                              RoutingCommand& ioCommand,
                                                              const LastInWinsOptions& inOptions) {
  RequireRoutingMutex();
  OX_PRECONDITION(kLogArea_Utilities, inOptions.mLimit <= inStack.size());
  OX_PRECONDITION(kLogArea_Utilities, inOptions.mDirection != 0);
  OX_PRECONDITION(kLogArea_Utilities, inCategory.mType == FC("cstd"));
  // Activations met on the way edit the last-in stack; the walk keeps its own.
  const PortList stack = inStack;
  const CategoryMode& categoryMode = CommandCategoryMode(ioCommand);
  const std::set<uint32_t>& disallowedTypes = DisallowedPortTypes(ioCommand);
  const HearingAidRouteSettings hearingAid = GetHearingAidRouteSettings();
  // Starting as failed drives the loops, which go on while the status is nonzero, and makes a walk
  // that finds no candidate return a failure.
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  // Gathered over all attempts and taken out of the cached stack only once the walk is over.
  PortList unroutable;
  const auto activate = [&](const ConcreteRouteList& routes, const AbstractRoute& route) {
    // Writes the captured result, the same variable each loop condition tests, so a success here
    // ends all the enclosing loops.
    result = ActivateWithAlternateRoutes(*this, routes, route.mAlternateOXTSpecifications, ioCommand, unroutable);
  };
  // Every allowed abstract route for one port alone: built as is, or culled.
  const auto tryAlone = [&](const std::shared_ptr<Port>& port, bool culled) {
    for (AbstractRouteIterator it(inCategory, inCategory.mType, categoryMode, disallowedTypes, hearingAid);
         !it.IsAtEnd() && result.mStatus != 0; it.Advance()) {
      const ConcreteRouteList routes = culled ? BuildAndCullConcreteRoutes(it.GetRoute(), inCategory, ioCommand)
                                              : BuildDefaultDeviceConcreteRoutes(it.GetRoute(), inCategory, ioCommand);
      // Culled routes must each keep a connection, while routes built as is only need to exist.
      if (culled ? !HasActivatableRoutes(routes) : routes.empty()) continue;
      // Without this test, a route that serves some other port would be activated in the name of
      // the one being tried.
      if (AnyRouteUsesPort(routes, port.get()) ||
          IsPortReachableThroughPartner(inCategory, categoryMode, disallowedTypes, hearingAid, routes, *port)) {
        activate(routes, it.GetRoute());
      }
    }
  };

  const uint32_t direction = inOptions.mDirection;
  if (direction != 3) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager,
           "Scanning inPortStack per port, seeking viable concrete routes for single port routing");
    for (PortStackIterator port(stack, inOptions.mLimit, disallowedTypes); !port.IsAtEnd() && result.mStatus != 0;
         port.Advance()) {
      const bool input = IsInput(*port.GetPort());
      // Direction 1 passes over outputs and direction 2 passes over inputs.
      if (!(((direction & 1) != 0 && input) || ((direction & 2) != 0 && !input))) continue;
      tryAlone(port.GetPort(), false);
    }
  } else {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager,
           "Scanning inPortStack per port, seeking viable concrete routes for input/output Port routing");
    // The limit applies to the first port of a pair only. With input A, output B and output C on
    // the stack and no limit, the order is A with B, A with C, A alone, then B as first port. A
    // alone is thus tried before any pair that lacks A.
    for (PortStackIterator first(stack, inOptions.mLimit, disallowedTypes); !first.IsAtEnd() && result.mStatus != 0;
         first.Advance()) {
      const std::shared_ptr<Port>& p1 = first.GetPort();
      // Starting one past the first port visits each pair once. The reverse order is not needed,
      // as RoutesFillPair accepts the two ports either way round.
      for (PortStackIterator second(stack, 0, disallowedTypes, first.GetPosition() + 1);
           !second.IsAtEnd() && result.mStatus != 0; second.Advance()) {
        const std::shared_ptr<Port>& p2 = second.GetPort();
        // A pair needs one input and one output. This also passes over a second entry of the same
        // port.
        if (IsInput(*p1) == IsInput(*p2)) continue;
        for (AbstractRouteIterator it(inCategory, inCategory.mType, categoryMode, disallowedTypes, hearingAid);
             !it.IsAtEnd() && result.mStatus != 0; it.Advance()) {
          const ConcreteRouteList routes = BuildAndCullConcreteRoutes(it.GetRoute(), inCategory, ioCommand);
          if (!HasActivatableRoutes(routes)) continue;
          // Both ports must be reachable through partners. One port used directly and the other
          // through a partner does not satisfy this test.
          const bool viaPartners =
              IsPortReachableThroughPartner(inCategory, categoryMode, disallowedTypes, hearingAid, routes, *p1) &&
              IsPortReachableThroughPartner(inCategory, categoryMode, disallowedTypes, hearingAid, routes, *p2);
          if (RoutesFillPair(routes, p1.get(), p2.get()) || viaPartners) activate(routes, it.GetRoute());
        }
      }
      // Leaves before the message about a failed pair search and the attempt with one port, which
      // apply only when no pair was activated.
      if (result.mStatus == 0) break;
      OX_LOG(kLogLevel_Details, kLogArea_RoutingManager,
             "Failed to find a valid input/output concrete route where both ports are connected and in the routing "
             "database. Scanning for concrete routes where only one is in the database.");
      tryAlone(p1, true);
    }
  }
  // This edits the cached stack even when the walk ran over another list, such as the one
  // ActivateForOverride puts together.
  RemovePortsFromCachedPortStack(unroutable);
  return result;
}

// Goes by the order of the category's route list and does not look at the port stack to choose.
// The comn type is handed on before the checks because ActivateForMulti makes the same ones
// itself.
PluginRouteUpdateResult RoutingManager::ActivateForNormal(const CategoryInfo& inCategory, RoutingCommand& ioCommand) {
  if (inCategory.mType == FC("comn")) return ActivateForMulti(inCategory, ioCommand, nullptr);
  RequireRoutingMutex();
  OX_PRECONDITION(kLogArea_Utilities, !inCategory.mRoutes.empty());
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  PortList unroutable;
  for (AbstractRouteIterator it(inCategory, inCategory.mType, CommandCategoryMode(ioCommand),
                                DisallowedPortTypes(ioCommand), GetHearingAidRouteSettings());
       !it.IsAtEnd() && result.mStatus != 0; it.Advance()) {
    const ConcreteRouteList routes = BuildAndCullConcreteRoutes(it.GetRoute(), inCategory, ioCommand);
    // An abstract route whose ports cannot be connected now is no error; the next one in the list
    // gets its turn.
    if (!HasActivatableRoutes(routes)) continue;
    result = ActivateWithAlternateRoutes(*this, routes, it.GetRoute().mAlternateOXTSpecifications, ioCommand, unroutable);
  }
  RemovePortsFromCachedPortStack(unroutable);
  return result;
}

// Takes the first abstract route that builds, removes the connections ruled out by the cached
// ports it uses, and activates what is left. A null override port means no override; otherwise the
// route must also start from that port, or the next one is tried.
PluginRouteUpdateResult RoutingManager::ActivateForMulti(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                                         const std::shared_ptr<Port>& inOverridePort) {
  RequireRoutingMutex();
  OX_PRECONDITION(kLogArea_Utilities, !inCategory.mRoutes.empty());
  OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
         "Activating for category kOrvexPlugInRoutingCategoryMulti.  Override port: %s",
         PortDescription(inOverridePort).c_str());
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  PortList unroutable;
  for (AbstractRouteIterator it(inCategory, inCategory.mType, CommandCategoryMode(ioCommand),
                                DisallowedPortTypes(ioCommand), GetHearingAidRouteSettings());
       !it.IsAtEnd() && result.mStatus != 0; it.Advance()) {
    ConcreteRouteList routes = BuildAndCullConcreteRoutes(it.GetRoute(), inCategory, ioCommand);
    if (!HasActivatableRoutes(routes)) continue;
    // The exclusions below are applied to a single route. Together with the check above, this
    // leaves exactly one, so front() is valid.
    OX_THROW_IF(kLogArea_Utilities, routes.size() > 1, std::logic_error, "Multi does not support decoupled IO routing.");
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Built concrete route(s): %s.",
           ConcreteRouteListToString(routes).c_str());
    // A reference, so that the connections erased below are also gone from the list handed to the
    // activation.
    ConcreteRoute& route = routes.front();
    // Each cached port is tested against the route as trimmed so far, so the order of the stack
    // can decide which exclusions still apply.
    for (const std::shared_ptr<Port>& cached : mCachedPortStack) {
      if (cached == nullptr || !RouteUsesPort(route, cached.get())) continue;
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Cached port %s is used in route(s) %s.",
             cached->GetDescription().c_str(), ConcreteRouteListToString(routes).c_str());
      const auto excluded = inCategory.mExcludedPortTypesByPortType.find(cached->GetPortType());
      // A port type with no entry, or with an empty set, excludes nothing.
      if (excluded == inCategory.mExcludedPortTypesByPortType.end() || excluded->second.empty()) continue;
      const std::string typeText = FourCCToString(cached->GetPortType());
      const std::string setText = FourCCSetToQuotedString(excluded->second);
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
             "Found excluded port types for port type %s (%s). Seeking connections to remove.", typeText.c_str(),
             setText.c_str());
      std::vector<ConcreteConnection>& connections = route.mConnections;
      // The loop header has no increment because erase already returns the next connection; a
      // further step would leave that one unchecked.
      for (auto connection = connections.begin(); connection != connections.end();) {
        const std::string connectionText = ConcreteConnectionToString(*connection);
        // One excluded end is enough to drop the connection. If the cached port's type excludes X,
        // a connection from X to Y goes, and so does one from Y to X.
        const bool uses = excluded->second.count(connection->mSourcePort->GetPortType()) != 0 ||
                          excluded->second.count(connection->mDestinationPort->GetPortType()) != 0;
        if (uses) {
          OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager,
                 "Connection %s uses a port type excluded by %s (one of %s). Removing connection.",
                 connectionText.c_str(), typeText.c_str(), setText.c_str());
          connection = connections.erase(connection);
        } else {
          OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Connection %s does not use a port type excluded by %s.",
                 connectionText.c_str(), typeText.c_str());
          ++connection;
        }
      }
    }
    // Unlike a route that comes out empty from the build, which is passed over, a route emptied by
    // the exclusions ends the whole activation with an exception.
    OX_THROW_IF(kLogArea_Utilities, route.mConnections.empty(), std::logic_error,
                "Somehow removed all connections from our concrete route.");
    // Tested after the exclusions, so a connection that was just removed cannot satisfy the
    // override. The port must carry the hint flag and be the source of a remaining connection.
    if (inOverridePort != nullptr) {
      const bool overridden = (inOverridePort->GetFlags() & kPortFlag_ConcreteRouteHint) != 0 &&
                              std::any_of(route.mConnections.begin(), route.mConnections.end(),
                                          [&inOverridePort](const ConcreteConnection& c) {
                                            return c.mSourcePort == inOverridePort;
                                          });
      if (!overridden) continue;
    }
    result = ActivateWithAlternateRoutes(*this, routes, it.GetRoute().mAlternateOXTSpecifications, ioCommand, unroutable);
  }
  RemovePortsFromCachedPortStack(unroutable);
  return result;
}

// Sorts the override ports into at most one input and one output, then picks the way: Multi for
// comn, last-in-wins when a category with both directions gets a single port, and otherwise a
// search for a route that matches the given ports. Entries must not be null, as they are
// dereferenced at once.
PluginRouteUpdateResult RoutingManager::ActivateForOverride(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                                            const std::set<std::shared_ptr<Port>>& inOverridePorts) {
  std::shared_ptr<Port> input;
  std::shared_ptr<Port> output;
  for (const std::shared_ptr<Port>& port : inOverridePorts) {
    OX_THROW_IF(kLogArea_Utilities, !port->IsConnected(), std::logic_error, "one of the specified ports is not connected.");
    OX_THROW_IF(kLogArea_Utilities, !port->IsRoutable(), std::logic_error, "one of the specified ports is not routable.");
    // A reference to the local variable for this port's direction, so the assignment at the end of
    // the loop fills input or output.
    std::shared_ptr<Port>& side = IsInput(*port) ? input : output;
    OX_THROW_IF(kLogArea_Utilities, side != nullptr && IsInput(*port), std::logic_error,
                "more than one input specified in inPortsForOverride.");
    // A second input has already thrown above, so only a second output can get this far.
    OX_THROW_IF(kLogArea_Utilities, side != nullptr, std::logic_error,
                "more than one output specified in inPortsForOverride.");
    side = port;
  }
  RequireRoutingMutex();
  OX_PRECONDITION(kLogArea_Utilities, !inOverridePorts.empty());
  OX_PRECONDITION(kLogArea_Utilities, inCategory.mType == FC("cstd") || inCategory.mType == FC("comn"));
  if (inCategory.mType == FC("comn")) {
    // For comn the override is a single input, which ActivateForMulti looks for as the source of a
    // connection.
    OX_PRECONDITION(kLogArea_Utilities, input != nullptr);
    OX_PRECONDITION(kLogArea_Utilities, output == nullptr);
    return ActivateForMulti(inCategory, ioCommand, input);
  }

  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  PortList unroutable;
  // Only one side is given although the category uses both, so the other side has to come from the
  // cached stack.
  if ((inCategory.mFlags & 3) == 3 && inOverridePorts.size() == 1) {
    PortList stack{*inOverridePorts.begin()};
    stack.insert(stack.end(), mCachedPortStack.begin(), mCachedPortStack.end());
    // The limit of 1 pins the override port as the first of each pair. With output H as override
    // and input M and output S cached, the stack is H, M, S: H with M is tried, S is passed over
    // as a second output, and then H is tried alone.
    result = ActivateForLastInWins(stack, inCategory, ioCommand, LastInWinsOptions{1, 3});
  } else {
    const auto matches = [&input, &output](const ConcreteRouteList& routes) {
      for (const ConcreteRoute& route : routes) {
        for (const ConcreteConnection& c : route.mConnections) {
          // Only ports with the hint flag are compared. If no input was given, input is null and
          // any hinted source refuses the routes; the same holds for output and hinted
          // destinations.
          if ((c.mSourcePort->GetFlags() & kPortFlag_ConcreteRouteHint) != 0 && c.mSourcePort != input) return false;
          if ((c.mDestinationPort->GetFlags() & kPortFlag_ConcreteRouteHint) != 0 && c.mDestinationPort != output) {
            return false;
          }
        }
      }
      return true;
    };
    for (AbstractRouteIterator it(inCategory, FC("cstd"), CommandCategoryMode(ioCommand), DisallowedPortTypes(ioCommand),
                                  GetHearingAidRouteSettings());
         !it.IsAtEnd(); it.Advance()) {
      const ConcreteRouteList routes = BuildAndCullConcreteRoutes(it.GetRoute(), inCategory, ioCommand);
      if (!HasActivatableRoutes(routes) || !matches(routes)) continue;
      OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Found an override match for primary route in the database...");
      result = ActivateWithAlternateRoutes(*this, routes, it.GetRoute().mAlternateOXTSpecifications, ioCommand, unroutable);
      // Only the first match is activated, whether or not it succeeds. A failure goes back to the
      // caller, and ReactivateWithWays then turns to the route list.
      break;
    }
  }
  // After the last-in-wins branch this list is empty and the call returns at once, since
  // ActivateForLastInWins has already removed its own unroutable ports.
  RemovePortsFromCachedPortStack(unroutable);
  return result;
}

}  // namespace ox
