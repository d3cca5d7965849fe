// IO control of the client-stream-cache aggregate: start and stop, stream usage, DSP switches,
// policy mute, power tracking and the IO monitors, and the messages that take the IO thread's
// requests off that thread.
#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "aggregate/AggregateDevice_Common2.h"
#include "aggregate/AggregateDevice_Common2/Messages.h"
#include "aggregate/AggregateIOSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "dsp/DSPChain.h"
#include "dsp/RuskelManager.h"
#include "dsp/SampleRateInterestHandler.h"
#include "log/Trace.h"
#include "physical/PhysicalDevice.h"
#include "streams/VirtualStream.h"
#include "utilities/IOThreadLog.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Bit 2, which is not among the bits of kHostTaps. Switching it on or off changes which formats
// the monitors get and what the cycle is told, but does not by itself set the host's data taps
// again.
constexpr StreamCaptureFlags kClientSideTaps = 4;
// Changes are found by exclusive or: going from 0x04 to 0x05 gives 0x01, which is in this mask, so
// the host taps are set again; going from 0x00 to 0x04 gives 0x04, which is not.
constexpr StreamCaptureFlags kHostTaps = 0xE1;  // bits 0, 5, 6 and 7

// StopIO may run on the IO thread: its lines go through the executor.
template <class... Arguments>
void SendLine(int32_t inLevel, const char* inFormat, Arguments... inArguments) noexcept {
  LogFromIOThread(inLevel, ChooseLogScope(kLogArea_AggregateDevice), __FILE__, __LINE__, "StopIO", inFormat,
                  inArguments...);
}

const char* TypeText(IOProcType inType) { return inType == NullIOProc ? "1" : "0"; }

}  // namespace

// Works on the client items only; chains that belong to full physical entries are not reset here.
// Chains that are switched off or that keep their processor state are passed over.
void AggregateDevice_Common2::ResetSilentOutputChains() {
  for (const std::unique_ptr<ClientStreamCacheItem>& item : mOutputClientCache) {
    DSPChain* chain = item->GetDSPChain();
    if (item->IsDSPEnabled() && chain != nullptr && !chain->KeepsProcessorState()) chain->ResetProcessors();
  }
}

// Blocks until the message is done and then destroys it, so it must not be called where waiting is
// forbidden. A second call finds the pointer null and returns at once.
void AggregateDevice_Common2::RetireChainResetMessage() noexcept {
  if (mChainResetMessage == nullptr) return;
  // The message must not outlive this object while it waits in the messenger.
  mChainResetMessage->WaitUntilDone();
  mChainResetMessage.reset();
}

// Records the request only. The applied value, mCurrent, is the IO thread's while IO runs, so this
// never writes it; Start copies the request into it before the first host start.
void AggregateDevice_Common2::SetPolicyMuted(bool inMuted) {
  mPolicyMute.mRequested.store(inMuted ? kPolicyMuteOn : kPolicyMuteOff, std::memory_order_release);
}

// Answers from the request, not from what the cycle has applied: right after SetPolicyMuted(true)
// this is 1 even if no cycle has run since. GetAppliedPolicyMute gives the other value.
uint32_t AggregateDevice_Common2::IsPolicyMuted() const {
  return mPolicyMute.mRequested.load(std::memory_order_acquire) == kPolicyMuteOn ? 1 : 0;
}

// PrepareFirstStart calls this after UpdateIOProcCache, so the chains warmed are the ones with the
// refreshed set-up, and the work is done before the host starts the IO thread. Items whose stream
// has gone are skipped.
void AggregateDevice_Common2::PreWarmDSPChains() {
  for (const bool isOutput : {false, true}) {
    for (const std::unique_ptr<ClientStreamCacheItem>& item : GetClientStreamCache(isOutput)) {
      if (item->IsDSPEnabled() && !item->GetVirtualStream().expired()) item->GetDSPChain()->PreWarmProcessDSPChain();
    }
  }
}

