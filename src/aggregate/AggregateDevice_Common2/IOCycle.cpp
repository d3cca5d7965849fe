// The IO cycle of the client-stream-cache aggregate. Everything here runs on the host IO thread:
// no lock, no allocation, no wait; lines go through the asynchronous executor, and the one reset
// of a silent run's chains goes to the aggregate's realtime messenger.
#include <algorithm>
#include <cstring>
#include <exception>

#include "aggregate/AggregateDevice_Common2.h"
#include "aggregate/AggregateDevice_Common2/Messages.h"
#include "aggregate/AggregateIOSupport.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPReformatter.h"
#include "log/Trace.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Carries one host IO cycle from the host's buffers through the client's procedure and back. The
// order is fixed: swap in a pending monitor, fill the client's input, prepare its output, call it
// on a copied output list, then turn what it wrote into the host's output. The client buffer lists
// are the shared state: the steps before the call set their sizes and pointers, and the output
// step relies on them. A data size of 0 that the client leaves in the copy marks silence, and a
// running count of muted frames decides when the chains stop being run.
constexpr const char* kProbeProvider = "AggregateDevice_IOProc";

// Logs and returns, so a failed condition does not end the cycle. Callers that could not go on
// need their own test as well.
void Assert(bool inCondition, const char* inText) noexcept {
  if (!inCondition) LogCycleLine(kLogLevel_Error, "ASSERTION FAILURE: %s", inText);
}

// Changes the byte counts alone, not the samples or the pointers. All buffers of the list get the
// same count, so inBytes is the size of one buffer and not of the whole list.
void SetDataSizes(OXAudioBufferList& ioList, uint32_t inBytes) noexcept {
  for (uint32_t b = 0; b < ioList.NumberBuffers(); ++b) ioList.Get()->mBuffers[b].mDataByteSize = inBytes;
}

// Clears as many bytes as mDataByteSize says, so the size for this cycle must be set before the
// call. A buffer whose size is 0 is left untouched.
void Zero(CorvailBuffer& ioBuffer) noexcept {
  if (ioBuffer.mData != nullptr) std::memset(ioBuffer.mData, 0, ioBuffer.mDataByteSize);
}

// A host stream without a buffer empties the entry's own client buffers: the physical index says
// nothing of where they sit.
void EmptyClientBuffers(const UnderlyingStreamCacheItem* inEntry, CorvailBufferList& ioClients) noexcept {
  const ClientStreamCacheItem* client = inEntry != nullptr ? inEntry->GetClientItem() : nullptr;
  for (uint32_t k = 0; client != nullptr && k < client->ClientBufferCount(); ++k) {
    const uint32_t at = client->mFirstBufferIndex + k;
    if (at < ioClients.mNumberBuffers) {
      // The channel count stays because it describes the layout, which outlives the cycle. Only
      // the size and the pointer say that there is no data this time.
      ioClients.mBuffers[at] = CorvailBuffer{ioClients.mBuffers[at].mNumberChannels, 0, nullptr};
    }
  }
}

}  // namespace

// Host entry point, a plain function that finds its aggregate through inClientData. It screens out
// cycles that have no aggregate or no client procedure, and leaves everything else to
// HandleHALIOProc.
OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_Common2::HALIOProc(CorvailObjectID, const CorvailTimeStamp* inNow,
                                                                  const CorvailBufferList* inInputData,
                                                                  const CorvailTimeStamp* inInputTime,
                                                                  CorvailBufferList* outOutputData,
                                                                  const CorvailTimeStamp* inOutputTime,
                                                                  void* inClientData) {
  Assert(inNow != nullptr, "inNow is NULL.");
  Assert(inInputData != nullptr, "inInputData is NULL.");
  Assert(inInputTime != nullptr, "inInputTime is NULL.");
  Assert(outOutputData != nullptr, "outOutputData is NULL.");
  Assert(inOutputTime != nullptr, "inOutputTime is NULL.");
  auto* aggregate = static_cast<AggregateDevice_Common2*>(inClientData);
  if (aggregate == nullptr) {
    Assert(false, "inClientData is NULL.");
    Assert(false, "Invalid aggregate device");
    return 0;
  }
  // Opened before the client procedure is read, so that the load, the early return below and the
  // whole cycle all lie inside the marked span.
  const IOProcThreadScope scope(aggregate->mIsInIOProc, aggregate->mIOThread);
  if (aggregate->mClientIOProc.Load().mProc == nullptr) return 0;
  // The host gets 0 whatever the cycle answers.
  RunCycleWork([&] {
    return aggregate->HandleHALIOProc(inNow, inInputData, inInputTime, outOutputData, inOutputTime, inClientData);
  });
  return 0;
}

