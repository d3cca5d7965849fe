#include "routing/handlers/RoutingHandler_Broadcast_GenericConfig1.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "corvail/FourCC.h"
#include "hal/MuteControl.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "volume/ControlSet.h"
#include "volume/NullControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

int32_t RoutingHandler_Broadcast_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                              RoutingHandlerActionList& ioActions,
                                                              DeviceContext& ioResult, const PortRoleMap& inRoles) {
  return RunBroadcastRoute(inRoute, ioActions, ioResult, inRoles);
}

int32_t BroadcastFamilyHandler::RunBroadcastRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                                                  DeviceContext& ioResult, const PortRoleMap& inRoles) {
  const int32_t status =
      RoutingHandler_Broadcast_GenericConfig1::ProcessBroadcastRoute(*this, inRoute, ioActions, ioResult, inRoles);
  // A failed route gets no controls: they would be made over an aggregate that no longer exists.
  if (status == 0) ConfigureRouteControls(inRoute, ioResult, ioActions);
  return status;
}

void RoutingHandler_Broadcast_GenericConfig1::ConfigureRouteControls(const RouteProcessingInfo& inRoute,
                                                                     DeviceContext& ioResult,
                                                                     RoutingHandlerActionList& ioActions) {
  ConfigureBroadcastRouteControls(inRoute, ioResult, ioActions);
}

std::shared_ptr<AggregateDevice> RoutingHandler_Broadcast_GenericConfig1::CreateAggregateDevice(
    const RouteProcessingInfo& inRoute, const std::vector<PhysicalDevicePortAssociation>& inRecords,
    const std::set<uint32_t>& inPortTypes) const {
  return CreateBroadcastAggregateDevice(utilities::MakeBroadcastAggregateRequest(*this, inRoute, inRecords), inRoute,
                                        inRecords, inPortTypes);
}

int32_t RoutingHandler_Broadcast_GenericConfig1::ProcessBroadcastRoute(const BroadcastFamilyHandler& inHandler,
                                                                       const RouteProcessingInfo& inRoute,
                                                                       RoutingHandlerActionList& ioActions,
                                                                       DeviceContext& ioResult,
                                                                       const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const uint32_t mode = info.mCategoryMode.mMode;
  OX_LOG_NOTE(kLogArea_RoutingHandler, "%s", "Configuring broadcast route controls");
  std::set<uint32_t> portTypes;
  std::vector<PhysicalDevicePortAssociation> records;
  for (const ConcreteConnection& connection : utilities::GetRouteConnections(inRoute)) {
    Port* const port = connection.mDestinationPort.get();
    PhysicalDevice* const device = utilities::GetPortDevice(*port);
    utilities::RecordOutputUnmute(*device, port->GetPortType(), ioActions);
    portTypes.insert(port->GetPortType());
    const auto record = std::find_if(records.begin(), records.end(),
                                     [device](const auto& inRecord) { return inRecord.GetPhysicalDevice() == device; });
    if (record == records.end()) {
      records.push_back(PhysicalDevicePortAssociation::ForOutputPort(device, port));
    } else {
      record->AddPortToStream(port, 0);
    }
    utilities::ApplyDeviceProperties(device, 1, mode, connection.mConnectionProperties, &ioActions);
  }
  if (records.empty()) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "could not get any IO devices for broadcast route");
    throw VLException(static_cast<int32_t>(FourCC("what")));
  }
  for (const PhysicalDevicePortAssociation& record : records) {
    PortList ports;
    for (Port* port : record.GetOutputPortsByStream().front()) ports.push_back(port->shared_from_this());
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(record.GetPhysicalDevice()->CopyUID(),
                                                                             ports, FourCC("raud"), 0));
  }

  std::shared_ptr<AggregateDevice> aggregate = inHandler.CreateAggregateDevice(inRoute, records, portTypes);
  if (!utilities::HasRequiredSpeakerProtection(portTypes, aggregate.get())) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "HAL Speaker Protection is missing. Failing route %s",
                 info.Description().c_str());
    return 1;
  }
  utilities::ConfigureBluetoothA2DPProperty(inRoute, &ioActions);
  utilities::ReapplyPowerBudget(aggregate.get(), &ioActions, inRoles, mode);
  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = nullptr;
  return 0;
}

void RoutingHandler_Broadcast_GenericConfig1::ConfigureBroadcastRouteControls(const RouteProcessingInfo& inRoute,
                                                                              DeviceContext& ioResult,
                                                                              RoutingHandlerActionList& ioActions) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const uint32_t mode = info.mCategoryMode.mMode;
  std::vector<std::shared_ptr<VolumeControl>> volumes;
  std::vector<std::shared_ptr<Object>> mutes;
  for (const ConcreteConnection& connection : utilities::GetRouteConnections(inRoute)) {
    Port* const port = connection.mDestinationPort.get();
    const PhysicalDevice* const device = utilities::GetPortDevice(*port);
    mutes.push_back(utilities::MakeOutputMuteProxy(*device, port->GetPortType()));
    if (!utilities::IsPortTypeAllowedForDevice(info.mCategoryInfo, mode, port->GetPortType(), port->GetSubType())) {
      continue;
    }
    volumes.push_back(utilities::MakeOutputVolume(info, connection, *port, ioResult.mAggregateDevice.get(), ioActions,
                                                  "Unable to locate volume control."));
  }
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(volumes);
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(mutes);
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
}

}  // namespace ox