// Returns the host's status instead of throwing, because Start has to take back the running bit,
// and on a first start the notifications too, before it raises the error.
CorvailStatus AggregateDevice_Common2::HostStart(IOProcType inType, const std::function<CorvailStatus()>& inHostStart,
                                                 bool inWithTraces) const {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Starting IO type %s on AggregateDevice %u.", TypeText(inType), mDeviceID);
  if (inWithTraces) logging::TraceCode(kTraceBeforeStart, inType);
  const CorvailStatus status = inHostStart();
  if (inWithTraces) logging::TraceCode(kTraceAfterStart, inType);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "FAIL with status %s on AggregateDevice %s.", StatusToString(status).c_str(),
                 mDescriptionForLogs.c_str());
  }
  return status;
}

// Logs through SendLine since StopIO may be on the IO thread. The status goes back to StopIO,
// which throws it at once while the other IO type still runs, but only after all clean-up when
// this was the last one.
CorvailStatus AggregateDevice_Common2::HostStop(IOProcType inType) const {
  SendLine(kLogLevel_Note, "Stopping IO type %s on AggregateDevice %u.", TypeText(inType), mDeviceID);
  logging::TraceCode(kTraceBeforeStop, inType);
  const CorvailStatus status = CorvailDeviceStop(mDeviceID, HostIOProcID(inType));
  logging::TraceCode(kTraceAfterStop, inType);
  if (status != 0) {
    SendLine(kLogLevel_Error, "FAIL with status %s on AggregateDevice %s.", StatusText(status).mText,
             mDescriptionForLogs.c_str());
  }
  return status;
}

void AggregateDevice_Common2::StartIO(IOProcType inType) {
  Start(
      inType, [this, inType] { return CorvailDeviceStart(mDeviceID, HostIOProcID(inType)); }, true);
}

void AggregateDevice_Common2::StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags,
                                            IOProcType inType) {
  Start(inType, HostStartAtTime(inType, inStartTime, inStartFlags), false);
}

// Both start calls end here. The running state is a mask, 1 for NullIOProc and 2 for the other
// type, and SetIOProcRunningState returns the mask from before the change. A mask of 0 means a
// first start with the full preparation; otherwise only the host call is made.
void AggregateDevice_Common2::Start(IOProcType inType, const std::function<CorvailStatus()>& inHostStart,
                                    bool inWithTraces) {
  OX_PRECONDITION(kLogArea_AggregateDevice, mClientIOProc.Load().mProc != nullptr);
  CheckInvariants();
  const uint32_t previous = SetIOProcRunningState(inType, true);
  // Example: with NullIOProc running the mask is 1, so starting the other type gets 1 back and
  // comes in here. Caches, monitors and devices were prepared by the first start and must not be
  // rebuilt under a running cycle.
  if (previous != 0) {
    const CorvailStatus status = HostStart(inType, inHostStart, inWithTraces);
    if (status != 0) {
      SetIOProcRunningState(inType, false);
      OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to start IO.");
    }
    return;
  }
  // When this throws it has already undone its own steps, including the running bit, so no
  // clean-up is needed here.
  PrepareFirstStart(inType);
  // Before the host starts the IO thread, which owns this state from then on.
  mPolicyMute.mCurrent = mPolicyMute.mRequested.load(std::memory_order_acquire);
  const CorvailStatus status = HostStart(inType, inHostStart, inWithTraces);
  // By now the devices, the IO delegates and the sample rate handler have been told of a start, so
  // each of them is told of the stop before the error is raised.
  if (status != 0) {
    SetIOProcRunningState(inType, false);
    TellSampleRateInterestHandlerIOStopped(false);
    NotifyIODidStop(false);
    DidStopIOOnPhysicalDevices();
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to start IO.");
  }
  TellDevicesIOStarted(inType);
  NotifyIODidStart();
}

