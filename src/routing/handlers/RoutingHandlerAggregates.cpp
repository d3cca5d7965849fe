#include "routing/handlers/RoutingHandlerAggregates.h"

#include <utility>
#include <vector>

#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "devices/CodecMicrophonePowerIODelegate.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandler.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// The route's kinds are clocked by the clock device and by the virtual device's network clock.
AggregateDevice_Common::CreationArguments MakeArguments(const ConcreteRoute& inRoute,
                                                        const DiagnosticsContext& inDiagnostics,
                                                        const AggregateDevice::IODelegateList& inIODelegates,
                                                        const std::set<uint32_t>& inPortTypes,
                                                        const Option<std::string>& inClockDevice,
                                                        const Option<std::string>& inNetworkClock) {
  AggregateDevice_Common::CreationArguments arguments =
      AggregateDevice_Simple::MakeCreationArguments(inRoute, inDiagnostics, inIODelegates, inPortTypes, inClockDevice);
  arguments.mClockUIDs.second = inNetworkClock;
  return arguments;
}

}  // namespace

AggregateDevice::IODelegateList MakeRecordingIODelegates(uint32_t inHandlerType, const RouteProcessingInfo& inRoute,
                                                         const std::vector<uint32_t>& inClientSubPortIDs) {
  AggregateDevice::IODelegateList delegates =
      HapticDebugCapturesPolicy::SetupHapticDebugDelegate(inHandlerType, inRoute, inClientSubPortIDs);
  const ConcreteRoute* const route = inRoute.mProcessingInfo.mRoute;
  OX_PRECONDITION(kLogArea_RoutingHandler, route != nullptr);
  std::vector<std::shared_ptr<Port>> ports;
  for (const ConcreteConnection& connection : route->mConnections) {
    for (const std::shared_ptr<Port>& port : {connection.mSourcePort, connection.mDestinationPort}) {
      if (port != nullptr) ports.push_back(port);
    }
  }
  AddCodecMicrophonePowerIODelegate(ports, route->mIdentity.mDeviceType, delegates);
  return delegates;
}

std::unique_ptr<AggregateDevice_SingleDevice> CreateSingleDeviceAggregateDevice(
    const PhysicalDevicePortAssociation& inAssociation, bool inInput, bool inOutput, const ConcreteRoute& inRoute,
    const DiagnosticsContext& inDiagnostics, const SystemAudioEffectsSettings& inEffects,
    const Option<SystemAudioEffectsSettings>& inOutputEffects, const AggregateDevice::IODelegateList& inIODelegates,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, const std::set<uint32_t>& inPortTypes,
    const Option<std::string>& inClockDevice) {
  OX_PRECONDITION(kLogArea_RoutingHandler, inAssociation.GetPhysicalDevice() != nullptr);
  auto aggregate = std::make_unique<AggregateDevice_SingleDevice>(
      inAssociation.GetPhysicalDevice()->shared_from_this(), inAssociation, inInput, inOutput,
      MakeArguments(inRoute, inDiagnostics, inIODelegates, inPortTypes, inClockDevice,
                    GetPirvaneClockUIDForOXT(inDiagnostics.mDeviceIdentity)),
      inSpeakerInputUsage);
  aggregate->CreateVirtualStreams(inInput ? &inAssociation : nullptr, inOutput ? &inAssociation : nullptr, inRoute,
                                  inDiagnostics.mCategoryMode, inEffects, inOutputEffects);
  return aggregate;
}

