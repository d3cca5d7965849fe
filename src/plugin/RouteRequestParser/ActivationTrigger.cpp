// What a request's activation trigger makes of its ports: override, routable and unroutable ports
// and disallowed port types of the record being parsed. Runs inside the parse, on the caller's
// thread under the Global Routing Mutex; the port managers take their own locks.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/RouteActivationDescription.h"
#include "plugin/RouteRequestParser.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The mCriteria value that CarRule and BluetoothRule set on the filter they pass to AddToRoutable.
// It narrows the ID lookup of a port already chosen, not the choice itself.
constexpr uint32_t kClientVisibleCriteria = 0x2AA8AAA;

PortFilter TypesFilter(std::vector<uint32_t> inTypes) {
  PortFilter filter;
  filter.mPortTypes = std::move(inTypes);
  return filter;
}

// Codes are case-sensitive: 'phpb' here is a different port type from the 'phpB' that
// IncomingCallRule and AutomaticCallRule ask for.
PortFilter HandsFreeFilter() { return TypesFilter({FourCC("pmbt"), FourCC("phpb")}); }

// Asks the process-wide PortManager, not the parser's state snapshot, so the answer is what is
// connected at the moment of the call.
PortList ConnectedPorts(const PortFilter& inFilter) {
  return PortManager::GetInstance().CopyConnectedPortsMatching(inFilter);
}

// The attribute test takes a list, so the single port is wrapped in one. BluetoothRule puts the
// same test to all ports of a named device.
bool IsVehicle(const std::shared_ptr<Port>& inPort) { return PortUtilities::HasPortWithTypeAttribute({inPort}); }

// The routable and unroutable lists of one record; a port is in at most one of them.
class PortLists {
 public:
  PortLists(Orvex_PortManager* inManager, PluginRouteConfiguration& ioConfiguration)
      : mManager(inManager), mConfiguration(ioConfiguration) {}

  // The lookup comes first and throws when it fails, so neither set changes for a port that is not
  // published. Erasing from the other set keeps the two disjoint: a port the request listed as
  // routable ends up only in the unroutable set.
  void AddToUnroutable(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter) {
    Orvex_Port* const port = Find(inPort, inFilter);
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "- Orvex_Port: %s is added to the unroutable list.",
           port->GetDescription().c_str());
    mConfiguration.mRoutablePorts.erase(port);
    mConfiguration.mUnroutablePorts.insert(port);
  }
  void AddToRoutable(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter) {
    Orvex_Port* const port = Find(inPort, inFilter);
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "- Orvex_Port: %s is added to the routable list.",
           port->GetDescription().c_str());
    mConfiguration.mUnroutablePorts.erase(port);
    mConfiguration.mRoutablePorts.insert(port);
  }
  // Serves the log lines of IncomingCallRule. Without a manager it gives 0 rather than throwing,
  // unlike Find.
  CorvailObjectID IDOf(const std::shared_ptr<Port>& inPort) const {
    return mManager != nullptr ? mManager->GetObjectIDForPort(inPort, PortFilter()) : 0;
  }

 private:
  // Goes from port to ID to published object. A null manager gives ID 0 and no object, so it ends
  // in the same std::runtime_error as an unpublished port, with "id 0" in its text.
  Orvex_Port* Find(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter) {
    const CorvailObjectID id = mManager != nullptr ? mManager->GetObjectIDForPort(inPort, inFilter) : 0;
    Orvex_Port* const oxPort = mManager != nullptr ? mManager->FindPortByObjectID(id) : nullptr;
    OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, oxPort, std::runtime_error, "Lookup of Orvex port with id %u failed", id);
    return oxPort;
  }

  // Not owned, and may be null; the methods test it before each use.
  Orvex_PortManager* mManager;
  PluginRouteConfiguration& mConfiguration;
};

void DisallowPortType(RouteConfiguration& ioRoute, uint32_t inType) { ioRoute.mDisallowedPortTypes.insert(inType); }