// Either completes or leaves the aggregate marked as stopped and rethrows. The steps depend on
// each other: the caches are refreshed first because the warm-up, the dumps and the monitor
// formats all read them, and the devices are told only once everything local has worked.
void AggregateDevice_Common2::PrepareFirstStart(IOProcType inType) {
  bool devicesTold = false;
  try {
    // StopIO posts the closing of the last run's monitor to this messenger; what is still queued
    // is worked off before the caches and monitors are set up anew.
    GetRealtimeMessenger().Drain();
    // The cycle reads the ducking switch; asking it there would take the defaults' lock.
    mNembraDucking.store(IsNembraDuckingForSpeakerEnabled(), std::memory_order_release);
    const bool hidden = std::any_of(mInputUnderlyingCache.begin(), mInputUnderlyingCache.end(),
                                    [](const auto& inItem) { return inItem != nullptr && inItem->IsHidden(); });
    // The cycle would refuse every buffer of it; refused here instead, where it can be reported.
    OX_THROW_IF(kLogArea_AggregateDevice, hidden && mUseSpeakerTelemetryFormat && mNembraDucking.load(),
                std::runtime_error,
                "Nembra ducking for speaker supported. Should not process telemetry in aggregate device");
    UpdateIOProcCache();
    PreWarmDSPChains();
    LogStreamFormats();
    LogDSPChainDescriptions();
    PrepareIOMonitors();
    // The host has not started the IO thread yet, so the standby can be used directly without it
    // being taken away. It is null when the capture flags call for no monitor.
    if (AudioIOMonitor* standby = mStandbyIOMonitor.load(std::memory_order_acquire)) standby->StartIO();
    // Set before the call, not after it: if only some of the devices accept the start, the handler
    // below still tells them all that IO stopped.
    devicesTold = true;
    const CorvailStatus willStart = WillStartIOOnPhysicalDevices();
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, willStart, "Error calling WillStartIO on physical devices.");
    NotifyIOWillStart();
    if (mSampleRateInterestHandler != nullptr) {
      mSampleRateInterestHandler->HandleSampleRateChange(GetNominalSampleRate());
      mSampleRateInterestHandler->IOWillStart();
    }
  } catch (...) {
    // Nothing stays marked, pending or told of a start that did not happen.
    SetIOProcRunningState(inType, false);
    mSwapIOMonitors.store(false, std::memory_order_release);
    // Handing over null frees the standby monitor that PrepareIOMonitors may have left in the
    // slot.
    HandOverIOMonitor(nullptr);
    if (devicesTold) DidStopIOOnPhysicalDevices();
    throw;
  }
}

// Three outcomes, by the mask before the call: 3 stops only this type's host procedure and leaves
// the rest running, 0 or a mask without this type's bit stops nothing, and this type alone runs
// the full shutdown. In the full shutdown failures are collected and thrown last, so one failing
// step does not keep the later ones from running.
void AggregateDevice_Common2::StopIO(IOProcType inType) {
  OX_PRECONDITION(kLogArea_AggregateDevice, mClientIOProc.Load().mProc != nullptr);
  CheckInvariants();
  const bool onIOThread = IsIOThread();
  const uint32_t previous = SetIOProcRunningState(inType, false);
  const uint32_t bit = inType == NullIOProc ? 1u : 2u;
  if (previous == 3u) {
    // The running bit is already cleared when this throws, so the type counts as stopped even if
    // the host refused.
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, HostStop(inType), "Unable to stop IO.");
    return;
  }
  if (previous == 0) {
    SendLine(kLogLevel_Warning, "%s", "Stop is called on an already stopped device");
    return;
  }
  // Example: only the other type runs, so the mask is 2; stopping NullIOProc tests 2 & 1, gets 0
  // and returns without touching the running IO.
  if ((previous & bit) == 0) return;

  const CorvailStatus willStop = WillStopIOOnPhysicalDevices();
  NotifyIOWillStop();
  const CorvailStatus stop = HostStop(inType);
  ReportInputDroppedFrames();
  TellSampleRateInterestHandlerIOStopped(onIOThread);
  const CorvailStatus didStop = DidStopIOOnPhysicalDevices();
  // On the IO thread waiting for the host to stop would mean waiting for the very cycle this call
  // is in, hence the flag. The active monitor is taken away only after this step.
  const CorvailStatus wait = WaitUntilHostStopped(onIOThread);
  NotifyIODidStop(onIOThread);
  // The close message was allocated by PrepareIOMonitors at the first start, so that a stop on the
  // IO thread need not allocate one.
  if (mIOMonitorCloseMsg == nullptr) {
    if (mActiveIOMonitor != nullptr) {
      SendLine(kLogLevel_Error, "%s", "AudioIOMonitor is valid, but IOMonitorCloseMsg is null. Not closing capture");
    }
  } else if (mActiveIOMonitor != nullptr) {
    // Ownership of the message, and with it the monitor, passes to the messenger. The member is
    // null afterwards, which is why each first start makes a new message.
    auto* message = static_cast<IOMonitorCloseMessage*>(mIOMonitorCloseMsg.release());
    message->mMonitor = std::move(mActiveIOMonitor);
    GetRealtimeMessenger().Post(message);
  }
  // A standby the cycle never took stays in its slot; the next HandOverIOMonitor frees it.
  mSwapIOMonitors.store(false, std::memory_order_release);

  // The wait result is passed ahead of the devices' didStop, although it was obtained after it.
  ThrowFirstStopFailure(willStop, stop, wait, didStop);
}

