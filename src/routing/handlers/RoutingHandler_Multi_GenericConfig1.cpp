/*
 * Turns a route of many connections into one multi-route aggregate device. ProcessRoute walks the
 * connections twice: the first pass prepares the devices and gathers one description per device,
 * the second runs once the aggregate exists and sets up volume and mute controls against it.
 * Between the passes the finished descriptions drive the active-port actions, the sub-port
 * activation and the making of the aggregate. The helpers ahead of it decide which end of a
 * connection belongs to a device, how a port joins a description and which devices get unmuted.
 */
#include "routing/handlers/RoutingHandler_Multi_GenericConfig1.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_Multi.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "volume/ControlSet.h"
#include "hal/MuteControl.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr int32_t kWhat = static_cast<int32_t>(FourCC("what"));

// One end of every multi-route connection is the client's.
struct ActiveEnd {
  bool mIsOutput;
  // Borrowed from the connection, which has to outlive this struct.
  Port* mPort;
};

// Tests the source first, so a connection with the client type at both ends counts as an output.
// Both ports must be non-null. ProcessRoute calls it in both passes, and the first one has already
// thrown on a connection without a client end.
ActiveEnd Classify(const ConcreteConnection& inConnection) {
  const uint32_t source = inConnection.mSourcePort->GetPortType();
  const uint32_t destination = inConnection.mDestinationPort->GetPortType();
  if (source == kOrvexPortTypeAP) return {true, inConnection.mDestinationPort.get()};
  if (destination == kOrvexPortTypeAP) return {false, inConnection.mSourcePort.get()};
  const std::string message =
      "Database error: encountered a connection for which neither source nor destination is kOrvexPortTypeAP (src: " +
      FourCCToString(source) + "; dst: " + FourCCToString(destination) + ").";
  OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", message.c_str());
  throw std::runtime_error(message);
}

std::string UIDOf(const PhysicalDevice& inDevice) { return detail::PortText(inDevice.CopyUID()); }

// Matches by device address, not by UID. The pointer returned points into the vector and dies with
// the next push_back; DescribePort uses it only on the path that adds no element.
PhysicalDevicePortAssociation* FindDescription(std::vector<PhysicalDevicePortAssociation>& ioDescriptions,
                                               const PhysicalDevice* inDevice) {
  const auto found = std::find_if(ioDescriptions.begin(), ioDescriptions.end(),
                                  [inDevice](const auto& inEntry) { return inEntry.GetPhysicalDevice() == inDevice; });
  return found != ioDescriptions.end() ? &*found : nullptr;
}

// A new description for the device, or the port added to the description it already has.
void DescribePort(std::vector<PhysicalDevicePortAssociation>& ioDescriptions, PhysicalDevice& inDevice,
                  const ActiveEnd& inEnd, const std::vector<uint32_t>& inSubPorts) {
  const std::string subPorts = FourCCListToString(inSubPorts);
  PhysicalDevicePortAssociation* const existing = FindDescription(ioDescriptions, &inDevice);
  if (existing == nullptr) {
    if (inEnd.mIsOutput) {
      OX_LOG_DETAILS(kLogArea_RoutingHandler, "Adding device description for device %s using port %s.",
                     inDevice.GetDescription().c_str(), inEnd.mPort->GetDescription().c_str());
      const uint32_t streams = inDevice.GetNumberStreams(true);
      // A device without output streams gets no description here, so it takes no part in the
      // aggregate.
      if (streams == 1) {
        ioDescriptions.push_back(PhysicalDevicePortAssociation::ForOutputPort(&inDevice, inEnd.mPort));
      } else if (streams > 1) {
        ioDescriptions.push_back(PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(&inDevice, inEnd.mPort));
      }
      return;
    }
    OX_LOG_DETAILS(kLogArea_RoutingHandler, "Adding device description for device %s using port %s and sub-ports %s.",
                   inDevice.GetDescription().c_str(), inEnd.mPort->GetDescription().c_str(), subPorts.c_str());
    ioDescriptions.push_back(
        PhysicalDevicePortAssociation::ForInputSubPortOnAllNonTapStreams(&inDevice, inEnd.mPort, inSubPorts));
    return;
  }
  OX_LOG_DETAILS(kLogArea_RoutingHandler,
                 "Located device description for device %s. Adding support for port %s and sub-ports %s.",
                 inDevice.GetDescription().c_str(), inEnd.mPort->GetDescription().c_str(), subPorts.c_str());
  const auto& mapped = inEnd.mIsOutput ? existing->GetAssociatedOutputSubPorts() : existing->GetAssociatedInputSubPorts();
  // Decided before the loop, since the loop itself maps the port. The sub-ports go with the port
  // onto one stream only: for a new port on a device with two streams, stream 0 gets port and
  // sub-ports and stream 1 the port alone, while a port already mapped is added to both without
  // sub-ports.
  bool needsSubPorts = mapped.count(inEnd.mPort) == 0;
  for (uint32_t stream = 0; stream < inDevice.GetNumberStreams(inEnd.mIsOutput); ++stream) {
    if (needsSubPorts) {
      existing->AddPortWithSubPortsToStream(inEnd.mPort, inSubPorts, stream);
      needsSubPorts = false;
    } else {
      existing->AddPortToStream(inEnd.mPort, stream);
    }
  }
}

