// HP_Device's IO side: the command machinery, IO procedures and their start and stop, the IO
// buffer frame size and the time operations. Runs on host request threads under the device's
// state mutex; the subclass brackets every command with its IO locks (BeginCommand/EndCommand).
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "hal/IOMonitor.h"
#include "hal/HP_Device.h"
#include "hal/HP_IOProcList.h"
#include "hal/StatusOfCall.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Public operations check their arguments on the calling thread, wrap the change in a command and
// hand it to ExecuteCommand, which runs it or appends it to the pending list. A running command
// calls back into a Do_ operation or ApplyIOBufferFrameSize, which work on the two IO procedure
// lists. Creating an ID goes through MakeIOProcID instead and is never queued, because the result
// is needed at once. The engine is started or stopped by comparing a list's counts before and
// after the change. Failures inside the IO locks are held as status values and thrown again after
// EndCommand.
constexpr int32_t kArea = kLogArea_HPLayer;
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// Turns a status kept by StatusOfCall back into an exception, once the locks it was carried across
// have been given up.
void ThrowStatusIfError(CorvailStatus status) {
  OX_THROW_STATUS_IF(kArea, status != 0, status, "%s", StatusToString(status).c_str());
}

class AddIOProcCommand : public HP_DeviceCommand {
 public:
  AddIOProcCommand(CorvailDeviceIOProc inProc, void* inClientData)
      : HP_DeviceCommand(FC("+iop")), mProc(inProc), mClientData(inClientData) {}
  void Execute(HP_Device& inDevice) override { inDevice.Do_AddIOProc(mProc, mClientData); }

 private:
  CorvailDeviceIOProc mProc;
  void* mClientData;
};

class RemoveIOProcCommand : public HP_DeviceCommand {
 public:
  explicit RemoveIOProcCommand(CorvailDeviceIOProcID inProc) : HP_DeviceCommand(FC("-iop")), mProc(inProc) {}
  void Execute(HP_Device& inDevice) override { inDevice.Do_RemoveIOProc(mProc); }

 private:
  CorvailDeviceIOProcID mProc;
};

class StartIOProcCommand : public HP_DeviceCommand {
 public:
  explicit StartIOProcCommand(CorvailDeviceIOProcID inProc) : HP_DeviceCommand(FC(">iop")), mProc(inProc) {}
  StartIOProcCommand(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime, uint32_t inStartFlags)
      : HP_DeviceCommand(FC(">iop")),
        mProc(inProc),
        mStartTime(inStartTime),
        mStartFlags(inStartFlags),
        mHasStartTime(true) {}
  void Execute(HP_Device& inDevice) override {
    if (mHasStartTime) {
      inDevice.Do_StartIOProcAtTime(mProc, mStartTime, mStartFlags);
    } else {
      inDevice.Do_StartIOProc(mProc);
    }
  }

 private:
  CorvailDeviceIOProcID mProc;
  // The start time is held by value because a queued command can run after the caller's time stamp
  // is gone.
  CorvailTimeStamp mStartTime{};
  uint32_t mStartFlags = 0;
  bool mHasStartTime = false;
};

class StopIOProcCommand : public HP_DeviceCommand {
 public:
  explicit StopIOProcCommand(CorvailDeviceIOProcID inProc)
      : HP_DeviceCommand(inProc != nullptr ? FC("<iop") : FC("<nio")), mProc(inProc) {}
  void Execute(HP_Device& inDevice) override { inDevice.Do_StopIOProc(mProc); }

 private:
  CorvailDeviceIOProcID mProc;
};

class StopAllIOProcsCommand : public HP_DeviceCommand {
 public:
  StopAllIOProcsCommand() : HP_DeviceCommand(FC("saio")) {}
  void Execute(HP_Device& inDevice) override { inDevice.Do_StopAllIOProcs(); }
};

class StreamUsageCommand : public HP_DeviceCommand {
 public:
  StreamUsageCommand(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inCount, const uint32_t* inFlags)
      : HP_DeviceCommand(FC("suse")), mProc(inProc), mIsInput(inIsInput), mFlags(new bool[inCount]) {
    // The flags are copied now, since the caller's array need not outlive the call when the
    // command is queued. Any nonzero word counts as on: 0, 1, 7 becomes false, true, true. With a
    // count of 0 the source pointer is never read.
    for (uint32_t i = 0; i < inCount; ++i) mFlags[i] = inFlags[i] != 0;
    mCount = inCount;
  }
  void Execute(HP_Device& inDevice) override {
    inDevice.Do_SetIOProcStreamUsage(mProc, mIsInput, mCount, mFlags.get());
  }