// The caller speaks in client streams, the host in physical ones. The client flags are set first,
// then WriteStreamUsage derives each physical flag from its entry, so the order of the two steps
// matters.
void AggregateDevice_Common2::SetHALIOProcStreamUsage(bool inIsOutput, const std::vector<uint32_t>& inUsage) {
  OX_PRECONDITION(kLogArea_AggregateDevice, mClientIOProc.Load().mProc != nullptr);
  OX_PRECONDITION(kLogArea_AggregateDevice, inUsage.size() == GetNumberStreams(inIsOutput));
  const ClientStreamCache& clients = GetClientStreamCache(inIsOutput);
  for (size_t k = 0; k < clients.size(); ++k) clients[k]->SetIsOn(inUsage[k] != 0);
  WriteStreamUsage(inIsOutput);
}

// The record ends in one flag per physical stream, so its length is asked from the host first and
// the same number of bytes is written back.
void AggregateDevice_Common2::WriteStreamUsage(bool inIsOutput) {
  const CorvailPropertyAddress address{kCorvailDevicePropertyIOProcStreamUsage,
                                       inIsOutput ? kCorvailObjectPropertyScopeOutput : kCorvailObjectPropertyScopeInput, 0};
  uint32_t size = 0;
  CorvailStatus status = CorvailObjectGetPropertyDataSize(mDeviceID, &address, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Failed to get data size for property %s.",
                    PropertyAddressToString(address).c_str());
  // Never smaller than the fixed part, so the two header fields below can be written even when the
  // host reports a size of 0.
  std::vector<uint8_t> bytes(std::max<size_t>(size, CorvailStreamUsageSize(0)));
  auto* record = reinterpret_cast<CorvailStreamUsage*>(bytes.data());
  record->mIOProc = reinterpret_cast<void*>(mHALIOProcID);
  // The count comes from the size: 12 bytes beyond the fixed part give 12 / 4 = 3 streams.
  record->mNumberStreams = static_cast<uint32_t>((bytes.size() - CorvailStreamUsageSize(0)) / sizeof(uint32_t));
  const UnderlyingStreamCache& entries = GetUnderlyingStreamCache(inIsOutput);
  for (uint32_t j = 0; j < record->mNumberStreams; ++j) {
    // Positions past the cache serve no client: off.
    record->mStreamIsOn[j] = j < entries.size() && entries[j] != nullptr && entries[j]->IsOn() ? 1 : 0;
  }
  status = CorvailObjectSetPropertyData(mDeviceID, &address, 0, nullptr, static_cast<uint32_t>(bytes.size()), record);
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Failed to set property property %s.",
                    PropertyAddressToString(address).c_str());
}

