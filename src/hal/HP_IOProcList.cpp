/*
 * Keeps a device's IO procedures and blocks as heap entries and gives them IO buffers to match
 * what is started. Starting, stopping or changing stream usage updates the entry, then runs
 * RebuildEntryBuffers for its own lists and RebuildListBuffers for the shared ones; the buffer
 * mode of each direction decides which of the two allocates. List entry i, buffer i and stream i
 * belong together throughout. A block is registered with its stream when made and unregistered
 * with the same tag and region before it is unmapped. In a cycle, FillIOBufferList only resets a
 * list that already exists.
 */
#include "hal/HP_IOProcList.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_Stream.h"
#include "utilities/IOCycleMark.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Added to the capacity wherever a block is mapped, registered whole or unmapped, so the three
// sizes agree.
constexpr size_t kHeaderSize = sizeof(IOProcBufferHeader);

// One read of the stream's published format, so that channels and sizes come from the same
// format however its writer races the caller; all zero without a format list.
CorvailStreamBasicDescription FormatOf(const HP_Stream* inStream) noexcept {
  const HP_FormatList* list = inStream->GetFormatList();
  return list != nullptr ? list->GetCurrentFormat() : CorvailStreamBasicDescription{};
}

// Whole pages from the kernel, zero-filled; null when refused.
IOProcBufferHeader* AllocateIOBuffer(size_t inBytes) {
  // mmap reports failure as MAP_FAILED, which is not null, hence the translation below.
  void* block = mmap(nullptr, inBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<IOProcBufferHeader*>(block);
}

// The length comes from the header itself, so mCapacity must stay as AllocateBuffers wrote it. A
// capacity of 4096 unmaps 4112 bytes, the length that was mapped.
void FreeIOBuffer(IOProcBufferHeader* inBuffer) { munmap(inBuffer, kHeaderSize + inBuffer->mCapacity); }

// What a stream is told of a buffer: the whole block, or only its data area.
struct RegisteredRegion {
  uint32_t mSize;
  void* mAddress;
};
// Used for registering and unregistering alike, so both name the same region as long as the flag
// is the same. With a capacity of 4096, the whole block is 4112 bytes at its start; the data area
// is 4096 bytes, 16 further on.
RegisteredRegion RegionOf(IOProcBufferHeader* inBuffer, bool inWholeBuffer) {
  if (inWholeBuffer) return {static_cast<uint32_t>(kHeaderSize + inBuffer->mCapacity), inBuffer};
  return {inBuffer->mCapacity, HP_IOProcList::GetBufferData(inBuffer)};
}

// With the single flag {false} and two streams, stream 0 is unused and stream 1 is used; an empty
// vector means every stream is used.
bool UsesStream(const std::vector<bool>& inUsage, size_t inIndex) {
  return inIndex >= inUsage.size() || inUsage[inIndex];
}

std::vector<bool>& UsageOf(IOProcEntry& inEntry, bool inIsInput) {
  return inIsInput ? inEntry.mInputStreamUsage : inEntry.mOutputStreamUsage;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
CorvailDeviceIOProcID IOProcEntry::GetID() const {
  // The host treats the ID as opaque; it only ever comes back to Matches.
  return reinterpret_cast<CorvailDeviceIOProcID>(reinterpret_cast<uintptr_t>(this));
}

// A block entry has a null procedure, so without the null test a null value would match it.
bool IOProcEntry::Matches(CorvailDeviceIOProcID inIDOrProc) const {
  return inIDOrProc == GetID() || (mIOProc != nullptr && inIDOrProc == mIOProc);
}

OX_IO_CYCLE_CODE bool IOProcEntry::HasReachedStartTime(const CorvailTimeStamp* inInputTime,
                                                       const CorvailTimeStamp* inOutputTime) const {
  // Without flags there is no start time to wait for, and the time stamps are not looked at.
  if (mStartFlags == 0) return true;
  const CorvailTimeStamp* now = (mStartFlags & kCorvailDeviceStartTimeIsInputFlag) != 0 ? inInputTime : inOutputTime;
  // A missing time stamp holds the entry back. With a start at sample 48000, a cycle at 47616 is
  // too early and one at 48128 may call the entry.
  return now != nullptr && now->mSampleTime >= mStartTime.mSampleTime;
}

// ---------------------------------------------------------------------------------------------
HP_IOProcList::HP_IOProcList(HP_Device* inDevice, uint32_t inBufferTag, bool inWholeBuffer)
    : mDevice(inDevice), mBufferTag(inBufferTag), mWholeBuffer(inWholeBuffer) {}

HP_IOProcList::~HP_IOProcList() {
  // Stopping rebuilds the shared buffers from the entries, so all are stopped before any goes.
  for (IOProcEntry* entry : mEntries) MarkStopped(entry);
  // DestroyEntry leaves mEntries alone, so the loop may delete what it walks over; the dangling
  // pointers go with the clear.
  for (IOProcEntry* entry : mEntries) DestroyEntry(entry);
  mEntries.clear();
  // In the shared modes the last rebuild leaves a list behind even with nothing started, and it is
  // freed here. The device must still answer GetStreams at this point.
  FreeBuffers(mDevice, true, mBufferTag, mSharedInputBufferList, mSharedInputBuffers, mWholeBuffer);
  mSharedInputBufferList = nullptr;
  FreeBuffers(mDevice, false, mBufferTag, mSharedOutputBufferList, mSharedOutputBuffers, mWholeBuffer);
  mSharedOutputBufferList = nullptr;
}

// If one procedure was added twice, its address finds the older entry; only the ID reaches the
// younger.
IOProcEntry* HP_IOProcList::Find(CorvailDeviceIOProcID inIDOrProc) const {
  if (inIDOrProc == nullptr) return nullptr;
  for (IOProcEntry* entry : mEntries) {
    if (entry->Matches(inIDOrProc)) return entry;
  }
  return nullptr;
}

IOProcEntry* HP_IOProcList::FindByIOProc(CorvailDeviceIOProc inProc) const {
  // Block entries hold a null procedure and would otherwise be found by a null argument.
  if (inProc == nullptr) return nullptr;
  for (IOProcEntry* entry : mEntries) {
    if (entry->mIOProc == inProc) return entry;
  }
  return nullptr;
}

// No search for an equal entry is made here. The new entry is stopped and has no buffers until it
// is started.
IOProcEntry* HP_IOProcList::AddEntry(CorvailDeviceIOProc inProc, void* inClientData, bool inMatchClientData) {
  auto* entry = new IOProcEntry;
  entry->mDevice = mDevice;
  entry->mIOProc = inProc;
  entry->mClientData = inClientData;
  entry->mMatchClientData = inMatchClientData;
  // The entry carries its own tag and region flag, so its buffers are freed with the values they
  // were registered with.
  entry->mBufferTag = mBufferTag;
  entry->mWholeBuffer = mWholeBuffer;
  try {
    mEntries.push_back(entry);
  } catch (...) {
    delete entry;
    throw;
  }
  return entry;
}

// Having no procedure, the entry can be found by its ID only.
IOProcEntry* HP_IOProcList::AddBlockEntry(const CorvailDispatchQueue& inQueue, const CorvailDeviceIOBlock& inBlock) {
  IOProcEntry* entry = AddEntry(nullptr, nullptr, false);
  entry->mDispatchQueue = inQueue;
  entry->mIOBlock = inBlock;
  return entry;
}

// A pointer that is not in the list is ignored without being read.
void HP_IOProcList::RemoveEntry(IOProcEntry* inEntry) {
  const auto at = std::find(mEntries.begin(), mEntries.end(), inEntry);
  if (at == mEntries.end()) return;
  // Stopped first, so that the started count falls and the shared buffers are rebuilt without this
  // entry's streams.
  MarkStopped(inEntry);
  mEntries.erase(at);
  DestroyEntry(inEntry);
}

// Touches neither mEntries nor the started count; callers stop the entry first and drop its
// pointer themselves.
void HP_IOProcList::DestroyEntry(IOProcEntry* inEntry) {
  FreeBuffers(mDevice, true, inEntry->mBufferTag, inEntry->mInputBufferList, inEntry->mInputBuffers,
              inEntry->mWholeBuffer);
  FreeBuffers(mDevice, false, inEntry->mBufferTag, inEntry->mOutputBufferList, inEntry->mOutputBuffers,
              inEntry->mWholeBuffer);
  delete inEntry;  // releases the queue and the block
}

// ---------------------------------------------------------------------------------------------
void HP_IOProcList::StartIOProc(CorvailDeviceIOProcID inIDOrProc) { StartIOProcAtTime(inIDOrProc, {}, 0); }

void HP_IOProcList::StartIOProcAtTime(CorvailDeviceIOProcID inIDOrProc, const CorvailTimeStamp& inStartTime,
                                      uint32_t inStartFlags) {
  if (inIDOrProc == nullptr) {
    // A null procedure has no entry and no buffers; its starts are only counted, and StopIOProc
    // counts them down.
    ++mNullProcStartCount;
    return;
  }
  IOProcEntry* entry = Find(inIDOrProc);
  // A second start changes nothing, so the start time of the first one stands.
  if (entry == nullptr || entry->mStarted) return;
  Start(entry, inStartTime, inStartFlags);
}

void HP_IOProcList::Start(IOProcEntry* inEntry, const CorvailTimeStamp& inStartTime, uint32_t inStartFlags) {
  inEntry->mStartTime = inStartTime;
  inEntry->mStartFlags = inStartFlags;
  // Set before the rebuilds, which give buffers only to started entries.
  inEntry->mStarted.store(true, std::memory_order_release);
  ++mStartedCount;
  RebuildEntryBuffers(inEntry);
  RebuildListBuffers();
}

void HP_IOProcList::StopIOProc(CorvailDeviceIOProcID inIDOrProc) {
  if (inIDOrProc == nullptr) {
    // The count is unsigned: going below zero would wrap to 4294967295.
    if (mNullProcStartCount > 0) --mNullProcStartCount;
    return;
  }
  if (IOProcEntry* entry = Find(inIDOrProc)) MarkStopped(entry);
}

void HP_IOProcList::MarkStopped(IOProcEntry* inEntry) {
  // Keeps mStartedCount right when an entry is stopped twice, as when StopIOProc is followed by
  // RemoveEntry.
  if (!inEntry->mStarted) return;
  inEntry->mStarted = false;
  --mStartedCount;
  RebuildEntryBuffers(inEntry);
  RebuildListBuffers();
}

void HP_IOProcList::MarkAllStopped() {
  for (IOProcEntry* entry : mEntries) {
    if (!entry->mStarted) continue;
    entry->mStarted = false;
    --mStartedCount;
    RebuildEntryBuffers(entry);
  }
  // Runs even if nothing was started, so a buffer mode set since the last rebuild takes effect
  // here.
  RebuildListBuffers();
  mNullProcStartCount = 0;
}

void HP_IOProcList::SetIOProcStreamUsage(CorvailDeviceIOProcID inIDOrProc, bool inIsInput, uint32_t inCount,
                                         const bool* inFlags) {
  IOProcEntry* entry = Find(inIDOrProc);
  if (entry == nullptr) return;
  std::vector<bool>& usage = UsageOf(*entry, inIsInput);
  usage.clear();
  // Surplus flags are dropped: with two streams and five flags, two are kept.
  const uint32_t kept = std::min(inCount, mDevice->GetNumberStreams(inIsInput));
  // Null flags leave the usage empty, which selects every stream.
  if (inFlags != nullptr) usage.assign(inFlags, inFlags + kept);
  // A stopped entry has no buffers to adapt; its flags count at the next start.
  if (!entry->mStarted) return;
  RebuildEntryBuffers(entry);
  RebuildListBuffers();
}

// ---------------------------------------------------------------------------------------------
void HP_IOProcList::RebuildEntryBuffers(IOProcEntry* inEntry) {
  for (const bool isInput : {true, false}) {
    CorvailBufferList*& list = isInput ? inEntry->mInputBufferList : inEntry->mOutputBufferList;
    std::vector<IOProcBufferHeader*>& buffers = isInput ? inEntry->mInputBuffers : inEntry->mOutputBuffers;
    // Freed before the mode is looked at, so a stop or a change to a shared mode leaves the entry
    // with null lists. Each rebuild can move the buffers, so earlier data pointers must not be
    // kept.
    FreeBuffers(mDevice, isInput, inEntry->mBufferTag, list, buffers, inEntry->mWholeBuffer);
    list = nullptr;
    if (GetBufferMode(isInput) == kIOBufferModePerIOProc && inEntry->mStarted) {
      list = AllocateBuffers(mDevice, isInput, UsageOf(*inEntry, isInput), inEntry->mBufferTag, buffers,
                             inEntry->mWholeBuffer, inEntry->mAllocateBuffers);
    }
  }
}

void HP_IOProcList::RebuildListBuffers() {
  for (const bool isInput : {true, false}) {
    CorvailBufferList*& list = isInput ? mSharedInputBufferList : mSharedOutputBufferList;
    std::vector<IOProcBufferHeader*>& buffers = isInput ? mSharedInputBuffers : mSharedOutputBuffers;
    // A null list goes with an empty buffer vector, since AllocateBuffers clears the vector before
    // it can return null.
    if (list != nullptr) {
      FreeBuffers(mDevice, isInput, mBufferTag, list, buffers, mWholeBuffer);
      list = nullptr;
    }
    const uint32_t mode = GetBufferMode(isInput);
    // Modes 0 and 1 both make a list, even with no entry started; only mode 1 puts memory behind
    // it.
    if (mode < kIOBufferModePerIOProc) {
      list = AllocateBuffers(mDevice, isInput, GetStreamsInUse(isInput), mBufferTag, buffers, mWholeBuffer,
                             mode == kIOBufferModeShared);
    }
  }
}

// The union over the started entries: with flags {true, false} and {false, false} on two streams
// the result is {true, false}. It has a flag for each stream, so the rule for missing flags does
// not come into play.
std::vector<bool> HP_IOProcList::GetStreamsInUse(bool inIsInput) const {
  std::vector<bool> inUse(mDevice->GetNumberStreams(inIsInput), false);
  for (const IOProcEntry* entry : mEntries) {
    if (!entry->mStarted) continue;
    const std::vector<bool>& usage = inIsInput ? entry->mInputStreamUsage : entry->mOutputStreamUsage;
    for (size_t i = 0; i < inUse.size(); ++i) {
      if (UsesStream(usage, i)) inUse[i] = true;
    }
  }
  return inUse;
}

CorvailBufferList* HP_IOProcList::AllocateBuffers(HP_Device* inDevice, bool inIsInput,
                                                  const std::vector<bool>& inUsage, uint32_t inBufferTag,
                                                  std::vector<IOProcBufferHeader*>& ioBuffers,
                                                  bool inWholeBuffer, bool inAllocate) {
  // Only drops the pointers, so the caller must have passed the old blocks to FreeBuffers first.
  ioBuffers.clear();
  const uint32_t frames = inDevice->GetIOBufferFrameSize();
  const uint32_t extraFrames = inDevice->GetAdditionalIOBufferFrames(inIsInput);
  const std::vector<HP_Stream*>& streams = inDevice->GetStreams(inIsInput);
  const auto count = static_cast<uint32_t>(streams.size());
  auto* list = static_cast<CorvailBufferList*>(std::calloc(1, CorvailBufferListSize(count)));
  if (list == nullptr) return nullptr;
  list->mNumberBuffers = count;
  ioBuffers.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    HP_Stream* stream = streams[i];
    const CorvailStreamBasicDescription format = FormatOf(stream);
    const uint32_t channels = format.mChannelsPerFrame;
    const uint32_t dataSize = HP_FormatList::BufferSizeForFrames(format, frames);
    const uint32_t extraSize = HP_FormatList::BufferSizeForFrames(format, extraFrames);
    CorvailBuffer& buffer = list->mBuffers[i];
    // An unused stream keeps its place with its real channels and size but a null data pointer, so
    // later indexes do not shift.
    if (!inAllocate || !UsesStream(inUsage, i)) {
      ioBuffers.push_back(nullptr);
      buffer = {channels, dataSize, nullptr};
      continue;
    }
    // With 2048 bytes of data and 512 for the additional frames, the capacity is 2560 and the
    // mapping 2576 bytes.
    const uint32_t capacity = CheckedAdd(dataSize, extraSize);
    IOProcBufferHeader* block = AllocateIOBuffer(kHeaderSize + capacity);
    if (block == nullptr) {
      OX_ASSERT(kLogArea_Utilities, false, "vm_allocate failed");
      ioBuffers.push_back(nullptr);
      // Zero channels and size tell a refused block from an unused stream; the other streams still
      // get theirs.
      buffer = {0, 0, nullptr};
      continue;
    }
    // The pages are zero already, but writing them makes the kernel back them now and not at the
    // first touch in an IO cycle.
    std::memset(block, 0, kHeaderSize + capacity);
    *block = {dataSize, frames, capacity, dataSize};
    RegisteredRegion region = RegionOf(block, inWholeBuffer);
    stream->RegisterIOBuffer(inBufferTag, region.mSize, region.mAddress);
    ioBuffers.push_back(block);
    // The list names the data size, not the capacity; the bytes of the additional frames lie
    // behind it.
    buffer = {channels, dataSize, GetBufferData(block)};
  }
  return list;
}

void HP_IOProcList::FreeBuffers(HP_Device* inDevice, bool inIsInput, uint32_t inBufferTag,
                                CorvailBufferList* inList, std::vector<IOProcBufferHeader*>& ioBuffers,
                                bool inWholeBuffer) {
  // The caller's pointer still holds the old address afterwards and must be reset by the caller.
  std::free(inList);
  const std::vector<HP_Stream*>& streams = inDevice->GetStreams(inIsInput);
  for (size_t i = 0; i < ioBuffers.size(); ++i) {
    IOProcBufferHeader* buffer = ioBuffers[i];
    if (buffer == nullptr) continue;
    // A block whose stream is gone has nobody to unregister from, but its memory is still unmapped
    // below.
    if (i < streams.size()) {
      RegisteredRegion region = RegionOf(buffer, inWholeBuffer);
      streams[i]->UnregisterIOBuffer(inBufferTag, region.mSize, region.mAddress);
    }
    FreeIOBuffer(buffer);
  }
  ioBuffers.clear();
}

void HP_IOProcList::FillIOBufferList(HP_Device* inDevice, bool inIsInput, CorvailBufferList* ioList,
                                     const std::vector<IOProcBufferHeader*>& inBuffers) noexcept {
  if (ioList == nullptr) return;
  const std::vector<HP_Stream*>& streams = inDevice->GetStreams(inIsInput);
  // Streams may have come or gone since the list was made: only its own entries are written.
  const size_t count = std::min<size_t>(streams.size(), ioList->mNumberBuffers);
  // Input is left uncleared only when both flags are set; output is cleared in every case.
  const bool keepInput = inIsInput && GetSystemUserFlag() && GetSystemProcessMutedFlag();
  for (size_t i = 0; i < count; ++i) {
    const CorvailStreamBasicDescription format = FormatOf(streams[i]);
    IOProcBufferHeader* buffer = i < inBuffers.size() ? inBuffers[i] : nullptr;
    CorvailBuffer& entry = ioList->mBuffers[i];
    if (buffer != nullptr) {
      // Clears the whole capacity, so the additional frames are silent too.
      if (!keepInput) std::memset(GetBufferData(buffer), 0, buffer->mCapacity);
      // Written afresh in each cycle. The size is the one stored at allocation, so it fits the
      // block even if the format has changed since.
      entry = {format.mChannelsPerFrame, buffer->mDataSizeForList, GetBufferData(buffer)};
    } else {
      entry = {format.mChannelsPerFrame, HP_FormatList::BufferSizeForFrames(format, inDevice->GetIOBufferFrameSize()),
               nullptr};
    }
  }
}

}  // namespace ox