 private:
  CorvailDeviceIOProcID mProc;
  bool mIsInput;
  uint32_t mCount = 0;
  std::unique_ptr<bool[]> mFlags;
};

class BufferSizeCommand : public HP_DeviceCommand {
 public:
  BufferSizeCommand(uint32_t inSize, bool inNotify) : HP_DeviceCommand(FC("bufs")), mSize(inSize), mNotify(inNotify) {}
  void Execute(HP_Device& inDevice) override { inDevice.ApplyIOBufferFrameSize(mSize, mNotify); }

 private:
  uint32_t mSize;
  bool mNotify;
};

// Checks the ID when the request is made, so the caller gets the error directly. It can't vouch
// for the moment a queued command runs: an earlier command may have removed the entry by then,
// which is why the Do_ operations look it up again.
void ThrowIfUnknown(const HP_Device& inDevice, CorvailDeviceIOProcID inProc) {
  OX_THROW_STATUS_IF(kArea, !inDevice.IsIOProcKnown(inProc), kCorvailHardwareIllegalOperationError,
                     "IOProc wasn't previously added");
}

// A missing list counts as holding nothing, so callers may ask before CreateIOProcLists or after
// DestroyIOProcLists.
bool HoldsEntry(const HP_IOProcList* inList, CorvailDeviceIOProcID inProc) {
  return inList != nullptr && inList->Find(inProc) != nullptr;
}

