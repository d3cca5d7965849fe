/*
 * Processes audio for speaker routes in three ways: base class processing followed by an output
 * gain, staged processing with an optional mixdown to one channel, and a switch between the
 * chain's own stages and base class processing when the host's graph is in use. Some answers the
 * IO thread needs are prepared beforehand: the gain at initialization, the speaker's channel
 * support at construction, the routing flag at every refresh. In the closed loop, SetChainFormat
 * writes the input sources and the telemetry mask, and the speaker listener writes the mask again
 * when the channel configuration changes.
 */
#include "dsp/DSPChain_SpeakerProtection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/DSPHALInterface.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "dsp/GraphTranslationTables.h"
#include "mirelon/Mirelon.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kSpeakerPortType = FourCC("pspk");
constexpr uint32_t kInputDataSourcesProperty = 64005;
constexpr uint32_t kTelemetryMaskProperty = 64006;

// Clearing the lowest bit folds two types into one comparison: the last characters '2' (0x32) and
// '3' (0x33) differ only in that bit, so both 'spp2' and 'spp3' match.
bool IsProtectionType(uint32_t type) { return (type & ~1u) == FourCC("spp2"); }

// Realtime: the first `frames` floats of every buffer of the list, times the gain.
void Scale(CorvailBufferList& list, uint32_t frames, float gain) noexcept {
  for (uint32_t b = 0; b < list.mNumberBuffers; ++b) {
    CorvailBuffer& buffer = list.mBuffers[b];
    if (buffer.mData == nullptr) continue;
    // Limited by what the buffer holds, so a short one is not overrun: 512 frames with a buffer of
    // 1024 bytes give 256 samples.
    const uint32_t count = std::min<uint32_t>(frames, buffer.mDataByteSize / sizeof(float));
    float* samples = static_cast<float*>(buffer.mData);
    for (uint32_t i = 0; i < count; ++i) samples[i] *= gain;
  }
}

// Realtime: the mean of both channels into the first, silence in the second.
void DownmixToFirstChannel(CorvailBufferList& list, uint32_t frames) noexcept {
  // The caller must have checked that the list has two buffers, as both are taken here without a
  // look at the count. If either has no data, both stay as they are.
  CorvailBuffer& first = list.mBuffers[0];
  CorvailBuffer& second = list.mBuffers[1];
  if (first.mData == nullptr || second.mData == nullptr) return;
  const uint32_t count = std::min<uint32_t>(
      frames, std::min(first.mDataByteSize, second.mDataByteSize) / static_cast<uint32_t>(sizeof(float)));
  float* left = static_cast<float*>(first.mData);
  float* right = static_cast<float*>(second.mData);
  for (uint32_t i = 0; i < count; ++i) {
    // The mean has to be stored before the right sample is cleared, since it needs both: 0.5 and
    // 0.25 become 0.375 and 0.
    left[i] = (right[i] + left[i]) * 0.5f;
    right[i] = 0.0f;
  }
}

// Filter for ProcessStages with the signature of HasTelemetryInputBus. It accepts every processor
// without asking for its bus count.
bool AlwaysTakesTelemetry(IDSPProcessorManagedInstance&) noexcept { return true; }

}  // namespace

// --- open loop -------------------------------------------------------------------------------------

bool DSPChain_SpeakerProtection::InitializeDSPChain(const DSPChainConfig* inConfiguration) {
  DSPChain::InitializeDSPChain(inConfiguration);
  bool protectedOutput = false;
  // Walks the chain from index 0 and stops at the first protection processor or at the first index
  // without a processor, so an empty chain counts as unprotected.
  for (uint32_t index = 0; !protectedOutput; ++index) {
    IDSPProcessorManagedInstance* processor = GetProcessorInstanceAtChainIndex(index);
    if (processor == nullptr) break;
    protectedOutput = IsProtectionType(processor->GetDSPProcessorType());
  }
  if (!protectedOutput) {
    OX_LOG_ERROR(kLogArea_DSP,
                 "Speaker Protection DSP missing for speaker route. Output will be manually attenuated by -20dB !!");
    // A factor of 0.1 is 20 * log10(0.1) = -20 dB. The method still returns true, so a route
    // without protection plays quietly instead of failing to start.
    mOutputGain.store(0.1f, std::memory_order_release);
  }
  return true;
}

