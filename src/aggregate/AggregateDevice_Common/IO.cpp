// IO start and stop of the single-IOProc aggregates, and the messages that do IO-thread
// requests off that thread.
#include <atomic>
#include <bitset>
#include <cstdio>
#include <functional>
#include <utility>

#include "aggregate/AggregateDevice_Common.h"
#include "aggregate/AggregateDevice_Common/Messages.h"
#include "aggregate/AggregateIOSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dispatch/Queue.h"
#include "dsp/DSPChain.h"
#include "dsp/SampleRateInterestHandler.h"
#include "log/Trace.h"
#include "physical/PhysicalDevice.h"
#include "services/NotificationManager.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr StreamCaptureFlags kSecondaryCapture = 4;

// Realtime-safe: formatted into a pooled message and written on the executor's thread.
#define OX_RT_LOG(level, ...) \
  LogFromIOThread((level), ChooseLogScope(kLogArea_AggregateDevice, kLogArea_IO), __FILE__, __LINE__, __func__, __VA_ARGS__)

// Builds a std::string and is used on the start path. StopIO, which may run on the IO thread, logs
// fixed literals for the type instead.
std::string TypeText(IOProcType inType) { return FourCCToString(static_cast<uint32_t>(inType)); }

}  // namespace

// Destroys a retired IO monitor off the IO thread, then itself on a normal queue.
class AggregateDevice_Common::IOMonitorCloseMessage final : public RealtimeMessenger::Message {
 public:
  // Empty until StopIO moves the active monitor in, just before it posts the message.
  std::unique_ptr<AudioIOMonitor> mMonitor;

  void Perform() override {
    if (mMonitor != nullptr) {
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "%s", "Closing OXT Captures");
      mMonitor.reset();
    }
    // Deleted on the notification manager's queue, or a global one in a process without it.
    dispatch::QueueRef queue = dispatch::get_global_queue();
    ExceptionBarrier([&queue] { queue = NotificationManager::GetInstance().GetQueue(); }, __FILE__, __LINE__);
    // StopIO releases its pointer when it posts, so the message owns itself from then on and this
    // block is its last use.
    dispatch::async(queue, [this] {
      OX_LOG_MINUTIAE(kLogArea_Utilities, "%s", "deleting RealtimeMessenger::Message");
      delete this;
    });
  }
};

std::unique_ptr<ChainResetMessage> AggregateDevice_Common::MakeChainResetMessage() {
  return std::make_unique<ChainResetMessage>(*this);
}

// Drains the messenger until the message is no longer marked as posted. This blocks the caller,
// which is why StopIO leaves it out on the IO thread.
void AggregateDevice_Common::WaitForChainReset() noexcept {
  if (mChainResetMessage == nullptr) return;
  while (mChainResetMessage->IsPosted()) GetRealtimeMessenger().Drain();
}

void AggregateDevice_Common::RetireChainResetMessage() noexcept {
  // The message must not outlive this object while it waits in the messenger.
  WaitForChainReset();
  // Once this has run, the wait above returns at once on the null pointer, so retiring a second
  // time does nothing.
  mChainResetMessage.reset();
}

void AggregateDevice_Common::RequestOutputChainReset() noexcept {
  // The message is used without a null test, so no cycle may run any more once
  // RetireChainResetMessage has been called.
  mChainResetMessage->Request(ChainResetMessage::kOutputChain);
}

void AggregateDevice_Common::ResetChains(uint32_t inRequests) {
  // Requests arrive as bits and may be combined. Resetting all chains includes the output chain,
  // so the second test is not needed after it.
  if ((inRequests & ChainResetMessage::kAllChains) != 0) {
    ResetChainsAfterStop();
    return;
  }
  if ((inRequests & ChainResetMessage::kOutputChain) != 0) ResetSilentOutputChains();
}

void AggregateDevice_Common::ResetSilentOutputChains() {
  if (!mIOProcCache.mOutputStreamData.empty()) mIOProcCache.mOutputStreamData.front().mDSPChain->ResetProcessors();
}

void AggregateDevice_Common::ResetChainsAfterStop() noexcept {
  // Walks the virtual streams and not the cache, so it reaches the chains of both directions and
  // not just the first output.
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (stream == nullptr || stream->GetDSPChain() == nullptr) continue;
      // The barrier is placed around each single chain, so a failure in one does not keep the
      // others from being reset.
      ExceptionBarrier([&] { stream->GetDSPChain()->ResetProcessors(); }, __FILE__, __LINE__);
    }
  }
}

