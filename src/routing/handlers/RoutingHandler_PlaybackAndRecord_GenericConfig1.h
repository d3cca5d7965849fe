// The playback-and-record handler of the product lists: one input and one output port (on one
// device or two), with a hearing-aid, noise-cancellation, speaker telemetry or tap-stream
// connection beside them; the baseband's downlink-to-uplink route too. It picks the devices that
// capture and play, records what it changes on them, chooses the aggregate kind from the devices'
// streams and the speaker's inputs, and publishes the route's controls. Route change thread under
// the Global Routing Mutex; no state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class AggregateDevice;
class PhysicalDevice;
class PhysicalDevicePortAssociation;
class Port;

class RoutingHandler_PlaybackAndRecord_GenericConfig1 : public RoutingHandler_PlaybackAndRecord {
 public:
  using RoutingHandler_PlaybackAndRecord::RoutingHandler_PlaybackAndRecord;
  // 1 without throwing only when the speaker lacks the host protection speaker ducking needs.
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;

  // The route's aggregate over its input and output devices, after recording each device's active
  // ports; owned by the caller.
  std::unique_ptr<AggregateDevice> CreateAggregateDevice(PhysicalDevice& inInputDevice, PhysicalDevice& inOutputDevice,
                                                         Port& inInputPort, Port& inOutputPort,
                                                         const std::vector<uint32_t>& inInputSubPorts,
                                                         const RouteProcessingInfo& inRoute,
                                                         const std::vector<uint32_t>& inClientSubPortIDs,
                                                         const PortRoleMap& inRoles,
                                                         RoutingHandlerActionList& ioActions) const;
  // With a HAC connection, its port joins the first output-stream list that starts with a port of
  // the "Codec" device (assertion lines when there is none).
  static void AddHACPortToCodecAssociation(PhysicalDevicePortAssociation& ioAssociation, const PortRoleMap& inRoles);
};

// Held by some product lists in place of the generic class.
class RoutingHandler_PlaybackAndRecord_Q24 : public RoutingHandler_PlaybackAndRecord_GenericConfig1 {
 public:
  using RoutingHandler_PlaybackAndRecord_GenericConfig1::RoutingHandler_PlaybackAndRecord_GenericConfig1;
  // The sidetone device: "Codec" for a codec output, else the input's device when it has sidetone
  // switches, else the output's device; 'what' when there is none.
  std::unique_ptr<SidetoneManager> CreateSidetoneManager(const Port& inInputPort, const Port& inOutputPort,
                                                         const VariTypeMap& inSettings) const override;
};

}  // namespace ox