// Override ports are the port manager's own Port objects, so no published Orvex_Port is looked up
// and a null Orvex_PortManager does not matter here. Ports already in the override list stay.
void BuiltInRule(RouteConfiguration& ioRoute) {
  const PortList ports = ConnectedPorts(TypesFilter({FourCC("pmbi"), FourCC("pspk")}));
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
         "- Orvex_Port: built-in mic and speaker are added to the override list: %s.", DescribePortList(ports).c_str());
  ioRoute.mOverridePorts.insert(ports.begin(), ports.end());
}

// Empty when the preference is off as well as when no hands-free port is in ear, so callers need
// only test for an empty list.
PortList HandsFreePortsInEar() {
  return RunTimeDefaults::PreferInEarOverStolbar() ? PortUtilities::CopyConnectedPortsInEar(HandsFreeFilter())
                                                   : PortList();
}

// In-ear hands-free ports replace the 'psti' and 'psto' ports as a whole; the two lists are never
// mixed. Routable ports the record already holds are kept, whereas BluetoothRule clears them.
void CarRule(PortLists& ioLists) {
  PortList chosen = ConnectedPorts(TypesFilter({FourCC("psti"), FourCC("psto")}));
  const PortList inEar = HandsFreePortsInEar();
  if (!inEar.empty()) chosen = inEar;
  PortFilter visible;
  visible.mCriteria = kClientVisibleCriteria;
  for (const std::shared_ptr<Port>& port : chosen) ioLists.AddToRoutable(port, visible);
}

// Picks candidates by device UID or, without one, by the first suitable hands-free port, drops
// those not permitted to route, and only then replaces the routable list with the rest.
void BluetoothRule(const RouteInitiationInfo& inInfo, PortLists& ioLists, PluginRouteConfiguration& ioConfiguration) {
  const PortList inEar = HandsFreePortsInEar();
  PortList candidates;
  if (inInfo.mDeviceUID.empty()) {
    const std::shared_ptr<Port> first = PortManager::GetInstance().FindFirstConnectedPortMatching(
        HandsFreeFilter(), {},
        [](const Port& port) { return PortUtilities::GetPositionInPartnerAssociatedPorts(&port) != 2; });
    // In-ear ports take over only if a first port was found and it passes the vehicle test. With
    // no such port the candidates stay empty, even if something is in ear.
    if (first != nullptr) candidates = !inEar.empty() && IsVehicle(first) ? inEar : PortList{first};
    // Runs whatever was chosen above. A position 2 port that is also an in-ear candidate is moved
    // back to the routable list by the final loop, since that runs later.
    for (const std::shared_ptr<Port>& port : ConnectedPorts(HandsFreeFilter())) {
      if (PortUtilities::GetPositionInPartnerAssociatedPorts(port.get()) == 2)
        ioLists.AddToUnroutable(port, PortFilter());
    }
  } else {
    PortFilter filter = HandsFreeFilter();
    filter.mUID = Option<std::string>(inInfo.mDeviceUID);
    const PortList devicePorts = ConnectedPorts(filter);
    if (!inEar.empty() && PortUtilities::HasPortWithTypeAttribute(devicePorts)) {
      candidates = inEar;
    } else {
      // One port out of ear rules out the whole device: with two ports in states 1 and 2, neither
      // becomes a candidate.
      const bool outOfEar = std::any_of(devicePorts.begin(), devicePorts.end(), [](const std::shared_ptr<Port>& port) {
        return port->GetInEarState(true) == 2;
      });
      if (outOfEar) {
        OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
               "- Device: %s ports are not added to the routable list because device is out of ear.",
               inInfo.mDeviceUID.c_str());
      } else {
        candidates = devicePorts;
      }
    }
  }
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                  [](const std::shared_ptr<Port>& port) { return !port->IsRoutingPermitted(); }),
                   candidates.end());
  // Must come before the clear: with no candidate left, the routable ports the request named stay
  // in force.
  if (candidates.empty()) return;
  ioConfiguration.mRoutablePorts.clear();
  PortFilter visible;
  visible.mCriteria = kClientVisibleCriteria;
  for (const std::shared_ptr<Port>& port : candidates) ioLists.AddToRoutable(port, visible);
}