// Only reports and clears. It does not end the cycle, so the caller has to return right after it,
// or later steps would write over the silence.
void AggregateDevice_Common2::FailCycle(const char* inText, CorvailBufferList* ioOutputData) noexcept {
  // Nothing half-processed reaches the devices.
  LogCycleLine(kLogLevel_Error, "%s", inText);
  ZeroBuffers(ioOutputData);
}

// Hands monitors over without a lock, in three slots: standby to active to retired. The IO thread
// gives up the old monitor by pointer and does not destroy it. The retired slot must be empty
// first, since storing over an occupied one would lose the monitor still waiting there.
OX_IO_CYCLE_CODE void AggregateDevice_Common2::SwapIOMonitorsIfPending() noexcept {
  if (!mSwapIOMonitors.load(std::memory_order_acquire)) return;
  // The control side has not yet taken the last retired monitor: swap at a later cycle.
  if (mRetiredIOMonitor.load(std::memory_order_acquire) != nullptr) return;
  // The exchange claims the request, so one request leads to at most one swap. It comes after the
  // retired slot test so that a postponed swap stays pending.
  if (!mSwapIOMonitors.exchange(false, std::memory_order_acq_rel)) return;
  // Released before the reset below, which would otherwise delete the old monitor on the IO
  // thread. A null standby leaves no active monitor, and the users of mActiveIOMonitor test for
  // that.
  AudioIOMonitor* previous = mActiveIOMonitor.release();
  mActiveIOMonitor.reset(mStandbyIOMonitor.exchange(nullptr, std::memory_order_acq_rel));
  mRetiredIOMonitor.store(previous, std::memory_order_release);
}

OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_Common2::HandleHALIOProc(
    const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
    CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime, void* inClientData) {
  // Stands in for a missing host time, because the assertions in HALIOProc only log. The input and
  // output steps can then take references, while the client is still passed the host's own
  // pointers.
  static const CorvailTimeStamp kNoTime{};
  const CorvailTimeStamp& inputTime = inInputTime != nullptr ? *inInputTime : kNoTime;
  const CorvailTimeStamp& outputTime = inOutputTime != nullptr ? *inOutputTime : kNoTime;
  // One local copy serves the whole cycle, so the procedure is called with the mData that was
  // loaded together with it.
  const ClientIOProcedure clientProc = mClientIOProc.Load();
  Assert(clientProc.mProc != nullptr, "The client IO proc must exist for IO to run.");
  const bool hasInput = inInputData != nullptr && inInputData->mNumberBuffers != 0;
  const bool hasOutput = outOutputData != nullptr && outOutputData->mNumberBuffers != 0;
  Assert(mInputClientCache.empty() || hasInput, "Input ClientStreamCache exists, but the IO proc claims it has no buffers.");
  Assert(mOutputClientCache.empty() || hasOutput,
         "Output ClientStreamCache exists, but the IO proc claims it has no buffers.");
  Option<uint32_t> telemetry;
  SwapIOMonitorsIfPending();

  // An empty cache means the client has no input side. It then gets a null list, whatever buffers
  // the host delivered.
  CorvailBufferList* clientInput = mInputClientCache.empty() ? nullptr : mInputStreamConfiguration.Get();
  if (clientInput != nullptr && hasInput && !RunInputSide(*inInputData, inputTime, telemetry)) {
    FailCycle("Nembra ducking for speaker supported. Should not process telemetry in aggregate device", outOutputData);
    return 0;
  }
  logging::Probe(kProbeProvider, "SetupInputDone");

  CorvailBufferList* clientOutput = mOutputClientCache.empty() ? nullptr : mOutputStreamConfiguration.Get();
  // A filled output cache and its buffer list must exist together. Without the list the client
  // would have nowhere to write, so the cycle ends before the client is called.
  if (!mOutputClientCache.empty() && clientOutput == nullptr) {
    FailCycle("outputActive cannot be true while clientBufferList_Output is nullptr, and inversely.", outOutputData);
    return 0;
  }
  if (clientOutput != nullptr && hasOutput) PrepareOutputSide(*outOutputData);
  logging::Probe(kProbeProvider, "SetupOutputDone");

  CorvailBufferList* copy = nullptr;
  if (clientOutput != nullptr) {
    std::fill(mSilenceFlags.begin(), mSilenceFlags.end(), 0);
    // The client works on a copy of the list, not of the samples: the data pointers are the same.
    // It can set a size to 0 to report silence while the kept list still holds the full sizes that
    // RunOutputSide needs. The copy must follow PrepareOutputSide, which sets those sizes and
    // pointers.
    copy = mClientOutputCopy.Get();
    std::memcpy(copy, clientOutput, offsetof(CorvailBufferList, mBuffers) + sizeof(CorvailBuffer) * clientOutput->mNumberBuffers);
  }
  logging::Probe(kProbeProvider, "ClientCopyBuffersDone");

  // Done before the call, so that with audio disabled the client sees silent input. The output
  // gets the same treatment at the end of the cycle.
  if (mAudioDisabled) ZeroBuffers(clientInput);
  // The object ID given to the client is made from inClientData, the aggregate's own pointer. The
  // ID that the host passed to HALIOProc is not used.
  clientProc.mProc(static_cast<CorvailObjectID>(reinterpret_cast<uintptr_t>(inClientData)), inNow, clientInput,
                   inInputTime, copy, inOutputTime, clientProc.mData);

  const bool outputActive = clientOutput != nullptr && IsNonNullIOProcRunning();
  // With no real client running, nobody has filled the output and RunOutputSide is skipped below,
  // so the host's buffers are cleared here.
  if (clientOutput != nullptr && !outputActive) ZeroBuffers(outOutputData);
  logging::Probe(kProbeProvider, "ClientProcDone");
  // A cycle without active output counts as audible, which sets the muted count back to 0. With
  // active output, a single buffer of nonzero size is enough to do the same.
  bool audible = !outputActive;
  for (uint32_t n = 0; copy != nullptr && n < copy->mNumberBuffers; ++n) {
    if (outputActive && copy->mBuffers[n].mDataByteSize == 0) {
      mSilenceFlags[n] = 1;
    } else {
      audible = true;
    }
  }
  // Only a cycle the client left wholly empty belongs to a muted run.
  if (audible) mMutedFrameCount = 0;
  logging::Probe(kProbeProvider, "ClientProcessDone");

  // Answers false when no cycle length can be found. The output is then cleared rather than left
  // half done.
  if (outputActive && hasOutput && !RunOutputSide(inInputData, *outOutputData, outputTime, telemetry, !audible)) {
    FailCycle("Precondition failure.", outOutputData);
    return 0;
  }
  if (mAudioDisabled) ZeroBuffers(outOutputData);
  logging::Probe(kProbeProvider, "DSPDone");
  return 0;
}