OX_IO_CYCLE_CODE int32_t DSPChain_SpeakerProtection::ProcessDSPChain(const CorvailTimeStamp& inTimeStamp,
                                                                     uint32_t inFrames, uint32_t inInputCount,
                                                                     const CorvailBufferList** inInputs,
                                                                     uint32_t inOutputCount,
                                                                     CorvailBufferList** outOutputs) noexcept {
  const int32_t status =
      DSPChain::ProcessDSPChain(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs);
  const float gain = GetOutputGain();
  // Only the gain and the output array decide whether to scale, not the status: the attenuation
  // also applies when the base class reports an error, and that error is still what the caller
  // gets.
  if (gain == kUnityGain || outOutputs == nullptr) return status;
  for (uint32_t l = 0; l < inOutputCount && outOutputs[l] != nullptr; ++l) Scale(*outOutputs[l], inFrames, gain);
  return status;
}

// --- closed loop ----------------------------------------------------------------------------------

DSPChain_ClosedLoopSpeakerProtection::DSPChain_ClosedLoopSpeakerProtection(const std::string& inName,
                                                                           PhysicalDevice* inSpeaker)
    : DSPChain(inName), mSpeaker(inSpeaker) {
  // The same record serves to add and to remove the listener. It carries a raw pointer to this
  // chain, so the object must stay at its address while registered.
  mListenerRecord.mValues = {kSpeakerPortType};
  mListenerRecord.mTypes = {DeviceInfoNotificationType::ChannelConfigurationChanged};
  mListenerRecord.mProc = &SpeakerStateChanged;
  mListenerRecord.mClientData = this;
  // Asked here so that the IO thread only reads the answer.
  mSpeakerHasChannels = mSpeaker != nullptr && DeviceHasSpeakerChannelsProperty(*mSpeaker);
}

DSPChain_ClosedLoopSpeakerProtection::~DSPChain_ClosedLoopSpeakerProtection() {
  // Removal waits for the listener queue, so no call of the listener outlives the chain.
  if (mListenerRegistered) {
    // FindInstance may return null, in which case there is nothing to remove from.
    if (DeviceInfoListener* listener = DeviceInfoListener::FindInstance()) listener->RemoveListener(mListenerRecord);
  }
}

void DSPChain_ClosedLoopSpeakerProtection::RegisterSpeakerListener() {
  DeviceInfoListener::GetInstance().AddListener(mListenerRecord);
  // Set only after AddListener has returned, so if that throws, the destructor does not try to
  // remove a record that was not added.
  mListenerRegistered = true;
}

// Asked during IO cycles, so a new channel configuration can take effect without the chain being
// set up again. Only a known value of 0 selects the mixdown; an unknown configuration leaves the
// channels alone.
bool DSPChain_ClosedLoopSpeakerProtection::DownmixesToFirstChannel() const noexcept {
  if (mSpeaker == nullptr || !mSpeakerHasChannels) return false;
  const Option<int32_t> configuration = mSpeaker->GetSpeakerChannelConfiguration();
  return configuration.HasValue() && configuration.Value() == 0;
}

DSPChain_ClosedLoopSpeakerProtection::TelemetryMask DSPChain_ClosedLoopSpeakerProtection::CurrentTelemetryMask()
    const {
  const Option<int32_t> configuration =
      mSpeaker != nullptr ? mSpeaker->GetSpeakerChannelConfiguration() : Option<int32_t>();
  // This is the value that also selects the mixdown, where the second channel is silenced.
  // Configuration 0 gives the mask {0, 1}; any other value, an unknown one or no speaker gives {0,
  // 0}. The first entry stays 0 in all cases.
  const bool second = configuration.HasValue() && configuration.Value() == 0;
  return TelemetryMask{{0, second ? 1u : 0u}};
}

// Takes no lock itself. Both callers hold the chain mutex and have found an 'spp3' processor
// before they call; a new caller must do the same.
int32_t DSPChain_ClosedLoopSpeakerProtection::WriteTelemetryMask() {
  const TelemetryMask mask = CurrentTelemetryMask();
  const int32_t status = SetDSPProperty(FourCC("spp3"), kTelemetryMaskProperty, mask.mValues, sizeof(mask.mValues),
                                        kMirelonScope_Global);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_DSP, "Could not set property to ignore speaker channel telemetry, error:%d",
                 static_cast<int>(status));
  }
  return status;
}