// Acts only if the record has no routable port yet, the call direction is 'inco' and the device
// class is not 6, so ports a client chose are not overruled.
void IncomingCallRule(const RouteConfiguration& inRoute, PortLists& ioLists,
                      PluginRouteConfiguration& ioConfiguration) {
  if (!ioConfiguration.mRoutablePorts.empty() || inRoute.mRouteInitiationInfo.mCallDirection != FourCC("inco") ||
      tellix::GetIntAnswer("DeviceClassNumber", 0) == 6) {
    return;
  }
  std::vector<uint32_t> types = {FourCC("phpb"), FourCC("pmbt")};
  if (inRoute.mColisteningActive) types.push_back(FourCC("phpB"));
  const PortList ports = ConnectedPorts(TypesFilter(types));
  // Settled over all ports before the loop, because the treatment of one port depends on whether
  // any other is in ear. With states 1 and 2, the first port is left alone and the second becomes
  // unroutable.
  const bool someInEar = std::any_of(ports.begin(), ports.end(),
                                     [](const std::shared_ptr<Port>& port) { return port->GetInEarState(true) == 1; });
  const SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  // Without a settings manager this is false, so every port not in ear goes to the unroutable
  // list.
  const bool doNotDisturb = settings != nullptr && settings->GetCarDNDAssertState() == 0;
  for (const std::shared_ptr<Port>& port : ports) {
    const uint32_t inEarState = port->GetInEarState(true);
    if (inEarState == 1) {
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "- Orvex_Port: not changing routability of %u (in ear).",
             ioLists.IDOf(port));
      continue;
    }
    if (!someInEar && doNotDisturb) {
      // In this branch an 'epvh' port becomes routable and other ports keep the routability they
      // had; none is made unroutable.
      const Option<uint32_t> endpoint = port->GetTypeAttribute();
      if (endpoint && endpoint.Value() == FourCC("epvh")) ioLists.AddToRoutable(port, PortFilter());
      continue;
    }
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
           "- Orvex_Port: %u (DnDState=%u, InEarState=%u, IsRoutable=%u) is added to the unroutable list.",
           ioLists.IDOf(port), doNotDisturb ? 1u : 0u, inEarState, port->IsRoutable() ? 1u : 0u);
    ioLists.AddToUnroutable(port, PortFilter());
  }
}

// For 'cldf', 'clho', 'clmk' and 'clsi' under 'auto'.
void AutomaticCallRule(uint32_t inTrigger, PortLists& ioLists, PluginRouteConfiguration& ioConfiguration) {
  RouteConfiguration& route = ioConfiguration.mRouteConfiguration;
  const PortList stereo = ConnectedPorts(TypesFilter({FourCC("phpB")}));
  const bool grouped = std::any_of(stereo.begin(), stereo.end(), [](const std::shared_ptr<Port>& port) {
    return PortUtilities::PortDeviceHasMultipleProfiles(port.get());
  });
  // Comes before the trigger is looked at: one 'phpB' port whose device has multiple profiles
  // makes all connected hands-free ports unroutable, and the 'clsi', 'cldf' and 'clmk' handling
  // below is skipped.
  if (grouped) {
    for (const std::shared_ptr<Port>& port : ConnectedPorts(HandsFreeFilter()))
      ioLists.AddToUnroutable(port, PortFilter());
    return;
  }
  if (inTrigger == FourCC("clsi")) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
           "- kOrvexPortTypeReceiverBuiltIn is added to disallowed port types.");
    DisallowPortType(route, FourCC("prec"));
    // Taken out of the default allowed types too, so that 'prec' is not both allowed and
    // disallowed in one record.
    route.mDefaultAllowedPortTypes.erase(FourCC("prec"));
  } else if (inTrigger == FourCC("cldf") || inTrigger == FourCC("clmk")) {
    IncomingCallRule(route, ioLists, ioConfiguration);
  }
}

