#include "aggregate/AggregateDevice_Simple.h"

#include <utility>

#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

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
    const PhysicalDevicePortAssociation* inOutput, const SpeakerInputUsageSettings& inSettings) {
  inArguments.mInputDevices.clear();
  inArguments.mOutputDevices.clear();
  if (inInput != nullptr) inArguments.mInputDevices.push_back(*inInput);
  if (inOutput != nullptr) inArguments.mOutputDevices.push_back(*inOutput);
  inArguments.mInputStreamUsage.clear();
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
    const Option<uint32_t> tap = mSpeakerDevice->GetTapStreamIndex();
    mSpeakerStreamIndices = {0, tap.HasValue() ? tap.Value() : 0};
  }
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

}  // namespace ox
