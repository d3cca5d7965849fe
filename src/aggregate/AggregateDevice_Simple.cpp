#include "aggregate/AggregateDevice_Simple.h"

#include <utility>

#include "aggregate/PhysicalDeviceDescription.h"
#include "device/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "dsp/DSPChain.h"
#include "physical/Stream_HAL_Common.h"
#include "ports/Port.h"
#include "routing/RouteUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

bool IsSpeakerDevice(const PhysicalDevice& inDevice) {
  return TL::QB::ConvertToStdString(inDevice.CopyUID().Get()) == "Speaker";
}

// The first stream of the direction that carries a port; 0 when none does.
uint32_t ClientStreamIndex(const PhysicalDeviceDescription& inDescription, bool inIsOutput) {
  const std::vector<PortList>& streams = inIsOutput ? inDescription.mOutputStreamPorts : inDescription.mInputStreamPorts;
  for (uint32_t i = 0; i < streams.size(); ++i) {
    if (!streams[i].empty()) return i;
  }
  return 0;
}

std::vector<std::shared_ptr<VirtualStream>> MakeClientStream(AggregateDevice& inAggregate, uint32_t inMode,
                                                             const SystemAudioEffectsSettings& inEffects,
                                                             bool inIsOutput,
                                                             const PhysicalDevicePortAssociation& inAssociation,
                                                             const ConcreteRoute& inRoute) {
  const PhysicalDeviceDescription description = DescribePhysicalDevice(inAssociation);
  std::vector<std::shared_ptr<VirtualStream>> streams;
  streams.push_back(RouteUtilities::CreateVirtualStreamForRoute(inAggregate, inMode, inEffects, inIsOutput ? 1 : 0,
                                                                ClientStreamIndex(description, inIsOutput),
                                                                description, inRoute));
  return streams;
}

}  // namespace

StreamUsageMask AggregateDevice_Simple::MakeInputStreamUsage(const PhysicalDevicePortAssociation* inInput,
                                                             const PhysicalDevicePortAssociation* inOutput,
                                                             const SpeakerInputUsageSettings& inSettings) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inOutput != nullptr && inOutput->GetPhysicalDevice() != nullptr);
  const PhysicalDevice& speaker = *inOutput->GetPhysicalDevice();
  const uint32_t speakerInputs = speaker.GetNumberStreams(false);
  const Option<uint32_t> tap = speaker.GetTapStreamIndex();
  StreamUsageMask mask;
  uint32_t inputs = 0;
  if (inInput != nullptr && inInput->GetPhysicalDevice() != nullptr) {
    inputs = inInput->GetPhysicalDevice()->GetNumberStreams(false);
    if (inputs != 0) {
      mask.push_back(1);
      mask.insert(mask.end(), inputs - 1, 0);
    }
  }
  switch (inSettings.deviceInputUsage) {
    case SpeakerInputUsageSettings::Telemetry:
      OX_PRECONDITION(kLogArea_AggregateDevice, IsSpeakerDevice(speaker) && speakerInputs > 0);
      mask.push_back(2);
      mask.insert(mask.end(), speakerInputs - 1, 0);
      break;
    case SpeakerInputUsageSettings::Tapstream:
      OX_PRECONDITION(kLogArea_AggregateDevice, tap.HasValue());
      OX_PRECONDITION(kLogArea_AggregateDevice, tap.Value() == 0 || (tap.Value() == 1 && speakerInputs >= 2));
      if (tap.Value() == 1) mask.push_back(0);
      mask.push_back(2);
      break;
    case SpeakerInputUsageSettings::TapstreamAndTelemetry:
      // A missing tap index is refused like every other unusable speaker.
      OX_PRECONDITION(kLogArea_AggregateDevice, IsSpeakerDevice(speaker) && speakerInputs >= 2);
      OX_PRECONDITION(kLogArea_AggregateDevice, tap.HasValue() && tap.Value() == 1);
      mask.push_back(2);
      mask.push_back(2);
      break;
    default:
      break;
  }
  const uint32_t expected = inputs + (inInput != inOutput ? speakerInputs : 0);
  if (mask.size() != expected) {
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "InputStreamUsage mask size (%zu) does not match the number of input streams (%u). Device "
                 "Descriptions {input: %s, output: %s}",
                 mask.size(), expected, inInput != nullptr ? inInput->GetDescription().c_str() : "none",
                 inOutput->GetDescription().c_str());
    // A mask the cycle cannot follow is refused now rather than failing every cycle.
    OX_PRECONDITION(kLogArea_AggregateDevice, mask.size() == expected);
  }
  return mask;
}