// What a start or stop did to a list's counts.
struct ListCounts {
  // Copies the numbers rather than keeping the list, so that one snapshot taken before a change
  // can be compared with one taken after it.
  explicit ListCounts(const HP_IOProcList& inList)
      : mStarted(inList.GetStartedCount()), mNullStarts(inList.GetNullProcStartCount()) {}
  bool Differs(const ListCounts& inOther) const {
    return mStarted != inOther.mStarted || mNullStarts != inOther.mNullStarts;
  }
  uint32_t mStarted;
  uint32_t mNullStarts;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands
namespace {

constexpr size_t kCommandBlockSize = 128;
// Must equal the number of bits in mTaken. The allocator takes any clear bit for a free block, so
// with 32 blocks it would hand out index 32, past the end of the array.
constexpr uint32_t kCommandBlocks = 64;

// Constant-initialised: no guard to wait for on first use.
struct CommandPool {
  // The array starts on a 64-byte boundary and a block is 128 bytes long, so each block is 64-byte
  // aligned too, whichever command type lands in it.
  alignas(64) unsigned char mBlocks[kCommandBlocks][kCommandBlockSize];
  std::atomic<uint64_t> mTaken{0};  // one bit per block
};
CommandPool sCommandPool;
// A larger command would still work but would go to the heap, which a client's call on the IO
// thread must not do. Check this line again when a command gains fields.
static_assert(sizeof(StartIOProcCommand) <= kCommandBlockSize, "the largest command fits a block");

// Compared as integers, because ordering pointers that don't belong to the same array is
// unspecified in C++.
uintptr_t PoolStart() { return reinterpret_cast<uintptr_t>(&sCommandPool.mBlocks[0][0]); }

}  // namespace

void* HP_DeviceCommand::operator new(std::size_t inSize) {
  if (inSize <= kCommandBlockSize) {
    // Claims the lowest clear bit. With mTaken at binary 0111, ~taken has bit 3 as its lowest set
    // bit, so block 3 is taken and the mask becomes 1111. When another thread gets there first,
    // the failed exchange reloads taken and the loop picks again. All 64 bits set ends the loop
    // and falls through to the heap.
    uint64_t taken = sCommandPool.mTaken.load(std::memory_order_relaxed);
    while (~taken != 0) {
      const int index = __builtin_ctzll(~taken);
      // Acquire pairs with the release in operator delete: whatever the previous user wrote into
      // the block is finished before the new command is built there.
      if (sCommandPool.mTaken.compare_exchange_weak(taken, taken | (uint64_t{1} << index), std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
        return sCommandPool.mBlocks[index];
      }
    }
  }
  return ::operator new(inSize);
}

void HP_DeviceCommand::operator delete(void* inBlock) noexcept {
  const uintptr_t address = reinterpret_cast<uintptr_t>(inBlock);
  // Only the address tells where a block came from, so this must test exactly the range operator
  // new hands out. It also serves a command whose constructor throws, such as StreamUsageCommand
  // failing to get its flags: the language then calls this operator and the pool bit is returned.
  if (address < PoolStart() || address >= PoolStart() + sizeof(sCommandPool.mBlocks)) {
    ::operator delete(inBlock);
    return;
  }
  // Division by the block size gives the bit: an address 384 bytes into the pool is block 3.
  const uintptr_t index = (address - PoolStart()) / kCommandBlockSize;
  sCommandPool.mTaken.fetch_and(~(uint64_t{1} << index), std::memory_order_release);
}

void HP_Device::ExecuteCommand(HP_DeviceCommand* inCommand) {
  // Ownership is taken before anything else, so the command is freed even if a call below throws.
  std::unique_ptr<HP_DeviceCommand> command(inCommand);
  if (!CanRunCommandNow(command.get())) {
    // From here the pending list owns the command, and it is freed by RunPendingCommands or
    // DiscardPendingCommands. The caller sees a plain return, with no sign that the change hasn't
    // happened yet.
    HP_DeviceCommand* const queued = command.release();
    queued->mNextPending = nullptr;
    if (mNewestPending != nullptr) {
      mNewestPending->mNextPending = queued;
    } else {
      mOldestPending = queued;
    }
    mNewestPending = queued;
    return;
  }
  const CorvailStatus status = RunCommand(*command);
  command.reset();
  ThrowStatusIfError(status);
}

CorvailStatus HP_Device::RunCommand(HP_DeviceCommand& inCommand) {
  uint32_t savedState = 0;
  // A refused command counts as success and gets no EndCommand, so a BeginCommand that answers
  // false must not leave any lock held.
  if (!BeginCommand(&inCommand, savedState)) return kCorvailHardwareNoError;
  // The failure is caught here so that EndCommand runs on every outcome; an exception passing
  // straight through would leave the subclass's IO locks taken.
  const CorvailStatus status = StatusOfCall([&] { inCommand.Execute(*this); });
  EndCommand(savedState);
  return status;
}

HP_DeviceCommand* HP_Device::TakeOldestPendingCommand() noexcept {
  HP_DeviceCommand* const oldest = mOldestPending;
  if (oldest == nullptr) return nullptr;
  mOldestPending = oldest->mNextPending;
  // Taking the last command must clear the tail as well, otherwise the next ExecuteCommand would
  // link its command to one that has been freed.
  if (mOldestPending == nullptr) mNewestPending = nullptr;
  oldest->mNextPending = nullptr;
  return oldest;
}

void HP_Device::RunPendingCommands() {
  // Each command is unlinked before it runs, so one that queues another while executing leaves the
  // list intact, and the loop picks up the newcomer as well. The status is dropped because the
  // request that made the command has long returned.
  while (HP_DeviceCommand* oldest = TakeOldestPendingCommand()) {
    std::unique_ptr<HP_DeviceCommand> command(oldest);
    (void)RunCommand(*command);
  }
}

void HP_Device::DiscardPendingCommands() {
  while (HP_DeviceCommand* oldest = TakeOldestPendingCommand()) delete oldest;
}

bool HP_Device::BeginCommand(const HP_DeviceCommand* /*inCommand*/, uint32_t& outSavedState) {
  outSavedState = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// IO procedure IDs: made at once under the IO locks, since a caller waits for the ID.
namespace {

// Null when BeginCommand refused; the entry maker's failure is thrown as its status.
template <class MakeEntry>
CorvailDeviceIOProcID MakeIOProcID(HP_Device& inDevice, MakeEntry&& makeEntry) {
  // There is no command object here, so BeginCommand gets null. A subclass that overrides it must
  // accept that before reading a tag, and so must CanRunCommandNow, which the callers ask with
  // null too.
  uint32_t savedState = 0;
  if (!inDevice.BeginCommand(nullptr, savedState)) return nullptr;
  IOProcEntry* entry = nullptr;
  // The entry is made under the IO locks, and its failure is thrown only after EndCommand has
  // released them.
  const CorvailStatus status = StatusOfCall([&] { entry = makeEntry(); });
  inDevice.EndCommand(savedState);
  ThrowStatusIfError(status);
  return entry->GetID();
}

bool HasIDForIOProc(const HP_IOProcList& inList, CorvailDeviceIOProc inProc, void* inClientData) {
  for (const IOProcEntry* entry : inList.GetEntries()) {
    if (entry->mIOProc != inProc) continue;
    // An entry that doesn't match client data blocks the procedure for every client data. One that
    // does blocks only its own: with an ID for (proc, A), (proc, B) is still allowed and a second
    // (proc, A) is refused.
    if (!entry->mMatchClientData || entry->mClientData == inClientData) return true;
  }
  return false;
}

}  // namespace

CorvailDeviceIOProcID HP_Device::CreateIOProcID(CorvailDeviceIOProc inProc, void* inClientData) {
  OX_PRECONDITION(kArea, mIOProcList != nullptr);
  OX_THROW_STATUS_IF(kArea, HasIDForIOProc(*mIOProcList, inProc, inClientData), kCorvailHardwareIllegalOperationError,
                     "An IOProc ID has already been created for the given IOProc");
  // An ID can't be handed back later, so where commands would be queued this fails instead.
  OX_THROW_STATUS_IF(kArea, !CanRunCommandNow(nullptr), kCorvailHardwareIllegalOperationError,
                     "Can't create the IOProc ID in the current thread context.");
  return MakeIOProcID(*this, [&] { return mIOProcList->AddEntry(inProc, inClientData, true); });
}

CorvailDeviceIOProcID HP_Device::CreateIOProcIDWithClockedProc(CorvailDeviceIOProc inProc, void* inClientData) {
  OX_PRECONDITION(kArea, mClockedIOProcList != nullptr);
  OX_THROW_STATUS_IF(kArea, HasIDForIOProc(*mClockedIOProcList, inProc, inClientData),
                     kCorvailHardwareIllegalOperationError,
                     "An IOProc ID has already been created for the given IOProc");
  OX_THROW_STATUS_IF(kArea, !CanRunCommandNow(nullptr), kCorvailHardwareIllegalOperationError,
                     "Can't create the IOProc ID in the current thread context");
  return MakeIOProcID(*this, [&] { return mClockedIOProcList->AddEntry(inProc, inClientData, true); });
}

CorvailDeviceIOProcID HP_Device::CreateIOProcIDWithBlock(const CorvailDispatchQueue& inQueue,
                                                         const CorvailDeviceIOBlock& inBlock) {
  OX_PRECONDITION(kArea, mIOProcList != nullptr);
  bool duplicate = false;
  for (const IOProcEntry* entry : mIOProcList->GetEntries()) {
    // For a block, the queue and the block together are the identity: the same block on another
    // queue gets its own ID.
    duplicate = duplicate || (entry->mDispatchQueue == inQueue && entry->mIOBlock == inBlock);
  }
  OX_THROW_STATUS_IF(kArea, duplicate, kCorvailHardwareIllegalOperationError,
                     "An IOProc ID has already been created for the given IOBlock");
  OX_THROW_STATUS_IF(kArea, !CanRunCommandNow(nullptr), kCorvailHardwareIllegalOperationError,
                     "Can't create the IOProc ID in the current thread context");
  return MakeIOProcID(*this, [&] { return mIOProcList->AddBlockEntry(inQueue, inBlock); });
}

void HP_Device::DestroyIOProcID(CorvailDeviceIOProcID inID) {
  // An unknown ID is ignored without an error, unlike in the start and stop operations.
  if (IsIOProcKnown(inID)) ExecuteCommand(new RemoveIOProcCommand(inID));
}

void HP_Device::AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  // Compares the procedure alone, whatever the client data, because here the procedure itself
  // serves as the key for later calls.
  OX_THROW_STATUS_IF(kArea, mIOProcList != nullptr && mIOProcList->FindByIOProc(inProc) != nullptr,
                     kCorvailHardwareIllegalOperationError, "IOProc was already added");
  ExecuteCommand(new AddIOProcCommand(inProc, inClientData));
}

void HP_Device::Do_AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) {
  if (mIOProcList != nullptr) mIOProcList->AddEntry(inProc, inClientData, false);
}

void HP_Device::RemoveIOProc(CorvailDeviceIOProcID inProc) {
  OX_THROW_STATUS_IF(kArea, HoldsEntry(mClockedIOProcList, inProc), kCorvailHardwareIllegalOperationError,
                     "IOProc was present in the clocked IO proc list; Do_RemoveIOProc is not supported for clocked IO "
                     "procs");
  if (HoldsEntry(mIOProcList, inProc)) ExecuteCommand(new RemoveIOProcCommand(inProc));
}

void HP_Device::Do_RemoveIOProc(CorvailDeviceIOProcID inProc) {
  // The stop has to come first: Do_StopIOProc finds the list through the entry and judges the
  // engine by the change in counts. With the entry already removed it would find no list and leave
  // the engine running.
  Do_StopIOProc(inProc);
  if (mIOProcList == nullptr) return;
  if (IOProcEntry* entry = mIOProcList->Find(inProc)) mIOProcList->RemoveEntry(entry);
}

// ---------------------------------------------------------------------------------------------
// Start and stop
void HP_Device::StartIOProc(CorvailDeviceIOProcID inProc) {
  // Null is a valid value: it starts the null procedure, which has no entry to look up and is
  // counted separately.
  if (inProc != nullptr) ThrowIfUnknown(*this, inProc);
  ExecuteCommand(new StartIOProcCommand(inProc));
}

void HP_Device::StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                                  uint32_t inStartFlags) {
  if (inProc == nullptr) {
    // A start of the null procedure takes no start time; the time and flags are dropped.
    StartIOProc(nullptr);
    return;
  }
  ThrowIfUnknown(*this, inProc);
  // The start time refers to one direction, so the device must have a stream there. With the input
  // flag set on an output-only device the start is refused before any command is made.
  const bool isInput = (inStartFlags & kCorvailDeviceStartTimeIsInputFlag) != 0;
  OX_THROW_STATUS_IF(kArea, GetNumberStreams(isInput) == 0, kCorvailHardwareIllegalOperationError,
                     "Device doesn't have the given section");
  ExecuteCommand(new StartIOProcCommand(inProc, inStartTime, inStartFlags));
}

