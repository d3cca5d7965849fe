// The parse of a route-change dictionary into the plug-in's route configuration record, over a
// snapshot of the plug-in's state taken when the parser is made. Runs on the caller's thread under
// the Global Routing Mutex (the snapshot's managers are read, never changed); never on an IO
// thread. The parser changes nothing outside the record it returns.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "fennick/QBDictionary.h"
#include "plugin/PluginRouteConfiguration.h"
#include "routing/base/RouteInitiationInfo.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Orvex_Port;
class Orvex_PortManager;
class RoutingManager;

class RouteRequestParser {
 public:
  // What the parse reads of the plug-in: the managers (either may be null) and copies of the
  // route state in force.
  struct State {
    const RoutingManager* mRoutingManager = nullptr;
    Orvex_PortManager* mPortManager = nullptr;
    CategoryMode mCurrentCategoryAndMode;
    RouteInitiationInfo mClientRequestedActivationInfo;
    Orvex_PlugInColisteningInfo mColisteningInfo;
    bool mVoiceProcessingEnabled = false;
    PluginRouteConfiguration::VPBlockConfiguration mVPBlockConfiguration;
  };

  explicit RouteRequestParser(State inState) : mState(std::move(inState)) {}

  // The one parse of a route-change dictionary. inVerbose logs it in detail; inFreshRequest lets
  // the request end colistening. A null dictionary is a precondition failure; malformed keys
  // throw (VLException 'nope', '!obj', logic errors).
  PluginRouteConfiguration CreateRouteConfiguration(QBDictionaryRef inRequest, bool inVerbose,
                                                    bool inFreshRequest) const;
  // An empty request, neither verbose nor fresh: the route in force.
  PluginRouteConfiguration CreateDefaultRouteConfiguration() const;
  // A request as a query parses it (fresh, not verbose); none is the route in force.
  PluginRouteConfiguration ParseQueryRouteConfiguration(QBDictionaryRef inRequest) const;
  // Turns the request's activation trigger into port constraints of the record. Nothing without
  // a description; std::runtime_error "Lookup of Orvex port with id %u failed" for a port the
  // trigger names that is not published.
  void ApplyRouteActivationTrigger(QBDictionaryRef inInitiationContext,
                                   PluginRouteConfiguration& ioConfiguration) const;
  // The partner-port IDs ('pprt') of the ports, in order, and the published ports they name;
  // VLException '!obj' for an ID without one.
  void CollectPartnerPortIDs(const std::set<Orvex_Port*>& inPorts, std::vector<uint32_t>& outIDs,
                             std::set<Orvex_Port*>& outPorts) const;

 private:
  // Steps of CreateRouteConfiguration.
  void ParsePortKeys(QBDictionaryRef inRequest, bool inVerbose, bool inTraced,
                     PluginRouteConfiguration& ioConfiguration) const;
  void ParseDeviceHints(QBDictionaryRef inRequest, PluginRouteConfiguration& ioConfiguration) const;
  void ParseDisallowedPorts(QBDictionaryRef inRequest, bool inVerbose, PluginRouteConfiguration& ioConfiguration) const;
  void ParseAggregationKeys(QBDictionaryRef inRequest, PluginRouteConfiguration& ioConfiguration) const;
  void ParseInitiationContext(QBDictionaryRef inDescription, const CategoryMode& inRequested,
                              RouteInitiationInfo& outInfo) const;
  void ParsePolicyKeys(QBDictionaryRef inRequest, bool inVerbose, bool inTraced,
                       PluginRouteConfiguration& ioConfiguration) const;
  void DisallowA2DPBehindHandsFreePartners(RouteConfiguration& ioRoute) const;

  State mState;
};

// A non-empty request of only routable, unroutable, built-in speaker, coupling and session keys
// that keeps the current coupling policy and session value. A null request, or the built-in
// speaker key without unroutable ports, is a precondition failure.
bool IsPortOnlyRouteChange(QBDictionaryRef inRequest, uint32_t inCouplingPolicy, uint32_t inSessionValue);
// Empties the wrapper, then holds the key's value when it is a dictionary.
void GetDictionaryValueOfType(QBDictionaryRef inDictionary, const char* inKey, VLQBDictionary& outDictionary);

}  // namespace ox
