// The IOProc cache of the single-IOProc aggregates and the IO monitor configuration.
#include <utility>

#include "aggregate/AggregateDevice_Common.h"
#include "dsp/AggregateDevice_IODelegate.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool IsNonInterleavedFormat(const CorvailStreamBasicDescription& inFormat) {
  return (inFormat.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0;
}

// The buffers a stream of this client format hands the client.
uint32_t ClientBufferCount(const CorvailStreamBasicDescription& inFormat) {
  // Non-interleaved audio carries one channel per buffer, so a stereo stream takes 2 buffers,
  // while the interleaved form packs both channels into 1. UpdateIOProcCache sizes the client
  // lists with this count and FillClientList walks them with it. The two must agree, or the walk
  // would run past the end of the list.
  return IsNonInterleavedFormat(inFormat) ? inFormat.mChannelsPerFrame : 1;
}

// Passes a format through once the getter's status and the frame size have been checked. The
// format comes in by reference and is read after the getter in the same call has filled it. It
// goes out as a copy, so the caller can reuse one variable for both sides of a stream.
// inClientSide changes the error wording, not the checks.
CorvailStreamBasicDescription CheckedFormat(CorvailStatus inStatus, const CorvailStreamBasicDescription& inFormat,
                                            bool inClientSide) {
  if (inClientSide) {
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, inStatus, "Stream::GetCurrentFormat() returned an error.");
    // Catches a getter that reports success but leaves the frame size at zero, before that format
    // reaches a chain or the cache.
    OX_THROW_IF(kLogArea_AggregateDevice, inFormat.mBytesPerFrame == 0, std::runtime_error,
                "Stream::GetCurrentFormat() returned mBytesPerFrame of 0.");
  } else {
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, inStatus, "VirtualStream::GetCurrentHALIOProcFormat() returned an error.");
    OX_THROW_IF(kLogArea_AggregateDevice, inFormat.mBytesPerFrame == 0, std::runtime_error,
                "VirtualStream::GetCurrentHALIOProcFormat() returned mBytesPerFrame of 0.");
  }
  return inFormat;
}

// Fills the client list from the records, borrowing the chains' buffers where they have them.
void FillClientList(OXAudioBufferList& ioList, const std::vector<IOProcCache::StreamData>& inRecords, bool inIsOutput) {
  // The position runs on across records while j restarts for each one. A non-interleaved stereo
  // stream followed by an interleaved one fills slots 0 and 1, then slot 2.
  uint32_t position = 0;
  for (const IOProcCache::StreamData& record : inRecords) {
    const CorvailStreamBasicDescription& client = record.mVirtualizedStreamFormat;
    const uint32_t count = ClientBufferCount(client);
    // Picks the end of the chain that faces the client: output audio enters the chain there, input
    // audio leaves it there.
    const OXAudioBufferList& source = inIsOutput ? record.mDSPInputBufferList : record.mDSPOutputBufferList;
    for (uint32_t j = 0; j < count; ++j, ++position) {
      CorvailBuffer& target = ioList.Get()->mBuffers[position];
      if (j < source.NumberBuffers()) {
        target = source.Get()->mBuffers[j];
      } else {
        // No chain buffer backs this slot, as when the stream runs without DSP. The entry has the
        // right channel count but no size and no memory, so code that reads the list must expect
        // null data.
        target = CorvailBuffer{IsNonInterleavedFormat(client) ? 1u : client.mChannelsPerFrame, 0, nullptr};
      }
    }
  }
}

}  // namespace