// The accessibility preference decides first: 'spkr' and 'blue' fix the rule whatever the trigger,
// and only 'auto' looks at it. Under 'auto', 'clcp' leads to CarRule, for example, while 'clho'
// falls through to AutomaticCallRule. Any other preference changes nothing.
void CallRule(uint32_t inTrigger, PortLists& ioLists, PluginRouteConfiguration& ioConfiguration) {
  RouteConfiguration& route = ioConfiguration.mRouteConfiguration;
  const RouteInitiationInfo& info = route.mRouteInitiationInfo;
  const uint32_t preference = info.mAccessibilityPreference;
  if (preference == FourCC("spkr")) {
    BuiltInRule(route);
  } else if (preference == FourCC("blue")) {
    BluetoothRule(info, ioLists, ioConfiguration);
  } else if (preference == FourCC("auto")) {
    if (inTrigger == FourCC("clbt")) {
      BluetoothRule(info, ioLists, ioConfiguration);
    } else if (inTrigger == FourCC("clcp")) {
      CarRule(ioLists);
    } else if (inTrigger == FourCC("clsp")) {
      BuiltInRule(route);
    } else {
      AutomaticCallRule(inTrigger, ioLists, ioConfiguration);
    }
  }
}

}  // namespace

void RouteRequestParser::ApplyRouteActivationTrigger(QBDictionaryRef inInitiationContext,
                                               PluginRouteConfiguration& ioConfiguration) const {
  if (inInitiationContext == nullptr) return;
  RouteConfiguration& route = ioConfiguration.mRouteConfiguration;
  // The trigger is read from the record, and the dictionary is only tested for null, so
  // mRouteInitiationInfo must be filled in before this call.
  const uint32_t trigger = route.mRouteInitiationInfo.mTrigger;
  PortLists lists(mState.mPortManager, ioConfiguration);
  if (IsVoiceActivationTrigger(trigger)) {
    // These add to the 'prec' or 'pspk' step below rather than replace it: 'hdvc' ends with both
    // 'phpb' and 'prec' disallowed.
    if (trigger == FourCC("btdt") || trigger == FourCC("hdvc")) {
      DisallowPortType(route, FourCC("phpb"));
    } else if (trigger == FourCC("hstr") && route.mCategoryMode.mMode == FourCC("vrcg")) {
      route.mCategoryMode.mMode = FourCC("vhst");
    }
    if (trigger == FourCC("2ear")) {
      // Lifts a 'prec' ban already in the record, which would otherwise shut out the type this
      // trigger leaves open in exchange for 'pspk'.
      route.mDisallowedPortTypes.erase(FourCC("prec"));
      DisallowPortType(route, FourCC("pspk"));
    } else {
      DisallowPortType(route, FourCC("prec"));
    }
  } else if (trigger == FourCC("im2e")) {
    route.mDisallowedPortTypes.erase(FourCC("prec"));
    DisallowPortType(route, FourCC("pspk"));
  } else if (trigger == FourCC("imsg")) {
    DisallowPortType(route, FourCC("prec"));
  } else if (IsCallActivationTrigger(trigger)) {
    CallRule(trigger, lists, ioConfiguration);
  } else if (trigger != FourCC("none")) {
    // An unknown trigger is reported and leaves the record as it was; 'none' passes silently.
    OX_LOG_QUOTED_(kLogArea_OrvexPlugIn, "ASSERTION FAILURE: ", "Invalid route activation trigger - %s",
                   FourCCToString(trigger).c_str());
  }
}

}  // namespace ox