// Starting and stopping call this before they touch the running state, so a missing client
// procedure throws with nothing to undo.
void AggregateDevice_Common::CheckIOProcs() const {
  CheckInvariant();
  OX_THROW_IF(kLogArea_AggregateDevice, mHALIOProcID == nullptr, std::logic_error, "No HAL IO Proc has been set.");
  OX_THROW_IF(kLogArea_AggregateDevice, mClientIOProc.Load().mProc == nullptr, std::logic_error,
              "No client IO Proc has been set.");
}

// The trace codes enclose the host call whether or not it succeeds. The status is handed back,
// because the callers have their own steps to undo before they throw.
CorvailStatus AggregateDevice_Common::HostStart(IOProcType inType) const {
  logging::TraceCode(kTraceBeforeStart, inType);
  const CorvailStatus status = CorvailDeviceStart(mDeviceID, HostIOProcID(inType));
  logging::TraceCode(kTraceAfterStart, inType);
  return status;
}

CorvailStatus AggregateDevice_Common::HostStop(IOProcType inType) const {
  logging::TraceCode(kTraceBeforeStop, inType);
  const CorvailStatus status = CorvailDeviceStop(mDeviceID, HostIOProcID(inType));
  logging::TraceCode(kTraceAfterStop, inType);
  return status;
}

void AggregateDevice_Common::StartIO(IOProcType inType) {
  CheckIOProcs();
  // The last argument sets the order of the notices after a failed host start: here the IO
  // delegates hear of the stop first and then the devices. StartIOAtTime uses the opposite order.
  Start(inType, [this, inType] { return HostStart(inType); }, false);
}

void AggregateDevice_Common::StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags,
                                           IOProcType inType) {
  CheckIOProcs();
  Start(inType, HostStartAtTime(inType, inStartTime, inStartFlags), true);
}

void AggregateDevice_Common::Start(IOProcType inType, const std::function<CorvailStatus()>& inHostStart,
                                   bool inDevicesBeforeDelegates) {
  // The previous state is a set of bits, one for each IO type, as StopIO decodes them. If it is
  // not zero, the other type can already be running and the preparation has been done, so only the
  // host call remains. If it is zero, the full start below follows.
  const uint32_t previous = SetIOProcRunningState(inType, true);
  if (previous != 0) {
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Starting IO type %s on AggregateDevice %u.", TypeText(inType).c_str(),
                GetObjectID());
    const CorvailStatus status = inHostStart();
    if (status != 0) {
      // Takes back just this type's mark; a type that was already running keeps its own.
      SetIOProcRunningState(inType, false);
      OX_LOG_ERROR(kLogArea_AggregateDevice, "FAIL with status %s on AggregateDevice %s.",
                   StatusToString(status).c_str(), mDescriptionForLogs.c_str());
      OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to start IO.");
    }
    return;
  }
  // If this throws, it has already cleared the running mark and stopped the devices it told, so
  // nothing is undone here.
  PrepareFullStart(inType);
  // Before the host starts the IO thread, which owns this state from then on.
  mPolicyMute.mCurrent = mPolicyMute.mRequested.load(std::memory_order_acquire);

  OX_LOG_NOTE(kLogArea_AggregateDevice, "Starting IO type %s on AggregateDevice %u.", TypeText(inType).c_str(),
              GetObjectID());
  const CorvailStatus status = inHostStart();
  if (status != 0) {
    // From here the steps of PrepareFullStart are taken back by hand, and the exception is thrown
    // only after the handler, the delegates and the devices have been told.
    SetIOProcRunningState(inType, false);
    OX_LOG_ERROR(kLogArea_AggregateDevice, "FAIL with status %s on AggregateDevice %s.", StatusToString(status).c_str(),
                 mDescriptionForLogs.c_str());
    TellSampleRateInterestHandlerIOStopped(false);
    if (inDevicesBeforeDelegates) {
      DidStopIOOnPhysicalDevices();
      NotifyIODidStop(false);
    } else {
      NotifyIODidStop(false);
      DidStopIOOnPhysicalDevices();
    }
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to start IO.");
  }
  TellDevicesIOStarted(inType);
  // The host is running by now, so a delegate that throws needs a complete StopIO. The barrier
  // around it keeps a second failure from replacing the delegate's exception, which is passed on.
  try {
    NotifyIODidStart();
  } catch (...) {
    // Nothing may keep running behind a failed start.
    ExceptionBarrier([&] { StopIO(inType); }, __FILE__, __LINE__);
    throw;
  }
}

