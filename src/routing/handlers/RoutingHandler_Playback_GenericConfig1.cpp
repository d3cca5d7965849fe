#include "routing/handlers/RoutingHandler_Playback_GenericConfig1.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/MuteControl.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/handlers/RoutingHandlerAggregates.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/RouteQueries.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/SoftwareOnlyVolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr uint32_t kReceiver = FourCC("prec");
constexpr uint32_t kHearingAid = FourCC("phac");

[[noreturn]] void ThrowDatabaseError(const char* inMessage) {
  OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", inMessage);
  throw std::logic_error(inMessage);
}

CorvailPropertyAddress OutputMuteAddress(const PhysicalDevice& inDevice, uint32_t inPortType) {
  return CorvailPropertyAddress{FourCC("mute"), FourCC("outp"), inDevice.GetPropertyElementForPortType(inPortType)};
}

bool IsBuiltInMicrophoneDataSource(uint32_t inSubPort) {
  return inSubPort == FourCC("imic") || inSubPort == FourCC("imi1") || inSubPort == FourCC("imi2") ||
         inSubPort == FourCC("smic") || inSubPort == FourCC("fmic");
}

// The noise-cancellation connection: its microphone, the monitor action and the input gain.
void SetUpNoiseCancellation(const ConcreteConnection& inANC, const MultiRouteProcessingInfo& inInfo, uint32_t inMode,
                            PhysicalDevice& ioPlaybackDevice, Port& inPlaybackPort, RoutingHandlerActionList& ioActions) {
  Port* const source = inANC.mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, source != nullptr);
  const std::vector<uint32_t> subPorts =
      utilities::GetSubPortsForConnection(source, inInfo, inANC.mConnectionProperties, inMode);
  PhysicalDevice* const ancDevice = source->GetOwningDevice();
  if (ancDevice == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "could not get ANC owning device");
    throw VLException(static_cast<int32_t>(FourCC("what")));
  }
  const PhysicalDevicePortAssociation association =
      PhysicalDevicePortAssociation::ForInputSubPort(ancDevice, source, subPorts);
  const bool windFilterAllowed = DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed;
  Port* const reference = inANC.mAssociatedPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, reference != nullptr);
  if (windFilterAllowed) utilities::SetWindNoiseFilter(true, reference->GetOwningDevice());
  utilities::ActivateSubPorts(subPorts, source, ancDevice);
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_EnableANCMonitor>(
      association, &ioPlaybackDevice, reference, &inPlaybackPort, inInfo.mRoute->mIdentity.mDeviceType,
      inInfo.mDiagnosticsContext));

  std::vector<uint32_t> microphones;
  std::copy_if(subPorts.begin(), subPorts.end(), std::back_inserter(microphones), IsBuiltInMicrophoneDataSource);
  boost::optional<float> gain =
      utilities::CheckCodecInputGainDefaultForCall(reference->GetPortType(), inPlaybackPort.GetPortType());
  if (!gain) {
    gain = utilities::GetDefaultInputVolume(reference->GetPortType(), reference->GetSubType(), microphones,
                                            inANC.mConnectionProperties, inInfo.mModeVolumeSettings, FourCC("imdf"));
  }
  if (!gain) {
    OX_LOG_DETAILS(kLogArea_RoutingHandler, "%s",
                   "Skipped setting device input volume in decibels: the routing database did not request it and "
                   "there was no default to define the value.");
    return;
  }
  const CorvailPropertyAddress address{FourCC("vold"), FourCC("inpt"), 0};
  if (!ioPlaybackDevice.IsPropertySettable(address)) {
    ThrowDatabaseError(
        "Routing database error: Routing database specified a maximum decibel volume, but the PhysicalDevice's input "
        "volume cannot be set.");
  }
  const float value = *gain;
  ioPlaybackDevice.SetPropertyData(address, 0, nullptr, sizeof(value), &value);
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "Set device input volume in decibels to %f.", static_cast<double>(value));
}

}  // namespace

