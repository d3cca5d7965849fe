// Orvex_Device's IO side: the IO monitor hooks of the command machinery, the single client IO
// procedure and its trampoline, the IO engine (the route device's IO of one kind), and time,
// rate and buffer-size delegation to the route device.
// The trampoline and what it calls run on the route device's IO thread: only try-locks, no
// allocation of its own, log lines through the asynchronous executor.
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "aggregate/AggregateDevice.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "hal/HP_IOProcList.h"
#include "log/Trace.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/AsyncExecution.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

// A line from code that may run on the IO thread: through the executor there, directly elsewhere.
#define OXT_LOG_ANY_THREAD(onIOThread, level, area, ...)                                     \
  do {                                                                                       \
    if ((onIOThread) || ::ox::IsInsideIOCycle()) {                                           \
      ::ox::LogFromIOThread((level), ::ox::ChooseLogScope(area), "", __LINE__, "", __VA_ARGS__); \
    } else {                                                                                 \
      OX_LOG((level), (area), __VA_ARGS__);                                                  \
    }                                                                                        \
  } while (0)

namespace ox {

namespace {

using namespace device_files;

// The status the time calls throw when no IO is running.
constexpr CorvailStatus kStop = kCorvailHardwareNotRunningError;

constexpr uint32_t kTraceStartIOProcBegin = 0x21040011;
constexpr uint32_t kTraceStartIOProcEnd = 0x21040012;
constexpr uint32_t kTraceStopIOProcBegin = 0x21040019;
constexpr uint32_t kTraceStopIOProcEnd = 0x2104001A;

// Together with the poll count this bounds the wait: 100 polls of 5000 microseconds are about half
// a second.
constexpr useconds_t kStopPollMicroseconds = 5000;
constexpr int kStopPolls = 100;

// Start and null-stop commands take the monitor's core lock, which the IO thread must never wait for.
bool IsStartThreadCommand(const HP_DeviceCommand& inCommand) {
  return inCommand.GetTag() == FC(">iop") || inCommand.GetTag() == FC("<nio");
}

template <class Body>
CorvailStatus StatusOf(Body&& inBody) {
  // Turns an exception into a status: a VLException gives its own, anything else becomes kWhat.
  // Callers can then choose by status, as StartIOProcOfKind does, before deciding whether to throw
  // again.
  try {
    inBody();
    return kCorvailHardwareNoError;
  } catch (const VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return kWhat;
  }
}

// A route device call: its failure is logged with the message and thrown as its status.
template <class Body>
void CallRouteDevice(const char* inMessage, Body&& inBody) {
  const CorvailStatus status = StatusOf(inBody);
  OX_THROW_IF_ERROR(kArea, status, "%s", inMessage);
}

CorvailPropertyScope DirectionScope(bool inIsInput) {
  return inIsInput ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput;
}

// Silences the output of a cycle in which the client is not called. Buffers without data are
// skipped, and mDataByteSize is trusted to be the true length of the others.
void ZeroBuffers(CorvailBufferList* ioList) noexcept {
  if (ioList == nullptr) return;
  for (uint32_t i = 0; i < ioList->mNumberBuffers; ++i) {
    CorvailBuffer& buffer = ioList->mBuffers[i];
    if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
  }
}

// A frame count from a range bound: truncated, kept within 32 bits.
uint32_t FramesOf(double inBound) {
  // Written as a negated comparison so that NaN also ends here, along with zero and negative
  // bounds; NaN compares false with everything.
  if (!(inBound > 0.0)) return 0;
  // Converting a double beyond the 32-bit range is undefined in C++, so large bounds are capped
  // first. 4096.7 becomes 4096, while 1e12 becomes 4294967295.
  if (inBound >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(inBound);
}

// One client call with the lists the cycle hands it; runs on the IO thread.
struct ClientCall {
  // Borrowed pointers throughout: they are valid for the current cycle, and the object must not
  // outlive it.
  const IOProcEntry* mEntry;
  CorvailObjectID mDeviceID;
  const CorvailTimeStamp* mNow;
  const CorvailBufferList* mInput;
  const CorvailTimeStamp* mInputTime;
  CorvailBufferList* mOutput;
  const CorvailTimeStamp* mOutputTime;

  void operator()() const {
    // A function gets the device ID and its client data. The block form below gets neither, as it
    // carries its own context. An entry with neither form is passed over.
    if (mEntry->mIOProc != nullptr) {
      mEntry->mIOProc(mDeviceID, mNow, mInput, mInputTime, mOutput, mOutputTime, mEntry->mClientData);
    } else if (mEntry->mIOBlock != nullptr) {
      (*mEntry->mIOBlock)(mNow, mInput, mInputTime, mOutput, mOutputTime);
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start and null-stop commands issued on the IO thread: the IO thread pushes them into a fixed
// ring (it is the only producer) and posts this message; the messenger's service queue runs them
// as a start thread would. The device's destructor and a running Perform meet under mMutex; a
// message still due when the device goes deletes itself once performed.
class Orvex_Device::IOThreadCommandHandoff : public RealtimeMessenger::Message {
 public:
  // The ring's counters run on without being reduced, so the capacity must divide 2 to the 32nd
  // for the slot index to stay continuous when they wrap; 16 does.
  static constexpr uint32_t kCapacity = 16;

  explicit IOThreadCommandHandoff(Orvex_Device* inDevice) : mDevice(inDevice) {}
  // Commands still in the ring were never run and belong to this object, so they are freed here.
  ~IOThreadCommandHandoff() override {
    while (HP_DeviceCommand* command = Pop()) delete command;
  }

  // IO thread: false when the ring is full.
  bool Push(HP_DeviceCommand* inCommand) noexcept {
    // Relaxed is enough because the IO thread is the only writer of mTail. The acquire on mHead
    // makes sure that Pop has finished reading a slot before it is filled again.
    const uint32_t tail = mTail.load(std::memory_order_relaxed);
    // The unsigned difference is the number of waiting commands, also across a wrap: head 5 and
    // tail 21 give 16, which is full; head 0xFFFFFFFE and tail 2 give 4.
    if (tail - mHead.load(std::memory_order_acquire) == kCapacity) return false;
    mSlots[tail % kCapacity] = inCommand;
    // The release publishes the slot written just before. Storing the tail first would let Pop
    // read a slot that is not yet filled.
    mTail.store(tail + 1, std::memory_order_release);
    return true;
  }

  // IO thread: one post covers every command pushed before its Perform starts.
  void PostIfNeeded(RealtimeMessenger& inMessenger) noexcept {
    // Only the push that turns the flag from false to true posts. The message is a single object,
    // so it must not be posted again while it is still due.
    if (!mPosted.exchange(true, std::memory_order_acq_rel)) inMessenger.Post(this);
  }

  void Perform() override {
    // Held for the whole run, so that Orphan, and with it the device's destructor, waits until no
    // command is using the device.
    std::unique_lock<std::mutex> lock(mMutex);
    // Lowered before the ring is emptied. A command pushed after the last Pop then posts anew;
    // lowering the flag afterwards could leave such a command in the ring with no message due. At
    // worst an extra Perform finds the ring empty.
    mPosted.store(false, std::memory_order_release);
    if (mDevice == nullptr) {
      // The mutex is a member of the object about to be deleted, so it must be free before the
      // deletion is requested.
      lock.unlock();
      DeleteMessageLater(this);
      return;
    }
    while (HP_DeviceCommand* command = Pop()) {
      // Popping hands over ownership; the command is freed even if running it throws.
      std::unique_ptr<HP_DeviceCommand> owned(command);
      const CorvailStatus status = mDevice->RunCommand(*owned);
      // The IO thread that issued the command has long moved on, so a failure has no caller to go
      // to and is only logged.
      if (status != kCorvailHardwareNoError) {
        OX_LOG(kLogLevel_Warning, kArea, "A command handed over from the IO thread of OXT %u failed with %s.",
               mDevice->GetObjectID(), StatusToString(status).c_str());
      }
    }
  }

  // The device's destructor: true when a Perform is still due, which then deletes the message.
  bool Orphan() {
    // Waits for a running Perform. Once the pointer is cleared, a later Perform finds no device
    // and does nothing but arrange its own deletion.
    std::lock_guard<std::mutex> lock(mMutex);
    mDevice = nullptr;
    // Read under the mutex, after any running Perform has lowered it, so true here means a post
    // that has not been performed yet.
    return mPosted.load(std::memory_order_acquire);
  }

 private:
  // The consumer side, used by Perform and the destructor. Commands come out in the order pushed,
  // and null means empty.
  HP_DeviceCommand* Pop() noexcept {
    const uint32_t head = mHead.load(std::memory_order_relaxed);
    if (head == mTail.load(std::memory_order_acquire)) return nullptr;
    HP_DeviceCommand* command = mSlots[head % kCapacity];
    // The release lets Push reuse the slot, so it must come after the slot has been read.
    mHead.store(head + 1, std::memory_order_release);
    return command;
  }

  std::mutex mMutex;
  // Not owned. Cleared by Orphan under mMutex and read by Perform under the same mutex.
  Orvex_Device* mDevice;
  // True from the post until the Perform that answers it begins.
  std::atomic<bool> mPosted{false};
  std::array<HP_DeviceCommand*, kCapacity> mSlots{};
  // Both counters keep growing and wrap at 32 bits; only their difference and their remainder by
  // the capacity are used.
  std::atomic<uint32_t> mHead{0};
  std::atomic<uint32_t> mTail{0};
};

// The class is complete only in this source file, so both its creation and its deletion have to be
// here.
Orvex_Device::IOThreadCommandHandoff* Orvex_Device::NewCommandHandoff() { return new IOThreadCommandHandoff(this); }

void Orvex_Device::ReleaseCommandHandoff() noexcept {
  // The member is emptied first, so a second call does nothing. The message is deleted here only
  // if no Perform is due; otherwise that Perform does it.
  IOThreadCommandHandoff* handoff = std::exchange(mCommandHandoff, nullptr);
  if (handoff != nullptr && !handoff->Orphan()) delete handoff;
}

// Takes ownership of the command: it ends up in the ring or is deleted here.
void Orvex_Device::HandOffFromIOThread(HP_DeviceCommand* inCommand) noexcept {
  RealtimeMessenger* messenger = GetRealtimeMessenger();
  // The order of the tests matters: Push runs only when there is a messenger to deliver the post,
  // so no command is left in a ring that nobody is asked to empty.
  if (messenger == nullptr || mCommandHandoff == nullptr || !mCommandHandoff->Push(inCommand)) {
    // The tag is four characters packed into 32 bits, highest byte first, and is printed one byte
    // at a time so that no string has to be built on the IO thread. This must come before the
    // delete.
    OXT_LOG_ANY_THREAD(true, kLogLevel_Error, kArea, "The '%c%c%c%c' command issued on the IO thread of OXT %u is dropped.",
                       static_cast<char>(inCommand->GetTag() >> 24), static_cast<char>(inCommand->GetTag() >> 16),
                       static_cast<char>(inCommand->GetTag() >> 8), static_cast<char>(inCommand->GetTag()),
                       GetObjectID());
    delete inCommand;
    return;
  }
  mCommandHandoff->PostIfNeeded(*messenger);
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::ExecuteCommand(HP_DeviceCommand* inCommand) {
  // Commands are held back only when issued on the IO thread, for instance by the client's own
  // procedure. The flag then tells the trampoline to run them after the client call, so cycles
  // without commands need just one atomic read.
  const bool queued = !CanRunCommandNow(inCommand);
  HP_Device::ExecuteCommand(inCommand);
  if (queued) mCommandsPending.store(true, std::memory_order_release);
}

// The answer depends on the calling thread alone, not on the command: elsewhere than on the IO
// thread a command may run at once.
bool Orvex_Device::CanRunCommandNow(const HP_DeviceCommand* /*inCommand*/) const { return !IsIOThread(); }

bool Orvex_Device::BeginCommand(const HP_DeviceCommand* inCommand, uint32_t& outSavedState) {
  // The monitor reports how it was held before; the caller must pass that state unchanged to
  // EndCommand. A missing command is locked for under tag 0.
  outSavedState = mIOMonitor.LockForCommand(inCommand != nullptr ? inCommand->GetTag() : 0);
  return true;
}

void Orvex_Device::EndCommand(uint32_t inSavedState) { mIOMonitor.UnlockForCommand(inSavedState); }

void Orvex_Device::RunPendingCommands() {
  if (!IsIOThread()) {
    HP_Device::RunPendingCommands();
    return;
  }
  // Takes commands oldest first. Those handed off run later on the service queue, so a start may
  // take effect after a command that was queued behind it.
  while (HP_DeviceCommand* command = TakeOldestPendingCommand()) {
    if (IsStartThreadCommand(*command)) {
      HandOffFromIOThread(command);
      continue;
    }
    std::unique_ptr<HP_DeviceCommand> owned(command);
    (void)RunCommand(*owned);
  }
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::ThrowUnlessSingleIOProc(bool inCheckClockedList) const {
  // Counts registered procedures, not started ones: a stopped procedure still holds the single
  // place until it is removed. The clocked list is looked at only when the caller asks for it.
  const bool taken = (mIOProcList != nullptr && !mIOProcList->GetEntries().empty()) ||
                     (inCheckClockedList && mClockedIOProcList != nullptr && !mClockedIOProcList->GetEntries().empty());
  OX_THROW_STATUS_IF(kArea, taken, kNope, "only a single IOProc is supported");
}

CorvailDeviceIOProcID Orvex_Device::CreateIOProcID(CorvailDeviceIOProc inProc, void* inClientData) {
  ThrowUnlessSingleIOProc(false);
  return HP_Device::CreateIOProcID(inProc, inClientData);
}

CorvailDeviceIOProcID Orvex_Device::CreateIOProcIDWithClockedProc(CorvailDeviceIOProc inProc, void* inClientData) {
  ThrowUnlessSingleIOProc(true);
  return HP_Device::CreateIOProcIDWithClockedProc(inProc, inClientData);
}

void Orvex_Device::AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  ThrowUnlessSingleIOProc(false);
  HP_Device::AddIOProc(inProc, inClientData);
}

void Orvex_Device::Do_AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  // Checked here as well as in AddIOProc, so that a procedure registered between the request and
  // its execution is still refused.
  ThrowUnlessSingleIOProc(false);
  HP_Device::Do_AddIOProc(inProc, inClientData);
}

void Orvex_Device::StartIOProc(CorvailDeviceIOProcID inProc) {
  logging::TraceCode(kTraceStartIOProcBegin, mIdentity.mDeviceType);
  HP_Device::StartIOProc(inProc);
  // Not reached when the start throws, so in a trace a begin code without its end code means a
  // failed start. StopIOProc behaves the same way.
  logging::TraceCode(kTraceStartIOProcEnd, mIdentity.mDeviceType);
}

void Orvex_Device::StopIOProc(CorvailDeviceIOProcID inProc) {
  logging::TraceCode(kTraceStopIOProcBegin, mIdentity.mDeviceType);
  HP_Device::StopIOProc(inProc);
  logging::TraceCode(kTraceStopIOProcEnd, mIdentity.mDeviceType);
}

// A null time means start at once; the flags have a meaning only together with a time.
void Orvex_Device::Do_StartIOProc(CorvailDeviceIOProcID inProc) { StartIOProcOfKind(inProc, nullptr, 0); }

void Orvex_Device::Do_StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                                        uint32_t inStartFlags) {
  StartIOProcOfKind(inProc, &inStartTime, inStartFlags);
}

// Marks the start, then starts the engine of the kind on its first start, unless the route device
// runs that kind already. A failed engine start takes the mark back.
void Orvex_Device::StartIOProcOfKind(CorvailDeviceIOProcID inProc, const CorvailTimeStamp* inStartTime,
                                     uint32_t inStartFlags) {
  // Finds the list that owns the procedure, looking in the clocked one first. A null procedure ID
  // stands for the null IO procedure, which is counted in the normal list.
  HP_IOProcList* list = nullptr;
  if (mClockedIOProcList != nullptr && mClockedIOProcList->Find(inProc) != nullptr) {
    list = mClockedIOProcList;
  } else if (mIOProcList != nullptr && (inProc == nullptr || mIOProcList->Find(inProc) != nullptr)) {
    list = mIOProcList;
  }
  // An ID found in neither list is ignored without an error.
  if (list == nullptr) return;
  // Marked before the engine starts, so that the first cycle already finds the entry started and
  // calls the client.
  if (inStartTime != nullptr) {
    list->StartIOProcAtTime(inProc, *inStartTime, inStartFlags);
  } else {
    list->StartIOProc(inProc);
  }
  const bool isNull = inProc == nullptr;
  const CorvailStatus status = StatusOf([&] {
    // A stop made on the IO thread may still be winding down; starting over it could mistake the
    // dying IO for a running one.
    WaitForStopToFinish();
    // The copy keeps the route device alive until the start is over.
    const std::shared_ptr<AggregateDevice> device = mDevice;
    const bool running =
        device != nullptr && (isNull ? device->IsNullIOProcRunning() : device->IsNonNullIOProcRunning());
    const uint32_t starts = isNull ? mIOProcList->GetNullProcStartCount() : mIOProcList->GetStartedCount();
    // Only the first start of a kind moves the engine: a count of 1 starts it, and 2 means that an
    // earlier start has done so.
    if (starts != 1 || running) return;
    if (inStartTime != nullptr) {
      StartIOEngineAtTime(*inStartTime, inStartFlags, isNull);
    } else {
      StartIOEngine(isNull);
    }
  });
  if (status == kCorvailHardwareNoError) return;
  if (status == kCorvailHardwareBadObjectError) {
    // The route's hardware went away under the start, not this device: the route change that its
    // removal brings starts the engine on the next route, so the start stays marked.
    OX_LOG(kLogLevel_Note, kArea, "The route of OXT %u lost its hardware during an IO start; IO starts on the next route.",
           GetObjectID());
    return;
  }
  // Without this the failed start would stay counted, and the next one could see a count of 2 and
  // leave the engine stopped.
  list->StopIOProc(inProc);
  OX_THROW_STATUS(kArea, status, "error starting the io engine");
}

void Orvex_Device::SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                                        const uint32_t* inStreamIsOn) {
  // A null array gives an empty flag list, whatever inNumberStreams says. The route device is told
  // first, so if it throws, the base class keeps its old usage.
  std::vector<uint32_t> flags;
  if (inStreamIsOn != nullptr) flags.assign(inStreamIsOn, inStreamIsOn + inNumberStreams);
  if (mDevice != nullptr) mDevice->SetHALIOProcStreamUsage(!inIsInput, flags);
  HP_Device::SetIOProcStreamUsage(inProc, inIsInput, inNumberStreams, inStreamIsOn);
}

// ---------------------------------------------------------------------------------------------
bool Orvex_Device::IsIOEngineRunning() const { return mDevice != nullptr && mDevice->IsRunningSomewhere(); }

// Both start forms meet in StartIOEngineOfKind, where a null time selects the immediate start.
void Orvex_Device::StartIOEngine(bool inIsNullIOProc) { StartIOEngineOfKind(inIsNullIOProc, nullptr, 0); }

void Orvex_Device::StartIOEngineAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags,
                                       bool inIsNullIOProc) {
  StartIOEngineOfKind(inIsNullIOProc, &inStartTime, inStartFlags);
}

void Orvex_Device::StartIOEngineOfKind(bool inIsNullIOProc, const CorvailTimeStamp* inStartTime,
                                       uint32_t inStartFlags) {
  OX_PRECONDITION(kArea, mDevice != nullptr);
  // A missing monitor is logged as an error but does not end the start, unlike the missing device
  // above.
  if (!mIOMonitor.IsHeldByCurrentThread()) {
    OX_LOG(kLogLevel_Error, kArea, "The IO monitor should be held prior to calling StartIOEngine on OXT %s.",
           GetDescription().c_str());
  }
  // Holds its own reference, so that the object stays alive through the call even if mDevice is
  // replaced meanwhile.
  const std::shared_ptr<AggregateDevice> device = mDevice;
  const IOProcType type = inIsNullIOProc ? NullIOProc : NonNullIOProc;
  bool failed = false;
  {
    // The route device's IO thread may need the routing mutex while it starts.
    RoutingMutex::OXTIOThreadBlockScope scope(this);
    // Reset before the start, since the trampoline can count a lost cycle as soon as IO runs.
    // StopIOEngine reports what has gathered since.
    mLostIOCycleCount.store(0, std::memory_order_relaxed);
    try {
      if (inStartTime != nullptr) {
        device->StartIOAtTime(*inStartTime, inStartFlags, type);
      } else {
        device->StartIO(type);
      }
    } catch (const VLException&) {
      throw;
    } catch (...) {
      failed = true;
    }
  }
  OX_THROW_STATUS_IF(kArea, failed, kWhat, "error starting IO on the active device");
  mIOCycleCount.store(0, std::memory_order_relaxed);
}

void Orvex_Device::ReportLostIOCycles(uint32_t inLost) const {
  const bool onIOThread = IsIOThread();
  // Text prepared beforehand: building a description here would allocate, which the IO thread must
  // not do.
  const char* identity = mIdentityText.c_str();
  // The level rises with the loss: 0 logs nothing, 1 is Minutiae, 2 or 3 is Details, and 4 or more
  // is an error. A single lost cycle is normal when a start or stop holds the monitor.
  if (inLost == 1) {
    OXT_LOG_ANY_THREAD(onIOThread, kLogLevel_Minutiae, kArea,
                       "%s lost 1 buffer on last start/stop cycle (this is common and not likely a bug).", identity);
  } else if (inLost == 2 || inLost == 3) {
    OXT_LOG_ANY_THREAD(onIOThread, kLogLevel_Details, kArea,
                       "Device %s lost %u buffers on last start/stop cycle (this is not necessarily a bug, but if it "
                       "persists, please file a pelmorn against \"Orvex Audio Routing\").",
                       identity, inLost);
  } else if (inLost >= 4) {
    OXT_LOG_ANY_THREAD(onIOThread, kLogLevel_Error, kArea, "%s lost %u buffers on last start/stop cycle.", identity,
                       inLost);
  }
}

void Orvex_Device::StopIOEngine(bool inIsNullIOProc) {
  OX_PRECONDITION(kArea, mDevice != nullptr);
  const bool onIOThread = IsIOThread();
  // The IO thread may come here through a stop command run at the end of its own cycle, so being
  // that thread is accepted in place of a normal hold.
  OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread() || onIOThread);
  const std::shared_ptr<AggregateDevice> device = mDevice;
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kArea)) {
    // The IO thread asks the running-state word, not the host.
    const bool running =
        onIOThread ? (device->IsNullIOProcRunning() || device->IsNonNullIOProcRunning()) : IsIOEngineRunning();
    OXT_LOG_ANY_THREAD(onIOThread, kLogLevel_Minutiae, kArea, "StopIOEngine: IsIOEngineRunning is currently %s",
                       running ? "true" : "false");
  }
  bool failed = false;
  {
    RoutingMutex::OXTIOThreadBlockScope scope(this);
    // Reported before the stop; the counter itself is not reset until the next engine start.
    ReportLostIOCycles(mLostIOCycleCount.load(std::memory_order_relaxed));
    // Kept so that a stop that fails can put the mark back as it was.
    const bool wasPending = mStopPending.load(std::memory_order_acquire);
    // Set only for a stop on the IO thread that leaves no start of either kind. That thread cannot
    // wait for the end of the cycle it is in, so the wait is left to the next start, in
    // WaitForStopToFinish. A stop from another thread clears the mark.
    mStopPending.store(onIOThread && mIOProcList != nullptr && mIOProcList->GetStartedCount() == 0 &&
                           mIOProcList->GetNullProcStartCount() == 0,
                       std::memory_order_release);
    try {
      device->StopIO(inIsNullIOProc ? NullIOProc : NonNullIOProc);
    } catch (const VLException&) {
      mStopPending.store(wasPending, std::memory_order_release);
      throw;
    } catch (...) {
      mStopPending.store(wasPending, std::memory_order_release);
      failed = true;
    }
  }
  OX_THROW_STATUS_IF(kArea, failed, kWhat, "error stopping IO on the active device");
}