void AggregateDevice_Common::PrepareFullStart(IOProcType inType) {
  // Collects the devices whose WillStartIO succeeded, so that a later failure sends DidStopIO to
  // exactly those.
  std::vector<std::shared_ptr<PhysicalDevice>> told;
  try {
    // Messages left from earlier IO, such as chain resets, run before the cache is rebuilt and the
    // chains are warmed.
    GetRealtimeMessenger().Drain();
    UpdateIOProcCache();
    PreWarmDSPChains();
    LogStreamCaptureFlags();
    if (mPendingIOMonitor != nullptr) mPendingIOMonitor->StartIO();
    for (const std::shared_ptr<PhysicalDevice>& device : LockPhysicalDevices()) {
      CorvailStatus status = 0;
      // Any exception is turned into a status first, with 'what' for those that carry none, so
      // that the throw below reports all of them in the same way.
      try {
        device->WillStartIO();
      } catch (const VLException& error) {
        status = error.GetStatus();
      } catch (...) {
        status = static_cast<CorvailStatus>(corvail::FourCC("what"));
      }
      OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Error calling WillStartIO on physical devices.");
      // Comes after the throw, so a device that refused to start is not told to stop.
      told.push_back(device);
    }
    NotifyIOWillStart();
    if (mSampleRateInterestHandler != nullptr) {
      mSampleRateInterestHandler->HandleSampleRateChange(GetNominalSampleRate());
      mSampleRateInterestHandler->IOWillStart();
    }
  } catch (...) {
    // A start that failed before the host started leaves nothing marked or running.
    SetIOProcRunningState(inType, false);
    {
      // The swap flag and the pending monitor are cleared under the same mutex that guards the
      // monitor's handover to the cycle.
      std::lock_guard<CheckedMutex> lock(mMonitorMutex);
      mSwapIOMonitors.store(false, std::memory_order_release);
      mPendingIOMonitor.reset();
    }
    for (const std::shared_ptr<PhysicalDevice>& device : told) {
      ExceptionBarrier([&] { device->DidStopIO(); }, __FILE__, __LINE__);
    }
    throw;
  }
}

// Besides logging, this prepares the capture side of a start: the close message, the pending
// monitor, the secondary capture flag and the host's data taps. PrepareFullStart starts the
// pending monitor right after it.
void AggregateDevice_Common::LogStreamCaptureFlags() {
  OX_LOG_INFO(kLogArea_AggregateDevice, "stream capture flags : %s (%s)", FlagBits(mCaptureFlags).c_str(),
              StreamCaptureFlagsToString(mCaptureFlags).c_str());
  // Allocated now, so that a StopIO on the IO thread has a message at hand for closing the
  // monitor.
  mIOMonitorCloseMsg = std::make_unique<IOMonitorCloseMessage>();
  // Built before the mutex is taken, which keeps the locked part down to a move and a store.
  std::unique_ptr<AudioIOMonitor> monitor = ConfigureIOMonitors(mCaptureFlags);
  {
    std::lock_guard<CheckedMutex> lock(mMonitorMutex);
    mPendingIOMonitor = std::move(monitor);
    mSwapIOMonitors.store(mPendingIOMonitor != nullptr, std::memory_order_release);
  }
  mSecondaryCapture.store((mCaptureFlags & kSecondaryCapture) != 0, std::memory_order_relaxed);
  EnableHALDataTaps(mDeviceID, mCaptureFlags);
}

void AggregateDevice_Common::SetStreamCaptureFlags() {
  const StreamCaptureFlags flags = ConfigureCaptureSettings(GetRouteRecord());
  // Compares the low eight bits only: a change from 0x004 to 0x104 counts as none and leaves
  // everything as it was.
  if ((flags & 0xFF) == (mCaptureFlags & 0xFF)) return;
  OX_LOG_INFO(kLogArea_AggregateDevice, "stream capture flags have changed to %s (%s)", FlagBits(flags).c_str(),
              StreamCaptureFlagsToString(flags).c_str());
  std::unique_ptr<AudioIOMonitor> monitor = ConfigureIOMonitors(flags);
  // Declared outside the locked block, so the replaced monitor is destroyed after the mutex has
  // been released.
  std::unique_ptr<AudioIOMonitor> old;
  {
    std::lock_guard<CheckedMutex> lock(mMonitorMutex);
    old = std::move(mPendingIOMonitor);
    mPendingIOMonitor = std::move(monitor);
  }
  constexpr StreamCaptureFlags kHostTaps = 0xE1;  // 'hal' and the host capture kinds
  // The exclusive or leaves the bits that changed. Going from 0x04 to 0x05 changes 0x01, which is
  // in the mask, so the taps are updated; going from 0x00 to 0x04 does not touch them.
  if (((flags ^ mCaptureFlags) & kHostTaps) != 0) EnableHALDataTaps(mDeviceID, flags);
  mCaptureFlags = flags;
  mSecondaryCapture.store((flags & kSecondaryCapture) != 0, std::memory_order_relaxed);
  // Stored last, when the new monitor is in place. It is set even if that monitor is null, so a
  // change to no monitor is also signalled.
  mSwapIOMonitors.store(true, std::memory_order_release);
}

