// Bus formats, buffer layout, latency and slice queries, pre-warm, and the IO cycle.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "dsp/DSPChain.h"
#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kScratchFrames = DSPChain::kMaximumSliceFrames;
constexpr uint32_t kElement = 0;
constexpr uint32_t kNonInterleavedFlag = 0x20;
constexpr uint32_t kPreWarmFrames = 24;

const float kPreWarmSignal[kPreWarmFrames] = {
    0.0f,       -0.0826997f, -0.562082f, 0.357729f,  0.869386f,  0.0388327f, -0.930856f, 0.0594004f,
    -0.984604f, -0.866316f,  0.373545f,  0.860873f,  0.0538576f, 0.307838f,  0.402381f,  0.524396f,
    -0.905071f, -0.343532f,  0.512821f,  -0.269323f, 0.965101f,  0.506712f,  -0.854628f, 0.769414f};

bool IsNonInterleaved(const CorvailStreamBasicDescription& format) {
  return (format.mFormatFlags & kNonInterleavedFlag) != 0;
}

uint32_t BufferCountOf(const CorvailStreamBasicDescription& format) {
  return IsNonInterleaved(format) ? format.mChannelsPerFrame : 1;
}

bool Same(const CorvailStreamBasicDescription& a, const CorvailStreamBasicDescription& b) {
  return StreamFormatsMatch(a, b, kStreamFormatCompare_Wildcards);
}

uint32_t BusCount(IDSPProcessorManagedInstance& processor, uint32_t scope) {
  uint32_t count = 0;
  return processor.GetBusCount(scope, &count) == 0 ? count : 0;
}

// Bus 0 of the scope, or the fallback when the processor has none there.
const VLStreamBasicDescription& Bus0Format(IDSPProcessorManagedInstance& processor, uint32_t scope,
                                           const VLStreamBasicDescription& fallback) {
  if (BusCount(processor, scope) == 0) return fallback;
  return static_cast<const VLStreamBasicDescription&>(processor.GetBusFormat(scope, kElement).mFormat);
}

// Whether the processor's first bus of the scope keeps a fixed channel count; an error throws.
bool HasStaticChannelCount(IDSPProcessorManagedInstance& processor, uint32_t scope) {
  bool fixed = false;
  const int32_t stat = processor.HasStaticChannelCountForBus(scope, kElement, &fixed);
  OX_THROW_IF_ERROR(kLogArea_Utilities, stat, "Unexpected error from HasStaticChannelCountForBus");
  return fixed;
}

// That fixed count; an error throws.
uint32_t StaticChannelCount(IDSPProcessorManagedInstance& processor, uint32_t scope) {
  uint32_t count = 0;
  const int32_t status = processor.GetChannelCountForBus(scope, kElement, &count);
  OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unexpected error from GetChannelCountForBus");
  return count;
}

}  // namespace

void DSPChain::CopyListInto(const CorvailBufferList& from, CorvailBufferList& to) noexcept {
  const uint32_t buffers = std::min(from.mNumberBuffers, to.mNumberBuffers);
  for (uint32_t b = 0; b < buffers; ++b) {
    const CorvailBuffer& source = from.mBuffers[b];
    CorvailBuffer& target = to.mBuffers[b];
    if (source.mData == target.mData || source.mData == nullptr || target.mData == nullptr) continue;
    std::memmove(target.mData, source.mData, std::min(source.mDataByteSize, target.mDataByteSize));
  }
}

// --- keeping IO cycles and relayouts apart -------------------------------------------------------

OX_IO_CYCLE_CODE DSPChain::CycleInFlight::CycleInFlight(DSPChain& chain) noexcept : mChain(chain) {
  mChain.mCyclesInFlight.fetch_add(1, std::memory_order_seq_cst);
  mUsable = mChain.mRelayout.load(std::memory_order_seq_cst) == 0;
}

