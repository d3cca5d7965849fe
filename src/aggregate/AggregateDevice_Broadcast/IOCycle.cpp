// The cycles of the broadcast and fan-out kinds. Everything here runs on the host IO thread: no
// lock, no allocation, no wait; one-buffer lists live on the stack, lines go through the
// asynchronous executor and a silent stretch's chain reset through the preallocated message.
// A host list without the buffers a cycle needs is answered with silence, never read past.
#include <algorithm>
#include <cstring>

#include "aggregate/AggregateDevice_Broadcast.h"
#include "aggregate/AggregateIOSupport.h"
#include "aggregate/AggregateIssueDetector.h"
#include "streams/AudioIOMonitor.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPReformatter.h"
#include "utilities/IOCycleMark.h"

namespace ox {

namespace {

// The third field tells the tap's side: 1 is the client's audio before the chain, 2 the host
// buffer after it. The last field is the stream's index. The same four numbers go to
// SetStreamFormat in ConfigureIOMonitors, so the two places must change together.
constexpr StreamIdentity kClientSideTap{1, 0, 1, 0};

bool IsLinearPCM(const CorvailStreamBasicDescription& inFormat) { return inFormat.mFormatID == kCorvailFormatLinearPCM; }

// Decides the route of a whole cycle: true sends the client's audio through the chain's own
// buffers, false lets it pass as bytes. A format other than linear PCM takes the second route even
// when the chain has processors.
bool NeedsDSP(const IOProcCache::StreamData& inRecord) {
  return inRecord.mDSPChain != nullptr && ChainHasProcessing(*inRecord.mDSPChain) &&
         IsLinearPCM(inRecord.mVirtualizedStreamFormat);
}

uint32_t FramesOf(const CorvailBuffer& inBuffer, const CorvailStreamBasicDescription& inFormat) {
  // A format without a fixed frame size gives 0 frames instead of a division by zero. With 8 bytes
  // per frame, a 4096-byte buffer holds 512 frames.
  return inFormat.mBytesPerFrame == 0 ? 0 : inBuffer.mDataByteSize / inFormat.mBytesPerFrame;
}

// The client's list sized for the frames: through the chain's buffers, or straight onto the host's.
void PrepareClientList(IOProcCache::StreamData& ioRecord, CorvailBufferList& ioClient, const CorvailBuffer& inHost,
                       uint32_t inFrames, bool inDSP) noexcept {
  // The three lists cover the same frames in different formats, so each gets its own byte size:
  // 512 frames are 4096 bytes at 8 bytes per frame but 2048 at 4.
  if (inDSP) {
    SetDataSizes(&ioClient, inFrames * ioRecord.mVirtualizedStreamFormat.mBytesPerFrame);
    SetDataSizes(ioRecord.mDSPInputBufferList.Get(), inFrames * ioRecord.mDSPInputFormat.mBytesPerFrame);
    SetDataSizes(ioRecord.mDSPOutputBufferList.Get(), inFrames * ioRecord.mDSPOutputFormat.mBytesPerFrame);
  } else if (ioClient.mNumberBuffers != 0) {
    // Without a chain the client writes directly into the host's memory, so its audio is already
    // in place when it returns. The pointer is set anew in each cycle because it comes from that
    // cycle's host list.
    ioClient.mBuffers[0].mData = inHost.mData;
    ioClient.mBuffers[0].mDataByteSize = inHost.mDataByteSize;
  }
}

// Converts the client's audio through the record's chain into the host buffer: one input, or the
// speaker's telemetry as a second one.
OX_IO_CYCLE_CODE void RunChain(IOProcCache::StreamData& ioRecord, const CorvailBufferList& inClient,
                               CorvailBuffer& ioHost, const CorvailBuffer* inTelemetry, uint32_t inFrames,
                               const CorvailTimeStamp& inTime) noexcept {
  // The chain is used unchecked: callers come here only after NeedsDSP held, with the DSP lists
  // already sized for inFrames and the frame count within the slice limit.
  DSPChain& chain = *ioRecord.mDSPChain;
  CorvailBufferList* dspIn = ioRecord.mDSPInputBufferList.Get();
  CorvailBufferList* dspOut = ioRecord.mDSPOutputBufferList.Get();
  DSPReformatter::ConvertBuffers(chain.GetInputReformatter().GetConverter(), inFrames, &inClient, dspIn);
  ProcessChainWithSecondInput(chain, dspIn, inTelemetry, dspOut, inFrames, inTime);
  // The converter takes a list, so the single host buffer is wrapped in one on the stack.
  CorvailBufferList host = OneBufferList(ioHost);
  DSPReformatter::ConvertBuffers(chain.GetOutputReformatter().GetConverter(), inFrames, dspOut, &host);
}

// The host output buffer of the index, when the list has one with memory.
CorvailBuffer* HostBuffer(CorvailBufferList* ioList, uint32_t inIndex) noexcept {
  // An index past the end, a missing list and a buffer without memory all give null, so callers
  // have one case to test.
  if (ioList == nullptr || inIndex >= ioList->mNumberBuffers || ioList->mBuffers[inIndex].mData == nullptr) return nullptr;
  return &ioList->mBuffers[inIndex];
}

}  // namespace

const CorvailBuffer* AggregateDevice_Broadcast::FindSpeakerInputStream(const CorvailBufferList* inInput) const noexcept {
  // Mask and host list are walked together and the shorter one ends the search. With a mask of {0,
  // 2} and two buffers the second is returned; with one buffer the result is null.
  for (size_t i = 0; inInput != nullptr && i < InputStreamUsage.size() && i < inInput->mNumberBuffers; ++i) {
    if (InputStreamUsage[i] == 2 && inInput->mBuffers[i].mData != nullptr) return &inInput->mBuffers[i];
  }
  return nullptr;
}

OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_Broadcast::HandleHALIOProc(CorvailObjectID,
                                                                          const CorvailTimeStamp* inNow,
                                                                          const CorvailBufferList* inInputData,
                                                                          const CorvailTimeStamp* inInputTime,
                                                                          CorvailBufferList* outOutputData,
                                                                          const CorvailTimeStamp* inOutputTime, void*) {
  // One copy serves the whole cycle, so the procedure tested for null is the one called, with the
  // data pointer loaded beside it.
  const ClientIOProcedure clientProc = mClientIOProc.Load();
  if (clientProc.mProc == nullptr) {
    LogCycleLine(kLogLevel_Error, "%s", "ASSERTION FAILURE: The client IO proc must exist for IO to run.");
  }
  const uint32_t outputIndex = FirstClientStream(OutputStreamUsage);
  CorvailBuffer* host = HostBuffer(outOutputData, outputIndex);
  CorvailBufferList* client = mIOProcCache.mClientOutputBufferList.Get();
  // A missing client procedure was only logged above; here it ends the cycle. The test comes
  // before the client is called, and the host still gets success along with the silence.
  if (host == nullptr || client == nullptr || mIOProcCache.mOutputStreamData.empty() || clientProc.mProc == nullptr) {
    ZeroBuffers(outOutputData);
    return 0;
  }
  const CorvailTimeStamp noTime{};
  const CorvailTimeStamp& outputTime = inOutputTime != nullptr ? *inOutputTime : noTime;
  IOProcCache::StreamData& record = mIOProcCache.mOutputStreamData.front();
  const bool needed = NeedsDSP(record);
  // Frames are counted in the device's format, because the host buffer's byte size is expressed in
  // it. The client's byte size is then derived from the frames.
  const uint32_t frames = FramesOf(*host, record.mNonVirtualizedStreamFormat);
  // The chain's stage buffers hold one slice: a longer cycle plays silence.
  if (needed && frames > DSPChain::kMaximumSliceFrames) {
    ZeroBuffers(outOutputData);
    return 0;
  }
  // Needed in every cycle: the client may have set its byte size to zero last time to report
  // silence.
  PrepareClientList(record, *client, *host, frames, needed);
  // Must come before mActiveIOMonitor is read below, so that one monitor serves all taps of the
  // cycle.
  SwapIOMonitorsIfPending();
  // Kept because the client may overwrite the size; restoreAndZero needs the original to bring the
  // buffer back to full length.
  const uint32_t prepared = client->mNumberBuffers != 0 ? client->mBuffers[0].mDataByteSize : 0;
  // With audio disabled the input is cleared in place before the client can read it. The output is
  // cleared separately at the end of the cycle.
  if (mAudioDisabled && inInputData != nullptr && inInputData->mNumberBuffers != 0) {
    ZeroBuffers(const_cast<CorvailBufferList*>(inInputData));
  }

  clientProc.mProc(mDeviceID, inNow, inInputData, inInputTime, client, inOutputTime, clientProc.mData);

  const bool running = IsNonNullIOProcRunning();
  bool dsp = needed && running;
  // On the chain route the client wrote into its own list, so with the chain skipped nothing else
  // would fill the host buffer.
  if (needed && !running) std::memset(host->mData, 0, host->mDataByteSize);
  // Turns an empty client buffer into a full-length one of zeros. The size goes back first, since
  // the client left it at zero.
  const auto restoreAndZero = [&] {
    SetDataSizes(client, prepared);
    ZeroBuffers(client);
  };
  if (running && client->mNumberBuffers != 0 && client->mBuffers[0].mDataByteSize == 0) {
    uint32_t count = mSilentOutputFrameCount.load(std::memory_order_relaxed);
    bool mute = true;
    // Early in a silent stretch the chain keeps running on zeros, so that effect tails can ring
    // out. Without a chain there is no tail, and the host buffer is muted at once.
    if (count < kSilentStretchFrames) {
      count += frames;
      if (dsp) {
        restoreAndZero();
        mute = false;
      }
    } else if (count <= kSilentStretchFrames + frames) {
      // The first cycle past the limit lands in this window, and adding two cycles' frames leaves
      // it again, so at a steady cycle size the reset is requested once. With 512 frames, a count
      // 100 over the limit becomes 1124 over, beyond the 512 allowed.
      RequestOutputChainReset();
      count += 2 * frames;
    }
    mSilentOutputFrameCount.store(count, std::memory_order_relaxed);
    if (mute) {
      // The client list is rebuilt only while a capture is on, so that the tap below gets zeros of
      // the full length and not an empty buffer.
      if (mSecondaryCapture.load(std::memory_order_relaxed)) restoreAndZero();
      std::memset(host->mData, 0, host->mDataByteSize);
      dsp = false;
    }
  } else {
    // Any cycle with audio, or one where no procedure runs, starts the silent stretch over.
    mSilentOutputFrameCount.store(0, std::memory_order_relaxed);
  }

  AudioIOMonitor* const monitor = mActiveIOMonitor.get();
  const bool linear = IsLinearPCM(record.mVirtualizedStreamFormat);
  if (linear) {
    if (monitor != nullptr) monitor->ProcessOutputBuffer(kClientSideTap, *client, frames, SampleTimeOf(outputTime));
    AnalyzeBuffer(GetIssueDetector(), record.mPreDSPNodeID, *client, frames, outputTime);
  }
  if (dsp) {
    const CorvailBuffer* telemetry = nullptr;
    if (mSpeakerDevice != nullptr) {
      telemetry = FindSpeakerInputStream(inInputData);
      if (telemetry == nullptr) {  // the host sent no telemetry: nothing protects the speaker
        ZeroBuffers(outOutputData);
        return 0;
      }
    }
    RunChain(record, *client, *host, telemetry, frames, outputTime);
    const CorvailBufferList after = OneBufferList(*host);
    AnalyzeBuffer(GetIssueDetector(), record.mPostDSPNodeID, after, frames, outputTime);
  }
  // The tap comes before the clearing for disabled audio, so it records what the cycle produced
  // rather than the forced silence.
  if (linear && monitor != nullptr) monitor->ProcessInputBuffer({1, 0, 2, 0}, *host, frames);
  if (mAudioDisabled) ZeroBuffers(outOutputData);
  return 0;
}

OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_BroadcastFanout::HandleHALIOProc(
    CorvailObjectID, const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData, const CorvailTimeStamp*,
    CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime, void*) {
  const ClientIOProcedure clientProc = mClientIOProc.Load();
  if (clientProc.mProc == nullptr) {
    LogCycleLine(kLogLevel_Error, "%s", "ASSERTION FAILURE: The client IO proc must exist for IO to run.");
  }
  // Buffer 0 belongs to the client-visible stream because BuildTopology puts that stream's device
  // in the first stack.
  CorvailBuffer* primaryHost = HostBuffer(outOutputData, 0);
  CorvailBufferList* client = mFanoutClientBuffer.Get();
  if (primaryHost == nullptr || client == nullptr || client->mNumberBuffers == 0 ||
      mIOProcCache.mOutputStreamData.empty() || clientProc.mProc == nullptr) {
    ZeroBuffers(outOutputData);
    return 0;
  }
  const CorvailTimeStamp noTime{};
  const CorvailTimeStamp& outputTime = inOutputTime != nullptr ? *inOutputTime : noTime;
  IOProcCache::StreamData& record = mIOProcCache.mOutputStreamData.front();
  bool primaryDSP = NeedsDSP(record);
  const uint32_t frames = FramesOf(*primaryHost, record.mNonVirtualizedStreamFormat);
  // Unlike in the broadcast cycle, the limit holds even when the first device has no processing,
  // since the hidden streams' chains get the same frame count.
  if (frames > DSPChain::kMaximumSliceFrames) {
    ZeroBuffers(outOutputData);
    return 0;
  }
  PrepareClientList(record, *client, *primaryHost, frames, primaryDSP);
  SwapIOMonitorsIfPending();
  const uint32_t prepared = client->mBuffers[0].mDataByteSize;

  // The client gets no input here. The host's input list is used only to find the speaker's
  // telemetry.
  clientProc.mProc(mDeviceID, inNow, nullptr, nullptr, client, inOutputTime, clientProc.mData);

  bool secondaries = !mSecondaryCaches.empty();
  // Silences every device and switches off both later stages. Without that, the chains would write
  // over the cleared buffers.
  const auto muteAll = [&] {
    if (mSecondaryCapture.load(std::memory_order_relaxed)) {
      SetDataSizes(client, prepared);
      ZeroBuffers(client);
    }
    ZeroBuffers(outOutputData);
    primaryDSP = false;
    secondaries = false;
  };
  const bool running = IsNonNullIOProcRunning();
  if (!running) {
    ZeroBuffers(outOutputData);
    primaryDSP = false;
    secondaries = false;
  }
  if (running && client->mBuffers[0].mDataByteSize == 0) {
    const bool keep = record.mDSPChain != nullptr && record.mDSPChain->mKeepProcessingWhenMuted;
    uint32_t count = mSilentOutputFrameCount.load(std::memory_order_relaxed);
    // A chain with mKeepProcessingWhenMuted set goes on being fed zeros however long the silence
    // lasts, and no reset is requested.
    if (!keep && count >= kSilentStretchFrames) {
      if (count <= kSilentStretchFrames + frames) {
        RequestOutputChainReset();
        count += 2 * frames;
      }
      muteAll();
    } else {
      count += frames;
      // Zeros are worth feeding if either the first chain or a hidden stream will read them. When
      // the first device has no chain, the client list points at its host buffer, so this clears
      // that output too.
      if (primaryDSP || secondaries) {
        SetDataSizes(client, prepared);
        ZeroBuffers(client);
      } else {
        muteAll();
      }
    }
    mSilentOutputFrameCount.store(count, std::memory_order_relaxed);
  } else {
    mSilentOutputFrameCount.store(0, std::memory_order_relaxed);
  }

  AudioIOMonitor* const monitor = mActiveIOMonitor.get();
  const bool linear = IsLinearPCM(record.mVirtualizedStreamFormat);
  // Index 0 is taken by the client-side tap when the format is linear PCM, so the hidden streams'
  // taps then start at 1.
  int32_t secondaryTap = 0;
  if (linear) {
    if (monitor != nullptr) monitor->ProcessOutputBuffer(kClientSideTap, *client, frames, SampleTimeOf(outputTime));
    AnalyzeBuffer(GetIssueDetector(), record.mPreDSPNodeID, *client, frames, outputTime);
    secondaryTap = 1;
  }
  if (primaryDSP) {
    const CorvailBuffer* telemetry = nullptr;
    if (IsSpeakerProtectionEnabled()) {
      telemetry = FindSpeakerInputStream(inInputData);
      if (telemetry == nullptr) {  // the host sent no telemetry: nothing protects the speaker
        // Missing telemetry silences all devices, not just the speaker, and returns before the
        // hidden streams are served.
        ZeroBuffers(outOutputData);
        return 0;
      }
    }
    RunChain(record, *client, *primaryHost, telemetry, frames, outputTime);
    if (telemetry == nullptr) record.mDSPChain->ProcessDosimetrySPL(outputTime);
    const CorvailBufferList after = OneBufferList(*primaryHost);
    AnalyzeBuffer(GetIssueDetector(), record.mPostDSPNodeID, after, frames, outputTime);
  }
  if (secondaries) {
    const CorvailBuffer& source = client->mBuffers[0];
    // Host buffer i takes record i - 1, so with three buffers and two records, 1 takes 0 and 2
    // takes 1. A buffer without memory is skipped without shifting the others.
    for (uint32_t i = 1; i < outOutputData->mNumberBuffers && i - 1 < mSecondaryCaches.size(); ++i) {
      CorvailBuffer* host = HostBuffer(outOutputData, i);
      if (host == nullptr) continue;
      IOProcCache::StreamData& secondary = mSecondaryCaches[i - 1];
      if (NeedsDSP(secondary) && secondary.mDSPInputBufferList.NumberBuffers() != 0) {
        // Only the hidden stream's own lists are sized. The client list is shared by all the
        // devices and still describes the audio just written.
        SetDataSizes(secondary.mDSPInputBufferList.Get(), frames * secondary.mDSPInputFormat.mBytesPerFrame);
        SetDataSizes(secondary.mDSPOutputBufferList.Get(), frames * secondary.mDSPOutputFormat.mBytesPerFrame);
        RunChain(secondary, *client, *host, nullptr, frames, outputTime);
        if (monitor != nullptr) {
          monitor->ProcessOutputBuffer({1, 0, 1, secondaryTap}, *secondary.mDSPInputBufferList.Get(), frames,
                                       SampleTimeOf(outputTime));
        }
        const CorvailBufferList after = OneBufferList(*host);
        AnalyzeBuffer(GetIssueDetector(), secondary.mPostDSPNodeID, after, frames, outputTime);
        ++secondaryTap;
      } else if (source.mData != nullptr && source.mData != host->mData) {
        // A plain byte copy without conversion, bounded by the smaller buffer: a 4096-byte source
        // and a 2048-byte host buffer copy 2048. The pointer test above keeps memcpy from copying
        // a buffer onto itself.
        std::memcpy(host->mData, source.mData, std::min(host->mDataByteSize, source.mDataByteSize));
      }
    }
  }
  if (linear && monitor != nullptr) {
    for (uint32_t j = 0; j < outOutputData->mNumberBuffers; ++j) {
      if (outOutputData->mBuffers[j].mData != nullptr) {
        // The tap's index is the host buffer's index, which is also the stream's place in
        // ConfigureIOMonitors: client-visible first, then the hidden ones.
        monitor->ProcessInputBuffer({1, 0, 2, static_cast<int32_t>(j)}, outOutputData->mBuffers[j], frames);
      }
    }
  }
  if (mAudioDisabled) ZeroBuffers(outOutputData);
  return 0;
}

}  // namespace ox