void HP_Device::StopIOProc(CorvailDeviceIOProcID inProc) {
  if (inProc != nullptr) ThrowIfUnknown(*this, inProc);
  ExecuteCommand(new StopIOProcCommand(inProc));
}

void HP_Device::StopAllIOProcs() { ExecuteCommand(new StopAllIOProcsCommand()); }

namespace {

// The list a start or stop of the value goes to: the clocked list when it holds it, else the
// IO procedure list when it holds it or the value is none; else null.
HP_IOProcList* ListFor(HP_IOProcList* inIOProcList, HP_IOProcList* inClockedList, CorvailDeviceIOProcID inProc) {
  if (HoldsEntry(inClockedList, inProc)) return inClockedList;
  if (inIOProcList != nullptr && (inProc == nullptr || inIOProcList->Find(inProc) != nullptr)) return inIOProcList;
  return nullptr;
}

// A failed engine start is undone in the list that took the start.
template <class StartEngine>
void StartEngineOrUndo(HP_IOProcList& ioList, CorvailDeviceIOProcID inProc, StartEngine&& startEngine) {
  const CorvailStatus status = StatusOfCall(startEngine);
  if (status == 0) return;
  // Goes to the list directly and not through Do_StopIOProc, which would ask an engine that never
  // started to stop. With the count back at its old value, a later retry again looks like a first
  // start.
  ioList.StopIOProc(inProc);
  OX_THROW_STATUS(kArea, status, "error starting the io engine");
}

}  // namespace