std::unique_ptr<AggregateDevice> RoutingHandler::CreateRecordAggregateDevice(
    const RouteProcessingInfo& inRoute, PhysicalDevice* inDevice, const std::vector<uint32_t>& inSubPorts,
    const std::vector<uint32_t>& inClientSubPortIDs) const {
  OX_PRECONDITION(kLogArea_RoutingHandler, inDevice != nullptr);
  const uint32_t inputs = inDevice->GetNumberStreams(false);
  const uint32_t nonTapInputs = inDevice->GetTapStreamIndex().HasValue() && inputs > 0 ? inputs - 1 : inputs;
  if (inDevice->IsDisplayAudioDevice() || nonTapInputs <= 1) {
    return CreateAuxiliaryInputAggregateDevice(inRoute, inDevice, inSubPorts, inClientSubPortIDs);
  }
  OX_PRECONDITION(kLogArea_RoutingHandler, inputs >= 2);
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingHandler, info.mRoute != nullptr && !info.mRoute->mConnections.empty());
  Port* const source = info.mRoute->mConnections.front().mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, source != nullptr);
  const std::vector<PhysicalDevicePortAssociation> associations{
      PhysicalDevicePortAssociation::ForInputPortOnAllStreams(inDevice, source)};
  return AggregateDevice_Simple2::Create(associations, *info.mRoute, info.mSystemAudioEffectsSettings, {},
                                         MakeRecordingIODelegates(mType, inRoute, inClientSubPortIDs),
                                         info.mDiagnosticsContext, {}, {source->GetPortType()},
                                         info.mAggregateDeviceClockDevice,
                                         GetPirvaneClockUIDForOXT(info.mDiagnosticsContext.mDeviceIdentity));
}

std::unique_ptr<AggregateDevice> RoutingHandler::CreateAuxiliaryInputAggregateDevice(
    const RouteProcessingInfo& inRoute, PhysicalDevice* inDevice, const std::vector<uint32_t>& inSubPorts,
    const std::vector<uint32_t>& inClientSubPortIDs) const {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingHandler, info.mRoute != nullptr && !info.mRoute->mConnections.empty());
  const ConcreteRoute& route = *info.mRoute;
  Port* const source = route.mConnections.front().mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, source != nullptr);
  Port* const last = route.mConnections.back().mSourcePort.get();
  if (route.mConnections.size() == 2 && last != nullptr && IsTapStreamPortType(last->GetPortType())) {
    OX_PRECONDITION(kLogArea_RoutingHandler, inDevice != nullptr && inDevice->GetNumberStreams(false) == 1);
    PhysicalDevice* const tapDevice = last->GetOwningDevice();
    OX_PRECONDITION(kLogArea_RoutingHandler, tapDevice != nullptr);
    const std::set<uint32_t> portTypes{source->GetPortType(), last->GetPortType()};
    const Option<uint32_t> tapIndex = tapDevice->GetTapStreamIndex();
    OX_PRECONDITION(kLogArea_RoutingHandler, tapIndex.HasValue());
    const PhysicalDevicePortAssociation input =
        PhysicalDevicePortAssociation::ForInputSubPort(inDevice, source, inSubPorts);
    const PhysicalDevicePortAssociation tap =
        PhysicalDevicePortAssociation::ForInputSubPortOnStream(tapDevice, last, tapIndex.Value(), {});
    const AggregateDevice::IODelegateList delegates = MakeRecordingIODelegates(mType, inRoute, inClientSubPortIDs);
    auto aggregate = std::make_unique<AggregateDevice_AuxInput>(
        input, tap, MakeArguments(route, info.mDiagnosticsContext, delegates, portTypes, {}, {}));
    aggregate->CreateVirtualStreams(&input, nullptr, route, info.mDiagnosticsContext.mCategoryMode,
                                    info.mSystemAudioEffectsSettings, {});
    return aggregate;
  }
  OX_PRECONDITION(kLogArea_RoutingHandler, inDevice != nullptr);
  const PhysicalDevicePortAssociation association =
      PhysicalDevicePortAssociation::ForInputSubPortOnStream(inDevice, source, 0, inSubPorts);
  return CreateSingleDeviceAggregateDevice(association, true, false, route, info.mDiagnosticsContext,
                                           info.mSystemAudioEffectsSettings, {},
                                           MakeRecordingIODelegates(mType, inRoute, inClientSubPortIDs), {},
                                           {source->GetPortType()}, info.mAggregateDeviceClockDevice);
}

}  // namespace ox
