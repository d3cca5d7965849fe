// The record handlers: one input port carried to the client. Each resolves the port's sub-ports,
// picks the device that captures (the port's own, the always-on coprocessor or the "Voice"
// device), records what it changes on it, builds the record aggregate and publishes the input
// volume control. Route change thread under the Global Routing Mutex; no state of their own.
#pragma once

#include "routing/handlers/RoutingHandler.h"

namespace ox {

class PhysicalDevice;

// The fallback list's handler: the port's own device, usage 'raud' and no device properties.
class RoutingHandler_Record_Unk : public RoutingHandler_Record {
 public:
  using RoutingHandler_Record::RoutingHandler_Record;
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

// The product lists' handler: speech modes on the built-in microphone capture from the always-on
// coprocessor when there is one.
class RoutingHandler_Record_GenericConfig1 : public RoutingHandler_Record {
 public:
  using RoutingHandler_Record::RoutingHandler_Record;
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
};

// Codec routes: speech modes on the built-in microphone go through the coprocessor, more
// sub-ports than the codec captures at once through the "Voice" device. The control device is
// always the port's own.
class RoutingHandler_Record_Q24 : public RoutingHandler_Record {
 public:
  using RoutingHandler_Record::RoutingHandler_Record;
  int32_t ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                       const PortRoleMap& inRoles) override;
  // Tells the coprocessor the codec's rate ('aosr') where it takes one.
  virtual void InformQuillonOfCodecSampleRate(PhysicalDevice& inCodec, PhysicalDevice& inQuillon);
};

// The codec runs at 16000 Hz on the coprocessor road unless recording may run at other rates.
class RoutingHandler_Record_Q24_FixedCodecRate : public RoutingHandler_Record_Q24 {
 public:
  using RoutingHandler_Record_Q24::RoutingHandler_Record_Q24;
  void InformQuillonOfCodecSampleRate(PhysicalDevice& inCodec, PhysicalDevice& inQuillon) override;
};

}  // namespace ox