OX_IO_CYCLE_CODE DSPChain::CycleInFlight::~CycleInFlight() {
  mChain.mCyclesInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

class DSPChain::RelayoutScope {
 public:
  // Waits on the configuring thread for a cycle in flight to leave.
  explicit RelayoutScope(DSPChain& chain) : mChain(chain) {
    mChain.mRelayout.fetch_add(1, std::memory_order_seq_cst);
    while (mChain.mCyclesInFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
  ~RelayoutScope() { mChain.mRelayout.fetch_sub(1, std::memory_order_seq_cst); }
  RelayoutScope(const RelayoutScope&) = delete;
  RelayoutScope& operator=(const RelayoutScope&) = delete;

 private:
  DSPChain& mChain;
};

// --- queries ---------------------------------------------------------------------------------------

VLStreamBasicDescription DSPChain::GetInputFormat(uint32_t bus) {
  VLMutex::Locker lock(mChainMutex);
  if (mProcessors.empty()) return mChainFormat;
  return mProcessors.front().mProcessor->GetBusFormat(kMirelonScope_Input, bus).mFormat;
}

VLStreamBasicDescription DSPChain::GetOutputFormat(uint32_t bus) {
  VLMutex::Locker lock(mChainMutex);
  if (mProcessors.empty()) return mChainFormat;
  return mProcessors.back().mProcessor->GetBusFormat(kMirelonScope_Output, bus).mFormat;
}

OXAudioBufferList DSPChain::CopyInputEndBufferList() {
  if (mInputScratch.IsEmpty()) return OXAudioBufferList();
  return OXAudioBufferList(*mInputScratch.Get(), BufferCountOf(GetInputFormat(0)));
}

OXAudioBufferList DSPChain::CopyOutputEndBufferList() {
  const OXAudioBufferList& last = mOutputScratch.IsEmpty() ? mInputScratch : mOutputScratch;
  if (last.IsEmpty()) return OXAudioBufferList();
  return OXAudioBufferList(*last.Get(), BufferCountOf(GetOutputFormat(0)));
}

uint32_t DSPChain::GetLatencyFrames() {
  if (!HasProcessors()) return 0;
  VLMutex::Locker lock(mChainMutex);
  uint32_t frames = 0;
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (entry.mProcessor->IsActive()) frames += entry.mProcessor->GetLatencyFrames();
  }
  return frames;
}

int32_t DSPChain::ResetProcessors() {
  VLMutex::Locker lock(mChainMutex);
  RelayoutScope relayout(*this);
  for (const DSPProcessorEntry& entry : mProcessors) entry.mProcessor->Reset();
  return 0;
}

int32_t DSPChain::SetMaximumFramesPerSlice(uint32_t frames) {
  if (frames == mMaximumFramesPerSlice) return 0;
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    const int32_t status = entry.mProcessor->SetMaximumFramesPerSlice(frames);
    if (status != 0) {
      OX_LOG_FAILIF();
      return status;
    }
  }
  mMaximumFramesPerSlice = frames;
  return 0;
}

uint32_t DSPChain::GetMaximumBufferCount() {
  uint32_t count = BufferCountOf(mChainFormat);
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    for (uint32_t scope : {kMirelonScope_Input, kMirelonScope_Output}) {
      if (BusCount(*entry.mProcessor, scope) == 0) continue;
      const CorvailStreamBasicDescription& format = entry.mProcessor->GetBusFormat(scope, kElement).mFormat;
      if (IsNonInterleaved(format)) {
        count = std::max(count, format.mChannelsPerFrame);
      } else if (count == 0) {
        count = 1;
      }
    }
  }
  return count;
}

void DSPChain::SetProcessorLatencyOffsets(double seconds) {
  VLMutex::Locker lock(mChainMutex);
  double value = seconds;
  for (const DSPProcessorEntry& entry : mProcessors) {
    IDSPProcessorManagedInstance& processor = *entry.mProcessor;
    uint32_t size = 0;
    bool writable = false;
    if (processor.GetPropertyInfo(kMirelonProperty_LatencyOffset, &size, &writable, kMirelonScope_Global, kElement) ==
            0 &&
        writable) {
      OX_THROW_IF(kLogArea_Utilities, size != sizeof(double), std::logic_error, "Data size mismatch");
      processor.SetProperty(kMirelonProperty_LatencyOffset, &value, sizeof value, kMirelonScope_Global, kElement);
    }
    if (processor.IsActive()) value += processor.GetLatencySeconds();
  }
}

