/*
 * Serves a route of one input port and one output port, with optional connections beside them.
 * ProcessRoute picks the capturing device, prepares the input side and then the output side, has
 * CreateAggregateDevice build the aggregate, ties sidetone, volumes and power budget to it and
 * fills ioResult last. Capture may move to another device than the one that controls the input, so
 * InputDevices carries both: the IO device goes into the aggregate, the control device supplies
 * the input volume. The sidetone manager comes from a virtual call, with one version defined at
 * the end.
 */
#include "routing/handlers/RoutingHandler_PlaybackAndRecord_GenericConfig1.h"

#include <memory>
#include <set>
#include <string>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/FourCC.h"
#include "devices/Device_Codec_Kelvane.h"
#include "dsp/SidetoneManager.h"
#include "hal/MuteControl.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "routing/engine/RoutingManager.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/SoftwareOnlyVolumeControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr int32_t kWhat = static_cast<int32_t>(FourCC("what"));

std::string UIDOf(const PhysicalDevice& inDevice) { return detail::PortText(inDevice.CopyUID()); }

// The exception line names the expression that came out null.
[[noreturn]] void ThrowNoDevice(const char* inExpression, const std::string& inMessage) {
  // The text reaches the log alone, as in "EXCEPTION (kWhat) [inputIODevice is NULL]: could not
  // get voice device"; the exception itself carries just the code.
  const std::string head = std::string("EXCEPTION (kWhat) [") + inExpression + " is NULL]: ";
  OX_LOG_QUOTED_(kLogArea_RoutingHandler, head.c_str(), "%s", inMessage.c_str());
  throw VLException(kWhat);
}

// Returns a device or throws, so callers use the result without a null check.
PhysicalDevice* PortDevice(const Port& inPort, const char* inExpression) {
  PhysicalDevice* const device = inPort.GetOwningDevice();
  if (device == nullptr) {
    ThrowNoDevice(inExpression, "could not get device for port \"" + detail::PortText(inPort.GetDisplayName()) +
                                    "\" (type: '" + FourCCToString(inPort.GetPortType()) + "').");
  }
  return device;
}

// ChooseInputDevices returns with both pointers set. They differ only when a codec input is
// captured through "Voice" or "Reference".
struct InputDevices {
  PhysicalDevice* mControl = nullptr;
  PhysicalDevice* mIO = nullptr;
  // Filled for an input on the codec only; otherwise empty, and passed that way to the setup of
  // the haptic debug delegate.
  std::vector<uint32_t> mClientSubPortIDs;
};

// The codec's microphones go through "Voice" (or "Reference" for a headset of the remote bus)
// when the route asks for more of them than the codec captures at once.
InputDevices ChooseInputDevices(Port& inInputPort, const Port& inOutputPort, const ConcreteConnection& inInput,
                                const MultiRouteProcessingInfo& inInfo, uint32_t inMode) {
  InputDevices devices;
  PhysicalDevice* const own = PortDevice(inInputPort, "inputIODevice");
  if (UIDOf(*own) != "Codec") {
    devices.mControl = devices.mIO = own;
    return devices;
  }
  devices.mControl = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  if (devices.mControl == nullptr) ThrowNoDevice("inputControlDevice", "could not get codec device");
  const std::vector<uint32_t> subPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(
      devices.mControl, &inInputPort, inInfo, inInput.mConnectionProperties, inMode);
  devices.mClientSubPortIDs = utilities::ToClientSubPortIDs(subPorts, &inInputPort);
  devices.mIO = devices.mControl;
  const auto* const codec = dynamic_cast<const Device_Codec_Kelvane*>(devices.mControl);
  // A codec device of another class counts as capturing 2. The comparison uses the client's
  // sub-port IDs: with a capacity of 2, two IDs stay on "Codec" and three move the capture to
  // another device.
  const uint32_t capacity = codec != nullptr ? codec->GetMaxInputChannelCount() : 2;
  if (capacity >= devices.mClientSubPortIDs.size()) return devices;
  if (inOutputPort.GetSubType() == FourCC("ht47")) {
    devices.mIO = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Reference"));
    if (devices.mIO == nullptr) ThrowNoDevice("inputIODevice", "could not get reference device");
  } else {
    devices.mIO = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Voice"));
    if (devices.mIO == nullptr) ThrowNoDevice("inputIODevice", "could not get voice device");
  }
  return devices;
}

// 1 outside the voice-processing modes; in them 2, or with Tessary 3 unless the route also takes
// an LE input.
uint32_t LEContentType(const MultiRouteProcessingInfo& inInfo, uint32_t inMode) {
  if (!IsVoiceProcessingMode(inMode)) return 1;
  // Without Tessary the connections are not looked at. With it inInfo.mRoute must be non-null,
  // which ProcessRoute checks before it gets here; one "plei" source anywhere in the route is
  // enough for 2.
  if (!inInfo.mDiagnosticsContext.mTessaryActive) return 2;
  for (const ConcreteConnection& connection : inInfo.mRoute->mConnections) {
    if (connection.mSourcePort != nullptr && connection.mSourcePort->GetPortType() == FourCC("plei")) return 2;
  }
  return 3;
}

}  // namespace

