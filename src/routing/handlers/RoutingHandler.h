// A routing handler: turns one concrete route into devices, controls and recorded actions, and
// the acceptance tests and port roles of each handler kind. The product's handler list makes them
// once; they run on the route change's thread under the Global Routing Mutex, never on an IO
// thread. Handlers hold no state beyond their type and speaker-protection flag.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ports/PortKindConstants.h"
#include "routing/model/DeviceContext.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "utilities/VariType.h"

namespace ox {

class AggregateDevice;
class PhysicalDevice;
class Port;
class SidetoneManager;
struct ConcreteConnection;

using PortRole = uint32_t;
enum : PortRole {
  kPortRole_Input = 0,
  kPortRole_Output = 1,
  kPortRole_NoiseCancellationReference = 2,
  kPortRole_HACOutput = 3,
  kPortRole_SpeakerReference = 4,
  kPortRole_Uplink = 5,
  kPortRole_Downlink = 6,
  kPortRole_CallPlayback = 7,
  kPortRole_SpeakerOutput = 8,
  kPortRole_TapStream = 9,
};
// The first qualifying connection of the route holds each role.
using PortRoleMap = std::map<PortRole, const ConcreteConnection*>;

class RoutingHandler {
 public:
  explicit RoutingHandler(uint32_t inType = 0, bool inUseSpeakerProtection = false)
      : mType(inType), mUseSpeakerProtection(inUseSpeakerProtection) {}
  virtual ~RoutingHandler() = default;
  RoutingHandler(const RoutingHandler&) = delete;
  RoutingHandler& operator=(const RoutingHandler&) = delete;

  // Changes nothing.
  virtual bool HandlesRoute(const RouteProcessingInfo& inRoute) const = 0;
  // 0 when the route's devices exist and every change made is recorded in ioActions.
  virtual int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                               DeviceContext& ioResult, const PortRoleMap& inRoles) = 0;
  // Changes nothing.
  virtual PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const = 0;

  uint32_t GetType() const { return mType; }
  bool UsesSpeakerProtection() const { return mUseSpeakerProtection != 0; }

  // The aggregate of a recording route over its capture device: several input streams make a
  // client-stream cache aggregate, else the auxiliary-input form below. Owned by the caller.
  std::unique_ptr<AggregateDevice> CreateRecordAggregateDevice(const RouteProcessingInfo& inRoute,
                                                               PhysicalDevice* inDevice,
                                                               const std::vector<uint32_t>& inSubPorts,
                                                               const std::vector<uint32_t>& inClientSubPortIDs) const;
  // A microphone with a second device's tap stream when the route's last source is a tap stream,
  // else an input aggregate over the capture device alone.
  std::unique_ptr<AggregateDevice> CreateAuxiliaryInputAggregateDevice(
      const RouteProcessingInfo& inRoute, PhysicalDevice* inDevice, const std::vector<uint32_t>& inSubPorts,
      const std::vector<uint32_t>& inClientSubPortIDs) const;

 protected:
  const uint32_t mType;  // 'tpla', 'trec', 'tplr', 'tmul', 'tbrd' or 'tcal'
  const uint8_t mUseSpeakerProtection;
};

// The kinds below decide acceptance and roles; the product's classes over them realise routes.

class RoutingHandler_Playback : public RoutingHandler {
 public:
  explicit RoutingHandler_Playback(bool inUseSpeakerProtection = false)
      : RoutingHandler(corvail::FourCC("tpla"), inUseSpeakerProtection) {}
  // One 'pap ' connection to a non-HAC output, alone or with a HAC or noise-cancellation one.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
  PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const override;
};

class RoutingHandler_Record : public RoutingHandler {
 public:
  explicit RoutingHandler_Record(bool inUseSpeakerProtection = false)
      : RoutingHandler(corvail::FourCC("trec"), inUseSpeakerProtection) {}
  // One input to 'pap ', or the built-in microphone first and a tap stream last.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
  PortRoleMap GetPortRoles(const RouteProcessingInfo&) const override { return {}; }
};

class RoutingHandler_PlaybackAndRecord : public RoutingHandler {
 public:
  explicit RoutingHandler_PlaybackAndRecord(bool inUseSpeakerProtection = false)
      : RoutingHandler(corvail::FourCC("tplr"), inUseSpeakerProtection) {}
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
  PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const override;
  // For a route whose output connection has sidetone settings; none unless the product drives a
  // sidetone device.
  virtual std::unique_ptr<SidetoneManager> CreateSidetoneManager(const Port& inInputPort, const Port& inOutputPort,
                                                                 const VariTypeMap& inSettings) const;
};

class RoutingHandler_Multi : public RoutingHandler {
 public:
  explicit RoutingHandler_Multi(bool inUseSpeakerProtection = false)
      : RoutingHandler(corvail::FourCC("tmul"), inUseSpeakerProtection) {}
  // Every route of a multi-route category.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
  PortRoleMap GetPortRoles(const RouteProcessingInfo&) const override { return {}; }
};

// Broadcast and splitter kinds share their output roles.
class RoutingHandler_SharedOutput : public RoutingHandler {
 public:
  explicit RoutingHandler_SharedOutput(bool inUseSpeakerProtection)
      : RoutingHandler(corvail::FourCC("tbrd"), inUseSpeakerProtection) {}
  PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const override;
};

class RoutingHandler_Broadcast : public RoutingHandler_SharedOutput {
 public:
  explicit RoutingHandler_Broadcast(bool inUseSpeakerProtection = false)
      : RoutingHandler_SharedOutput(inUseSpeakerProtection) {}
  // A broadcast category with two or more connections, all from 'pap '.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
};

class RoutingHandler_SplitterPlayback : public RoutingHandler_SharedOutput {
 public:
  explicit RoutingHandler_SplitterPlayback(bool inUseSpeakerProtection = true)
      : RoutingHandler_SharedOutput(inUseSpeakerProtection) {}
  // The first destination's splitter partners, each one a destination of the route.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
};

class RoutingHandler_SplitterBroadcast : public RoutingHandler_Broadcast {
 public:
  explicit RoutingHandler_SplitterBroadcast(bool inUseSpeakerProtection = false)
      : RoutingHandler_Broadcast(inUseSpeakerProtection) {}
  // A broadcast whose A2DP ports are exactly one of them's splitter partners.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
};

class RoutingHandler_Call : public RoutingHandler {
 public:
  explicit RoutingHandler_Call(bool inUseSpeakerProtection = false)
      : RoutingHandler(corvail::FourCC("tcal"), inUseSpeakerProtection) {}
  // One uplink, one downlink (plus HAC), at most one playback to the downlink's destination.
  bool HandlesRoute(const RouteProcessingInfo& inRoute) const override;
  PortRoleMap GetPortRoles(const RouteProcessingInfo& inRoute) const override;
};

}  // namespace ox