bool DSPChain::HasStaticInputChannelCount() {
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (HasStaticChannelCount(*entry.mProcessor, kMirelonScope_Input)) return true;
  }
  return false;
}

bool DSPChain::HasStaticOutputChannelCount() {
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (HasStaticChannelCount(*entry.mProcessor, kMirelonScope_Output)) return true;
  }
  return false;
}

uint32_t DSPChain::GetStaticInputChannelCount() {
  OX_PRECONDITION(kLogArea_Utilities, HasStaticInputChannelCount());
  VLMutex::Locker lock(mChainMutex);
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (HasStaticChannelCount(*entry.mProcessor, kMirelonScope_Input)) {
      return StaticChannelCount(*entry.mProcessor, kMirelonScope_Input);
    }
  }
  return 0;
}

uint32_t DSPChain::GetStaticOutputChannelCount() {
  OX_PRECONDITION(kLogArea_Utilities, HasStaticOutputChannelCount());
  VLMutex::Locker lock(mChainMutex);
  for (auto entry = mProcessors.rbegin(); entry != mProcessors.rend(); ++entry) {
    if (HasStaticChannelCount(*entry->mProcessor, kMirelonScope_Output)) {
      return StaticChannelCount(*entry->mProcessor, kMirelonScope_Output);
    }
  }
  return 0;
}

boost::optional<uint32_t> DSPChain::GetFixedMaximumFramesPerSlice() {
  IDSPProcessorManagedInstance* first = GetProcessorInstanceAtChainIndex(0);
  if (first == nullptr) return boost::none;
  uint32_t size = 0;
  bool writable = false;
  uint32_t fixed = 0;
  uint32_t fixedSize = sizeof fixed;
  if (first->GetPropertyInfo(kMirelonProperty_RequiresFixedSlice, &size, &writable, kMirelonScope_Global, kElement) !=
          0 ||
      first->GetProperty(kMirelonProperty_RequiresFixedSlice, &fixed, &fixedSize, kMirelonScope_Global, kElement) != 0 ||
      fixed == 0) {
    return boost::none;
  }
  uint32_t frames = 0;
  uint32_t framesSize = sizeof frames;
  if (first->GetProperty(kMirelonProperty_MaximumFramesPerSlice, &frames, &framesSize, kMirelonScope_Global,
                         kElement) != 0) {
    return boost::none;
  }
  return frames;
}

std::deque<VLStreamBasicDescription> DSPChain::GetInputBusFormats() {
  OX_PRECONDITION(kLogArea_Utilities, !mProcessors.empty());
  std::deque<VLStreamBasicDescription> formats;
  for (const DSPProcessorEntry& entry : mProcessors) {
    uint32_t count = 0;
    const int32_t status = entry.mProcessor->GetBusCount(kMirelonScope_Input, &count);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unexpected error from GetBusCount");
    if (formats.empty() && count != 0) {
      formats.push_back(entry.mProcessor->GetBusFormat(kMirelonScope_Input, kElement).mFormat);
      OX_LOG_NOTE(kLogArea_DSP, "Bus: %d Format: %s MR: %s", 0, StreamFormatToString(formats.back()).c_str(),
                  FourCCToString(entry.mProcessor->GetDSPProcessorType()).c_str());
    }
  }
  return formats;
}

std::deque<VLStreamBasicDescription> DSPChain::CollectInputBusFormats(bool everyProcessorsBuses) {
  OX_PRECONDITION(kLogArea_Utilities, GetProcessorInstanceAtChainIndex(0) != nullptr);
  std::deque<VLStreamBasicDescription> formats;
  for (uint32_t index = 0;; ++index) {
    IDSPProcessorManagedInstance* processor = GetProcessorInstanceAtChainIndex(index);
    if (processor == nullptr) break;
    uint32_t count = 0;
    const int32_t status = processor->GetBusCount(kMirelonScope_Input, &count);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unexpected error from GetBusCount");
    for (uint32_t bus = everyProcessorsBuses ? 0 : static_cast<uint32_t>(formats.size()); bus < count; ++bus) {
      formats.push_back(processor->GetBusFormat(kMirelonScope_Input, bus).mFormat);
      OX_LOG_NOTE(kLogArea_DSP, "Bus: %d Format: %s MR: %s", static_cast<int>(bus),
                  StreamFormatToString(formats.back()).c_str(),
                  FourCCToString(processor->GetDSPProcessorType()).c_str());
    }
  }
  return formats;
}