// Called before an engine start. Returns at once unless the last stop was made on the IO thread.
void Orvex_Device::WaitForStopToFinish() {
  if (!mStopPending.load(std::memory_order_acquire)) return;
  for (int poll = 0; poll < kStopPolls; ++poll) {
    // Fetched again on each poll, because the route may change during the wait. No device counts
    // as stopped.
    const std::shared_ptr<AggregateDevice> device = mDevice;
    if (device == nullptr || !device->IsRunningSomewhere()) {
      mStopPending.store(false, std::memory_order_release);
      return;
    }
    usleep(kStopPollMicroseconds);
  }
  OX_LOG(kLogLevel_Warning, kArea, "Timeout waiting for Stop to finish.");
  // Cleared after a timeout too, so the start goes ahead and the next one does not wait another
  // half second for the same stop.
  mStopPending.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
OX_IO_CYCLE_CODE CorvailStatus Orvex_Device::ClientIOProcTrampoline(
    CorvailObjectID /*inDevice*/, const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
    const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
    void* inClientData) {
  const IOCycleScope cycle;
  auto* device = static_cast<Orvex_Device*>(inClientData);
  // Without a device there is no monitor to try and no client to call.
  if (device == nullptr) return kCorvailHardwareNoError;
  IOMonitor& monitor = device->mIOMonitor;
  // Set by the try-lock when this call really took the lock, as opposed to the thread holding it
  // already. Only then may it be released at the end.
  bool lockedAnew = false;
  if (!monitor.TryLock_FromIOThread(lockedAnew)) {
    // A normal thread holds the monitor: the client is not called, the output is silence.
    device->mLostIOCycleCount.fetch_add(1, std::memory_order_relaxed);
    ZeroBuffers(outOutputData);
    // A skipped cycle is not an error for the route device, whose IO goes on.
    return kCorvailHardwareNoError;
  }
  // Paired with ClearIOThread below. The catch between them takes every exception, so the record
  // is cleared on each path.
  monitor.RecordIOThread();
  device->mIOCycleCount.fetch_add(1, std::memory_order_relaxed);
  try {
    HP_IOProcList* list = device->mIOProcList;
    if (list != nullptr && !list->GetEntries().empty()) {
      // The front entry is enough, because ThrowUnlessSingleIOProc keeps the list to one
      // procedure.
      IOProcEntry* entry = list->GetEntries().front();
      // Empty lists with a buffer count of 0. They let the client read the count without a null
      // check when a direction has neither route data nor buffers of its own.
      CorvailBufferList noInput{};
      CorvailBufferList noOutput{};
      const CorvailBufferList* input = inInputData;
      if (input == nullptr) {
        input = &noInput;
        // With no input from the route the client gets the entry's own list, filled in for this
        // device. The output below is handled the same way.
        if (entry->mInputBufferList != nullptr) {
          HP_IOProcList::FillIOBufferList(device, true, entry->mInputBufferList, entry->mInputBuffers);
          input = entry->mInputBufferList;
        }
      }
      CorvailBufferList* output = outOutputData;
      if (output == nullptr) {
        output = &noOutput;
        if (entry->mOutputBufferList != nullptr) {
          HP_IOProcList::FillIOBufferList(device, false, entry->mOutputBufferList, entry->mOutputBuffers);
          output = entry->mOutputBufferList;
        }
      }
      // An entry that is not started, or whose start time lies ahead, is not called, but pending
      // commands are still run below.
      if (entry->mStarted.load(std::memory_order_acquire) && entry->HasReachedStartTime(inInputTime, inOutputTime)) {
        const ClientCall call{entry, device->GetObjectID(), inNow, input, inInputTime, output, inOutputTime};
        // The queue is used for blocks alone; a function is called directly even if a queue is
        // set. RunSync returns after the block has run, so capturing the local call by reference
        // is sound.
        if (entry->mIOProc == nullptr && entry->mDispatchQueue != nullptr) {
          entry->mDispatchQueue->RunSync([&call] { call(); });
        } else {
          call();
        }
      }
    }
    // Lowered before the run: a command queued while it runs is run by it or raises the flag again.
    if (device->mCommandsPending.load(std::memory_order_acquire)) {
      device->mCommandsPending.store(false, std::memory_order_relaxed);
      // Runs after the client call, so a procedure that stops itself has finished with its buffers
      // before the stop is carried out.
      device->RunPendingCommands();
    }
  } catch (...) {
    // An exception must not reach the route device's IO code, and it would also skip the two
    // clean-up steps below.
    OXT_LOG_ANY_THREAD(true, kLogLevel_Info, kArea, "%s", "swallowing an exception thrown during the IOProc");
  }
  // Cleared while the monitor is still held; after the unlock another thread could own the monitor
  // with this one still on record as its IO thread.
  monitor.ClearIOThread();
  if (lockedAnew) monitor.Unlock_FromIOThread();
  return kCorvailHardwareNoError;
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::GetCurrentTime(CorvailTimeStamp& outTime) {
  // No device also reads as not running, so callers then get the not-running status. The time
  // calls below do the same.
  if (!IsIOEngineRunning()) throw VLException(kStop);
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to get current time without an active device");
  CallRouteDevice("error getting the current time from the active device", [&] { mDevice->GetCurrentTime(outTime); });
}

void Orvex_Device::TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) {
  // One valid time is enough: the input is refused only when neither the sample time nor the host
  // time bit is set.
  OX_THROW_STATUS_IF(kArea, (inTime.mFlags & kCorvailTimeStampSampleHostTimeValid) == 0, kNope,
                     "have to have either sample time or host time valid on the input");
  if (!IsIOEngineRunning()) throw VLException(kStop);
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to translate time without an active device");
  CallRouteDevice("error translating time by the active device", [&] { mDevice->TranslateTime(inTime, outTime); });
}

void Orvex_Device::GetNearestStartTime(CorvailTimeStamp& ioRequestedStartTime, uint32_t inFlags) {
  OX_THROW_STATUS_IF(kArea, !IsIOEngineRunning(), kStop, "can't because there isn't anything running yet");
  // Either flag alone is allowed. Only both together are refused, as they would leave nothing to
  // consult.
  constexpr uint32_t kConflicting = kCorvailDeviceStartTimeDontConsultDeviceFlag | kCorvailDeviceStartTimeDontConsultHostFlag;
  OX_THROW_STATUS_IF(kArea, (inFlags & kConflicting) == kConflicting, kNope,
                     "can't because the start time flags are conflicting");
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to get nearest start time without an active device");
  CallRouteDevice("error getting nearest start time from the active device",
                  [&] { mDevice->GetNearestStartTime(ioRequestedStartTime, inFlags); });
}

double Orvex_Device::GetNominalSampleRate() const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to get nominal sample rate without an active device");
  return mDevice->GetNominalSampleRate();
}