// The engine starts when a start really took a list from nothing started to one started IO
// procedure or one start of the null procedure; a repeated start changes no count and no engine.
void HP_Device::Do_StartIOProc(CorvailDeviceIOProcID inProc) {
  HP_IOProcList* list = ListFor(mIOProcList, mClockedIOProcList, inProc);
  if (list == nullptr) return;
  // For example, the first procedure takes mStarted from 0 to 1 and starts the engine; a second
  // makes it 2 and doesn't; starting the first again leaves 2 and fails the Differs test.
  const ListCounts before(*list);
  list->StartIOProc(inProc);
  const ListCounts after(*list);
  const bool firstStart =
      (after.mStarted == 1 && after.mNullStarts == 0) || (after.mStarted == 0 && after.mNullStarts == 1);
  if (!after.Differs(before) || !firstStart) return;
  StartEngineOrUndo(*list, inProc, [&] { StartIOEngine(inProc == nullptr); });
}

void HP_Device::Do_StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                                     uint32_t inStartFlags) {
  HP_IOProcList* list = ListFor(mIOProcList, mClockedIOProcList, inProc);
  if (list == nullptr) return;
  const ListCounts before(*list);
  list->StartIOProcAtTime(inProc, inStartTime, inStartFlags);
  const ListCounts after(*list);
  if (!after.Differs(before) || after.mStarted != 1) return;
  StartEngineOrUndo(*list, inProc, [&] { StartIOEngineAtTime(inStartTime, inStartFlags, inProc == nullptr); });
}

