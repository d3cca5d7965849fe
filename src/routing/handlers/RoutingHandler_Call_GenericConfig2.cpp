#include "routing/handlers/RoutingHandler_Call_GenericConfig2.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_Call.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "dsp/SidetoneManager.h"
#include "hal/MuteControl.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr int32_t kWhat = static_cast<int32_t>(FourCC("what"));

[[noreturn]] void ThrowWhat(const char* inLine) {
  OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", inLine);
  throw VLException(kWhat);
}

std::string UIDOf(const PhysicalDevice& inDevice) { return detail::PortText(inDevice.CopyUID()); }

void RecordActivePorts(RoutingHandlerActionList& ioActions, const PhysicalDevice& inDevice, const std::vector<Port*>& inPorts,
                       uint32_t inUsage) {
  PortList ports;
  for (Port* port : inPorts) ports.push_back(port->shared_from_this());
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(inDevice.CopyUID(), ports, inUsage, 0));
}

// The baseband's switches for the output kind; a TTY output needs a TTY input.
void ConfigureOutputKind(const ConcreteRoute& inRoute, PhysicalDevice& ioBaseband, PhysicalDevice& ioOutput,
                         const Port& inUplinkSource, const Port& inDownlinkDestination,
                         RoutingHandlerActionList& ioActions) {
  switch (inDownlinkDestination.GetPortType()) {
    case FourCC("phpw"):
      if (inDownlinkDestination.GetSubType() == FourCC("ht47")) SetUsageCaseSampleRate(&ioOutput, 4);
      break;
    case FourCC("pleo"):
      OX_LOG_NOTE(kLogArea_RoutingHandler, "%s", "Setting LE content type kBluetoothAudioDeviceAudioContentTypeVoice");
      ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(
          ioOutput, CorvailPropertyAddress{FourCC("bact"), FourCC("glob"), 0}, 2, 1));
      break;
    case FourCC("prec"):
      utilities::ConfigureSpeakerChannelsForReceiver(inRoute, ioActions);
      break;
    case FourCC("ptto"):
      if (inUplinkSource.GetPortType() != FourCC("ptti")) {
        OX_THROW(kLogArea_RoutingHandler, std::logic_error,
                 "Invalid input route encountered when attempting to set TTY output route");
      }
      ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(
          ioBaseband, CorvailPropertyAddress{FourCC("ttye"), FourCC("glob"), 0}, 1, 0));
      break;
    default:
      break;
  }
}

}  // namespace

std::unique_ptr<SidetoneManager> RoutingHandler_Call_GenericConfig2::CreateSidetoneManager(
    const Port&, const Port& inDownlinkDestination, const VariTypeMap& inSettings) {
  PhysicalDevice* const device = inDownlinkDestination.GetOwningDevice();
  if (device == nullptr) ThrowWhat("could not get sidetone device");
  return std::make_unique<SidetoneManager>(device, inSettings);
}

PhysicalDevice* RoutingHandler_Call_Q23::GetInputIODevice(uint32_t, Port*) {
  return DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
}