// The reads below pass the route device's refusal on as its status instead of answering 0.
double Orvex_Device::ReadRouteDeviceFloat64(CorvailPropertySelector inSelector, const char* inWhat) const {
  // mDevice is dereferenced without a check, so callers test it first, as GetActualSampleRate
  // does.
  double value = 0.0;
  uint32_t size = sizeof(value);
  const CorvailStatus status =
      ObjectGetPropertyData(*mDevice, {inSelector, kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, size, &value);
  OX_THROW_IF_ERROR(kArea, status, "error reading the %s of the active device", inWhat);
  return value;
}

// As the reader above, but with a scope, since latency and safety offset differ between input and
// output.
uint32_t Orvex_Device::ReadRouteDeviceUInt32(CorvailPropertySelector inSelector, CorvailPropertyScope inScope,
                                             const char* inWhat) const {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  const CorvailStatus status = ObjectGetPropertyData(*mDevice, {inSelector, inScope, 0}, 0, nullptr, size, &value);
  OX_THROW_IF_ERROR(kArea, status, "error reading the %s of the active device", inWhat);
  return value;
}

double Orvex_Device::GetActualSampleRate() const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to get actual sample rate without an active device");
  return ReadRouteDeviceFloat64(kCorvailDevicePropertyActualSampleRate, "actual sample rate");
}