int32_t RoutingHandler_Playback_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                             RoutingHandlerActionList& ioActions,
                                                             DeviceContext& ioResult, const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingHandler, info.mRoute != nullptr && !info.mRoute->mConnections.empty());
  const ConcreteRoute& route = *info.mRoute;
  const ConcreteConnection& connection = route.mConnections.front();
  Port* const port = connection.mDestinationPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, port != nullptr);
  const uint32_t portType = port->GetPortType();
  PhysicalDevice* const device = RoutingHandlerUtilities::GetPortDevice(*port);
  const uint32_t mode = info.mCategoryMode.mMode;

  const CorvailPropertyAddress muteAddress = OutputMuteAddress(*device, portType);
  if (device->IsPropertySettable(muteAddress)) {
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(*device, muteAddress, 0, 1));
  }
  utilities::ApplyDeviceProperties(device, 1, mode, connection.mConnectionProperties, &ioActions);

  if (portType == kReceiver) utilities::ConfigureSpeakerChannelsForReceiver(route, ioActions);

  const ConcreteConnection* const hac = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
  Port* const hacPort = hac != nullptr ? hac->mDestinationPort.get() : nullptr;
  if (hac != nullptr) {
    utilities::CheckHACConnection(*hac, *port, *device, inRoles);
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(
        *device, OutputMuteAddress(*device, kHearingAid), 0, 1));
  }

  if (port->GetSubType() == FourCC("ht47")) utilities::SetUsageCaseSampleRateForMode(mode, device);

  const ConcreteConnection* const output = utilities::GetConnectionForRole(inRoles, kPortRole_Output);
  OX_PRECONDITION(kLogArea_RoutingHandler, output != nullptr);
  utilities::ActivateSubPorts(utilities::GetBuiltInMicSubPortsForMode(device, output->mDestinationPort.get(), info,
                                                                      output->mConnectionProperties, mode),
                              output->mDestinationPort.get(), device);

  PortList ports{port->shared_from_this()};
  if (hacPort != nullptr) ports.push_back(hacPort->shared_from_this());
  const uint32_t usage = info.mStreamUsage ? info.mStreamUsage.Value() : GetStreamUsageForMode(mode);
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(device->CopyUID(), ports, usage, 0));

  std::set<uint32_t> portTypes{portType};
  const AggregateDevice::IODelegateList delegates = HapticDebugCapturesPolicy::SetupHapticDebugDelegate(mType, inRoute, {});
  std::shared_ptr<AggregateDevice> aggregate;
  if (device->GetNumberStreams(true) < 2) {
    PhysicalDevicePortAssociation association = PhysicalDevicePortAssociation::ForOutputPort(device, port);
    if (hacPort != nullptr) {
      association.AddPortToStream(hacPort, 0);
      portTypes.insert(kHearingAid);
    }
    const SpeakerInputUsageSettings speakerInputUsage = utilities::GetSpeakerProtectionOptions({association});
    aggregate = CreateSingleDeviceAggregateDevice(association, false, true, route, info.mDiagnosticsContext,
                                                  info.mSystemAudioEffectsSettings, {}, delegates, speakerInputUsage,
                                                  portTypes, info.mAggregateDeviceClockDevice);
  } else {
    const std::vector<PhysicalDevicePortAssociation> associations{
        PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(device, port)};
    aggregate = AggregateDevice_Simple2::Create(associations, route, info.mSystemAudioEffectsSettings, {}, delegates,
                                                info.mDiagnosticsContext, {}, portTypes,
                                                info.mAggregateDeviceClockDevice,
                                                GetPirvaneClockUIDForOXT(info.mDiagnosticsContext.mDeviceIdentity));
  }

  if (!utilities::HasRequiredSpeakerProtection({portType}, aggregate.get())) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "HAL Speaker Protection is missing. Failing route %s",
                 info.Description().c_str());
    return 1;
  }

  const boost::optional<uint32_t> global = utilities::GetPerOXTVolumeDescription(info, inRoles, kPortRole_Output, false);
  const boost::optional<uint32_t> perOXT = utilities::GetPerOXTVolumeDescription(info, inRoles, kPortRole_Output, true);
  const bool softwareOnly = global && *global == SoftwareOnly;
  const std::string routeText = CategoryModeToString(info.mCategoryMode);
  std::vector<std::shared_ptr<VolumeControl>> volumes;
  std::vector<std::shared_ptr<Object>> mutes;
  std::shared_ptr<VolumeControl> softwareOnlyControl;
  const bool changesWithTamber = DeviceChangesBasedOnTamber(*port);
  if (!softwareOnly && !perOXT) {
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Creating global volume control for %s", routeText.c_str());
    OX_PRECONDITION(kLogArea_RoutingHandler, !(port->GetSubType() == FourCC("aa2d") && changesWithTamber));
    const std::weak_ptr<MuteControl> mute = device->GetMuteControl(true, portType);
    OX_THROW_IF(kLogArea_RoutingHandler, mute.expired(), std::runtime_error,
                "Unable to locate mute control for portType %u.", portType);
    const std::weak_ptr<VolumeControl> volume = utilities::CreateGlobalVolumeControl(
        info, aggregate.get(), port, connection.mConnectionProperties, &ioActions, false);
    OX_THROW_IF(kLogArea_RoutingHandler, volume.expired(), std::runtime_error,
                "Unable to locate volume control for portType %u.", portType);
    mutes.push_back(MakeWeakObjectProxy(mute));
    volumes.push_back(std::make_shared<HardwareVolumeControl>(volume));
  } else if (!softwareOnly && !changesWithTamber) {
    OX_PRECONDITION(kLogArea_RoutingHandler, global && *global == HardwareOnlyReadOnly);
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Creating PerOXT Hardware Volume Control for %s", routeText.c_str());
    const bool swsp = PortUtilities::DeviceHasSwsp(device);
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Software volumemode supported by headset (%s) ? %d",
                FourCCToString(portType).c_str(), swsp ? 1 : 0);
    std::shared_ptr<VolumeControl> control = utilities::CreatePerOXTOutputVolumeControl(device);
    utilities::ConfigureVolumeControl(control.get(), aggregate.get(), port, connection.mConnectionProperties, info, 0, {});
    const uint32_t subType = port->GetSubType();
    if ((subType == FourCC("aull") || subType == FourCC("aa2d")) && swsp) {
      ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_BluetoothSoftwareVolume>(device, 0));
    }
    volumes.push_back(std::move(control));
  } else if (!softwareOnly) {
    std::shared_ptr<VolumeControl> control = utilities::CreatePerOXTSoftwareVolumeControl(
        info, aggregate.get(), port, connection.mConnectionProperties, &ioActions);
    OX_ASSERT(kLogArea_RoutingHandler, control != nullptr, "Valid Per OXT SW volume control needs to be present here");
    // Without a control the set keeps its null control rather than an empty member.
    if (control != nullptr) volumes.push_back(std::move(control));
  } else {
    softwareOnlyControl = std::make_shared<SoftwareOnlyVolumeControl>(FourCC("outp"), 0, 0, nullptr, -55.0, 0.0);
    utilities::ConfigureVolumeControl(softwareOnlyControl.get(), aggregate.get(), port, connection.mConnectionProperties,
                                      info, 0, {});
  }

  if (hacPort != nullptr) volumes.push_back(utilities::MakeHACVolume(*device, *hac, aggregate.get(), info));

  if (const ConcreteConnection* anc = utilities::GetConnectionForRole(inRoles, kPortRole_NoiseCancellationReference)) {
    SetUpNoiseCancellation(*anc, info, mode, *device, *port, ioActions);
  }

  utilities::ReapplyPowerBudget(aggregate.get(), &ioActions, inRoles, mode);
  AggregateDeviceUtilities::ApplyFixedBufferFrameSize(*aggregate);
  utilities::SetIOCycleUsage(aggregate.get());

  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = nullptr;
  if (softwareOnlyControl != nullptr) {
    ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::shared_ptr<Object>(softwareOnlyControl));
    ioResult.mOutputMuteControls = std::make_shared<ControlSet>(std::shared_ptr<Object>(softwareOnlyControl));
  } else {
    ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(volumes);
    ioResult.mOutputMuteControls = std::make_shared<ControlSet>(mutes);
  }
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

}  // namespace ox
