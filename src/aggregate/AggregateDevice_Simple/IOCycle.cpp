// The IO cycle of the simple kinds of aggregate. Everything here runs on the host IO thread: no
// lock, no allocation, no wait; lines go through the asynchronous executor.
#include <cstring>
#include <exception>

#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateIOSupport.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPReformatter.h"
#include "routing/model/PolicyMute.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// One cycle carries host input through the input chain to the client, then the client's output
// through the output chain to the host. HandleHALIOProc drives it: it measures both directions,
// runs the input side, prepares the client's output buffer, calls the client and finishes the
// output side. A direction without processing gives the client the host's own memory; one with
// processing goes through the cache's stage buffers, with a reformatter on either side of the
// chain. The speaker's tap and telemetry buffers join as second chain inputs. A silent frame count
// kept between cycles decides when a quiet client's chain is skipped.
constexpr StreamIdentity kInputBeforeDSP{0, 0, 1, 0};
constexpr StreamIdentity kInputAfterDSP{0, 0, 2, 0};
constexpr StreamIdentity kOutputBeforeDSP{1, 0, 1, 0};
constexpr StreamIdentity kOutputAfterDSP{1, 0, 2, 0};

// A direction's first client stream in this cycle: whether the host handed its buffer, its frames
// and whether its chain processes them.
struct ClientSide {
  bool mPresent = false;
  uint32_t mFrames = 0;
  // True only together with mPresent, so code that sees it set may use the host buffer's data
  // pointer without another check.
  bool mDSP = false;
};

OX_IO_CYCLE_CODE ClientSide ClientSideOf(const std::vector<IOProcCache::StreamData>& inStreams,
                                         const CorvailBufferList* inList, uint32_t inIndex) {
  ClientSide side;
  side.mPresent = !inStreams.empty() && inList != nullptr && inIndex < inList->mNumberBuffers &&
                  inList->mBuffers[inIndex].mData != nullptr;
  if (!side.mPresent) return side;
  const IOProcCache::StreamData& record = inStreams.front();
  const uint32_t bytes = record.mNonVirtualizedStreamFormat.mBytesPerFrame;
  // Host buffers are in the non-virtualized format: 4096 bytes at 8 bytes per frame are 512
  // frames. A format without a frame size counts 0 frames, which also avoids a division by zero.
  side.mFrames = bytes == 0 ? 0 : inList->mBuffers[inIndex].mDataByteSize / bytes;
  side.mDSP =
      ChainHasProcessing(*record.mDSPChain) && record.mVirtualizedStreamFormat.mFormatID == kCorvailFormatLinearPCM;
  return side;
}

}  // namespace

// inOrdinal counts only the entries marked 2, not buffer positions. With a usage of {1, 0, 2, 2},
// ordinal 0 answers buffer 2 and ordinal 1 answers buffer 3. The walk stops at the shorter of the
// mask and the host's list.
OX_IO_CYCLE_CODE const CorvailBuffer* AggregateDevice_Simple::FindSpeakerInputStream(
    const CorvailBufferList& inInput, uint32_t inOrdinal) const noexcept {
  uint32_t seen = 0;
  for (size_t i = 0; i < InputStreamUsage.size() && i < inInput.mNumberBuffers; ++i) {
    if (InputStreamUsage[i] != 2) continue;
    if (seen++ == inOrdinal) return &inInput.mBuffers[i];
  }
  return nullptr;
}