uint32_t Orvex_Device::GetLatency(bool inIsInput) const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "mDevice is NULL");
  // The route device's own figure for the direction; nothing is added for this device.
  return ReadRouteDeviceUInt32(kCorvailDevicePropertyLatency, DirectionScope(inIsInput), "latency");
}

uint32_t Orvex_Device::GetSafetyOffset(bool inIsInput) const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "mDevice is NULL");
  return ReadRouteDeviceUInt32(kCorvailDevicePropertySafetyOffset, DirectionScope(inIsInput), "safety offset");
}

CorvailValueRange Orvex_Device::ReadBufferFrameSizeRange() const {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "mDevice is NULL");
  // The property is a pair of doubles, read in one call so that both bounds belong together. The
  // two getters below cut them to whole frames.
  CorvailValueRange range{0.0, 0.0};
  uint32_t size = sizeof(range);
  const CorvailStatus status = ObjectGetPropertyData(
      *mDevice, {kCorvailDevicePropertyBufferFrameSizeRange, kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, size,
      &range);
  OX_THROW_IF_ERROR(kArea, status, "error reading the buffer frame size range of the active device");
  return range;
}

uint32_t Orvex_Device::GetMinimumIOBufferFrameSize() const { return FramesOf(ReadBufferFrameSizeRange().mMinimum); }

