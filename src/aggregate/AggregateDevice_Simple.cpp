#include "aggregate/AggregateDevice_Simple.h"

#include <utility>

#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "dsp/DSPChain.h"
#include "physical/Stream_HAL_Common.h"
#include "ports/Port.h"
#include "utilities/TolvaneQB.h"
#include "aggregate/PhysicalDeviceDescription.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "streams/VirtualStream.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RouteUtilities.h"

namespace ox {

namespace {

bool IsSpeakerDevice(const PhysicalDevice& inDevice) {
  return TL::QB::ConvertToStdString(inDevice.CopyUID().Get()) == "Speaker";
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
    const PhysicalDevicePortAssociation* inOutput, const PhysicalDevicePortAssociation* inSpeaker,
    const SpeakerInputUsageSettings& inSettings) {
  inArguments.mInputDevices.clear();
  inArguments.mOutputDevices.clear();
  if (inInput != nullptr) inArguments.mInputDevices.push_back(*inInput);
  if (inOutput != nullptr) inArguments.mOutputDevices.push_back(*inOutput);
  inArguments.mInputStreamUsage.clear();
  if (inSettings.deviceInputUsage != SpeakerInputUsageSettings::None) {
    inArguments.mInputStreamUsage = MakeInputStreamUsage(inInput, inSpeaker, inSettings);
  }
  if (inArguments.mMasterDevice == nullptr) inArguments.mMasterDevice = FindMasterDevice(inArguments.mTopology);
  inArguments.mDontPad = 1;
  return inArguments;
}

AggregateDevice_Simple::AggregateDevice_Simple(CreationArguments inArguments,
                                               const PhysicalDevicePortAssociation* inInput,
                                               const PhysicalDevicePortAssociation* inOutput,
                                               const SpeakerInputUsageSettings& inSettings)
    : AggregateDevice_Simple(std::move(inArguments), inInput, inOutput, inOutput, inSettings) {}

AggregateDevice_Simple::AggregateDevice_Simple(CreationArguments inArguments,
                                               const PhysicalDevicePortAssociation* inInput,
                                               const PhysicalDevicePortAssociation* inOutput,
                                               const PhysicalDevicePortAssociation* inSpeaker,
                                               const SpeakerInputUsageSettings& inSettings)
    : AggregateDevice_Common(Complete(std::move(inArguments), inInput, inOutput, inSpeaker, inSettings)),
      mSpeakerInputUsageSettings(inSettings),
      mNembraDucking(IsNembraDuckingForSpeakerEnabled()) {
  if (inSpeaker != nullptr) mSpeakerDevice = inSpeaker->GetPhysicalDevice();
  if (mSpeakerDevice != nullptr && inSettings.deviceInputUsage != SpeakerInputUsageSettings::None) {
    mSpeakerInputPorts = MakeSpeakerInputPorts(inSpeaker, inSettings);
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
    monitor->SetStreamFormat({0, 1, 0, static_cast<int32_t>(mSpeakerStreamIndices[1])}, mSpeakerInputFormats[1], mSpeakerInputPorts);
  }
  return monitor;
}

void AggregateDevice_Simple::CreateVirtualStreams(const PhysicalDevicePortAssociation* inInput,
                                                  const PhysicalDevicePortAssociation* inOutput,
                                                  const ConcreteRoute& inRoute,
                                                  const CategoryMode& inStreamSettings,
                                                  const SystemAudioEffectsSettings& inEffects,
                                                  const Option<SystemAudioEffectsSettings>& inOutputModeEffects) {
  ApplyStreamUsageMasks();
  const CategoryMode& modes = inStreamSettings;
  std::vector<std::shared_ptr<VirtualStream>> inputs;
  std::vector<std::shared_ptr<VirtualStream>> outputs;
  if (inInput != nullptr) {
    inputs.push_back(CreateVirtualStreamForRoute(*this, modes.mMode, inEffects, 0, 0,
                                                                 DescribePhysicalDevice(*inInput), inRoute));
  }
  if (inOutput != nullptr) {
    const bool hasOutputMode = modes.mOutputMode.HasValue();
    if (hasOutputMode != inOutputModeEffects.HasValue()) {
      OX_LOG_ERROR(kLogArea_AggregateDevice,
                   "ASSERTION FAILURE: Optional Output Mode has_value(%d) and OutputMode SystemAudioEffectsSettings "
                   "has_value(%d) must match",
                   hasOutputMode ? 1 : 0, inOutputModeEffects.HasValue() ? 1 : 0);
    }
    const uint32_t mode = hasOutputMode ? modes.mOutputMode.Value() : modes.mMode;
    const SystemAudioEffectsSettings& chosen =
        hasOutputMode && inOutputModeEffects.HasValue() ? inOutputModeEffects.Value() : inEffects;
    // The output chain sees only the late-night and volume-limit effects.
    SystemAudioEffectsSettings effects;
    effects.mEffectFlags = chosen.mEffectFlags & 3;
    effects.mValue = chosen.mValue;
    outputs.push_back(CreateVirtualStreamForRoute(*this, mode, effects, 1, 0,
                                                                  DescribePhysicalDevice(*inOutput), inRoute));
  }
  AdoptVirtualStreams(std::move(inputs), std::move(outputs));
}

void AggregateDevice_Simple::CreateVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                                                  std::vector<std::shared_ptr<VirtualStream>> inOutputs) {
  ApplyStreamUsageMasks();
  AdoptVirtualStreams(std::move(inInputs), std::move(inOutputs));
}

void AggregateDevice_Simple::AdoptVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                                                 std::vector<std::shared_ptr<VirtualStream>> inOutputs) {
  SetVirtualStreams(std::move(inInputs), std::move(inOutputs));
  InitializeStreamUsage();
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
AggregateDevice_Common::CreationArguments WithInputAndSpeaker(AggregateDevice_Common::CreationArguments inArguments,
                                                              const PhysicalDevicePortAssociation& inInput,
                                                              const PhysicalDevicePortAssociation& inSpeaker) {
  PhysicalDevice* const capture = inInput.GetPhysicalDevice();
  PhysicalDevice* const tap = inSpeaker.GetPhysicalDevice();
  OX_PRECONDITION(kLogArea_AggregateDevice, capture != nullptr && tap != nullptr && tap->GetTapStreamIndex().HasValue());
  inArguments.mTopology = {{capture->shared_from_this()}, {tap->shared_from_this()}};
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Build topology for auxiliary input aggregate device:");
  for (const auto& stack : inArguments.mTopology) {
    for (const auto& weak : stack) {
      const std::shared_ptr<PhysicalDevice> device = weak.lock();
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "  - PhysicalDevice ID %u: %s", device->GetObjectID(),
                     device->GetDescription().c_str());
    }
  }
  return inArguments;
}
}  // namespace

AggregateDevice_AuxInput::AggregateDevice_AuxInput(const PhysicalDevicePortAssociation& inInput,
                                                   const PhysicalDevicePortAssociation& inSpeaker,
                                                   CreationArguments inArguments)
    : AggregateDevice_Simple(WithInputAndSpeaker(std::move(inArguments), inInput, inSpeaker), &inInput, nullptr,
                             &inSpeaker, {SpeakerInputUsageSettings::Tapstream, SpeakerInputUsageSettings::OX}) {}

std::string SpeakerInputUsageSettingsToString(const SpeakerInputUsageSettings& inSettings) {
  static const char* const kUsages[] = {"None", "Telemetry", "Tapstream", "Tapstream+Telemetry"};
  static const char* const kProcessors[] = {"OX", "HAL"};
  const char* usage = inSettings.deviceInputUsage < 4 ? kUsages[inSettings.deviceInputUsage] : "Unexpected value";
  const char* processor = inSettings.StreamProcessor < 2 ? kProcessors[inSettings.StreamProcessor] : "Unexpected value";
  return std::string("{ deviceInputUsage: ") + usage + ", StreamProcessor: " + processor + " }";
}

}  // namespace ox