// --- setting the formats -------------------------------------------------------------------------

bool DSPChain::ProcessorFormatsUnchanged(IDSPProcessorManagedInstance& processor,
                                         const std::vector<VLStreamBasicDescription>& busFormats) {
  if (busFormats.empty()) return true;
  for (uint32_t scope : {kMirelonScope_Input, kMirelonScope_Output}) {
    const uint32_t count = BusCount(processor, scope);
    for (uint32_t bus = 0; bus < count; ++bus) {
      const CorvailStreamBasicDescription& current = processor.GetBusFormat(scope, bus).mFormat;
      if (bus >= busFormats.size()) {
        if (current.mSampleRate != busFormats.back().mSampleRate) return false;
        continue;
      }
      VLStreamBasicDescription given = busFormats[bus];
      if (scope == kMirelonScope_Output && HasStaticOutputChannelCount()) {
        VLStreamBasicDescription::ChangeNumberChannels(given, GetStaticOutputChannelCount(), !IsNonInterleaved(given));
      }
      if (!Same(current, given)) return false;
    }
  }
  return true;
}

int32_t DSPChain::ReconfigureProcessor(IDSPProcessorManagedInstance& processor,
                                       const std::vector<VLStreamBasicDescription>& busFormats) {
  processor.Uninitialize();
  const std::string type = FourCCToString(processor.GetDSPProcessorType());
  const double lastRate = busFormats.back().mSampleRate;
  int32_t status = 0;
  for (uint32_t scope : {kMirelonScope_Input, kMirelonScope_Output}) {
    const uint32_t count = BusCount(processor, scope);
    for (uint32_t bus = 0; bus < count && bus < busFormats.size() && status == 0; ++bus) {
      OX_LOG_DETAILS(kLogArea_DSP, "Setting instance format to %s for bus %d scope %d on processor type %s",
                     StreamFormatToString(busFormats[bus]).c_str(), bus, scope, type.c_str());
      status = processor.SetBusFormat(scope, bus, busFormats[bus]);
    }
    if (status == 0 && count > busFormats.size()) {
      OX_LOG_NOTE(kLogArea_DSP,
                  "Format was not specified for some busses on DSP processor of type '%s'.  Assuming these are "
                  "auxiliary buses. Overwriting sample rate of unspecified busses' formats to %f, and marking as "
                  "interleaved.",
                  type.c_str(), lastRate);
      if (busFormats.size() > 1) {
        OX_LOG_NOTE(kLogArea_DSP,
                    "More than one bus format was specified.  Using sample rate of the last specified format");
      }
      for (uint32_t bus = static_cast<uint32_t>(busFormats.size()); bus < count && status == 0; ++bus) {
        VLStreamBasicDescription format = processor.GetBusFormat(scope, bus).mFormat;
        format.mSampleRate = lastRate;
        VLStreamBasicDescription::ChangeNumberChannels(format, format.mChannelsPerFrame, true);
        status = processor.SetBusFormat(scope, bus, format);
      }
    }
    if (status != 0) break;
  }
  if (status == 0) {
    const auto handler = mSampleRateInterestHandlers.find(processor.GetInstanceID());
    if (handler != mSampleRateInterestHandlers.end()) handler->second->HandleSampleRateChange(lastRate);
  }
  processor.Initialize();
  return status;
}