// A speaker device counts even when the connection is an input from it. Otherwise an output
// connection is needed, and then just "Codec" qualifies, or "Actuator" when the run-time default
// allows it; for another device ProcessRoute records no unmute.
bool UnmutesOutput(const ActiveEnd& inEnd, const PhysicalDevice& inDevice) {
  if (IsSpeakerPhysicalDevice(&inDevice)) return true;
  if (!inEnd.mIsOutput) return false;
  const std::string uid = UIDOf(inDevice);
  return uid == "Codec" || (uid == "Actuator" && RunTimeDefaults::AllowVibeInMultiRoute());
}

// Inputs, then outputs, stream by stream; a port on several streams is named once, as the other
// handlers tell the devices.
PortList ActivePortsOf(const PhysicalDevicePortAssociation& inDescription) {
  // One list is searched for both sides, so a port found on input and output streams alike also
  // appears once. Input streams {x}, {x} and output streams {x}, {y} give x, y. shared_from_this
  // needs each port to be owned by a shared pointer already.
  PortList ports;
  for (const auto* side : {&inDescription.GetInputPortsByStream(), &inDescription.GetOutputPortsByStream()}) {
    for (const auto& stream : *side) {
      for (Port* port : stream) {
        const bool known = std::any_of(ports.begin(), ports.end(), [port](const auto& inKnown) { return inKnown.get() == port; });
        if (!known) ports.push_back(port->shared_from_this());
      }
    }
  }
  return ports;
}

}  // namespace