uint32_t Orvex_Device::GetMaximumIOBufferFrameSize() const { return FramesOf(ReadBufferFrameSizeRange().mMaximum); }

void Orvex_Device::SetIOBufferFrameSize(uint32_t inSize) {
  OX_THROW_STATUS_IF(kArea, !IsValidIOBufferFrameSize(inSize), kNope, "Buffer size isn't valid");
  // The two setters differ only in the last argument, which selects the property written on the
  // route device.
  ApplyBufferFrameSize(inSize, true);
}

void Orvex_Device::SetIOBufferFrameSizeSilently(uint32_t inSize) {
  OX_THROW_STATUS_IF(kArea, !IsValidIOBufferFrameSize(inSize), kNope, "Buffer size isn't valid");
  ApplyBufferFrameSize(inSize, false);
}

void Orvex_Device::IOBufferFrameSizeChanged(bool /*inNotify*/, std::vector<CorvailPropertyAddress>* /*ioAddresses*/) {
  OX_LOG(kLogLevel_Warning, kArea, "IOBufferFrameSizeChanged not implemented. Unexpected code path.");
  OX_THROW_STATUS(kArea, kCorvailHardwareUnsupportedOperationError, "function not implemented");
}

void Orvex_Device::ApplyBufferFrameSize(uint32_t inFrames, bool inNotify) {
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to set buffer frame size without an active device");
  OX_LOG(kLogLevel_Info, kArea, "Client request to set I/O buffer frame size to %u sample frames (quiet = %u)",
         inFrames, inNotify ? 0u : 1u);
  const CorvailPropertySelector selector = inNotify ? kCorvailDevicePropertyBufferFrameSize : FC("qfsz");
  // This only logs a warning for the reader of the log; the request is still sent.
  if (!inNotify && mDevice->GetNumberStreams(false) != 0 && mDevice->IsRunningSomewhere()) {
    OX_LOG(kLogLevel_Info, kArea,
           "Client request to quietly set I/O buffer frame size while input is active and I/O is runnning, which will "
           "likely fail");
  }
  mDevice->SetPropertyData({selector, kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, sizeof(inFrames), &inFrames);
  // Read back instead of storing inFrames, because the route device may settle on another size. If
  // the write above throws, the old value is kept.
  UpdateIOBufferFrameSize();
}

void Orvex_Device::UpdateIOBufferFrameSize() {
  // RefreshIOBufferFrameSize calls this with the mutex already held, so the lock has to be one
  // that its owner can take again.
  VLMutex::Locker locker(*GetObjectStateMutex());
  OX_THROW_STATUS_IF_NULL(kArea, mDevice, kWhat, "Attempt to update buffer frame size without an active device");
  mIOBufferFrameSize = ReadRouteDeviceUInt32(kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal,
                                             "buffer frame size");
}

void Orvex_Device::RefreshIOBufferFrameSize() {
  OX_PRECONDITION(kArea, GetObjectStateMutex() != nullptr && GetObjectStateMutex()->IsOwnedByCurrentThread());
  UpdateIOBufferFrameSize();
  if (mPropertyManager == nullptr) return;
  const uint32_t frames = mIOBufferFrameSize;
  // The cached property is set along with the member. Otherwise clients reading through the cache
  // could still see the size from before the rate change.
  mPropertyManager->SetCachedPropertyValue(this, {kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, 0},
                                           sizeof(frames), &frames);
}

}  // namespace ox