// Fills one cache record from a chain and the stream's two formats. Without DSP both buffer lists
// stay as they were, empty in a fresh record, and FillClientList then falls back to entries
// without memory. The record keeps a bare pointer to the chain, so the stream that owns the chain
// must outlive the cache.
void AggregateDevice_Common::FillStreamRecord(IOProcCache::StreamData& ioRecord, DSPChain& inChain, bool inWithDSP,
                                              const CorvailStreamBasicDescription& inClient,
                                              const CorvailStreamBasicDescription& inDevice) {
  if (inWithDSP) {
    ioRecord.mDSPInputBufferList = inChain.CopyInputEndBufferList();
    ioRecord.mDSPOutputBufferList = inChain.CopyOutputEndBufferList();
    // Processing with no buffers at one end would leave the IO path nothing to work on. The throw
    // comes while the caller is still building a local cache, so the live one is untouched.
    OX_THROW_IF(kLogArea_AggregateDevice,
                ioRecord.mDSPInputBufferList.NumberBuffers() == 0 || ioRecord.mDSPOutputBufferList.NumberBuffers() == 0,
                std::runtime_error, "DSP chain ABL should not be invalid if DSP processing is enabled");
  }
  ioRecord.mVirtualizedStreamFormat = inClient;
  ioRecord.mNonVirtualizedStreamFormat = inDevice;
  // Read after the caller has applied the stream formats to the chain, so these are the formats
  // the chain ended up with, which can differ from the requested ones if applying them failed.
  ioRecord.mDSPInputFormat = inChain.GetInputFormat(0);
  ioRecord.mDSPOutputFormat = inChain.GetOutputFormat(0);
  ioRecord.mDSPChain = &inChain;
}

// Takes over both stream lists, hands the IO delegates of their chains to the aggregate and
// finishes with a cache rebuild. The rebuild reads the member lists, so they have to be replaced
// first.
void AggregateDevice_Common::SetVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                                               std::vector<std::shared_ptr<VirtualStream>> inOutputs) {
  // The replaced streams' chains live until the cache that points to them is replaced.
  const std::vector<std::shared_ptr<VirtualStream>> oldInputs = std::exchange(mInputStreams, std::move(inInputs));
  const std::vector<std::shared_ptr<VirtualStream>> oldOutputs = std::exchange(mOutputStreams, std::move(inOutputs));
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (stream->GetDSPChain() == nullptr) continue;
      for (std::shared_ptr<AggregateDevice_IODelegate>& delegate : stream->GetDSPChain()->GetIODelegates()) {
        AddIODelegate(std::move(delegate));
      }
    }
  }
  mDescriptionForLogs = GetDescription();
  UpdateIOProcCache();
}