int32_t RoutingHandler_Multi_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                          RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                                                          const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingHandler, info.mRoute != nullptr);
  const std::vector<ConcreteConnection>& connections = info.mRoute->mConnections;
  const uint32_t mode = info.mCategoryMode.mMode;
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "Connection list size %lu.", static_cast<unsigned long>(connections.size()));

  // The first pass fills these three: port types for the aggregate, client sub-port IDs for the
  // haptic debug delegate, and one description per device in order of first appearance.
  std::set<uint32_t> activeTypes;
  std::vector<uint32_t> microphones;
  std::vector<PhysicalDevicePortAssociation> descriptions;
  for (const ConcreteConnection& connection : connections) {
    const ActiveEnd end = Classify(connection);
    const uint32_t type = end.mPort->GetPortType();
    activeTypes.insert(type);
    OX_LOG_DETAILS(kLogArea_RoutingHandler, "Processing connection %s.", ConcreteConnectionToString(connection).c_str());
    PhysicalDevice* const device = end.mPort->GetOwningDevice();
    if (device == nullptr) {
      OX_LOG_ERROR(kLogArea_RoutingHandler, "could not get device for port \"%s\" (type: %s).",
                   detail::PortText(end.mPort->GetDisplayName()).c_str(), FourCCToString(type).c_str());
      throw VLException(kWhat);
    }
    if (end.mPort->GetSubType() == FourCC("ht47")) utilities::SetUsageCaseSampleRateForMode(mode, device);

    std::vector<uint32_t> subPorts;
    if (end.mIsOutput) {
      subPorts = RoutingHandlerUtilities_Kelvane::ResolvePortSubPortSet(end.mPort, info, connection.mConnectionProperties,
                                                                        mode, false);
    } else {
      utilities::ApplyCodecWindFilter(info, mode, type, device);
      subPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(device, end.mPort, info,
                                                                    connection.mConnectionProperties, mode);
      // The client is the destination of an input connection, so the source is the device's port.
      // The linear search keeps the IDs unique in first-seen order: connections yielding {1, 2}
      // and {2, 3} leave {1, 2, 3}.
      for (const uint32_t id : utilities::ToClientSubPortIDs(subPorts, connection.mSourcePort.get())) {
        if (std::find(microphones.begin(), microphones.end(), id) == microphones.end()) microphones.push_back(id);
      }
    }
    DescribePort(descriptions, *device, end, subPorts);
    if (UnmutesOutput(end, *device)) utilities::RecordOutputUnmute(*device, type, ioActions);
    utilities::ApplyDeviceProperties(device, end.mIsOutput ? 1 : 0, mode, connection.mConnectionProperties, &ioActions);
  }
  // Empty when the route has no connections, or when each one is an output on a device without
  // output streams; an input connection always leaves a description.
  if (descriptions.empty()) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "could not get any IO devices for multi route");
    throw VLException(kWhat);
  }

  const uint32_t usage = info.mStreamUsage ? info.mStreamUsage.Value() : GetStreamUsageForMode(mode);
  for (const PhysicalDevicePortAssociation& description : descriptions) {
    PortList ports = ActivePortsOf(description);
    // One action carries a device's whole port list, so it has to wait until the first pass has
    // seen the last connection. The final 0 is the flag that the playback-and-record handler takes
    // from mTessaryActive.
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(
        description.GetPhysicalDevice()->CopyUID(), ports, usage, 0));
  }
  for (const PhysicalDevicePortAssociation& description : descriptions) {
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Device Description: %s", description.GetDescription().c_str());
    PhysicalDevice* const device = description.GetPhysicalDevice();
    if (IsSpeakerPhysicalDevice(device)) continue;
    utilities::AddSubPortsToActivationGroup(description.GetAssociatedInputSubPorts(), device, true);
    utilities::AddSubPortsToActivationGroup(description.GetAssociatedOutputSubPorts(), device, false);
  }

  AggregateDevice::IODelegateList delegates = HapticDebugCapturesPolicy::SetupHapticDebugDelegate(mType, inRoute, microphones);
  const SpeakerInputUsageSettings speakerInputUsage = utilities::GetSpeakerProtectionOptions(descriptions);
  // The delegates are moved in and must not be used afterwards. The descriptions have to be
  // complete by now, because the speaker settings are derived from them too.
  std::unique_ptr<AggregateDevice_Multi> aggregate =
      AggregateDevice_Multi::Create(descriptions, info, speakerInputUsage, activeTypes, std::move(delegates));
  utilities::ConfigureBluetoothA2DPProperty(inRoute, &ioActions);

  std::vector<std::shared_ptr<VolumeControl>> outputVolumes;
  std::vector<std::shared_ptr<Object>> outputMutes;
  std::vector<std::shared_ptr<VolumeControl>> inputVolumes;
  for (const ConcreteConnection& connection : connections) {
    const ActiveEnd end = Classify(connection);
    Port* const port = end.mPort;
    const uint32_t type = port->GetPortType();
    PhysicalDevice* const device = utilities::GetPortDevice(*port);
    if (!end.mIsOutput) {
      const std::weak_ptr<VolumeControl> input = device->GetVolumeControl(false, type);
      // Resolved a second time because the first pass does not keep its lists per connection.
      const std::vector<uint32_t> subPorts =
          RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(device, port, info, connection.mConnectionProperties, mode);
      utilities::ConfigureConnectionInputVolume(input, *aggregate, connection, subPorts, info);
      inputVolumes.push_back(std::make_shared<HardwareVolumeControl>(input));
      continue;
    }
    // Added ahead of the check below, so an output whose port type is not allowed has a mute entry
    // but no volume entry: two outputs with one refused give two mutes and one volume.
    outputMutes.push_back(utilities::MakeOutputMuteProxy(*device, type));
    if (!utilities::IsPortTypeAllowedForDevice(info.mCategoryInfo, mode, type, port->GetSubType())) continue;
    const std::weak_ptr<VolumeControl> output = device->GetVolumeControl(true, type);
    // The shared pointer keeps the control alive while it is configured; the published wrapper is
    // then built from the weak one.
    const std::shared_ptr<VolumeControl> control = output.lock();
    OX_THROW_IF(kLogArea_RoutingHandler, control == nullptr, std::runtime_error, "Unable to locate volume control.");
    utilities::ConfigureVolumeControl(control.get(), aggregate.get(), port, connection.mConnectionProperties, info, 0, {});
    outputVolumes.push_back(std::make_shared<HardwareVolumeControl>(output));
  }
  // Each output connection adds a mute, so an empty list means the route had inputs only. The
  // aggregate built above is destroyed as the exception leaves.
  if (outputMutes.empty()) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "muteControlList is empty.");
    throw VLException(kWhat);
  }
  // Exactly one input connection is expected: none or two both throw, the latter reporting 2,
  // unless the Kestrin testing default lifts the rule.
  if (!RunTimeDefaults::EnableKestrinTesting() && inputVolumes.size() != 1) {
    const std::string message =
        "Unexpected number of input volume controls: " + std::to_string(static_cast<unsigned long>(inputVolumes.size()));
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", message.c_str());
    throw std::runtime_error(message);
  }
  utilities::ReapplyPowerBudget(aggregate.get(), &ioActions, inRoles, mode);

  // ioResult is written only from here on, so an exception thrown above leaves it as the caller
  // passed it.
  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = nullptr;
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(outputVolumes);
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(outputMutes);
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(inputVolumes);
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

}  // namespace ox