OX_IO_CYCLE_CODE void AggregateDevice_Simple::RunInputSide(const IOProcCache::StreamData& inRecord,
                                                           const CorvailBuffer& inHostBuffer, uint32_t inFrames,
                                                           bool inWithDSP, const CorvailBufferList& inHostInput,
                                                           const CorvailTimeStamp& inTime) {
  CorvailBufferList* client = mIOProcCache.mClientInputBufferList.Get();
  // The record passed in lives in this object's own non-const cache, so casting const away to
  // resize its stage buffers is well defined.
  auto& record = const_cast<IOProcCache::StreamData&>(inRecord);
  CorvailBufferList* dspIn = record.mDSPInputBufferList.Get();
  CorvailBufferList* dspOut = record.mDSPOutputBufferList.Get();
  if (inWithDSP) {
    // One frame count gives three byte sizes, since the client, chain input and chain output
    // formats may differ in bytes per frame.
    SetDataSizes(client, inFrames * record.mVirtualizedStreamFormat.mBytesPerFrame);
    SetDataSizes(dspIn, inFrames * record.mDSPInputFormat.mBytesPerFrame);
    SetDataSizes(dspOut, inFrames * record.mDSPOutputFormat.mBytesPerFrame);
  } else if (client != nullptr) {
    // Without processing nothing is copied: the client reads the host's buffer directly, for this
    // cycle only.
    client->mBuffers[0].mData = inHostBuffer.mData;
    client->mBuffers[0].mDataByteSize = inHostBuffer.mDataByteSize;
  }
  const CorvailBufferList host = OneBufferList(inHostBuffer);
  AudioIOMonitor* const monitor = mActiveIOMonitor.get();
  if (record.mVirtualizedStreamFormat.mFormatID == kCorvailFormatLinearPCM) {
    if (monitor != nullptr) monitor->ProcessInputBuffer(kInputBeforeDSP, inHostBuffer, inFrames);
    AnalyzeBuffer(GetIssueDetector(), record.mPreDSPNodeID, host, inFrames, inTime);
  }
  if (!inWithDSP) return;
  DSPChain& chain = *record.mDSPChain;
  DSPReformatter::ConvertBuffers(chain.GetInputReformatter().GetConverter(), inFrames, &host, dspIn);
  const uint32_t usage = mSpeakerInputUsageSettings.deviceInputUsage;
  const CorvailBuffer* tap = nullptr;
  // Telemetry alone leaves tap null here, because that stream feeds the output chain. With both
  // streams in use, the second speaker index picks the tap: indices {0, 1} give ordinal 1, the
  // second entry marked 2.
  if (usage == SpeakerInputUsageSettings::Tapstream) tap = FindSpeakerInputStream(inHostInput, 0);
  if (usage == SpeakerInputUsageSettings::TapstreamAndTelemetry && mSpeakerStreamIndices.size() == 2) {
    tap = FindSpeakerInputStream(inHostInput, mSpeakerStreamIndices[1]);
  }
  ProcessChainWithSecondInput(chain, dspIn, tap, dspOut, inFrames, inTime);
  if (tap != nullptr) {
    const CorvailStreamBasicDescription& tapFormat = mSpeakerInputFormats[1];
    // A tap format without a frame size cannot say how many frames it holds: not monitored.
    if (monitor != nullptr && tapFormat.mFormatID == kCorvailFormatLinearPCM && tapFormat.mBytesPerFrame != 0 &&
        mSpeakerStreamIndices.size() == 2) {
      // The tap's frames come from its own byte size and format, not from inFrames, which was
      // counted in the input device's format.
      monitor->ProcessInputBuffer({0, 1, 0, static_cast<int32_t>(mSpeakerStreamIndices[1])}, *tap, tap->mDataByteSize / tapFormat.mBytesPerFrame);
    }
  }
  DSPReformatter::ConvertBuffers(chain.GetOutputReformatter().GetConverter(), inFrames, dspOut, client);
  if (client == nullptr) return;
  if (monitor != nullptr) monitor->ProcessOutputBuffer(kInputAfterDSP, *client, inFrames, SampleTimeOf(inTime));
  AnalyzeBuffer(GetIssueDetector(), record.mPostDSPNodeID, *client, inFrames, inTime);
}

OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_Simple::HandleHALIOProc(CorvailObjectID, const CorvailTimeStamp* inNow,
                                                                       const CorvailBufferList* inInputData,
                                                                       const CorvailTimeStamp* inInputTime,
                                                                       CorvailBufferList* outOutputData,
                                                                       const CorvailTimeStamp* inOutputTime, void*) {
  // Loaded once, so the procedure and its client data stay a matching pair for the whole cycle,
  // even if the client is replaced meanwhile.
  const ClientIOProcedure clientProc = mClientIOProc.Load();
  if (clientProc.mProc == nullptr) {
    LogCycleLine(kLogLevel_Error, "%s", "ASSERTION FAILURE: The client IO proc must exist for IO to run.");
    return 0;
  }
  const uint32_t inputIndex = FirstClientStream(InputStreamUsage);
  const uint32_t outputIndex = FirstClientStream(OutputStreamUsage);
  // Stands in for a missing host time where the helpers take a reference; the client still
  // receives the host's original pointers, null included.
  const CorvailTimeStamp noTime{};
  const CorvailTimeStamp& inputTime = inInputTime != nullptr ? *inInputTime : noTime;
  const CorvailTimeStamp& outputTime = inOutputTime != nullptr ? *inOutputTime : noTime;

  const ClientSide input = ClientSideOf(mIOProcCache.mInputStreamData, inInputData, inputIndex);
  const ClientSide output = ClientSideOf(mIOProcCache.mOutputStreamData, outOutputData, outputIndex);
  // Must come before both sides read mActiveIOMonitor, so that the input and output of one cycle
  // reach the same monitor.
  SwapIOMonitorsIfPending();

  // The chains' stage buffers hold one slice; a longer cycle (a buffer size change while
  // running) would run past them, so it plays silence instead.
  if ((input.mDSP && input.mFrames > DSPChain::kMaximumSliceFrames) ||
      (output.mDSP && output.mFrames > DSPChain::kMaximumSliceFrames)) {
    // The client is not called in such a cycle, and the silent frame count stays as it was. A
    // slice of exactly kMaximumSliceFrames still runs.
    ZeroBuffers(outOutputData);
    return 0;
  }

  if (input.mPresent) {
    RunInputSide(mIOProcCache.mInputStreamData.front(), inInputData->mBuffers[inputIndex], input.mFrames, input.mDSP,
                 *inInputData, inputTime);
  }
  CorvailBufferList* clientOutput = output.mPresent ? mIOProcCache.mClientOutputBufferList.Get() : nullptr;
  // Kept because the client may set its buffer's size to 0 to report silence; RunOutputSide needs
  // the full size to restore it.
  const uint32_t preparedSize =
      clientOutput != nullptr
          ? PrepareOutputSide(*clientOutput, outOutputData->mBuffers[outputIndex], output.mFrames, output.mDSP)
          : 0;
  CorvailBufferList* clientInput = input.mPresent ? mIOProcCache.mClientInputBufferList.Get() : nullptr;
  // Comes after the input side, so the chain and the monitor still work on the real input while
  // the client gets silence.
  if (mAudioDisabled) ZeroBuffers(clientInput);

  clientProc.mProc(mDeviceID, inNow, clientInput, inInputTime, clientOutput, inOutputTime, clientProc.mData);
  RunOutputSide(clientOutput, preparedSize, outOutputData, outputIndex, output.mFrames, output.mDSP, inInputData,
                outputTime);
  return 0;
}