// The engine stops only when a stop really stopped something and left nothing of its kind.
void HP_Device::Do_StopIOProc(CorvailDeviceIOProcID inProc) {
  HP_IOProcList* list = ListFor(mIOProcList, mClockedIOProcList, inProc);
  if (list == nullptr) return;
  // Without the comparison, stopping a procedure that isn't running while the count is 0 would
  // stop the engine a second time.
  const ListCounts before(*list);
  list->StopIOProc(inProc);
  const ListCounts after(*list);
  if (!after.Differs(before)) return;
  // The clocked list stops the engine only when both of its counts are 0. In the other list each
  // kind is judged alone: two null starts need two stops, and the second one, from 1 to 0, calls
  // StopIOEngine(true).
  if (list == mClockedIOProcList) {
    if (after.mStarted == 0 && after.mNullStarts == 0) StopIOEngine(false);
    return;
  }
  if (inProc == nullptr) {
    if (after.mNullStarts == 0) StopIOEngine(true);
    return;
  }
  if (after.mStarted == 0) StopIOEngine(false);
}

void HP_Device::Do_StopAllIOProcs() {
  for (HP_IOProcList* list : {mIOProcList, mClockedIOProcList}) {
    if (list == nullptr) continue;
    // Taken before MarkAllStopped because the two tests after it need to know what was running.
    // The engine gets one stop per kind, not per procedure: three started procedures and no null
    // start give a single StopIOEngine(false).
    const ListCounts before(*list);
    if (before.mStarted == 0 && before.mNullStarts == 0) continue;
    list->MarkAllStopped();
    if (before.mNullStarts != 0) StopIOEngine(true);
    if (before.mStarted != 0) StopIOEngine(false);
  }
}

void HP_Device::SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                                     const uint32_t* inStreamIsOn) {
  ThrowIfUnknown(*this, inProc);
  // A null array counts as no flags, whatever number came with it, so the command doesn't read
  // through it.
  const uint32_t count = inStreamIsOn != nullptr ? inNumberStreams : 0;
  ExecuteCommand(new StreamUsageCommand(inProc, inIsInput, count, inStreamIsOn));
}

void HP_Device::Do_SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                                        const bool* inStreamIsOn) {
  HP_IOProcList* list = HoldsEntry(mIOProcList, inProc) ? mIOProcList
                        : HoldsEntry(mClockedIOProcList, inProc) ? mClockedIOProcList
                                                                  : nullptr;
  if (list != nullptr) list->SetIOProcStreamUsage(inProc, inIsInput, inNumberStreams, inStreamIsOn);
}

void HP_Device::CreateIOProcLists() {
  // An existing list is kept, so a repeated call doesn't lose entries. mBufferTag and mWholeBuffer
  // are handed over here, so a subclass that wants other values sets them first.
  if (mIOProcList == nullptr) mIOProcList = new HP_IOProcList(this, mBufferTag, mWholeBuffer);
  if (mClockedIOProcList == nullptr) mClockedIOProcList = new HP_IOProcList(this, mBufferTag, mWholeBuffer);
}