int32_t RoutingHandler_Call_GenericConfig2::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                         RoutingHandlerActionList& ioActions, DeviceContext& ioResult,
                                                         const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const ConcreteConnection* const uplink = utilities::GetConnectionForRole(inRoles, kPortRole_Uplink);
  OX_PRECONDITION(kLogArea_RoutingHandler, uplink != nullptr);
  const ConcreteConnection* const downlink = utilities::GetConnectionForRole(inRoles, kPortRole_Downlink);
  OX_PRECONDITION(kLogArea_RoutingHandler, downlink != nullptr);
  Port* const uplinkSource = uplink->mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, uplinkSource != nullptr);
  Port* const downlinkDestination = downlink->mDestinationPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, downlinkDestination != nullptr && info.mRoute != nullptr);
  Port* const uplinkDestination = uplink->mDestinationPort.get();
  Port* const downlinkSource = downlink->mSourcePort.get();
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t uplinkType = uplinkSource->GetPortType();
  const uint32_t downlinkType = downlinkDestination->GetPortType();

  PhysicalDevice* const baseband = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Baseband Voice"));
  if (baseband == nullptr) ThrowWhat("could not get baseband device");
  WillConfigureBaseband(ioActions);
  utilities::SetBasebandVoiceDestination({FourCC("csrc"), FourCC("glob"), 0}, &ioActions, FourCC("bb2w"));

  PhysicalDevice* const control = utilities::GetPortDevice(*uplinkSource);
  std::vector<uint32_t> uplinkSubPorts;
  std::vector<uint32_t> microphones;
  PhysicalDevice* input = control;
  const std::string controlUID = UIDOf(*control);
  if (controlUID == "Codec" || controlUID == "Digital Mic") {
    WillUseBuiltInMicrophones(ioActions);
    uplinkSubPorts = utilities::GetSubPortsForConnection(uplinkSource, info, uplink->mConnectionProperties, mode);
    microphones = utilities::ToClientSubPortIDs(uplinkSubPorts, uplinkSource);
    input = GetInputIODevice(static_cast<uint32_t>(microphones.size()), downlinkDestination);
    if (input == nullptr) ThrowWhat("could not get codec input device");
  } else if (uplinkType != FourCC("pmbt")) {
    uplinkSubPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(input, uplinkSource, info,
                                                                        uplink->mConnectionProperties, mode);
  }
  utilities::ApplyDeviceProperties(input, 0, mode, uplink->mConnectionProperties, &ioActions);
  if (DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) utilities::SetWindNoiseFilter(true, control);
  utilities::ActivateSubPorts(uplinkSubPorts, uplinkSource, input);

  PhysicalDevice* const output = utilities::GetPortDevice(*downlinkDestination);
  ConfigureOutputKind(*info.mRoute, *baseband, *output, *uplinkSource, *downlinkDestination, ioActions);
  utilities::RecordOutputUnmute(*output, downlinkType, ioActions, utilities::UnmuteCheck::kSettable);
  utilities::ApplyDeviceProperties(output, 1, mode, downlink->mConnectionProperties, &ioActions);
  const ConcreteConnection* const hac = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
  if (hac != nullptr) {
    PhysicalDevice* const codec = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
    if (codec == nullptr) ThrowWhat("could not get codec device");
    utilities::CheckHACConnection(*hac, *downlinkDestination, *output, inRoles);
    utilities::RecordOutputUnmute(*codec, FourCC("phac"), ioActions, utilities::UnmuteCheck::kNone);
  }

  const ConcreteConnection* const telemetry =
      downlinkType == FourCC("pspk") ? utilities::GetConnectionForRole(inRoles, kPortRole_SpeakerReference) : nullptr;
  std::vector<Port*> inputPorts{uplinkSource};
  std::vector<Port*> outputPorts{downlinkDestination};
  if (input == output) {
    outputPorts = {uplinkSource, downlinkDestination};
    inputPorts.clear();
  }
  if (hac != nullptr) outputPorts.push_back(hac->mDestinationPort.get());
  if (telemetry != nullptr) inputPorts.push_back(telemetry->mSourcePort.get());
  OX_PRECONDITION(kLogArea_RoutingHandler, uplinkDestination != nullptr && downlinkSource != nullptr);
  RecordActivePorts(ioActions, *output, outputPorts, FourCC("rcal"));
  if (!inputPorts.empty()) RecordActivePorts(ioActions, *input, inputPorts, FourCC("rcal"));
  RecordActivePorts(ioActions, *baseband, {uplinkDestination, downlinkSource}, FourCC("raud"));

  CallRoleMap roles;
  roles.emplace(kCallDeviceRole_Baseband, PhysicalDevicePortAssociation::ForInputSubPortAndOutputPort(
                                              baseband, downlinkSource, uplinkDestination, {}));
  roles.emplace(kCallDeviceRole_UserUplink,
                PhysicalDevicePortAssociation::ForInputSubPortOnStream(input, uplinkSource, 0, uplinkSubPorts));
  PhysicalDevicePortAssociation downlinkDevice = PhysicalDevicePortAssociation::ForOutputPort(output, downlinkDestination);
  if (hac != nullptr) downlinkDevice.AddPortToStream(hac->mDestinationPort.get(), 0);
  roles.emplace(kCallDeviceRole_UserDownlink, std::move(downlinkDevice));
  std::set<uint32_t> portTypes{uplinkType, downlinkType, downlinkSource->GetPortType(),
                               uplinkDestination->GetPortType()};
  if (hac != nullptr) portTypes.insert(FourCC("phac"));
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "Instantiating AggregateDevice_Call for { %s / %s } Plodwick.",
                 FourCCToString(uplinkType).c_str(), FourCCToString(downlinkType).c_str());
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "- Input Device:    %s.", input->GetDescription().c_str());
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "- Output Device:   %s.", output->GetDescription().c_str());
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "- Baseband Device: %s.", baseband->GetDescription().c_str());
  if (telemetry != nullptr) {
    Port* const source = telemetry->mSourcePort.get();
    OX_POSTCONDITION(kLogArea_RoutingHandler, source != nullptr && source->GetOwningDevice() != nullptr);
    roles.emplace(kCallDeviceRole_SpeakerTelemetry,
                  PhysicalDevicePortAssociation::ForInputSubPortOnStream(source->GetOwningDevice(), source, 0, {}));
    portTypes.insert(source->GetPortType());
  }
  AggregateDevice::IODelegateList delegates = HapticDebugCapturesPolicy::SetupHapticDebugDelegate(mType, inRoute, microphones);
  std::unique_ptr<AggregateDevice_Call> aggregate =
      AggregateDevice_Call::Create(roles, *info.mRoute, info.mDiagnosticsContext, info.mSystemAudioEffectsSettings,
                                   info.mDiagnosticsContext.mCategoryMode.mOutputMode, portTypes, std::move(delegates));

  // The default mode's settings, whatever the call's mode.
  const VolumeControlSettings& sidetone = downlink->mConnectionProperties->GetVolumeControlSettings(
      PortConfigurationKey(kPortConfigurationSide_Destination, kRoutingDefaultMode, downlinkDestination->GetSubType()));
  if (sidetone) {
    aggregate->SetSampleRateInterestHandler(
        CreateSidetoneManager(*uplinkSource, *downlinkDestination, sidetone.Value()));
  }

  std::vector<std::shared_ptr<VolumeControl>> volumes;
  const std::weak_ptr<VolumeControl> outputVolume = output->GetVolumeControl(true, downlinkType);
  utilities::ConfigureVolumeControl(LockWeakPtr(outputVolume, "Unable to locate output volume control").get(),
                                    aggregate.get(), downlinkDestination, downlink->mConnectionProperties, info, 0, {});
  volumes.push_back(std::make_shared<HardwareVolumeControl>(outputVolume));
  if (hac != nullptr) volumes.push_back(utilities::MakeHACVolume(*output, *hac, aggregate.get(), info));
  const std::weak_ptr<VolumeControl> inputVolume = control->GetVolumeControl(false, uplinkType);
  utilities::ConfigureInputVolumeControl(LockWeakPtr(inputVolume, "Unable to locate input volume control.").get(),
                                         aggregate.get(), true, true, uplinkSource, downlinkDestination, uplinkSubPorts,
                                         uplink->mConnectionProperties, mode, info.mModeVolumeSettings);
  if (const ConcreteConnection* anc = utilities::GetConnectionForRole(inRoles, kPortRole_NoiseCancellationReference)) {
    utilities::SetUpANCMonitor(*anc, info, mode, output, uplinkSource, downlinkDestination, ioActions, "Voicecall");
  }

  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = control;
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(volumes);
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

}  // namespace ox
