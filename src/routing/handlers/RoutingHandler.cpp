#include "routing/handlers/RoutingHandler.h"

#include <algorithm>
#include <set>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/SidetoneManager.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Log.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kAP = kOrvexPortTypeAP;

uint32_t SourceType(const ConcreteConnection& inConnection) { return inConnection.mSourcePort->GetPortType(); }
uint32_t DestinationType(const ConcreteConnection& inConnection) {
  return inConnection.mDestinationPort->GetPortType();
}

const std::vector<ConcreteConnection>& Connections(const RouteProcessingInfo& inRoute) {
  return inRoute.mProcessingInfo.mRoute->mConnections;
}

uint32_t CategoryType(const RouteProcessingInfo& inRoute) {
  const CategoryInfo* category = inRoute.mProcessingInfo.mCategoryInfo;
  return category != nullptr ? category->mType : 0;
}

const char* HandlesText(bool inHandles) { return inHandles ? "handles" : "doesn't handle"; }

bool SplitterFlagIsSet(const RouteProcessingInfo& inRoute) {
  const CategoryInfo* category = inRoute.mProcessingInfo.mCategoryInfo;
  if (category == nullptr) return false;
  const Option<bool> flag = FindFlagForModeOrDefault(category->mModeSettings, inRoute.mProcessingInfo.mCategoryMode.mMode);
  return flag && flag.Value();
}

bool HasHACOrNoiseCancellation(const RouteProcessingInfo& inRoute) {
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    if (SourceType(connection) == FourCC("panc")) return true;
    if (SourceType(connection) == kAP && DestinationType(connection) == FourCC("phac")) return true;
  }
  return false;
}

bool HasMainPlayback(const RouteProcessingInfo& inRoute) {
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    if (SourceType(connection) == kAP && DestinationType(connection) != FourCC("phac")) return true;
  }
  return false;
}

// Partners that a wired splitter category may not use are left out.
PortList UsableSplitterPartners(const RouteProcessingInfo& inRoute, const Port& inPort) {
  PortList partners = inPort.CopyAssociatedPorts();
  if (inRoute.mProcessingInfo.mCategoryMode.mCategory != FourCC("cspr")) return partners;
  PortList usable;
  for (const std::shared_ptr<Port>& partner : partners) {
    PhysicalDevice* device = partner->GetOwningDevice();
    if (device == nullptr || !partner->Instantiate()) continue;
    const CorvailPropertyAddress address{FourCC("wsgn"), FourCC("glob"), 0};
    uint32_t value = 0;
    if (device->HasProperty(address)) {
      uint32_t size = sizeof(value);
      device->GetPropertyData(address, 0, nullptr, size, &value);
    }
    if (value == 0) usable.push_back(partner);
  }
  return usable;
}

bool ContainsPort(const PortList& inPorts, const Port* inPort) {
  return std::any_of(inPorts.begin(), inPorts.end(),
                     [inPort](const std::shared_ptr<Port>& port) { return port.get() == inPort; });
}

void Insert(PortRoleMap& ioRoles, PortRole inRole, const ConcreteConnection& inConnection) {
  ioRoles.emplace(inRole, &inConnection);
}

// The playback roles of one connection from 'pap '; true when it had such a role.
bool InsertPlaybackRoles(PortRoleMap& ioRoles, const ConcreteConnection& inConnection) {
  const uint32_t source = SourceType(inConnection);
  const uint32_t destination = DestinationType(inConnection);
  if (source == FourCC("panc")) {
    Insert(ioRoles, kPortRole_NoiseCancellationReference, inConnection);
    return true;
  }
  if (source != kAP) return false;
  if (destination == FourCC("phac")) {
    Insert(ioRoles, kPortRole_HACOutput, inConnection);
    return true;
  }
  if (destination == FourCC("pspk")) Insert(ioRoles, kPortRole_SpeakerOutput, inConnection);
  Insert(ioRoles, kPortRole_Output, inConnection);
  return true;
}

}  // namespace

bool RoutingHandler_Playback::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const size_t count = Connections(inRoute).size();
  const bool handles = HasMainPlayback(inRoute) && (count == 1 || (count == 2 && HasHACOrNoiseCancellation(inRoute)));
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_Playback %s the given route.", HandlesText(handles));
  return handles;
}

PortRoleMap RoutingHandler_Playback::GetPortRoles(const RouteProcessingInfo& inRoute) const {
  PortRoleMap roles;
  for (const ConcreteConnection& connection : Connections(inRoute)) InsertPlaybackRoles(roles, connection);
  return roles;
}