CorvailStatus AggregateDevice_Common2::SetDSPEnabled(bool inIsOutput, bool inEnabled) {
  CheckInvariants();
  CorvailStatus first = 0;
  const auto apply = [&first, inEnabled](DSPChain* inChain) {
    if (inChain == nullptr) return;
    const CorvailStatus status = inChain->SetProcessingEnabled(inEnabled);
    // Keeps the first failure while later chains are still switched: results 0, -5, -7 return -5.
    if (first == 0) first = status;
  };
  for (const std::unique_ptr<ClientStreamCacheItem>& item : GetClientStreamCache(inIsOutput)) apply(item->GetDSPChain());
  for (const std::unique_ptr<UnderlyingStreamCacheItem>& item : GetUnderlyingStreamCache(inIsOutput)) {
    if (item != nullptr && item->IsFull()) apply(item->GetDSPChain());
  }
  return first;
}

// True as soon as one chain of the direction is processing, so after a partly failed
// SetDSPEnabled(false) it can still be true. Without chains it is false.
bool AggregateDevice_Common2::IsDSPEnabled(bool inIsOutput) const {
  CheckInvariants();
  const auto enabled = [](const DSPChain* inChain) { return inChain != nullptr && inChain->IsProcessingEnabled(); };
  for (const std::unique_ptr<ClientStreamCacheItem>& item : GetClientStreamCache(inIsOutput)) {
    if (enabled(item->GetDSPChain())) return true;
  }
  for (const std::unique_ptr<UnderlyingStreamCacheItem>& item : GetUnderlyingStreamCache(inIsOutput)) {
    if (item != nullptr && item->IsFull() && enabled(item->GetDSPChain())) return true;
  }
  return false;
}

// The largest latency, not the sum: chains of 256, 512 and 128 frames give 512. A direction
// without chains gives 0.
uint32_t AggregateDevice_Common2::GetDSPLatencyFrames(bool inIsOutput) const {
  uint32_t frames = 0;
  for (const std::unique_ptr<ClientStreamCacheItem>& item : GetClientStreamCache(inIsOutput)) {
    if (item->GetDSPChain() != nullptr) frames = std::max(frames, item->GetDSPChain()->GetLatencyFrames());
  }
  for (const std::unique_ptr<UnderlyingStreamCacheItem>& item : GetUnderlyingStreamCache(inIsOutput)) {
    if (item != nullptr && item->IsFull() && item->GetDSPChain() != nullptr) {
      frames = std::max(frames, item->GetDSPChain()->GetLatencyFrames());
    }
  }
  return frames;
}

// Walks the stream lists rather than the caches, so whether an item has its DSP switched on plays
// no part.
void AggregateDevice_Common2::BeginPowerTracking() {
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (stream->GetDSPChain() != nullptr) RuskelManager::BeginPowerTracking(*stream->GetDSPChain());
    }
  }
}

void AggregateDevice_Common2::EndPowerTracking() {
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (stream->GetDSPChain() != nullptr) RuskelManager::EndRuskelTracking(stream->GetDSPChain()->GetSpeakerPowerVendor());
    }
  }
}

// The exchange empties the slot in the same step as it reads it, so a monitor is deleted once;
// deleting null does nothing.
void AggregateDevice_Common2::FreeRetiredIOMonitor() { delete mRetiredIOMonitor.exchange(nullptr); }

// Takes ownership; null just clears the slot. The retired slot is emptied first, so monitors the
// IO thread has given back do not stay until destruction.
void AggregateDevice_Common2::HandOverIOMonitor(std::unique_ptr<AudioIOMonitor> inMonitor) {
  FreeRetiredIOMonitor();
  // The IO thread takes the standby only by exchange, so the one replaced here is no longer its.
  delete mStandbyIOMonitor.exchange(inMonitor.release(), std::memory_order_acq_rel);
}