// The base class has to accept the formats before any speaker property is written. After that, a
// missing speaker or a missing 'spp3' processor is returned as an error code, while a failed read
// of the speaker's sources throws. Callers therefore have to handle both.
int32_t DSPChain_ClosedLoopSpeakerProtection::SetChainFormat(const VLStreamBasicDescription& inInputFormat,
                                                             const std::vector<VLStreamBasicDescription>& inBusFormats,
                                                             const VLStreamBasicDescription& inOutputFormat,
                                                             double inLatencySeconds) {
  const int32_t status = DSPChain::SetChainFormat(inInputFormat, inBusFormats, inOutputFormat, inLatencySeconds);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_DSP, "DSPChain::SetChainFormat failed with %s",
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return status;
  }
  if (mSpeaker == nullptr) {
    OX_LOG_ERROR(kLogArea_DSP, "Unable to find the speaker device to configure input sources for speaker protection");
    return static_cast<int32_t>(FourCC("what"));
  }
  // A speaker without the channels property needs neither sources nor a mask, so this is success
  // even if the chain has no 'spp3' processor.
  if (!mSpeakerHasChannels) return 0;
  // Held to the end, so no other holder of the mutex can come between the processor check and the
  // two property writes.
  VLMutex::Locker lock(GetChainMutex());
  if (!ContainsDSPProcessorType(FourCC("spp3"))) {
    OX_LOG_ERROR(kLogArea_DSP, "Unable to find the Speaker Protection Processor.");
    return static_cast<int32_t>(FourCC("who?"));
  }
  const HALPropertyResult<std::vector<uint32_t>> sources =
      HALGetPropertyArray(mSpeaker->GetObjectID(), {FourCC("ssrc"), FourCC("inpt"), 0});
  OX_THROW_IF_ERROR(kLogArea_Utilities, sources.status, "Could not read the speaker's input data sources");
  if (!sources.value.HasValue()) throw VLException(static_cast<int32_t>(FourCC("what")));
  const std::vector<uint32_t>& list = sources.value.Value();
  // The property size is in bytes: three sources give 12.
  const uint32_t size = static_cast<uint32_t>(list.size() * sizeof(uint32_t)) & ~3u;
  // A failure here is only logged. The mask is written all the same, and its status alone becomes
  // the result.
  if (SetDSPProperty(FourCC("spp3"), kInputDataSourcesProperty, list.data(), size, kMirelonScope_Global) != 0) {
    OX_LOG_ERROR(kLogArea_DSP, "There was an error setting the input data sources on Speaker Protection V3");
  }
  return WriteTelemetryMask();
}

void DSPChain_ClosedLoopSpeakerProtection::SpeakerStateChanged(const DeviceIdentity&,
                                                               const std::set<uint32_t>& inPortTypes,
                                                               DeviceInfoNotificationType inType, void* inChain) {
  OX_LOG_DETAILS(kLogArea_DSP, "Speaker device state has changed to '%s'",
                 DeviceInfoListener::NotificationTypeToString(inType));
  auto* chain = static_cast<DSPChain_ClosedLoopSpeakerProtection*>(inChain);
  // The record asks for just this port type and this notification, so anything else is treated as
  // a programming error and throws before the chain is used.
  OX_THROW_IF(kLogArea_Utilities,
              inPortTypes.count(kSpeakerPortType) == 0 || inType != DeviceInfoNotificationType::ChannelConfigurationChanged,
              std::logic_error, "Listener updated but speaker channel configuration was not changed!");
  if (chain->mSpeaker == nullptr || !chain->mSpeakerHasChannels) return;
  // The listener can run while another thread sets the format, so the check and the mask write
  // need the same mutex that SetChainFormat holds.
  VLMutex::Locker lock(chain->GetChainMutex());
  if (chain->ContainsDSPProcessorType(FourCC("spp3"))) {
    chain->WriteTelemetryMask();
  } else {
    OX_LOG_ERROR(kLogArea_DSP, "Unable to find the Speaker Protection Processor.");
  }
}

