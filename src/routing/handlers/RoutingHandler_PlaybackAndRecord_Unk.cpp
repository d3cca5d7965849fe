#include "routing/handlers/RoutingHandler_PlaybackAndRecord_Unk.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice_Duplex.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/FourCC.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/MuteControl.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerAggregates.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr uint32_t kUsage = FourCC("raud");

void RecordActivePorts(RoutingHandlerActionList& ioActions, PhysicalDevice& inDevice, PortList inPorts) {
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(inDevice.CopyUID(), inPorts, kUsage, 0));
}

}  // namespace

int32_t RoutingHandler_PlaybackAndRecord_Unk::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                           RoutingHandlerActionList& ioActions,
                                                           DeviceContext& ioResult, const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const ConcreteConnection* const output = utilities::GetConnectionForRole(inRoles, kPortRole_Output);
  OX_PRECONDITION(kLogArea_RoutingHandler, output != nullptr);
  const ConcreteConnection* const input = utilities::GetConnectionForRole(inRoles, kPortRole_Input);
  OX_PRECONDITION(kLogArea_RoutingHandler, input != nullptr);
  Port* const outputPort = output->mDestinationPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, outputPort != nullptr);
  Port* const inputPort = input->mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, inputPort != nullptr && info.mRoute != nullptr);
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t outputType = outputPort->GetPortType();
  const uint32_t inputType = inputPort->GetPortType();

  PhysicalDevice* const inputDevice = utilities::GetPortDevice(*inputPort);
  const std::vector<uint32_t> inputSubPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(
      inputDevice, inputPort, info, input->mConnectionProperties, mode);
  utilities::ActivateSubPorts(inputSubPorts, inputPort, inputDevice);
  PhysicalDevice* const outputDevice = utilities::GetPortDevice(*outputPort);

  const CorvailPropertyAddress muteAddress{FourCC("mute"), FourCC("outp"),
                                           outputDevice->GetPropertyElementForPortType(outputType)};
  if (outputDevice->IsPropertySettable(muteAddress)) {
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(*outputDevice, muteAddress, 0, 1));
  }
  utilities::ApplyDeviceProperties(outputDevice, 1, mode, output->mConnectionProperties, &ioActions);
  utilities::ActivateSubPorts(
      utilities::GetBuiltInMicSubPortsForMode(outputDevice, outputPort, info, output->mConnectionProperties, mode),
      outputPort, outputDevice);

  const std::weak_ptr<MuteControl> mute = outputDevice->GetMuteControl(true, outputType);
  const std::weak_ptr<VolumeControl> volume = outputDevice->GetVolumeControl(true, outputType);
  const std::weak_ptr<VolumeControl> inputVolume = inputDevice->GetVolumeControl(false, inputType);
  OX_THROW_IF(kLogArea_RoutingHandler, mute.expired(), std::runtime_error, "Unable to locate mute control.");

  std::set<uint32_t> portTypes{outputType, inputType};
  const AggregateDevice::IODelegateList delegates = MakeRecordingIODelegates(mType, inRoute, {});
  const ConcreteRoute& route = *info.mRoute;
  // The general aggregate over the associations, where no simpler kind fits.
  const auto createSimple2 = [&](const std::vector<PhysicalDevicePortAssociation>& inAssociations) {
    return AggregateDevice_Simple2::Create(inAssociations, route, info.mSystemAudioEffectsSettings,
                                           info.mOutputSystemAudioEffectsSettings, delegates, info.mDiagnosticsContext,
                                           {}, portTypes, info.mAggregateDeviceClockDevice,
                                           GetPirvaneClockUIDForOXT(info.mDiagnosticsContext.mDeviceIdentity));
  };
  std::shared_ptr<AggregateDevice> aggregate;
  if (inputDevice == outputDevice) {
    RecordActivePorts(ioActions, *inputDevice, {inputPort->shared_from_this(), outputPort->shared_from_this()});
    if (inputDevice->GetNumberStreams(true) < 2 && inputDevice->GetNumberStreams(false) < 2) {
      const PhysicalDevicePortAssociation association = PhysicalDevicePortAssociation::ForInputSubPortAndOutputPort(
          inputDevice, inputPort, outputPort, inputSubPorts);
      aggregate = CreateSingleDeviceAggregateDevice(association, true, true, route, info.mDiagnosticsContext,
                                                    info.mSystemAudioEffectsSettings,
                                                    info.mOutputSystemAudioEffectsSettings, delegates, {}, portTypes,
                                                    info.mAggregateDeviceClockDevice);
    } else {
      const std::vector<PhysicalDevicePortAssociation> associations{
          PhysicalDevicePortAssociation::ForInputSubPortOnAllNonTapStreams(inputDevice, inputPort, inputSubPorts),
          PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(outputDevice, outputPort)};
      aggregate = createSimple2(associations);
    }
  } else {
    RecordActivePorts(ioActions, *inputDevice, {inputPort->shared_from_this()});
    PortList outputPorts{outputPort->shared_from_this()};
    if (inRoles.count(kPortRole_HACOutput) != 0) {
      const ConcreteConnection* const hac = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
      OX_PRECONDITION(kLogArea_RoutingHandler, hac != nullptr && hac->mDestinationPort != nullptr);
      outputPorts.push_back(hac->mDestinationPort);
      portTypes.insert(hac->mDestinationPort->GetPortType());
    }
    RecordActivePorts(ioActions, *outputDevice, outputPorts);
    if (outputDevice->GetNumberStreams(true) == 1 && inputDevice->GetNumberStreams(false) == 1) {
      // A duplex aggregate clocks itself: the route's clock device is not handed on.
      aggregate = utilities::CreateDuplexAggregateDevice(
          PhysicalDevicePortAssociation::ForInputSubPort(inputDevice, inputPort, inputSubPorts),
          PhysicalDevicePortAssociation::ForOutputPort(outputDevice, outputPort), inRoute, info.mDiagnosticsContext,
          info.mSystemAudioEffectsSettings, info.mOutputSystemAudioEffectsSettings, delegates, {}, portTypes, {});
    } else {
      const std::vector<PhysicalDevicePortAssociation> associations{
          PhysicalDevicePortAssociation::ForInputPortOnAllStreams(inputDevice, inputPort),
          PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(outputDevice, outputPort)};
      aggregate = createSimple2(associations);
    }
  }
  utilities::ConfigureBluetoothA2DPProperty(inRoute, &ioActions);

  const std::shared_ptr<VolumeControl> outputControl = volume.lock();
  OX_THROW_IF(kLogArea_RoutingHandler, outputControl == nullptr, std::runtime_error, "Unable to locate volume control.");
  utilities::ConfigureVolumeControl(outputControl.get(), aggregate.get(), outputPort, output->mConnectionProperties,
                                    info, 0, {});
  const std::shared_ptr<VolumeControl> inputControl = inputVolume.lock();
  OX_THROW_IF(kLogArea_RoutingHandler, inputControl == nullptr, std::runtime_error,
              "Unable to locate input volume control.");
  utilities::ConfigureInputVolumeControl(inputControl.get(), aggregate.get(), true, false, inputPort, outputPort,
                                         inputSubPorts, input->mConnectionProperties, mode, info.mModeVolumeSettings);

  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = inputDevice;
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::make_shared<HardwareVolumeControl>(volume));
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(MakeWeakObjectProxy(mute));
  std::shared_ptr<VolumeControl> published = std::make_shared<NullControl>();
  if (utilities::ModeUsesInputVolumeControl(mode, inputDevice)) {
    published = std::make_shared<HardwareVolumeControl>(inputVolume);
  }
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(published);
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

}  // namespace ox