// Fills or aliases the client's input buffers from the host's, one physical stream at a time.
// Without DSP the client gets the host's memory itself. With DSP the samples go from the physical
// buffer to the chain's input list, through the chain to its output list, and on to the client's
// list. It answers false only for a hidden stream that may not be processed.
OX_IO_CYCLE_CODE bool AggregateDevice_Common2::RunInputSide(const CorvailBufferList& inInputData,
                                                            const CorvailTimeStamp& inInputTime,
                                                            Option<uint32_t>& outTelemetry) noexcept {
  CorvailBufferList& clients = *mInputStreamConfiguration.Get();
  AudioIOMonitor* monitor = mActiveIOMonitor.get();
  for (uint32_t i = 0; i < inInputData.mNumberBuffers; ++i) {
    const CorvailBuffer& buffer = inInputData.mBuffers[i];
    UnderlyingStreamCacheItem* entry = i < mInputUnderlyingCache.size() ? mInputUnderlyingCache[i].get() : nullptr;
    if (buffer.mData == nullptr) {
      EmptyClientBuffers(entry, clients);
      continue;
    }
    if (entry == nullptr) continue;
    const uint32_t index = entry->GetClientStreamIndex();
    const auto stream = static_cast<int32_t>(index);  // the monitor's stream index
    // A hidden stream has no client buffers to fill. Its physical index is kept instead, and
    // RunOutputSide offers that buffer to the output chains as a second input. If several streams
    // are hidden, the last one is used.
    if (index == kHiddenStreamIndex) {
      if (!mNembraDucking.load(std::memory_order_relaxed)) {
        outTelemetry = Option<uint32_t>(i);
      } else if (mUseSpeakerTelemetryFormat) {
        return false;
      }
      continue;
    }
    ClientStreamCacheItem& c = *entry->GetClientItem();
    const uint32_t frames = entry->ConvertNonVirtualBytesToFrames(buffer.mDataByteSize);
    const uint32_t k = c.mFirstBufferIndex;
    const CorvailBufferList physical = OneBufferList(buffer);
    if (c.IsLinearPCM()) {
      if (monitor != nullptr) monitor->ProcessInputBuffer({0, 0, 1, stream}, buffer, frames);
      AnalyzeBuffer(GetIssueDetector(), c.mPreDSPNodeID, physical, frames, inInputTime);
    }
    if (!c.IsDSPEnabled()) {
      clients.mBuffers[k].mDataByteSize = buffer.mDataByteSize;
      clients.mBuffers[k].mData = buffer.mData;
      if (c.IsLinearPCM() && monitor != nullptr) monitor->ProcessInputBuffer({0, 0, 2, stream}, clients.mBuffers[k], frames);
      continue;
    }
    OXAudioBufferList& a = c.GetDSPInputBufferList();
    OXAudioBufferList& b = c.GetDSPOutputBufferList();
    // Sizes are set anew from this cycle's frame count, each in its own format: 512 frames of 4
    // bytes take 2048 bytes, but 512 frames of 8 bytes take 4096. They must be right before the
    // converters and the chain run.
    SetDataSizes(a, c.ConvertDSPInputFramesToBytes(frames));
    for (uint32_t j = 0; j < b.NumberBuffers(); ++j) {
      b.Get()->mBuffers[j].mDataByteSize = c.ConvertDSPOutputFramesToBytes(frames);
      if (k + j < clients.mNumberBuffers) clients.mBuffers[k + j].mDataByteSize = c.ConvertVirtualFramesToBytes(frames);
    }
    DSPChain& chain = *c.GetDSPChain();
    DSPReformatter::ConvertBuffers(chain.GetInputReformatter().GetConverter(), frames, &physical, a.Get());
    const CorvailBufferList* inputs[] = {a.Get()};
    CorvailBufferList* outputs[] = {b.Get()};
    chain.ProcessDSPChain(inInputTime, frames, 1, inputs, 1, outputs);
    CorvailBufferList* v = c.GetClientBufferList();
    DSPReformatter::ConvertBuffers(chain.GetOutputReformatter().GetConverter(), frames, b.Get(), v);
    if (monitor != nullptr && v != nullptr) monitor->ProcessOutputBuffer({0, 0, 2, stream}, *v, frames, SampleTimeOf(inInputTime));
    if (v != nullptr) AnalyzeBuffer(GetIssueDetector(), c.mPostDSPNodeID, *v, frames, inInputTime);
  }
  return true;
}

// Readies the client's output before the client is called. Without DSP it points the client buffer
// at the host's memory, so the client writes straight into the device's buffer. With DSP it sets
// only the sizes of the client, chain input and chain output buffers, all from the same frame
// count.
OX_IO_CYCLE_CODE void AggregateDevice_Common2::PrepareOutputSide(const CorvailBufferList& inOutputData) noexcept {
  CorvailBufferList& clients = *mOutputStreamConfiguration.Get();
  for (uint32_t j = 0; j < inOutputData.mNumberBuffers; ++j) {
    const CorvailBuffer& buffer = inOutputData.mBuffers[j];
    UnderlyingStreamCacheItem* entry = j < mOutputUnderlyingCache.size() ? mOutputUnderlyingCache[j].get() : nullptr;
    if (buffer.mData == nullptr) {
      // The emptied buffers enter the client's copy with size 0, so they read as silence
      // afterwards unless the client changes the size.
      EmptyClientBuffers(entry, clients);
      continue;
    }
    if (entry == nullptr || entry->GetClientItem() == nullptr) continue;
    ClientStreamCacheItem& c = *entry->GetClientItem();
    const uint32_t k = c.mFirstBufferIndex;
    if (!c.IsDSPEnabled()) {
      clients.mBuffers[k].mDataByteSize = buffer.mDataByteSize;
      clients.mBuffers[k].mData = buffer.mData;
      continue;
    }
    const uint32_t frames = entry->ConvertNonVirtualBytesToFrames(buffer.mDataByteSize);
    OXAudioBufferList& a = c.GetDSPInputBufferList();
    for (uint32_t n = 0; n < a.NumberBuffers(); ++n) {
      a.Get()->mBuffers[n].mDataByteSize = c.ConvertDSPInputFramesToBytes(frames);
      if (k + n < clients.mNumberBuffers) clients.mBuffers[k + n].mDataByteSize = c.ConvertVirtualFramesToBytes(frames);
    }
    SetDataSizes(c.GetDSPOutputBufferList(), c.ConvertDSPOutputFramesToBytes(frames));
  }
}