// Decides for ProcessStages whether a processor can be given telemetry. Only 'spp3' and 'dspg'
// qualify, and only with a second input bus: a count of 1 gives false, 2 gives true. A failed
// query counts as no telemetry bus, so the cycle goes on without it.
bool DSPChain_ClosedLoopSpeakerProtection::HasTelemetryInputBus(IDSPProcessorManagedInstance& inProcessor) noexcept {
  const uint32_t type = inProcessor.GetDSPProcessorType();
  if (type != FourCC("spp3") && type != FourCC("dspg")) return false;
  uint32_t count = 0;
  if (inProcessor.GetBusCount(kMirelonScope_Input, &count) != 0) {
    OX_LOG_FROM_IO_THREAD(kLogLevel_Error, kLogArea_Utilities, "%s", "FailIf failed, goto Exit");
    return false;
  }
  return count > 1;
}

OX_IO_CYCLE_CODE int32_t DSPChain_ClosedLoopSpeakerProtection::ProcessDSPChain(
    const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount, const CorvailBufferList** inInputs,
    uint32_t inOutputCount, CorvailBufferList** outOutputs) noexcept {
  // With no processors the cycle reports success, and this method writes nothing to the outputs.
  if (!HasProcessors()) return 0;
  OX_LOG_FROM_IO_THREAD(kLogLevel_Minutiae, kLogArea_DSP,
                        "CLSPchain NumInBufList=%u, NumOutBufferList=%d, inBL[0]=%p, outBL[0]=%p", inInputCount,
                        static_cast<int>(inOutputCount),
                        static_cast<const void*>(inInputCount != 0 ? inInputs[0] : nullptr),
                        static_cast<const void*>(inOutputCount != 0 ? outOutputs[0] : nullptr));
  // Without a first output list there is no place to mix down in, so that case takes the ordinary
  // path with the caller's inputs, as does a speaker that needs no mixdown.
  if (inOutputCount == 0 || outOutputs == nullptr || outOutputs[0] == nullptr || !DownmixesToFirstChannel()) {
    return ProcessStages(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs,
                         &HasTelemetryInputBus);
  }
  // The speaker plays one channel: the processors work on the signal mixed down in the output.
  CorvailBufferList& output = *outOutputs[0];
  // The input lists are const, so the signal is copied first and mixed down in the output. Without
  // a first input, whatever the output already holds is mixed down.
  if (inInputCount != 0 && inInputs[0] != nullptr) CopyListInto(*inInputs[0], output);
  for (uint32_t l = 0; l < inOutputCount && outOutputs[l] != nullptr; ++l) {
    if (outOutputs[l]->mNumberBuffers != 2) {
      // A list the downmix does not fit is passed on as it is.
      OX_LOG_FROM_IO_THREAD(kLogLevel_Error, kLogArea_Utilities, "%s",
                            "ASSERTION FAILURE: \"stereo speaker buffer list does not have 2 buffers\"");
      continue;
    }
    DownmixToFirstChannel(*outOutputs[l], inFrames);
  }
  // The mixed output now stands in for the first input, so the stages work in place on that list.
  // The second input is passed on untouched if there is one; with a single input the count stays 1
  // and the null entry is not announced. Inputs after the second are dropped on this path.
  const CorvailBufferList* inputs[2] = {&output, inInputCount >= 2 ? inInputs[1] : nullptr};
  return ProcessStages(inTimeStamp, inFrames, inInputCount >= 2 ? 2 : 1, inputs, inOutputCount, outOutputs,
                       &HasTelemetryInputBus);
}

std::deque<VLStreamBasicDescription> DSPChain_ClosedLoopSpeakerProtection::GetInputBusFormats() {
  return CollectInputBusFormats(false);
}

// --- closed loop in the host's graph ------------------------------------------------------------

DSPChain_HAL_ClosedLoopSpeakerProtection::DSPChain_HAL_ClosedLoopSpeakerProtection(
    const std::string& inName, std::shared_ptr<DSPHALInterface> inInterface)
    : HostGraphRoutedChain(inName) {
  mHALInterface = std::move(inInterface);
  RefreshHostGraphRouting();
}

// Stores the current setting in an atomic flag, so that ProcessDSPChain only has to load it and
// does not query the setting on the IO thread.
void DSPChain_HAL_ClosedLoopSpeakerProtection::RefreshHostGraphRouting() {
  mHostGraphRouting.store(IsHALSpeakerProtectionGraphEnabled(), std::memory_order_release);
}