PhysicalDevice* AggregateDevice_Simple::FindMasterDevice(const AggregateTopology& inTopology) {
  for (const auto& stack : inTopology) {
    if (stack.empty()) continue;
    PhysicalDevice* device = stack.front().lock().get();
    if (device != nullptr && device->CanBeMasterDevice()) return device;
  }
  if (inTopology.empty() || inTopology.front().empty()) return nullptr;
  return inTopology.front().front().lock().get();
}

AggregateDevice_Common::CreationArguments AggregateDevice_Simple::Complete(
    CreationArguments inArguments, const PhysicalDevicePortAssociation* inInput,
    const PhysicalDevicePortAssociation* inOutput, const SpeakerInputUsageSettings& inSettings) {
  inArguments.mInputDevices.clear();
  inArguments.mOutputDevices.clear();
  if (inInput != nullptr) inArguments.mInputDevices.push_back(*inInput);
  if (inOutput != nullptr) inArguments.mOutputDevices.push_back(*inOutput);
  // A kind may bring its own mask for a device that is not an output of the aggregate.
  if (inSettings.deviceInputUsage != SpeakerInputUsageSettings::None) {
    inArguments.mInputStreamUsage = MakeInputStreamUsage(inInput, inOutput, inSettings);
  }
  if (inArguments.mMasterDevice == nullptr) inArguments.mMasterDevice = FindMasterDevice(inArguments.mTopology);
  inArguments.mDontPad = 1;
  return inArguments;
}

AggregateDevice_Simple::AggregateDevice_Simple(CreationArguments inArguments,
                                               const PhysicalDevicePortAssociation* inInput,
                                               const PhysicalDevicePortAssociation* inOutput,
                                               const SpeakerInputUsageSettings& inSettings)
    : AggregateDevice_Common(Complete(std::move(inArguments), inInput, inOutput, inSettings)),
      mSpeakerInputUsageSettings(inSettings),
      mNembraDucking(IsNembraDuckingForSpeakerEnabled()) {
  if (inOutput != nullptr) mSpeakerDevice = inOutput->GetPhysicalDevice();
  if (mSpeakerDevice != nullptr && inSettings.deviceInputUsage != SpeakerInputUsageSettings::None) {
    mSpeakerInputPorts = MakeSpeakerInputPorts(inOutput, inSettings);
  }
  if (mSpeakerDevice != nullptr && inSettings.deviceInputUsage != SpeakerInputUsageSettings::None) {
    const Option<uint32_t> tap = mSpeakerDevice->GetTapStreamIndex();
    mSpeakerStreamIndices = {0, tap.HasValue() ? tap.Value() : 0};
  }
}

AggregateDevice_Common::CreationArguments AggregateDevice_Simple::MakeCreationArguments(
    const ConcreteRoute& inRoute, const DiagnosticsContext& inDiagnostics, IODelegateList inIODelegates,
    std::set<uint32_t> inPortTypes, const Option<std::string>& inClockDeviceUID) {
  CreationArguments arguments;
  arguments.mDeviceType = inRoute.mIdentity.mDeviceType;
  arguments.mModeSettings = inRoute.mPerModeSettings;
  arguments.mRouteRecord.mDeviceIdentity = inDiagnostics.mDeviceIdentity;
  arguments.mRouteRecord.mCategory = inDiagnostics.mCategoryMode.mCategory;
  arguments.mRouteRecord.mMode = inDiagnostics.mCategoryMode.mMode;
  arguments.mIODelegates = std::move(inIODelegates);
  arguments.mRoutePortTypes = std::move(inPortTypes);
  arguments.mClockUIDs.first = inClockDeviceUID;
  return arguments;
}

