// A device's record of its clients' IO procedures and IO blocks: which exist, which are started
// and from when, which streams each uses, and the IO buffers handed out when the host gives none.
// Threads: the owning device calls everything from its own threads under its IO locks (no lock
// here); only FillIOBufferList runs on the host's IO thread, and it neither allocates nor blocks.
// Buffers are sized from the formats the streams' lists publish, which their writer changes under
// another lock than the IO locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class HP_Device;

enum : uint32_t {
  kIOBufferModeNone = 0,       // a shared list whose buffers have sizes only
  kIOBufferModeShared = 1,     // a shared list, one buffer per stream a started entry uses
  kIOBufferModePerIOProc = 2,  // each started entry has its own list
};

// The head of every IO buffer; the data area follows it directly.
struct IOProcBufferHeader {
  uint32_t mDataSize;
  uint32_t mFrameCount;
  uint32_t mCapacity;  // data size plus the bytes of the additional frames
  uint32_t mDataSizeForList;
};
static_assert(sizeof(IOProcBufferHeader) == 16, "the buffer header is 16 bytes");

// One IO procedure or IO block of a device. Its ID, as handed to the host, is its own address.
// The fields an IO cycle reads come first, on one cache line of their own.
struct alignas(64) IOProcEntry {
  CorvailDeviceIOProc mIOProc = nullptr;  // null for an IO block
  void* mClientData = nullptr;
  CorvailDispatchQueue mDispatchQueue;
  // Read on the IO thread while a start runs on another: the start time and flags are written
  // before the flag is set.
  std::atomic<bool> mStarted{false};
  uint32_t mStartFlags = 0;
  CorvailBufferList* mInputBufferList = nullptr;
  CorvailBufferList* mOutputBufferList = nullptr;
  // End of the cycle's fields.
  CorvailTimeStamp mStartTime{};
  HP_Device* mDevice = nullptr;
  bool mMatchClientData = false;  // made through an ID: the client data is part of its identity
  CorvailDeviceIOBlock mIOBlock;
  uint32_t mBufferTag = 1;
  bool mAllocateBuffers = true;
  bool mWholeBuffer = false;
  // A stream beyond the end of its direction's flags counts as used.
  std::vector<bool> mInputStreamUsage;
  std::vector<bool> mOutputStreamUsage;
  std::vector<IOProcBufferHeader*> mInputBuffers;
  std::vector<IOProcBufferHeader*> mOutputBuffers;

  CorvailDeviceIOProcID GetID() const;
  bool Matches(CorvailDeviceIOProcID inIDOrProc) const;
  // Whether a cycle whose time stamps are these may call the started entry.
  bool HasReachedStartTime(const CorvailTimeStamp* inInputTime, const CorvailTimeStamp* inOutputTime) const;
};

class HP_IOProcList {
 public:
  HP_IOProcList(HP_Device* inDevice, uint32_t inBufferTag, bool inWholeBuffer);
  // Stops and destroys every entry and frees the shared buffers.
  ~HP_IOProcList();
  HP_IOProcList(const HP_IOProcList&) = delete;
  HP_IOProcList& operator=(const HP_IOProcList&) = delete;

  // The first entry whose address or IO procedure is the value; null for none or null.
  IOProcEntry* Find(CorvailDeviceIOProcID inIDOrProc) const;
  // The first entry with this IO procedure (whatever its client data).
  IOProcEntry* FindByIOProc(CorvailDeviceIOProc inProc) const;
  IOProcEntry* AddEntry(CorvailDeviceIOProc inProc, void* inClientData, bool inMatchClientData);
  IOProcEntry* AddBlockEntry(const CorvailDispatchQueue& inQueue, const CorvailDeviceIOBlock& inBlock);
  // Stops the entry, takes it out of the list and destroys it.
  void RemoveEntry(IOProcEntry* inEntry);
  const std::vector<IOProcEntry*>& GetEntries() const { return mEntries; }

  void StartIOProc(CorvailDeviceIOProcID inIDOrProc);
  void StartIOProcAtTime(CorvailDeviceIOProcID inIDOrProc, const CorvailTimeStamp& inStartTime, uint32_t inStartFlags);
  void StopIOProc(CorvailDeviceIOProcID inIDOrProc);
  void MarkStopped(IOProcEntry* inEntry);
  // Stops every started entry and forgets the null procedure's starts; buffers rebuilt once.
  void MarkAllStopped();
  void SetIOProcStreamUsage(CorvailDeviceIOProcID inIDOrProc, bool inIsInput, uint32_t inCount,
                            const bool* inFlags);

  void RebuildEntryBuffers(IOProcEntry* inEntry);
  void RebuildListBuffers();
  std::vector<bool> GetStreamsInUse(bool inIsInput) const;

  static CorvailBufferList* AllocateBuffers(HP_Device* inDevice, bool inIsInput, const std::vector<bool>& inUsage,
                                            uint32_t inBufferTag, std::vector<IOProcBufferHeader*>& ioBuffers,
                                            bool inWholeBuffer, bool inAllocate);
  static void FreeBuffers(HP_Device* inDevice, bool inIsInput, uint32_t inBufferTag, CorvailBufferList* inList,
                          std::vector<IOProcBufferHeader*>& ioBuffers, bool inWholeBuffer);
  // IO thread: readies an entry's own list for one cycle. Touches only the list's own entries.
  static void FillIOBufferList(HP_Device* inDevice, bool inIsInput, CorvailBufferList* ioList,
                               const std::vector<IOProcBufferHeader*>& inBuffers) noexcept;
  static void* GetBufferData(IOProcBufferHeader* inBuffer) { return inBuffer + 1; }

  uint32_t GetStartedCount() const { return mStartedCount; }
  uint32_t GetNullProcStartCount() const { return mNullProcStartCount; }
  uint32_t GetBufferMode(bool inIsInput) const { return inIsInput ? mInputBufferMode : mOutputBufferMode; }
  // Takes effect at the next rebuild.
  void SetBufferMode(bool inIsInput, uint32_t inMode) { (inIsInput ? mInputBufferMode : mOutputBufferMode) = inMode; }
  CorvailBufferList* GetSharedBufferList(bool inIsInput) const {
    return inIsInput ? mSharedInputBufferList : mSharedOutputBufferList;
  }
  const std::vector<IOProcBufferHeader*>& GetSharedBuffers(bool inIsInput) const {
    return inIsInput ? mSharedInputBuffers : mSharedOutputBuffers;
  }

 private:
  void Start(IOProcEntry* inEntry, const CorvailTimeStamp& inStartTime, uint32_t inStartFlags);
  void DestroyEntry(IOProcEntry* inEntry);

  HP_Device* const mDevice;
  std::vector<IOProcEntry*> mEntries;
  const uint32_t mBufferTag;
  const bool mWholeBuffer;
  uint32_t mInputBufferMode = kIOBufferModeShared;
  uint32_t mOutputBufferMode = kIOBufferModePerIOProc;
  std::vector<IOProcBufferHeader*> mSharedInputBuffers;
  CorvailBufferList* mSharedInputBufferList = nullptr;
  std::vector<IOProcBufferHeader*> mSharedOutputBuffers;
  CorvailBufferList* mSharedOutputBufferList = nullptr;
  uint32_t mStartedCount = 0;
  uint32_t mNullProcStartCount = 0;
};

}  // namespace ox