void HP_Device::DestroyIOProcLists() {
  // The lists stop and destroy their entries without touching the engine.
  delete mIOProcList;
  // Cleared because the operations above test these pointers; a second call then deletes nothing,
  // and IsIOProcKnown answers false for every ID.
  mIOProcList = nullptr;
  delete mClockedIOProcList;
  mClockedIOProcList = nullptr;
}

bool HP_Device::IsIOProcKnown(CorvailDeviceIOProcID inProc) const {
  return HoldsEntry(mIOProcList, inProc) || HoldsEntry(mClockedIOProcList, inProc);
}

// Through Do_StartIOProc this failure is undone in the list and reaches the caller as "error
// starting the io engine", still with the unsupported-operation status.
void HP_Device::StartIOEngine(bool /*inIsNullIOProc*/) {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnsupportedOperationError, "no IO engine");
}

void HP_Device::StartIOEngineAtTime(const CorvailTimeStamp& /*inStartTime*/, uint32_t /*inStartFlags*/,
                                    bool /*inIsNullIOProc*/) {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnsupportedOperationError, "no IO engine");
}

void HP_Device::StopIOEngine(bool /*inIsNullIOProc*/) {
  OX_THROW_STATUS(kArea, kCorvailHardwareUnsupportedOperationError, "no IO engine");
}

// ---------------------------------------------------------------------------------------------
// IO buffer frame size
void HP_Device::SetIOBufferFrameSize(uint32_t inSize) {
  // Validity comes before the comparison, so an invalid size is an error even if it equals the
  // current one.
  OX_THROW_STATUS_IF(kArea, !IsValidIOBufferFrameSize(inSize), kCorvailHardwareIllegalOperationError,
                     "buffer size isn't valid");
  if (inSize != mIOBufferFrameSize) ExecuteCommand(new BufferSizeCommand(inSize, true));
}

void HP_Device::SetIOBufferFrameSizeSilently(uint32_t inSize) {
  OX_THROW_STATUS_IF(kArea, !IsValidIOBufferFrameSize(inSize), kCorvailHardwareIllegalOperationError,
                     "buffer size isn't valid");
  if (inSize != mIOBufferFrameSize) ExecuteCommand(new BufferSizeCommand(inSize, false));
}

void HP_Device::ApplyIOBufferFrameSize(uint32_t inSize, bool inNotify) {
  // Tested again because a queued command may find that an earlier one has already set this size;
  // then nothing is rebuilt or reported.
  if (inSize == mIOBufferFrameSize) return;
  // Stored before the rebuilds, which aren't given the new size as an argument.
  mIOBufferFrameSize = inSize;
  for (HP_IOProcList* list : {mIOProcList, mClockedIOProcList}) {
    if (list == nullptr) continue;
    for (IOProcEntry* entry : list->GetEntries()) list->RebuildEntryBuffers(entry);
    list->RebuildListBuffers();
  }
  if (!inNotify) {
    IOBufferFrameSizeChanged(false, nullptr);
    return;
  }
  std::vector<CorvailPropertyAddress> addresses{
      {kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, 0}};
  IOBufferFrameSizeChanged(true, &addresses);
  // Listeners called back on other threads must not wait on the monitor while we report.
  IOMonitor* monitor = GetIOMonitor();
  // Released only if this thread holds it, and taken back afterwards, since EndCommand still has
  // to run with the locks as BeginCommand left them.
  const bool released = monitor != nullptr && monitor->IsHeldByCurrentThread();
  if (released) monitor->Unlock_Normal();
  // Count and data are read after IOBufferFrameSizeChanged, because appending addresses may have
  // moved the vector's storage.
  PropertiesChanged(static_cast<uint32_t>(addresses.size()), addresses.data(), true);
  if (released) monitor->Lock_Normal();
}