void AggregateDevice_Simple::CreateVirtualStreams(const PhysicalDevicePortAssociation* inInput,
                                                  const PhysicalDevicePortAssociation* inOutput,
                                                  const ConcreteRoute& inRoute, const CategoryMode& inStreamSettings,
                                                  const SystemAudioEffectsSettings& inEffects,
                                                  const Option<SystemAudioEffectsSettings>& inOutputModeEffects) {
  ApplyStreamUsageMasks();
  std::vector<std::shared_ptr<VirtualStream>> inputs;
  std::vector<std::shared_ptr<VirtualStream>> outputs;
  if (inInput != nullptr) inputs = MakeClientStream(*this, inStreamSettings.mMode, inEffects, false, *inInput, inRoute);
  if (inOutput != nullptr) {
    const bool hasOutputMode = inStreamSettings.mOutputMode.HasValue();
    OX_ASSERT(kLogArea_AggregateDevice, hasOutputMode == inOutputModeEffects.HasValue(),
              "Optional Output Mode has_value(%d) and OutputMode SystemAudioEffectsSettings has_value(%d) must match",
              hasOutputMode ? 1 : 0, inOutputModeEffects.HasValue() ? 1 : 0);
    const uint32_t mode = hasOutputMode ? inStreamSettings.mOutputMode.Value() : inStreamSettings.mMode;
    SystemAudioEffectsSettings effects =
        hasOutputMode && inOutputModeEffects.HasValue() ? inOutputModeEffects.Value() : inEffects;
    effects.mEffectFlags &= 3;  // the output stream knows only the two low effect bits
    outputs = MakeClientStream(*this, mode, effects, true, *inOutput, inRoute);
  }
  SetVirtualStreams(std::move(inputs), std::move(outputs));
  InitializeStreamUsage();
}

CorvailStreamBasicDescription& AggregateDevice_Simple::RefreshSpeakerInputFormat(uint32_t inEntry) {
  OX_PRECONDITION(kLogArea_AggregateDevice, mSpeakerDevice != nullptr && mSpeakerStreamIndices.size() == 2);
  const uint32_t index = mSpeakerStreamIndices[inEntry];
  OX_PRECONDITION(kLogArea_AggregateDevice, mSpeakerDevice->GetNumberStreams(false) > index);
  CorvailStreamBasicDescription& format = mSpeakerInputFormats[inEntry];
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, mSpeakerDevice->GetStreamByIndex(false, index)->GetCurrentFormat(format),
                    "Could not read the speaker input stream's format");
  format.mSampleRate = GetNominalSampleRate();
  return format;
}

CorvailStatus AggregateDevice_Simple::ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                                                const CorvailStreamBasicDescription& inDeviceFormat,
                                                                const CorvailStreamBasicDescription& inClientFormat) {
  const uint32_t usage = mSpeakerInputUsageSettings.deviceInputUsage;
  if (usage > SpeakerInputUsageSettings::TapstreamAndTelemetry) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "%s", "ASSERTION FAILURE: Unsupported speaker input");
    return 0;
  }
  const bool tap = !inIsOutput && (usage == SpeakerInputUsageSettings::Tapstream ||
                                   usage == SpeakerInputUsageSettings::TapstreamAndTelemetry);
  const bool telemetry = inIsOutput && (usage == SpeakerInputUsageSettings::Telemetry ||
                                        usage == SpeakerInputUsageSettings::TapstreamAndTelemetry);
  if (!tap && !telemetry) {
    return AggregateDevice_Common::ApplyPhysicalStreamFormat(inIsOutput, inChain, inDeviceFormat, inClientFormat);
  }
  const VLStreamBasicDescription speaker(RefreshSpeakerInputFormat(tap ? 1 : 0));
  const VLStreamBasicDescription client(inClientFormat);
  const VLStreamBasicDescription device(inDeviceFormat);
  const std::vector<VLStreamBasicDescription> buses{client, speaker};
  const double latency = GetHALLatencySeconds(inIsOutput);
  return inIsOutput ? inChain.SetChainFormat(client, buses, device, latency)
                    : inChain.SetChainFormat(device, buses, client, latency);
}

std::unique_ptr<AudioIOMonitor> AggregateDevice_Simple::ConfigureIOMonitors(StreamCaptureFlags inFlags) {
  std::unique_ptr<AudioIOMonitor> monitor = AggregateDevice_Common::ConfigureIOMonitors(inFlags);
  constexpr StreamCaptureFlags kPrimary = 2;
  const uint32_t usage = mSpeakerInputUsageSettings.deviceInputUsage;
  const bool tap = usage == SpeakerInputUsageSettings::Tapstream || usage == SpeakerInputUsageSettings::TapstreamAndTelemetry;
  if (tap && monitor != nullptr && !mSpeakerInputPorts.empty() && (inFlags & kPrimary) != 0 &&
      mSpeakerStreamIndices.size() == 2) {
    monitor->SetStreamFormat({0, 1, 0, mSpeakerStreamIndices[1]}, mSpeakerInputFormats[1], mSpeakerInputPorts);
  }
  return monitor;
}