bool DSPChain::FastPathApplies(bool allUnchanged, const VLStreamBasicDescription& inputFormat,
                               const VLStreamBasicDescription& outputFormat) {
  if (!allUnchanged || !Same(inputFormat, mInputReformatter.GetInputFormat()) ||
      !Same(mInputReformatter.GetOutputFormat(), GetInputFormat(0)) ||
      !Same(GetOutputFormat(0), mOutputReformatter.GetInputFormat()) ||
      !Same(mOutputReformatter.GetOutputFormat(), outputFormat)) {
    return false;
  }
  if (!HasProcessors()) return true;
  if (mInputScratch.NumberBuffers() == 0 || mInputScratch.NumberBuffers() != GetMaximumBufferCount() ||
      mBufferPairs.size() != mProcessors.size()) {
    return false;
  }
  // A processor added since the last layout needs buffers of its own.
  for (size_t k = 0; k < mProcessors.size(); ++k) {
    if (mBufferPairs[k].mInstanceID != mProcessors[k].mInstanceID) return false;
  }
  return true;
}

void DSPChain::MakeScratchList(OXAudioBufferList& list, uint32_t bufferCount, uint32_t bytes, uint32_t channels) {
  list = OXAudioBufferList(bufferCount);
  for (uint32_t b = 0; b < bufferCount; ++b) {
    void* buffer = GetSharedBuffer(this, bytes);
    std::memset(buffer, 0, bytes);
    list.Get()->mBuffers[b] = CorvailBuffer{channels, bytes, buffer};
  }
}

int32_t DSPChain::LayOutBuffers(const VLStreamBasicDescription& inputFormat,
                                const VLStreamBasicDescription& outputFormat) {
  int32_t status = mInputReformatter.Reconfigure(inputFormat, GetInputFormat(0));
  if (status == 0) status = mOutputReformatter.Reconfigure(GetOutputFormat(0), outputFormat);
  if (status != 0) {
    OX_LOG_FAILIF();
    return status;
  }
  mBufferPairs.clear();
  mPairOutputs.clear();
  mInputScratch.Reset();
  mOutputScratch.Reset();
  ReturnSharedBuffers(this);

  uint32_t bytesPerFrame = mChainFormat.mBytesPerFrame;
  bool processMultiple = false;
  for (const DSPProcessorEntry& entry : mProcessors) {
    for (uint32_t scope : {kMirelonScope_Input, kMirelonScope_Output}) {
      bytesPerFrame = std::max(bytesPerFrame, Bus0Format(*entry.mProcessor, scope, mChainFormat).mBytesPerFrame);
    }
    processMultiple = processMultiple || entry.mProcessor->SupportsProcessMultiple();
  }
  if (HasProcessors() || mInputReformatter.GetConverter() != nullptr || mOutputReformatter.GetConverter() != nullptr) {
    const uint32_t bufferCount = GetMaximumBufferCount();
    const uint32_t bytes = CheckedMultiply(bytesPerFrame, kScratchFrames);
    const uint32_t channels = IsNonInterleaved(mChainFormat) ? 1 : mChainFormat.mChannelsPerFrame;
    MakeScratchList(mInputScratch, bufferCount, bytes, channels);
    if (HasProcessors() && processMultiple) MakeScratchList(mOutputScratch, bufferCount, bytes, channels);
  }
  FreeUnownedSharedBuffers();

  const OXAudioBufferList* current = &mInputScratch;
  mPairOutputs.reserve(mProcessors.size());
  for (const DSPProcessorEntry& entry : mProcessors) {
    IDSPProcessorManagedInstance& processor = *entry.mProcessor;
    BufferPair pair;
    pair.mInstanceID = entry.mInstanceID;
    if (processor.SupportsProcessMultiple() && !mOutputScratch.IsEmpty()) current = &mOutputScratch;
    const VLStreamBasicDescription& output = Bus0Format(processor, kMirelonScope_Output, mChainFormat);
    if (!current->IsEmpty()) {
      mPairOutputs.emplace_back(*current->Get(), BufferCountOf(output));
      pair.mOutput = mPairOutputs.back().Get();
    }
    pair.mOutputBytesPerFrame = output.mBytesPerFrame;
    mBufferPairs.push_back(pair);
  }
  return 0;
}