HostGraphRoute DSPChain_HAL_ClosedLoopSpeakerProtection::RouteParameter(DSPProcessorType inType,
                                                                        uint32_t inParameterID) {
  // Each lookup also refreshes the flag, so the IO path follows a setting that changed since
  // initialization. RouteProperty does the same.
  RefreshHostGraphRouting();
  const boost::optional<uint32_t> code = ToHALGraphParameter(inType, inParameterID);
  // No code means that the chain's own processors handle the request, with the type and ID
  // unchanged. Otherwise the ID is replaced by the one the host's graph uses.
  if (!code) return {HostGraphRoute::kChain, inType, inParameterID};
  return {HostGraphRoute::kHost, inType, *code};
}

HostGraphRoute DSPChain_HAL_ClosedLoopSpeakerProtection::RouteProperty(DSPProcessorType inType, uint32_t inPropertyID) {
  RefreshHostGraphRouting();
  const boost::optional<uint32_t> code = ToHALGraphProperty(inType, inPropertyID);
  if (!code) return {HostGraphRoute::kChain, inType, inPropertyID};
  return {HostGraphRoute::kHost, inType, *code};
}

DSPChain_HAL_ClosedLoopSpeakerProtection::~DSPChain_HAL_ClosedLoopSpeakerProtection() {
  OX_LOG_NOTE(kLogArea_DSP, "Deleting DSPChain_HAL_ClosedLoopSpeakerProtection %s", GetName().c_str());
  // Drops this chain's share of the interface before the base class destructors run.
  mHALInterface.reset();
}

bool DSPChain_HAL_ClosedLoopSpeakerProtection::InitializeDSPChain(const DSPChainConfig* inConfiguration) {
  DSPChain::InitializeDSPChain(inConfiguration);
  RefreshHostGraphRouting();
  return true;
}

// Gives the ID to use in the host's graph, or none if the request stays with the chain. For 'dspg'
// only 'mspw' and 'mdpw' go to the host, under their own IDs. An 'spp3' ID is translated through
// the table, and all other types stay with the chain.
boost::optional<uint32_t> DSPChain_HAL_ClosedLoopSpeakerProtection::ToHALGraphParameter(DSPProcessorType inType,
                                                                                         uint32_t inParameterID) {
  if (!IsHALSpeakerProtectionGraphEnabled()) return boost::none;
  if (inType == FourCC("dspg")) {
    const bool routed = inParameterID == FourCC("mspw") || inParameterID == FourCC("mdpw");
    return routed && IsHALSpeakerProtectionGraphEnabled() ? boost::optional<uint32_t>(inParameterID) : boost::none;
  }
  if (inType != FourCC("spp3")) return boost::none;
  const boost::optional<uint32_t> code = TranslateToDSPGraphParameter(inType, inParameterID);
  // An 'spp3' parameter without a translation fails the postcondition; it does not fall back to
  // the chain. A new parameter therefore needs a table entry before it is used with the host's
  // graph enabled.
  OX_POSTCONDITION(kLogArea_Utilities, code.has_value());
  return code;
}

// Follows the same pattern as ToHALGraphParameter, except that IsHALGraphProperty decides which
// 'dspg' properties go to the host. An 'spp3' property without a translation fails the
// postcondition here too.
boost::optional<uint32_t> DSPChain_HAL_ClosedLoopSpeakerProtection::ToHALGraphProperty(DSPProcessorType inType,
                                                                                        uint32_t inPropertyID) {
  if (!IsHALSpeakerProtectionGraphEnabled()) return boost::none;
  if (inType == FourCC("dspg")) {
    return IsHALGraphProperty(inPropertyID) ? boost::optional<uint32_t>(inPropertyID) : boost::none;
  }
  if (inType != FourCC("spp3")) return boost::none;
  const boost::optional<uint32_t> code = TranslateToDSPGraphProperty(inType, inPropertyID);
  OX_POSTCONDITION(kLogArea_Utilities, code.has_value());
  return code;
}

OX_IO_CYCLE_CODE int32_t DSPChain_HAL_ClosedLoopSpeakerProtection::ProcessDSPChain(
    const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount, const CorvailBufferList** inInputs,
    uint32_t inOutputCount, CorvailBufferList** outOutputs) noexcept {
  // The flag is loaded once per cycle, so a refresh during a cycle takes effect in the next one.
  // When it is set, the base class does the processing; otherwise the chain's own stages run, with
  // telemetry accepted for every processor.
  if (mHostGraphRouting.load(std::memory_order_acquire)) {
    return DSPChain::ProcessDSPChain(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs);
  }
  return ProcessStages(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs,
                       &AlwaysTakesTelemetry);
}

}  // namespace ox