PortList AggregateDevice_Simple::MakeSpeakerInputPorts(const PhysicalDevicePortAssociation* inOutput,
                                                       const SpeakerInputUsageSettings& inSettings) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inOutput != nullptr && inOutput->GetPhysicalDevice() != nullptr);
  const auto& inputs = inOutput->GetInputPortsByStream();
  uint32_t stream = 0;
  switch (inSettings.deviceInputUsage) {
    case SpeakerInputUsageSettings::Telemetry:
      break;
    case SpeakerInputUsageSettings::Tapstream:
    case SpeakerInputUsageSettings::TapstreamAndTelemetry: {
      const Option<uint32_t> tap = inOutput->GetPhysicalDevice()->GetTapStreamIndex();
      OX_PRECONDITION(kLogArea_AggregateDevice, tap.HasValue() && tap.Value() < inputs.size());
      stream = tap.Value();
      break;
    }
    default:
      OX_LOG_ERROR(kLogArea_AggregateDevice, "%s", "ASSERTION FAILURE: Unsupported speaker input");
      return {};
  }
  PortList ports;
  if (stream >= inputs.size()) return ports;
  for (Port* port : inputs[stream]) {
    if (port != nullptr) ports.push_back(port->shared_from_this());
  }
  return ports;
}

AggregateTopology AggregateDevice_SingleDevice::BuildTopology(const std::shared_ptr<PhysicalDevice>& inDevice) {
  OX_THROW_IF(kLogArea_AggregateDevice, inDevice == nullptr, std::logic_error, "inDevice is NULL.");
  AggregateTopology topology{{inDevice}};
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for single aggregate device:");
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "- PhysicalDevice ID %u (uid: \"%s\").", inDevice->GetObjectID(),
                 TL::QB::ConvertToStdString(inDevice->CopyUID().Get()).c_str());
  return topology;
}

namespace {
AggregateDevice_Common::CreationArguments WithTopology(AggregateDevice_Common::CreationArguments inArguments,
                                                       const std::shared_ptr<PhysicalDevice>& inDevice) {
  inArguments.mTopology = AggregateDevice_SingleDevice::BuildTopology(inDevice);
  return inArguments;
}
}  // namespace

AggregateDevice_SingleDevice::AggregateDevice_SingleDevice(const std::shared_ptr<PhysicalDevice>& inDevice,
                                                           const PhysicalDevicePortAssociation& inAssociation,
                                                           bool inUseForInput, bool inUseForOutput,
                                                           CreationArguments inArguments,
                                                           const SpeakerInputUsageSettings& inSettings)
    : AggregateDevice_Simple(WithTopology(std::move(inArguments), inDevice), inUseForInput ? &inAssociation : nullptr,
                             inUseForOutput ? &inAssociation : nullptr, inSettings) {}

namespace {
AggregateDevice_Common::CreationArguments AuxInputArguments(AggregateDevice_Common::CreationArguments inArguments,
                                                            const PhysicalDevicePortAssociation& inInput,
                                                            const PhysicalDevicePortAssociation& inTap) {
  inArguments.mTopology = AggregateDevice_AuxInput::BuildTopology(inInput, inTap);
  // The tap device's streams follow the capture device's in the host aggregate.
  inArguments.mInputStreamUsage =
      AggregateDevice_Simple::MakeInputStreamUsage(&inInput, &inTap, SpeakerInputUsageSettings{SpeakerInputUsageSettings::Tapstream});
  return inArguments;
}
}  // namespace

AggregateTopology AggregateDevice_AuxInput::BuildTopology(const PhysicalDevicePortAssociation& inInput,
                                                          const PhysicalDevicePortAssociation& inTap) {
  PhysicalDevice* const capture = inInput.GetPhysicalDevice();
  PhysicalDevice* const tap = inTap.GetPhysicalDevice();
  OX_PRECONDITION(kLogArea_AggregateDevice, capture != nullptr && tap != nullptr && tap->GetTapStreamIndex().HasValue());
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Build topology for auxiliary input aggregate device:");
  AggregateTopology topology{{capture->shared_from_this()}, {tap->shared_from_this()}};
  for (const auto& stack : topology) {
    for (const auto& weak : stack) {
      const std::shared_ptr<PhysicalDevice> device = weak.lock();
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "  - PhysicalDevice ID %u: %s", device->GetObjectID(),
                     device->GetDescription().c_str());
    }
  }
  return topology;
}

AggregateDevice_AuxInput::AggregateDevice_AuxInput(const PhysicalDevicePortAssociation& inInput,
                                                   const PhysicalDevicePortAssociation& inTap,
                                                   CreationArguments inArguments)
    : AggregateDevice_Simple(AuxInputArguments(std::move(inArguments), inInput, inTap), &inInput, nullptr, {}) {}

}  // namespace ox