int32_t DSPChain::SetChainFormat(const VLStreamBasicDescription& inputFormat,
                                 const std::vector<VLStreamBasicDescription>& busFormats,
                                 const VLStreamBasicDescription& outputFormat, double latencySeconds) {
  // The mutex keeps writers apart; the relayout keeps the IO thread off what is rebuilt.
  VLMutex::Locker lock(mChainMutex);
  RelayoutScope relayout(*this);
  bool allUnchanged = true;
  for (const DSPProcessorEntry& entry : mProcessors) {
    if (ProcessorFormatsUnchanged(*entry.mProcessor, busFormats)) continue;
    allUnchanged = false;
    const int32_t status = ReconfigureProcessor(*entry.mProcessor, busFormats);
    if (status != 0) {
      OX_LOG_FAILIF();
      return status;
    }
  }
  if (!busFormats.empty()) mChainFormat = busFormats.front();
  if (FastPathApplies(allUnchanged, inputFormat, outputFormat)) {
    for (OXAudioBufferList* list : {&mInputScratch, &mOutputScratch}) {
      for (uint32_t b = 0; b < list->NumberBuffers(); ++b) {
        const CorvailBuffer& buffer = list->Get()->mBuffers[b];
        std::memset(buffer.mData, 0, buffer.mDataByteSize);
      }
    }
  } else {
    const int32_t status = LayOutBuffers(inputFormat, outputFormat);
    if (status != 0) return status;
  }
  SetProcessorLatencyOffsets(latencySeconds);
  return 0;
}

// --- the IO cycle ----------------------------------------------------------------------------------

void DSPChain::ZeroOutputs(uint32_t outputCount, CorvailBufferList** outputs) noexcept {
  for (uint32_t l = 0; outputs != nullptr && l < outputCount; ++l) {
    if (outputs[l] == nullptr) continue;
    for (uint32_t b = 0; b < outputs[l]->mNumberBuffers; ++b) {
      CorvailBuffer& buffer = outputs[l]->mBuffers[b];
      if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
    }
  }
}

OX_IO_CYCLE_CODE DSPChain::BufferPair* DSPChain::FindBufferPair(uint32_t instanceID, size_t index) noexcept {
  if (index < mBufferPairs.size() && mBufferPairs[index].mInstanceID == instanceID) return &mBufferPairs[index];
  for (BufferPair& pair : mBufferPairs) {
    if (pair.mInstanceID == instanceID) return &pair;
  }
  return nullptr;
}

OX_IO_CYCLE_CODE int32_t DSPChain::ProcessDSPChain(const CorvailTimeStamp& timeStamp, uint32_t frames,
                                                   uint32_t inputCount, const CorvailBufferList** inputs,
                                                   uint32_t outputCount, CorvailBufferList** outputs) noexcept {
  return ProcessStages(timeStamp, frames, inputCount, inputs, outputCount, outputs, nullptr);
}