bool RoutingHandler_Record::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const std::vector<ConcreteConnection>& connections = Connections(inRoute);
  bool handles = false;
  if (connections.size() == 1) {
    handles = DestinationType(connections.front()) == kAP;
  } else if (connections.size() == 2) {
    const ConcreteConnection& first = connections.front();
    const ConcreteConnection& last = connections.back();
    handles = SourceType(first) == FourCC("pmbi") && DestinationType(first) == kAP &&
              IsTapStreamPortType(SourceType(last)) && DestinationType(last) == kAP;
  }
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_Record %s the given route.", HandlesText(handles));
  return handles;
}

bool RoutingHandler_PlaybackAndRecord::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const std::vector<ConcreteConnection>& connections = Connections(inRoute);
  bool handles = false;
  if (connections.size() == 2) {
    const auto fromAP = std::count_if(connections.begin(), connections.end(),
                                      [](const ConcreteConnection& c) { return SourceType(c) == kAP; });
    const auto toAP = std::count_if(connections.begin(), connections.end(),
                                    [](const ConcreteConnection& c) { return DestinationType(c) == kAP; });
    handles = fromAP == 1 && toAP == 1;
  } else if (connections.size() >= 3) {
    bool mic = false, in = false, ref = false, tap = false, anc = false, play = false;
    bool receiver = false, hac = false, speaker = false, wiredTap = false;
    for (const ConcreteConnection& connection : connections) {
      const uint32_t source = SourceType(connection);
      const uint32_t destination = DestinationType(connection);
      if (source == FourCC("pmbi") || source == FourCC("pcop")) {
        mic = in = true;
      } else if (source == FourCC("pspr")) {
        ref = in = true;
      } else if (source == FourCC("pstp")) {
        tap = true;
      } else if (source == FourCC("panc")) {
        anc = anc || destination == kAP;
      } else if (source == kAP) {
        play = true;
        receiver = receiver || destination == FourCC("prec");
        hac = hac || destination == FourCC("phac");
        speaker = speaker || destination == FourCC("pspk");
      } else if (IsTapStreamPortType(source)) {
        in = wiredTap = true;
      } else if (destination == kAP) {
        in = true;
      }
    }
    const bool chat =
        Port_MicrophoneBuiltIn_Kelvane::IsVoiceProcessingChatMode(inRoute.mProcessingInfo.mCategoryMode.mMode);
    handles = (in && hac && receiver) || (anc && mic && receiver) || (ref && speaker && mic && chat) ||
              (tap && speaker && mic) || (wiredTap && play && chat);
  }
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_PlaybackAndRecord %s the given route.", HandlesText(handles));
  return handles;
}

std::unique_ptr<SidetoneManager> RoutingHandler_PlaybackAndRecord::CreateSidetoneManager(const Port&, const Port&,
                                                                                       const VariTypeMap&) const {
  return nullptr;
}

PortRoleMap RoutingHandler_PlaybackAndRecord::GetPortRoles(const RouteProcessingInfo& inRoute) const {
  PortRoleMap roles;
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    if (InsertPlaybackRoles(roles, connection)) continue;
    const uint32_t source = SourceType(connection);
    if (source == FourCC("pspr")) {
      Insert(roles, kPortRole_SpeakerReference, connection);
    } else if (IsTapStreamPortType(source)) {
      Insert(roles, kPortRole_TapStream, connection);
    } else if (DestinationType(connection) == kAP) {
      Insert(roles, kPortRole_Input, connection);
    }
  }
  return roles;
}

bool RoutingHandler_Multi::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const bool handles = CategoryType(inRoute) == FourCC("comn");
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_Multi %s the given route.", HandlesText(handles));
  return handles;
}

PortRoleMap RoutingHandler_SharedOutput::GetPortRoles(const RouteProcessingInfo& inRoute) const {
  PortRoleMap roles;
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    if (SourceType(connection) != kAP) continue;
    if (DestinationType(connection) == FourCC("pspk")) Insert(roles, kPortRole_SpeakerOutput, connection);
    Insert(roles, kPortRole_Output, connection);
  }
  return roles;
}

bool RoutingHandler_Broadcast::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const std::vector<ConcreteConnection>& connections = Connections(inRoute);
  const bool handles = CategoryType(inRoute) == FourCC("cbrd") && connections.size() >= 2 &&
                       std::all_of(connections.begin(), connections.end(),
                                   [](const ConcreteConnection& c) { return SourceType(c) == kAP; });
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_Broadcast %s the given route.", HandlesText(handles));
  return handles;
}