// Turns what the client wrote into the host's output: it advances the muted run, then handles each
// stream by running its chain, passing it through or writing silence. It relies on the silence
// flags of this cycle and on the sizes set by PrepareOutputSide.
OX_IO_CYCLE_CODE bool AggregateDevice_Common2::RunOutputSide(const CorvailBufferList* inInputData,
                                                             CorvailBufferList& ioOutputData,
                                                             const CorvailTimeStamp& inOutputTime,
                                                             Option<uint32_t> inTelemetry, bool inMuted) {
  uint32_t cycleFrames = 0;
  // The entry's own buffer: a stream ahead of it that the usage leaves off carries no data.
  for (size_t j = 0; j < mOutputUnderlyingCache.size() && j < ioOutputData.mNumberBuffers; ++j) {
    if (mOutputUnderlyingCache[j] == nullptr) continue;
    cycleFrames = mOutputUnderlyingCache[j]->ConvertNonVirtualBytesToFrames(ioOutputData.mBuffers[j].mDataByteSize);
    break;
  }
  // Zero means that no cached entry matched a host buffer, or that the first one found was empty.
  // Without a length the muted run cannot be counted.
  if (cycleFrames == 0) return false;
  bool beyond = false;
  bool resetting = false;
  // Were kSilentStretchFrames 1000 and the cycle 512 frames, two muted cycles would count 512 and
  // 1024. The third finds 1024, within 1512, so it asks for the reset and moves the count to 2048.
  // The fourth finds 2048 and only stays beyond, with the count standing still until an audible
  // cycle clears it.
  if (!inMuted) {
    // An audible cycle starts no run.
  } else if (mMutedFrameCount < kSilentStretchFrames) {
    mMutedFrameCount += cycleFrames;
  } else if (mMutedFrameCount <= cycleFrames + kSilentStretchFrames) {
    // The doubled step puts the next cycle of the run past this branch: one reset per run.
    mMutedFrameCount += 2 * cycleFrames;
    beyond = resetting = true;
  } else {
    beyond = true;
  }
  // The action is computed once, so all streams of this cycle are muted alike.
  PolicyMute::Cycle mute(mPolicyMute, PolicyMute::ComputeAction(mPolicyMute));
  const PolicyMuteAction action = mute.GetAction();
  const bool clientTaps = mClientSideTaps.load(std::memory_order_acquire);
  AudioIOMonitor* monitor = mActiveIOMonitor.get();
  const CorvailBufferList& clients = *mOutputStreamConfiguration.Get();
  bool resetAsked = false;

  for (uint32_t j = 0; j < ioOutputData.mNumberBuffers; ++j) {
    CorvailBuffer& physical = ioOutputData.mBuffers[j];
    UnderlyingStreamCacheItem* entry = j < mOutputUnderlyingCache.size() ? mOutputUnderlyingCache[j].get() : nullptr;
    if (physical.mData == nullptr || entry == nullptr || entry->GetClientItem() == nullptr) continue;
    ClientStreamCacheItem& c = *entry->GetClientItem();
    const uint32_t index = entry->GetClientStreamIndex();
    const auto stream = static_cast<int32_t>(index);  // the monitor's stream index
    const uint32_t k = c.mFirstBufferIndex;
    const uint32_t frames = entry->ConvertNonVirtualBytesToFrames(physical.mDataByteSize);
    const bool dsp = c.IsDSPEnabled();
    CorvailBufferList* v = c.GetClientBufferList();
    if (!dsp) {
      v = mStreamScratch.Get();
      // The inner min keeps the unsigned subtraction from wrapping. With k at 3 and 2 client
      // buffers it gives 2 - 2 = 0 buffers, where 2 - 3 would give a huge count.
      v->mNumberBuffers = std::min(c.ClientBufferCount(), clients.mNumberBuffers - std::min(k, clients.mNumberBuffers));
      for (uint32_t n = 0; n < v->mNumberBuffers; ++n) v->mBuffers[n] = clients.mBuffers[k + n];
    }
    bool bypassed = false;
    // The flag of the stream's first client buffer speaks for the whole stream.
    if (k < mSilenceFlags.size() && mSilenceFlags[k] != 0) {
      DSPChain* chain = c.GetDSPChain();
      // One request covers the cycle, however many streams are silent. A chain that keeps its
      // processor state is no reason to ask.
      if (resetting && !resetAsked && chain != nullptr && !chain->KeepsProcessorState()) {
        mChainResetMessage->Request();
        resetAsked = true;
      }
      // Early in a muted run the chain is still fed, with zeros, so that an effect's tail can ring
      // out. Once the run is beyond the stretch, the chain is left alone.
      const bool runningDSP = dsp && !beyond;
      if (runningDSP || clientTaps) {
        // The client reported silence without having to write any, so old samples may still lie
        // here. They are cleared before a chain or a tap reads them.
        for (uint32_t n = 0; v != nullptr && n < v->mNumberBuffers; ++n) Zero(v->mBuffers[n]);
      }
      // When the chain runs, its output overwrites the host's buffer. Otherwise this is the step
      // that puts silence there, and HoldSilent leaves it out.
      if (!runningDSP && action != PolicyMuteAction::HoldSilent) Zero(physical);
      bypassed = dsp && beyond;
    }
    const CorvailStreamBasicDescription& format = dsp ? c.GetDSPOutputFormat() : c.GetVirtualFormat();
    const bool linear = format.mFormatID == kCorvailFormatLinearPCM;
    if (linear && v != nullptr) {
      if (monitor != nullptr) monitor->ProcessOutputBuffer({1, 0, 1, stream}, *v, frames, SampleTimeOf(inOutputTime));
      AnalyzeBuffer(GetIssueDetector(), c.mPreDSPNodeID, *v, frames, inOutputTime);
    }
    OXAudioBufferList& a = c.GetDSPInputBufferList();
    OXAudioBufferList& b = c.GetDSPOutputBufferList();
    // A bypassed stream still goes through Apply, on the chain's output list, though that list is
    // not converted into the host's buffer in this branch. Without DSP, v describes the client's
    // own buffers, so the mute works on them in place.
    if (!dsp || bypassed) {
      if (dsp) {
        mute.Apply(*b.Get(), frames, format);
      } else if (v != nullptr) {
        mute.Apply(*v, frames, format);
      }
    } else {
      DSPChain& chain = *c.GetDSPChain();
      DSPReformatter::ConvertBuffers(chain.GetInputReformatter().GetConverter(), frames, v, a.Get());
      // The index comes from this cycle's input step. Without one, or without a matching input
      // buffer, the chain gets a null second input.
      const bool withTelemetry = inTelemetry.HasValue() && inInputData != nullptr &&
                                 inTelemetry.Value() < inInputData->mNumberBuffers;
      const CorvailBuffer* telemetry = withTelemetry ? &inInputData->mBuffers[inTelemetry.Value()] : nullptr;
      ProcessChainWithSecondInput(chain, a.Get(), telemetry, b.Get(), frames, inOutputTime);
      // The mute follows the chain, so it also covers tails that the chain produces. It precedes
      // the conversion because the samples must still be in the format passed here.
      mute.Apply(*b.Get(), frames, format);
      // A copied list header over the host's memory: the converter writes the device's samples
      // through it.
      CorvailBufferList target = OneBufferList(physical);
      DSPReformatter::ConvertBuffers(chain.GetOutputReformatter().GetConverter(), frames, b.Get(), &target);
      AnalyzeBuffer(GetIssueDetector(), c.mPostDSPNodeID, target, frames, inOutputTime);
    }
    if (linear && monitor != nullptr) monitor->ProcessInputBuffer({1, 0, 2, stream}, physical, frames);
  }
  return true;
}

}  // namespace ox