// Has three outcomes. With both types running, only this type's host procedure is stopped. If this
// type was not running, it returns. Otherwise the whole stop sequence runs, and its failures are
// held back until the end.
void AggregateDevice_Common::StopIO(IOProcType inType) {
  CheckIOProcs();
  const bool onIOThread = IsIOThread();
  // Every way out of a full stop of the own procedure resets the chains; the IO thread has it done.
  struct ResetOnExit {
    AggregateDevice_Common& mOwner;
    bool mArmed;
    bool mOnIOThread;
    // As a destructor, this also covers the early returns and the throws below. It is armed for
    // NonNullIOProc only.
    ~ResetOnExit() {
      if (!mArmed) return;
      if (mOnIOThread) {
        mOwner.mChainResetMessage->Request(ChainResetMessage::kAllChains);
      } else {
        mOwner.ResetChainsAfterStop();
      }
    }
  } reset{*this, inType == NonNullIOProc, onIOThread};

  const uint32_t previous = SetIOProcRunningState(inType, false);
  const uint32_t bit = inType == NullIOProc ? 1u : 2u;
  // Bit 1 stands for NullIOProc and bit 2 for the other type, so 3 means both were running.
  // Stopping one leaves the other going, and the devices and delegates hear nothing of it.
  if (previous == 3u) {
    OX_RT_LOG(kLogLevel_Note, "Stopping IO type %s on AggregateDevice %u.", inType == NullIOProc ? "1" : "0",
              mDeviceID);
    const CorvailStatus status = HostStop(inType);
    if (status != 0) {
      OX_RT_LOG(kLogLevel_Error, "FAIL with status %s on AggregateDevice %s.", StatusText(status).mText,
                mDescriptionForLogs.c_str());
      OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "Unable to stop IO.");
    }
    return;
  }
  if (previous == 0) OX_RT_LOG(kLogLevel_Warning, "%s", "Stop is called on an already stopped device");
  // Covers a device that was already stopped as well as a call for the type that is not running,
  // for example previous 1 when bit 2 is to be stopped.
  if ((previous & bit) == 0) return;

  // This status and the three below are kept and not thrown at once, so that a failure in one step
  // does not leave out the later ones.
  const CorvailStatus willStop = WillStopIOOnPhysicalDevices();
  NotifyIOWillStop();
  OX_RT_LOG(kLogLevel_Note, "Stopping IO type %s on AggregateDevice %u.", inType == NullIOProc ? "1" : "0", mDeviceID);
  const CorvailStatus stop = HostStop(inType);
  if (stop != 0) {
    OX_RT_LOG(kLogLevel_Error, "FAIL with status %s on AggregateDevice %s.", StatusText(stop).mText,
              mDescriptionForLogs.c_str());
  }
  TellSampleRateInterestHandlerIOStopped(onIOThread);
  ReportInputDroppedFrames();
  const CorvailStatus didStop = DidStopIOOnPhysicalDevices();
  const CorvailStatus wait = WaitUntilHostStopped(onIOThread);
  // No cycle runs now; a reset the last ones asked for must not reach a kind being destroyed.
  if (!onIOThread) WaitForChainReset();
  NotifyIODidStop(onIOThread);
  // The monitor is handed to a message because this may be the IO thread, where it should not be
  // destroyed. The message is used up by this, and the next full start creates a new one.
  if (mActiveIOMonitor != nullptr) {
    if (mIOMonitorCloseMsg != nullptr) {
      auto* message = static_cast<IOMonitorCloseMessage*>(mIOMonitorCloseMsg.release());
      message->mMonitor = std::move(mActiveIOMonitor);
      GetRealtimeMessenger().Post(message);
    } else {
      OX_RT_LOG(kLogLevel_Error, "%s", "AudioIOMonitor is valid, but IOMonitorCloseMsg is null. Not closing capture");
    }
  }
  // Withdraws a swap that no cycle took up before the stop.
  mSwapIOMonitors.store(false, std::memory_order_release);

  // Thrown only now, with the devices, the delegates and the monitor already dealt with; the reset
  // guard still runs as the exception leaves.
  ThrowFirstStopFailure(willStop, stop, wait, didStop);
}

}  // namespace ox