// Builds a complete cache in a local variable, inputs before outputs, and swaps it in under the
// mutex if it differs from the live one. An exception on the way leaves the live cache as it was.
// Chain formats and issue detector nodes are set during the walk, so those effects remain even
// when the cache turns out unchanged.
void AggregateDevice_Common::UpdateIOProcCache() {
  IOProcCache cache;
  uint32_t bufferCounts[2] = {0, 0};
  // Node IDs start at 1 and run on from the inputs into the outputs. An input with DSP takes 1 and
  // 2, and an output without DSP after it takes 3. Streams on unsupported ports use up no ID.
  uint32_t node = 1;
  for (const bool isOutput : {false, true}) {
    const auto& streams = isOutput ? mOutputStreams : mInputStreams;
    auto& records = isOutput ? cache.mOutputStreamData : cache.mInputStreamData;
    for (size_t i = 0; i < streams.size(); ++i) {
      VirtualStream& stream = *streams[i];
      CorvailStreamBasicDescription format{};
      const CorvailStreamBasicDescription client = CheckedFormat(stream.GetCurrentFormat(format), format, true);
      const CorvailStreamBasicDescription device =
          CheckedFormat(stream.GetCurrentHALIOProcFormat(format), format, false);
      DSPChain& chain = *stream.GetDSPChain();
      bool withDSP = false;
      // The chain is set up when both sides are linear PCM. With another format on either side its
      // formats are left alone and the stream is cached without DSP.
      if (client.mFormatID == kCorvailFormatLinearPCM && device.mFormatID == kCorvailFormatLinearPCM) {
        const CorvailStatus status = ApplyPhysicalStreamFormat(isOutput, chain, device, client);
        // A failure here is logged and does not stop the rebuild; whether DSP is used still
        // depends on what the chain reports next.
        if (status != 0) OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d setting the DSP chain format", status);
        withDSP = ChainHasProcessing(chain);
        if (!withDSP) OX_LOG_INFO(kLogArea_AggregateDevice, "DSP is disabled:\n%s", chain.GetDescription().c_str());
      }
      OX_LOG_INFO(kLogArea_AggregateDevice, "Chain Description: %s", chain.GetDescription().c_str());

      IOProcCache::StreamData record;
      const PortList ports = stream.CopyAssociatedPorts();
      if (IsSupportedForPorts(ports)) {
        const std::string name = PortListToString(ports, true);
        // The side before the DSP is the client's for an output and the device's for an input. The
        // post-DSP node below takes the opposite side.
        SetNodeFormat(GetIssueDetector(), node, "PreDSP - " + name, isOutput ? client : device, !isOutput);
        record.mPreDSPNodeID = node++;
        if (withDSP) {
          SetNodeFormat(GetIssueDetector(), node, "PostDSP - " + name, isOutput ? device : client, !isOutput);
          record.mPostDSPNodeID = node++;
        }
        Initialize(GetIssueDetector());
      }
      bufferCounts[isOutput ? 1 : 0] += ClientBufferCount(client);
      FillStreamRecord(record, chain, withDSP, client, device);
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                      "Cached %s stream %lu data. mVirtualizedStreamFormat: %s; mNonVirtualizedStreamFormat: %s",
                      isOutput ? "output" : "input", static_cast<unsigned long>(i),
                      StreamFormatToString(client).c_str(), StreamFormatToString(device).c_str());
      records.push_back(std::move(record));
    }
  }
  // A direction without client buffers keeps its empty list, and the fill below skips it.
  if (bufferCounts[0] != 0) cache.mClientInputBufferList = OXAudioBufferList(bufferCounts[0]);
  if (bufferCounts[1] != 0) cache.mClientOutputBufferList = OXAudioBufferList(bufferCounts[1]);
  if (!cache.mClientInputBufferList.IsEmpty()) FillClientList(cache.mClientInputBufferList, cache.mInputStreamData, false);
  if (!cache.mClientOutputBufferList.IsEmpty()) FillClientList(cache.mClientOutputBufferList, cache.mOutputStreamData, true);

  // An unchanged cache keeps its lists, so the IO cycle's pointers stay valid.
  {
    std::lock_guard<std::mutex> lock(mIOProcCacheMutex);
    if (cache == mIOProcCache) return;
    // The local now holds the old cache and is destroyed on return, after the lock is released, so
    // its buffers are not freed while the mutex is held.
    std::swap(mIOProcCache, cache);
  }
  double rate = 0.0;
  // The logged rate is the device-side rate of the first output, or of the first input when there
  // are no outputs, or 0 with no streams.
  if (!mIOProcCache.mOutputStreamData.empty()) {
    rate = mIOProcCache.mOutputStreamData.front().mNonVirtualizedStreamFormat.mSampleRate;
  } else if (!mIOProcCache.mInputStreamData.empty()) {
    rate = mIOProcCache.mInputStreamData.front().mNonVirtualizedStreamFormat.mSampleRate;
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Updated IOProcCache for OXT '%s'. NumStreams: %u SampleRate: %f",
              FourCCToString(GetRouteRecord().mDeviceIdentity.mDeviceType).c_str(),
              static_cast<uint32_t>(mIOProcCache.mOutputStreamData.size()), rate);
}