namespace {

__extension__ typedef unsigned __int128 UInt128;

// value x multiplier / divisor in 128 bits, truncated; 0 for a divisor of 0.
UInt128 MultiplyDivide(uint64_t inValue, uint64_t inMultiplier, uint64_t inDivisor) {
  // A product of two 64-bit values always fits in 128 bits. The quotient may still exceed 64,
  // which is why the wide type is returned.
  return inDivisor != 0 ? UInt128{inValue} * inMultiplier / inDivisor : 0;
}

// Host ticks of a duration in microseconds.
uint32_t TicksForMicroseconds(uint64_t inMicroseconds) {
  const HostTimeBase& base = GetHostTimeBase();
  // Numerator over denominator turns ticks into nanoseconds, so the inverse is used here. With a
  // time base of 125/3, 500 microseconds are 500000 x 3 / 125 = 12000 ticks.
  return static_cast<uint32_t>(MultiplyDivide(inMicroseconds * 1000, base.mDenominator, base.mNumerator));
}

struct CycleDurations {
  uint32_t m500;
  uint32_t m300;
  uint32_t m100;
};

const CycleDurations& GetCycleDurations() {
  // Converted once, on first use, and kept for the life of the process.
  static const CycleDurations sDurations{TicksForMicroseconds(500), TicksForMicroseconds(300),
                                         TicksForMicroseconds(100)};
  return sDurations;
}

}  // namespace

void HP_Device::GetIOCycleTiming(uint64_t& outPeriod, uint32_t& outSecondDuration) const {
  const CycleDurations& durations = GetCycleDurations();
  const HostTimeBase& base = GetHostTimeBase();
  // 512 frames at 48000 Hz last about 10.67 ms, which is 256000 ticks at 24 million ticks a
  // second. A rate of 0 gives infinity, which the test below turns into a period of 0.
  const double ticks = (static_cast<double>(mIOBufferFrameSize) / GetActualSampleRate()) * base.mTicksPerSecond;
  // A stopped engine has rate 0 and no period; never convert a non-finite or oversized value.
  uint64_t period = 0;
  if (std::isfinite(ticks) && ticks > 0.0) {
    // As a double this limit is exactly 2^64, the first value that no longer fits, so it must be
    // caught with >= before the cast.
    period = ticks >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ticks);
  }
  outPeriod = period;
  const UInt128 nanoseconds = MultiplyDivide(period, base.mNumerator, base.mDenominator);
  // Chosen by the period's length: at 48000 Hz, 64 frames (1.33 ms) give 500 microseconds, 128
  // frames (2.67 ms) give 300, and 512 frames (10.67 ms) keep 100.
  uint32_t second = durations.m100;
  if (nanoseconds < 1500000) {
    second = durations.m500;
  } else if (nanoseconds <= 4443999) {
    second = durations.m300;
  }
  // The second duration never exceeds the period. 16 frames at 48000 Hz are 8000 ticks at 24
  // million a second, less than the 12000 of 500 microseconds, so both results are 8000; a period
  // of 0 makes both 0.
  if (period < second) second = static_cast<uint32_t>(period);
  outSecondDuration = second;
}

uint32_t HP_Device::GetDefaultIOBufferFrameSize(double inSampleRate) const {
  // The size doubles with the rate, so the buffer's duration stays alike: 512 frames at 48000 Hz
  // and 1024 at 96000 Hz both last about 10.7 ms. A limit belongs to the larger size: exactly
  // 32000 gives 512.
  if (inSampleRate < 32000.0) return 256;
  if (inSampleRate < 64000.0) return 512;
  if (inSampleRate < 128000.0) return 1024;
  if (inSampleRate < 256000.0) return 2048;
  return 4096;
}

// ---------------------------------------------------------------------------------------------
// Time
void HP_Device::Read(const CorvailTimeStamp& /*inStartTime*/, CorvailBufferList* /*outData*/) {
  OX_THROW_STATUS(kArea, kCorvailHardwareIllegalOperationError, "Not supported by this device");
}

bool HP_Device::CompleteStartTime(CorvailTimeStamp& ioTime) const {
  OX_ASSERT(kArea,
            (ioTime.mFlags & kCorvailTimeStampSampleHostTimeValid) == kCorvailTimeStampSampleHostTimeValid,
            "both the sample time and the host time need to be valid for return value");
  // A sample time of exactly 0 means it wasn't supplied, although its valid flag has to be set.
  // The base's GetEngineCurrentTime changes nothing, so the time is filled in only where a
  // subclass overrides that.
  if (ioTime.mSampleTime == 0.0) GetEngineCurrentTime(ioTime);
  return true;
}

}  // namespace ox