OX_IO_CYCLE_CODE int32_t DSPChain::ProcessStages(const CorvailTimeStamp& timeStamp, uint32_t frames,
                                                 uint32_t inputCount, const CorvailBufferList** inputs,
                                                 uint32_t outputCount, CorvailBufferList** outputs,
                                                 TelemetryRule telemetryRule) noexcept {
  if (!HasProcessors()) return 0;
  CycleInFlight cycle(*this);
  if (!cycle.Usable() || frames > kScratchFrames) {
    ZeroOutputs(outputCount, outputs);
    return 0;
  }
  const std::vector<DSPProcessorEntry>& bank = TakeUpReadBank();
  if (bank.empty()) return 0;

  // Processors added since the last layout have no formats or buffers yet: they sit out.
  size_t last = bank.size();
  for (size_t k = 0; k < bank.size(); ++k) {
    if (FindBufferPair(bank[k].mInstanceID, k) != nullptr) last = k;
  }
  if (last == bank.size()) {
    if (inputCount != 0 && outputCount != 0 && inputs[0] != nullptr && outputs[0] != nullptr) {
      CopyListInto(*inputs[0], *outputs[0]);
    }
    return 0;
  }

  // With a rule, every stage reads one list, and the processors it picks the telemetry too.
  const CorvailBufferList* telemetry = telemetryRule != nullptr && inputCount >= 2 ? inputs[1] : nullptr;
  const CorvailBufferList* stageInput[2] = {inputCount != 0 ? inputs[0] : nullptr, telemetry};
  CorvailBufferList* stageOutput[1] = {nullptr};
  const CorvailBufferList** in = telemetryRule != nullptr ? stageInput : inputs;
  uint32_t inCount = telemetryRule != nullptr ? std::min<uint32_t>(inputCount, 1) : inputCount;
  int32_t status = 0;
  for (size_t k = 0; k <= last; ++k) {
    const BufferPair* pair = FindBufferPair(bank[k].mInstanceID, k);
    if (pair == nullptr) continue;
    IDSPProcessorManagedInstance& processor = *bank[k].mProcessor;
    CorvailBufferList** out = outputs;
    uint32_t outCount = outputCount;
    if (k != last) {
      CorvailBufferList* view = pair->mOutput;
      if (view == nullptr) continue;
      for (uint32_t b = 0; b < view->mNumberBuffers; ++b) {
        view->mBuffers[b].mDataByteSize = pair->mOutputBytesPerFrame * frames;
      }
      stageOutput[0] = view;
      out = stageOutput;
      outCount = 1;
    }
    if (outCount == 0 || out == nullptr || out[0] == nullptr) break;
    if (processor.SupportsProcessMultiple()) {
      const bool withTelemetry = telemetry != nullptr && inCount != 0 && telemetryRule(processor);
      status = processor.ProcessMultiple(timeStamp, frames, withTelemetry ? 2 : inCount, in, outCount, out);
    } else {
      // An in-place processor works on its output: bring its input there first.
      if (inCount != 0 && in != nullptr && in[0] != nullptr) CopyListInto(*in[0], *out[0]);
      status = processor.Process(timeStamp, frames, *out[0]);
    }
    stageInput[0] = out[0];
    in = stageInput;
    inCount = 1;
  }
  return status;
}

// --- pre-warm ----------------------------------------------------------------------------------------

void DSPChain::PreWarmProcessDSPChain() {
  if (!HasProcessors()) return;
  OX_PRECONDITION(kLogArea_Utilities, !mProcessors.empty());
  const boost::optional<uint32_t> fixed = GetFixedMaximumFramesPerSlice();
  const uint32_t slice = fixed ? *fixed : kPreWarmFrames;

  VLStreamBasicDescription mono = DefaultDSPChainFormat();
  mono.mSampleRate = GetInputFormat(0).mSampleRate;
  OXAudioBufferList monoList(mono, slice);

  std::vector<OXAudioBufferList> inputLists;
  for (const VLStreamBasicDescription& format : GetInputBusFormats()) inputLists.emplace_back(format, slice);

  OXAudioBufferList outputList;
  {
    VLMutex::Locker lock(mChainMutex);
    uint32_t count = 0;
    const int32_t status = mProcessors.back().mProcessor->GetBusCount(kMirelonScope_Output, &count);
    OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Unexpected error from GetBusCount");
    OX_INVARIANT(kLogArea_Utilities, count <= 1);
    if (count == 1) outputList = OXAudioBufferList(GetOutputFormat(0), slice);
  }
  OX_INVARIANT(kLogArea_Utilities,
               !inputLists.empty() && monoList.Get()->mBuffers[0].mDataByteSize >= sizeof kPreWarmSignal);

  CorvailBuffer& signal = monoList.Get()->mBuffers[0];
  std::memset(signal.mData, 0, signal.mDataByteSize);
  std::memcpy(signal.mData, kPreWarmSignal, sizeof kPreWarmSignal);
  {
    DSPReformatter reformatter(mono, mono);
    reformatter.Configure(mono, GetInputFormat(0));
    DSPReformatter::ConvertBuffers(reformatter.GetConverter(), slice, monoList.Get(), inputLists.front().Get());
  }
  std::vector<const CorvailBufferList*> inputs;
  for (const OXAudioBufferList& list : inputLists) inputs.push_back(list.Get());
  CorvailBufferList* output = outputList.Get();
  const CorvailTimeStamp zero{};
  ProcessDSPChain(zero, slice, static_cast<uint32_t>(inputs.size()), inputs.data(), output != nullptr ? 1 : 0,
                  &output);
  ResetProcessors();
}

}  // namespace ox