int32_t RoutingHandler_PlaybackAndRecord_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                                      RoutingHandlerActionList& ioActions,
                                                                      DeviceContext& ioResult,
                                                                      const PortRoleMap& inRoles) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_LOG_NOTE(kLogArea_RoutingHandler, "Activating route %s", info.Description().c_str());
  const ConcreteConnection* const input = utilities::GetConnectionForRole(inRoles, kPortRole_Input);
  OX_PRECONDITION(kLogArea_RoutingHandler, input != nullptr);
  const ConcreteConnection* const output = utilities::GetConnectionForRole(inRoles, kPortRole_Output);
  OX_PRECONDITION(kLogArea_RoutingHandler, output != nullptr);
  Port* const inputPort = input->mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, inputPort != nullptr);
  Port* const outputPort = output->mDestinationPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, outputPort != nullptr && info.mRoute != nullptr);
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t inputType = inputPort->GetPortType();
  const uint32_t outputType = outputPort->GetPortType();

  // Runs before anything is recorded, so a missing codec, "Voice" or "Reference" device throws
  // with ioActions unchanged.
  const InputDevices inputs = ChooseInputDevices(*inputPort, *outputPort, *input, info, mode);
  if (inputType == FourCC("pdln") && outputType == FourCC("puln")) {
    utilities::SetBasebandVoiceDestination({FourCC("csrc"), FourCC("glob"), 0}, &ioActions, FourCC("bb2w"));
    utilities::SetBasebandVoiceDestination({FourCC("mdds"), FourCC("ptru"), 0}, &ioActions, FourCC("ap2d"));
  }
  utilities::ApplyDeviceProperties(inputs.mIO, 0, mode, input->mConnectionProperties, &ioActions);
  // Goes to the input port's own device, unlike the properties above: when three microphones move
  // the capture to "Voice", that device gets the properties and the codec the wind filter.
  utilities::ApplyCodecWindFilter(info, mode, inputType, inputPort->GetOwningDevice());
  // Resolved for the device that captures, so the list can differ from the one ChooseInputDevices
  // took for the codec. It is reused for the aggregate and the input volume.
  const std::vector<uint32_t> inputSubPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(
      inputs.mIO, inputPort, info, input->mConnectionProperties, mode);
  utilities::ActivateSubPorts(inputSubPorts, inputPort, inputs.mIO);

  PhysicalDevice* const outputDevice = PortDevice(*outputPort, "outputIODevice");
  if (outputType == FourCC("prec")) utilities::ConfigureSpeakerChannelsForReceiver(*info.mRoute, ioActions);
  utilities::RecordOutputUnmute(*outputDevice, outputType, ioActions, utilities::UnmuteCheck::kSettable);
  utilities::ApplyDeviceProperties(outputDevice, 1, mode, output->mConnectionProperties, &ioActions);
  const ConcreteConnection* const hac = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
  // The hearing-aid output shares the main output's device, so its unmute is recorded there under
  // its own port type, without the settable check used above.
  if (hac != nullptr && hac->mDestinationPort != nullptr) {
    utilities::CheckHACConnection(*hac, *outputPort, *outputDevice, inRoles);
    utilities::RecordOutputUnmute(*outputDevice, FourCC("phac"), ioActions, utilities::UnmuteCheck::kNone);
  }
  if (const ConcreteConnection* anc = utilities::GetConnectionForRole(inRoles, kPortRole_NoiseCancellationReference)) {
    utilities::SetUpANCMonitor(*anc, info, mode, outputDevice, inputPort, outputPort, ioActions,
                               "Playback and Record");
  }
  // An LE output takes this branch whatever its subtype, so it never reaches the sample-rate step
  // below.
  if (outputType == FourCC("pleo")) {
    const uint32_t content = LEContentType(info, mode);
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Setting BTLE content type %u", content);
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(
        *outputDevice, CorvailPropertyAddress{FourCC("bact"), FourCC("glob"), 0}, content, 1));
  } else if (outputPort->GetSubType() == FourCC("ht47")) {
    utilities::SetUsageCaseSampleRateForMode(mode, outputDevice);
  }
  utilities::ActivateSubPorts(
      utilities::GetBuiltInMicSubPortsForMode(outputDevice, outputPort, info, output->mConnectionProperties, mode),
      outputPort, outputDevice);

  // Comes after both sides are set up. The local pointer owns the aggregate until the results are
  // published, so an early return or an exception destroys it.
  std::unique_ptr<AggregateDevice> aggregate = CreateAggregateDevice(
      *inputs.mIO, *outputDevice, *inputPort, *outputPort, inputSubPorts, inRoute, inputs.mClientSubPortIDs, inRoles,
      ioActions);
  // The call modes leave the check to Tessary's routes.
  const bool checksProtection = !utilities::IsVoiceProcessingCallMode(mode) || info.mDiagnosticsContext.mTessaryActive;
  if (checksProtection && !utilities::HasRequiredSpeakerProtection({outputType}, aggregate.get())) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "HAL Speaker Protection is missing. Failing route %s",
                 info.Description().c_str());
    // ioResult is still untouched, while the actions recorded so far stay in ioActions for the
    // caller to deal with.
    return 1;
  }
  // Looked up by destination side, mode and the output's subtype; without settings for that key
  // the route gets no sidetone manager.
  const VolumeControlSettings& sidetone = output->mConnectionProperties->GetVolumeControlSettings(
      PortConfigurationKey(kPortConfigurationSide_Destination, mode, outputPort->GetSubType()));
  if (sidetone) {
    aggregate->SetSampleRateInterestHandler(CreateSidetoneManager(*inputPort, *outputPort, sidetone.Value()));
  }
  utilities::ConfigureBluetoothA2DPProperty(inRoute, &ioActions);

  const std::weak_ptr<MuteControl> mute = outputDevice->GetMuteControl(true, outputType);
  // Taken from the control device, so a capture through "Voice" still uses the codec's volume.
  const std::weak_ptr<VolumeControl> inputVolume = inputs.mControl->GetVolumeControl(false, inputType);
  // The device's mute control must be alive even when the software-only control below is published
  // in its place.
  OX_THROW_IF(kLogArea_RoutingHandler, mute.expired(), std::runtime_error, "Unable to locate mute control.");
  const boost::optional<uint32_t> global = utilities::GetPerOXTVolumeDescription(info, inRoles, kPortRole_Output, false);
  std::vector<std::shared_ptr<VolumeControl>> volumes;
  // Stays null unless the route's volume description asks for software-only volume; the publishing
  // step below tests it to tell the two cases apart.
  std::shared_ptr<VolumeControl> softwareOnly;
  if (global && *global == SoftwareOnly) {
    softwareOnly = std::make_shared<SoftwareOnlyVolumeControl>(FourCC("outp"), 0, 0, nullptr, -55.0, 0.0);
    utilities::ConfigureVolumeControl(softwareOnly.get(), aggregate.get(), outputPort, output->mConnectionProperties,
                                      info, 0, {});
  } else {
    volumes.push_back(utilities::MakeOutputVolume(info, *output, *outputPort, aggregate.get(), ioActions,
                                                  "Unable to locate volume control"));
  }
  if (hac != nullptr) volumes.push_back(utilities::MakeHACVolume(*outputDevice, *hac, aggregate.get(), info));
  // Configured whether or not the control is published below. The raw pointer comes from a
  // temporary that lives to the end of the statement, so it is good for this call only.
  utilities::ConfigureInputVolumeControl(LockWeakPtr(inputVolume).get(), aggregate.get(), true, false, inputPort,
                                         outputPort, inputSubPorts, input->mConnectionProperties, mode,
                                         info.mModeVolumeSettings);

  AggregateDeviceUtilities::ApplyFixedBufferFrameSize(*aggregate);
  utilities::SetIOCycleUsage(aggregate.get());
  utilities::ReapplyPowerBudget(aggregate.get(), &ioActions, inRoles, mode);

  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = inputs.mControl;
  if (softwareOnly != nullptr) {
    // One object serves as volume and mute, so both sets refer to the same state.
    ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::shared_ptr<Object>(softwareOnly));
    ioResult.mOutputMuteControls = std::make_shared<ControlSet>(std::shared_ptr<Object>(softwareOnly));
  } else {
    ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(volumes);
    ioResult.mOutputMuteControls = std::make_shared<ControlSet>(MakeWeakObjectProxy(mute));
  }
  // The null control stays when the mode does not use an input volume, so the published set has an
  // entry either way.
  std::shared_ptr<VolumeControl> published = std::make_shared<NullControl>();
  if (utilities::ModeUsesInputVolumeControl(mode, inputs.mControl)) {
    published = std::make_shared<HardwareVolumeControl>(inputVolume);
  }
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(published);
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

std::unique_ptr<SidetoneManager> RoutingHandler_PlaybackAndRecord_Q24::CreateSidetoneManager(
    const Port& inInputPort, const Port& inOutputPort, const VariTypeMap& inSettings) const {
  // The codec is tested first, and only on a non-null output device. For the rest the input's
  // device wins if it has the 'asse' property; without it the output's device is taken, and when
  // that is null the check below turns it into an exception.
  PhysicalDevice* const outputDevice = inOutputPort.GetOwningDevice();
  PhysicalDevice* sidetoneDevice = nullptr;
  if (outputDevice != nullptr && UIDOf(*outputDevice) == "Codec") {
    sidetoneDevice = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  } else {
    PhysicalDevice* const inputDevice = inInputPort.GetOwningDevice();
    const bool inputHasSidetone =
        inputDevice != nullptr && inputDevice->HasProperty({FourCC("asse"), FourCC("ptru"), 0});
    sidetoneDevice = inputHasSidetone ? inputDevice : outputDevice;
  }
  if (sidetoneDevice == nullptr) ThrowNoDevice("sidetoneDevice", "could not get sidetone device");
  return std::make_unique<SidetoneManager>(sidetoneDevice, inSettings);
}

}  // namespace ox