bool RoutingHandler_SplitterPlayback::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const std::vector<ConcreteConnection>& connections = Connections(inRoute);
  bool handles = false;
  if (SplitterFlagIsSet(inRoute) && !connections.empty()) {
    const PortList partners = UsableSplitterPartners(inRoute, *connections.front().mDestinationPort);
    const bool allPartners =
        std::all_of(connections.begin(), connections.end(),
                    [&partners](const ConcreteConnection& c) { return ContainsPort(partners, c.mDestinationPort.get()); });
    handles = partners.size() >= 2 && allPartners && HasMainPlayback(inRoute) &&
              (connections.size() == partners.size() ||
               (connections.size() == partners.size() + 1 && HasHACOrNoiseCancellation(inRoute)));
  }
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_SplitterPlayback %s the given route %s.",
                  HandlesText(handles), ConcreteRouteToString(*inRoute.mProcessingInfo.mRoute).c_str());
  return handles;
}

bool RoutingHandler_SplitterBroadcast::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  if (!RoutingHandler_Broadcast::HandlesRoute(inRoute) || !SplitterFlagIsSet(inRoute)) return false;
  PortList a2dpPorts;
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    for (const std::shared_ptr<Port>& port : {connection.mSourcePort, connection.mDestinationPort}) {
      if (port->GetPortType() == FourCC("phpB") && !ContainsPort(a2dpPorts, port.get())) a2dpPorts.push_back(port);
    }
  }
  if (a2dpPorts.size() < 2) return false;
  // Membership decides; the partners' order carries no meaning.
  const PortList partners = a2dpPorts.front()->CopyAssociatedPorts();
  return partners.size() == a2dpPorts.size() &&
         std::all_of(partners.begin(), partners.end(),
                     [&a2dpPorts](const std::shared_ptr<Port>& partner) { return ContainsPort(a2dpPorts, partner.get()); });
}

bool RoutingHandler_Call::HandlesRoute(const RouteProcessingInfo& inRoute) const {
  const std::vector<ConcreteConnection>& connections = Connections(inRoute);
  bool handles = false;
  if (connections.size() >= 2) {
    size_t noiseCancellation = 0, playback = 0, downlinks = 0, hacDownlinks = 0, uplinks = 0;
    const Port* playbackDestination = nullptr;
    const Port* downlinkDestination = nullptr;
    uint32_t uplinkSource = 0;
    for (const ConcreteConnection& connection : connections) {
      const uint32_t source = SourceType(connection);
      if (source == FourCC("panc")) ++noiseCancellation;
      if (source == kAP) {
        ++playback;
        playbackDestination = connection.mDestinationPort.get();
      }
      if (source == FourCC("pdln")) {
        ++downlinks;
        if (DestinationType(connection) == FourCC("phac")) {
          ++hacDownlinks;
        } else {
          downlinkDestination = connection.mDestinationPort.get();
        }
      }
      if (DestinationType(connection) == FourCC("puln")) {
        ++uplinks;
        uplinkSource = source;
      }
    }
    const bool loopsThroughAP =
        uplinkSource == kAP && downlinkDestination != nullptr && downlinkDestination->GetPortType() == kAP;
    const bool shape = downlinks == hacDownlinks + 1 && uplinks == 1 && playback <= 1 && noiseCancellation <= 1;
    if (!loopsThroughAP && shape) {
      handles = playback == 0 || playbackDestination == downlinkDestination;
      if (!handles) OX_LOG_ERROR(kLogArea_RoutingHandler, "playback port does not match call output port");
    }
  }
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "RoutingHandler_Call %s the given route.", HandlesText(handles));
  return handles;
}

PortRoleMap RoutingHandler_Call::GetPortRoles(const RouteProcessingInfo& inRoute) const {
  PortRoleMap roles;
  for (const ConcreteConnection& connection : Connections(inRoute)) {
    const uint32_t source = SourceType(connection);
    const uint32_t destination = DestinationType(connection);
    if (destination == FourCC("puln")) {
      Insert(roles, kPortRole_Uplink, connection);
    } else if (source == FourCC("panc")) {
      Insert(roles, kPortRole_NoiseCancellationReference, connection);
    } else if (source == kAP) {
      Insert(roles, kPortRole_CallPlayback, connection);
    } else if (source == FourCC("pdln")) {
      Insert(roles, destination == FourCC("phac") ? kPortRole_HACOutput : kPortRole_Downlink, connection);
    } else if (source == FourCC("pspr")) {
      Insert(roles, kPortRole_SpeakerReference, connection);
    }
  }
  return roles;
}

}  // namespace ox