OX_IO_CYCLE_CODE uint32_t AggregateDevice_Simple::PrepareOutputSide(CorvailBufferList& ioClientOutput,
                                                                    CorvailBuffer& ioHostOutput, uint32_t inFrames,
                                                                    bool inWithDSP) {
  IOProcCache::StreamData& record = mIOProcCache.mOutputStreamData.front();
  if (inWithDSP) {
    SetDataSizes(&ioClientOutput, inFrames * record.mVirtualizedStreamFormat.mBytesPerFrame);
    SetDataSizes(record.mDSPInputBufferList.Get(), inFrames * record.mDSPInputFormat.mBytesPerFrame);
    SetDataSizes(record.mDSPOutputBufferList.Get(), inFrames * record.mDSPOutputFormat.mBytesPerFrame);
  } else {
    // The client writes straight into the host's buffer, so without processing there is no
    // conversion or copy afterwards.
    ioClientOutput.mBuffers[0].mData = ioHostOutput.mData;
    ioClientOutput.mBuffers[0].mDataByteSize = ioHostOutput.mDataByteSize;
  }
  return ioClientOutput.mBuffers[0].mDataByteSize;
}

OX_IO_CYCLE_CODE void AggregateDevice_Simple::RunOutputSide(CorvailBufferList* ioClientOutput, uint32_t inPreparedSize,
                                                            CorvailBufferList* ioOutputData, uint32_t inOutputIndex,
                                                            uint32_t inFrames, bool inWithDSP,
                                                            const CorvailBufferList* inInputData,
                                                            const CorvailTimeStamp& inTime) {
  bool outputDSP = inWithDSP;
  // With no real client procedure running, the chain is skipped and the host buffer silenced here.
  // The data pointer is known to be non-null because inWithDSP implies a present host buffer.
  if (outputDSP && !IsNonNullIOProcRunning()) {
    std::memset(ioOutputData->mBuffers[inOutputIndex].mData, 0, ioOutputData->mBuffers[inOutputIndex].mDataByteSize);
    outputDSP = false;
  }
  const PolicyMuteAction action = ComputePolicyMuteAction();
  if (ioClientOutput == nullptr) {
    // A cycle without client output ends any silent stretch, so a later one starts counting from
    // 0.
    mSilentOutputFrameCount.store(0, std::memory_order_relaxed);
    return;
  }
  IOProcCache::StreamData& record = mIOProcCache.mOutputStreamData.front();
  CorvailBuffer& hostOutput = ioOutputData->mBuffers[inOutputIndex];
  // The size must be restored first: the client left it at 0, and zeroing by that size would clear
  // nothing.
  const auto restoreAndZero = [&] {
    SetDataSizes(ioClientOutput, inPreparedSize);
    ZeroBuffers(ioClientOutput);
  };
  // A zero byte size is how the client says it rendered silence. The branches below choose between
  // feeding zeros to the chain and bypassing it.
  if (IsNonNullIOProcRunning() && ioClientOutput->mBuffers[0].mDataByteSize == 0) {
    uint32_t count = mSilentOutputFrameCount.load(std::memory_order_relaxed);
    bool lastRule = false;
    // Such a chain gets full buffers of zeros for as long as the silence lasts; the count does not
    // move, so this path never reaches the reset.
    if (outputDSP && record.mDSPChain->mKeepProcessingWhenMuted) {
      restoreAndZero();
    } else if (count < kSilentStretchFrames) {
      // Early in a stretch the chain still runs on zeros, so that what it holds from earlier audio
      // can play out. Without a chain the host buffer is simply cleared.
      count += inFrames;
      if (outputDSP) {
        restoreAndZero();
      } else {
        lastRule = true;
      }
    } else {
      // This window makes the reset request happen once per stretch. With steady 512-frame cycles,
      // a count 100 past the threshold is inside the window (up to 512 past); adding 1024 puts it
      // 1124 past, so later silent cycles neither request a reset nor let the count grow towards
      // overflow.
      if (count <= kSilentStretchFrames + inFrames) {
        if (outputDSP) RequestOutputChainReset();
        count += 2 * inFrames;
      }
      lastRule = true;
    }
    mSilentOutputFrameCount.store(count, std::memory_order_relaxed);
    if (lastRule) {
      outputDSP = false;
      // Secondary capture needs a full-length buffer of silence from the client side, not the
      // empty one the client left.
      if (mSecondaryCapture.load(std::memory_order_relaxed)) restoreAndZero();
      if (action != PolicyMuteAction::HoldSilent && hostOutput.mData != nullptr) {
        std::memset(hostOutput.mData, 0, hostOutput.mDataByteSize);
      }
    }
  } else {
    mSilentOutputFrameCount.store(0, std::memory_order_relaxed);
  }

  AudioIOMonitor* const monitor = mActiveIOMonitor.get();
  const bool linearPCM = record.mVirtualizedStreamFormat.mFormatID == kCorvailFormatLinearPCM;
  if (linearPCM) {
    if (monitor != nullptr) {
      monitor->ProcessOutputBuffer(kOutputBeforeDSP, *ioClientOutput, inFrames, SampleTimeOf(inTime));
    }
    AnalyzeBuffer(GetIssueDetector(), record.mPreDSPNodeID, *ioClientOutput, inFrames, inTime);
  }

  if (outputDSP) {
    DSPChain& chain = *record.mDSPChain;
    CorvailBufferList* dspIn = record.mDSPInputBufferList.Get();
    CorvailBufferList* dspOut = record.mDSPOutputBufferList.Get();
    DSPReformatter::ConvertBuffers(chain.GetInputReformatter().GetConverter(), inFrames, ioClientOutput, dspIn);
    const uint32_t usage = mSpeakerInputUsageSettings.deviceInputUsage;
    const CorvailBuffer* telemetry = nullptr;
    // Telemetry is the first entry marked 2. When mNembraDucking is set, it is fed to the chain
    // only if the stream processor is OX; otherwise the chain runs without a second input.
    if ((usage == SpeakerInputUsageSettings::Telemetry || usage == SpeakerInputUsageSettings::TapstreamAndTelemetry) &&
        (!mNembraDucking || mSpeakerInputUsageSettings.StreamProcessor == SpeakerInputUsageSettings::OX) &&
        inInputData != nullptr) {
      telemetry = FindSpeakerInputStream(*inInputData, 0);
    }
    ProcessChainWithSecondInput(chain, dspIn, telemetry, dspOut, inFrames, inTime);
    if (GetRouteRecord().mDeviceIdentity.mDeviceType != corvail::FourCC("vnbr")) chain.ProcessDosimetrySPL(inTime);
    // Muted in the chain's output format before the conversion, so the host buffer, its analysis
    // and the monitor below all get the muted signal.
    if (dspOut != nullptr) ApplyPolicyMute(action, *dspOut, record.mDSPOutputFormat, inFrames);
    CorvailBufferList host = OneBufferList(hostOutput);
    DSPReformatter::ConvertBuffers(chain.GetOutputReformatter().GetConverter(), inFrames, dspOut, &host);
    AnalyzeBuffer(GetIssueDetector(), record.mPostDSPNodeID, host, inFrames, inTime);
  } else {
    // When the stream had no processing from the start, this buffer is the host's memory, so
    // muting it in place changes what the device plays.
    ApplyPolicyMute(action, *ioClientOutput, record.mVirtualizedStreamFormat, inFrames);
  }
  if (linearPCM && monitor != nullptr) monitor->ProcessInputBuffer(kOutputAfterDSP, hostOutput, inFrames);
  // Comes last, so the monitor has already taken the real output when the host's buffers are
  // cleared.
  if (mAudioDisabled) ZeroBuffers(ioOutputData);
}

}  // namespace ox