// Gives the IDs to the base class first, whatever follows, then forwards them to the dosimetry
// session of the first output stream's chain. That needs a chain that processes, a linear PCM
// client format and MRSPL; otherwise it returns without a message.
void AggregateDevice_Common::SetReporterIDs(std::vector<uint64_t> inIDs) {
  AggregateDevice::SetReporterIDs(inIDs);
  std::unique_lock<std::mutex> lock(mIOProcCacheMutex);
  if (mIOProcCache.mOutputStreamData.empty()) return;
  const IOProcCache::StreamData& first = mIOProcCache.mOutputStreamData.front();
  const DSPChain& chain = *first.mDSPChain;
  if (!ChainHasProcessing(chain) || first.mVirtualizedStreamFormat.mFormatID != kCorvailFormatLinearPCM ||
      !chain.HasMRSPL()) {
    return;
  }
  const uint64_t session = chain.GetDosimetrySessionID();
  // The session ID has been copied out, so the library lookup and the update call run without the
  // mutex, and a cache rebuild need not wait for them.
  lock.unlock();
  const auto update = GorvaneLibraryLoader::LoadTeskinManagerFunctions().Get<TeskinManagerUpdateReportingSessionsProc>(
      TeskinManagerTable::kUpdateReportingSessions);
  // A function that could not be found becomes the '!api' status, so this case reaches the same
  // warning as a failed update.
  const int32_t status = update != nullptr ? update(session, inIDs.data(), static_cast<uint32_t>(inIDs.size()))
                                           : static_cast<int32_t>(corvail::FourCC("!api"));
  if (status == 0) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "PlaybackDosimetry: updated reporter IDs for session %llu, # of IDs: %lu",
                   static_cast<unsigned long long>(session), static_cast<unsigned long>(inIDs.size()));
  } else {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "PlaybackDosimetry: unable to update reporter IDs for session:%llu, err: %d",
                   static_cast<unsigned long long>(session), status);
  }
}

// Makes a monitor, gives it the stream formats for the requested taps and returns it to the
// caller, who owns it. The result is null when monitoring is disabled. Formats come from the
// cache, so UpdateIOProcCache must have run before.
std::unique_ptr<AudioIOMonitor> AggregateDevice_Common::ConfigureIOMonitors(StreamCaptureFlags inFlags) {
  constexpr StreamCaptureFlags kPrimary = 2;
  constexpr StreamCaptureFlags kSecondary = 4;
  if (!IsIOMonitoringEnabled()) return nullptr;
  std::unique_ptr<AudioIOMonitor> monitor = CreateIOMonitor(inFlags);
  struct Tap {
    bool mIsOutput;
    StreamCaptureFlags mFlag;
    StreamIdentity mKey;
    bool mDeviceSide;
    const char* mLine;
  };
  // Each row ties a direction and a flag bit to a stream key and a side. Flags of 2 select the
  // device side of both directions, 4 the client side, and 6 both sides.
  static const Tap kTaps[] = {
      {false, kPrimary, {0, 0, 1, 0}, true, "Configuring monitor for primary input streams"},
      {false, kSecondary, {0, 0, 2, 0}, false, "Configuring monitor for secondary input streams"},
      {true, kSecondary, {1, 0, 1, 0}, false, "Configuring monitor for secondary ouput streams"},
      {true, kPrimary, {1, 0, 2, 0}, true, "Configuring monitor for primary ouput streams"},
  };
  for (const bool isOutput : {false, true}) {
    const auto& records = isOutput ? mIOProcCache.mOutputStreamData : mIOProcCache.mInputStreamData;
    if (records.empty()) continue;
    const auto& streams = isOutput ? mOutputStreams : mInputStreams;
    // Records without streams mean that the cache and the stream lists are out of step, so there
    // is no stream to ask for ports.
    if (streams.empty()) {
      if (isOutput) OX_THROW(kLogArea_AggregateDevice, std::runtime_error, "Expected at least one output stream.  Found 0.");
      OX_THROW(kLogArea_AggregateDevice, std::runtime_error, "Expected at least one input stream.  Found 0.");
    }
    const PortList ports = streams.front()->CopyAssociatedPorts();
    // Without ports this direction gets no formats, but the other one is still configured.
    if (ports.empty()) continue;
    for (const Tap& tap : kTaps) {
      if (tap.mIsOutput != isOutput || (inFlags & tap.mFlag) == 0) continue;
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "%s", tap.mLine);
      if (monitor == nullptr) continue;
      // The first record speaks for its whole direction; formats of further streams are not passed
      // on.
      const IOProcCache::StreamData& first = records.front();
      monitor->SetStreamFormat(tap.mKey, tap.mDeviceSide ? first.mNonVirtualizedStreamFormat : first.mVirtualizedStreamFormat,
                               ports);
    }
  }
  return monitor;
}

}  // namespace ox
