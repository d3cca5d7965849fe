#include "routing/handlers/RoutingHandler_Splitter_GenericConfig1.h"

#include <memory>
#include <set>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "volume/ControlSet.h"
#include "hal/MuteControl.h"
#include "volume/NullControl.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "volume/HardwareVolumeControl.h"
#include "physical/SplitterMasterVolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

void RequireDefaultVirtualDevice(const RouteProcessingInfo& inRoute) {
  const DeviceIdentity& identity = inRoute.mProcessingInfo.mRoute->mIdentity;
  OX_PRECONDITION(kLogArea_RoutingHandler, identity.mDeviceType == FourCC("vdef") && identity.mContextID == 0);
}

void RecordSplitterActive(const Port& inPort, RoutingHandlerActionList& ioActions) {
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetSplitterActive>(inPort.CopyAssociatedPorts()));
}

}  // namespace

int32_t RoutingHandler_SplitterPlayback_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                                     RoutingHandlerActionList& ioActions,
                                                                     DeviceContext& ioResult,
                                                                     const PortRoleMap& inRoles) {
  const std::vector<ConcreteConnection>& connections = utilities::GetRouteConnections(inRoute);
  RequireDefaultVirtualDevice(inRoute);
  OX_PRECONDITION(kLogArea_RoutingHandler, !connections.empty());
  RecordSplitterActive(*connections.front().mDestinationPort, ioActions);
  ioResult.mSharing = 1;
  return RunBroadcastRoute(inRoute, ioActions, ioResult, inRoles);
}

void RoutingHandler_SplitterPlayback_GenericConfig1::ConfigureRouteControls(const RouteProcessingInfo& inRoute,
                                                                            DeviceContext& ioResult,
                                                                            RoutingHandlerActionList& ioActions) {
  OX_LOG_NOTE(kLogArea_RoutingHandler, "%s", "Configuring splitter playback route controls");
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const uint32_t mode = info.mCategoryMode.mMode;
  std::vector<CorvailObjectID> devices;
  std::vector<std::shared_ptr<Object>> mutes;
  for (const ConcreteConnection& connection : utilities::GetRouteConnections(inRoute)) {
    Port* const port = connection.mDestinationPort.get();
    PhysicalDevice* const device = utilities::GetPortDevice(*port);
    devices.push_back(device->GetObjectID());
    mutes.push_back(utilities::MakeOutputMuteProxy(*device, port->GetPortType()));
    if (!utilities::IsPortTypeAllowedForDevice(info.mCategoryInfo, mode, port->GetPortType(), port->GetSubType())) {
      continue;
    }
    const std::weak_ptr<VolumeControl> volume =
        utilities::CreateGlobalVolumeControl(info, ioResult.mAggregateDevice.get(), port, connection.mConnectionProperties,
                                             &ioActions, PortUtilities::DeviceHasSwsp(device));
    auto controls = std::make_shared<ControlSet>(
        std::vector<std::shared_ptr<VolumeControl>>{std::make_shared<HardwareVolumeControl>(volume)});
    ioResult.mPerDeviceVolumeControls.emplace(device->GetObjectID(), std::move(controls));
  }
  OX_THROW_STATUS_IF(kLogArea_RoutingHandler, devices.empty(), kCorvailHardwareBadObjectError, "Empty parameter.");
  auto master = std::make_shared<SplitterMasterVolumeControl>(std::move(devices));

  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::shared_ptr<Object>(master));
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(mutes);
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
}

std::shared_ptr<AggregateDevice> RoutingHandler_SplitterPlayback_GenericConfig1::CreateAggregateDevice(
    const RouteProcessingInfo& inRoute, const std::vector<PhysicalDevicePortAssociation>& inRecords,
    const std::set<uint32_t>& inPortTypes) const {
  OX_PRECONDITION(kLogArea_RoutingHandler, !inRecords.empty());
  return CreateSplitterAggregateDevice(HapticDebugCapturesPolicy::SetupHapticDebugDelegate(GetType(), inRoute, {}),
                                       inRoute, inRecords, inPortTypes);
}

int32_t RoutingHandler_SplitterBroadcast_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                                      RoutingHandlerActionList& ioActions,
                                                                      DeviceContext& ioResult,
                                                                      const PortRoleMap& inRoles) {
  // Ordered by identity; any of them serves, the acceptance test having matched their partners.
  std::set<const Port*> a2dpPorts;
  for (const ConcreteConnection& connection : utilities::GetRouteConnections(inRoute)) {
    for (const Port* port : {connection.mSourcePort.get(), connection.mDestinationPort.get()}) {
      if (port != nullptr && port->GetPortType() == FourCC("phpB")) a2dpPorts.insert(port);
    }
  }
  OX_PRECONDITION(kLogArea_RoutingHandler, !a2dpPorts.empty());
  RequireDefaultVirtualDevice(inRoute);
  RecordSplitterActive(**a2dpPorts.begin(), ioActions);
  return RunBroadcastRoute(inRoute, ioActions, ioResult, inRoles);
}

void RoutingHandler_SplitterBroadcast_GenericConfig1::ConfigureRouteControls(const RouteProcessingInfo& inRoute,
                                                                             DeviceContext& ioResult,
                                                                             RoutingHandlerActionList& ioActions) {
  RoutingHandler_Broadcast_GenericConfig1::ConfigureBroadcastRouteControls(inRoute, ioResult, ioActions);
}

std::shared_ptr<AggregateDevice> RoutingHandler_SplitterBroadcast_GenericConfig1::CreateAggregateDevice(
    const RouteProcessingInfo& inRoute, const std::vector<PhysicalDevicePortAssociation>& inRecords,
    const std::set<uint32_t>& inPortTypes) const {
  return CreateBroadcastAggregateDevice(utilities::MakeBroadcastAggregateRequest(*this, inRoute, inRecords), inRoute,
                                        inRecords, inPortTypes);
}

}  // namespace ox