// Builds a monitor and tells it the format of each tap point, keyed by direction, 0, position and
// stream index. Without a monitor for these flags the result is null and the loops only log.
std::unique_ptr<AudioIOMonitor> AggregateDevice_Common2::ConfigureIOMonitors(StreamCaptureFlags inFlags) {
  std::unique_ptr<AudioIOMonitor> monitor = CreateIOMonitor(inFlags);
  const bool clientTaps = (inFlags & kClientSideTaps) != 0;
  for (const bool isOutput : {false, true}) {
    const ClientStreamCache& clients = GetClientStreamCache(isOutput);
    OX_LOG_INFO(kLogArea_AggregateDevice,
                isOutput ? "Configuring monitors for %d output client streams" : "Configuring monitors for %d input client streams",
                static_cast<int>(clients.size()));
    for (uint32_t k = 0; monitor != nullptr && k < clients.size(); ++k) {
      const std::shared_ptr<VirtualStream> stream = clients[k]->GetVirtualStream().lock();
      const PortList ports = stream != nullptr ? stream->CopyAssociatedPorts() : PortList();
      // A stream that has gone or has no ports is left out, but the others keep their index: if
      // client 0 is skipped, client 1 is still registered as 1.
      if (ports.empty()) continue;
      const int32_t direction = isOutput ? 1 : 0;
      const auto index = static_cast<int32_t>(k);
      const CorvailStreamBasicDescription& client = clients[k]->GetVirtualFormat();
      const CorvailStreamBasicDescription& device = clients[k]->GetNonVirtualFormat();
      // The position counts along the signal path: device 1 then client 2 for input, client 1 then
      // device 2 for output. With client taps, output stream 3 registers {1, 0, 1, 3} and {1, 0,
      // 2, 3}; without them only the latter.
      if (!isOutput) monitor->SetStreamFormat({direction, 0, 1, index}, device, ports);
      if (clientTaps) monitor->SetStreamFormat({direction, 0, isOutput ? 1 : 2, index}, client, ports);
      if (isOutput) monitor->SetStreamFormat({direction, 0, 2, index}, device, ports);
    }
  }
  return monitor;
}

void AggregateDevice_Common2::PrepareIOMonitors() {
  OX_LOG_INFO(kLogArea_AggregateDevice, "stream capture flags : %s (%s)", FlagBits(mCaptureFlags).c_str(),
              StreamCaptureFlagsToString(mCaptureFlags).c_str());
  mIOMonitorCloseMsg = std::make_unique<IOMonitorCloseMessage>();
  HandOverIOMonitor(ConfigureIOMonitors(mCaptureFlags));
  mClientSideTaps.store((mCaptureFlags & kClientSideTaps) != 0, std::memory_order_release);
  // Published after the standby is in its slot, so a cycle that sees the flag finds the monitor
  // there. It stays false when there is none.
  mSwapIOMonitors.store(mStandbyIOMonitor.load(std::memory_order_acquire) != nullptr, std::memory_order_release);
  EnableHALDataTaps(mDeviceID, mCaptureFlags);
}

void AggregateDevice_Common2::SetStreamCaptureFlags() {
  CheckInvariants();
  const StreamCaptureFlags flags = ConfigureCaptureSettings(GetRouteRecord());
  // Only the low eight bits count: 0x104 against a stored 0x004 is no change, and the stored flags
  // stay as they are.
  if ((flags & 0xFF) == (mCaptureFlags & 0xFF)) return;
  OX_LOG_INFO(kLogArea_AggregateDevice, "stream capture flags have changed to %s (%s)", FlagBits(flags).c_str(),
              StreamCaptureFlagsToString(flags).c_str());
  HandOverIOMonitor(ConfigureIOMonitors(flags));
  // Compares with the old flags, so mCaptureFlags may be replaced only after this line.
  if (((flags ^ mCaptureFlags) & kHostTaps) != 0) EnableHALDataTaps(mDeviceID, flags);
  mCaptureFlags = flags;
  mClientSideTaps.store((flags & kClientSideTaps) != 0, std::memory_order_release);
  // Set last, after the new standby and the tap switch, and also when the new flags produced no
  // monitor, unlike at the first start.
  mSwapIOMonitors.store(true, std::memory_order_release);
}

}  // namespace ox
