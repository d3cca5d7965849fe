// A read-write lock that counts each reading thread and the writer's nesting depth.
// Any thread may call it; the reader table is guarded by its own spin lock (never held while
// blocking), the writer field is atomic and written only by the writer. Not for IO threads.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "utilities/VLMutex.h"

namespace ox {

class VLReadWriteLock {
 public:
  explicit VLReadWriteLock(const char* name);
  virtual ~VLReadWriteLock();
  VLReadWriteLock(const VLReadWriteLock&) = delete;
  VLReadWriteLock& operator=(const VLReadWriteLock&) = delete;

  // A thread that already reads only counts; the writer's read requests are logged and ignored.
  virtual void ReadLock();
  virtual bool ReadTry();
  // Releasing a read hold the caller does not have is a precondition failure (std::logic_error).
  virtual void ReadUnlock();
  // The writer nests; a reader must not ask for the write lock (it would wait for itself).
  virtual void WriteLock();
  virtual bool WriteTry();
  virtual void WriteUnlock();

  const char* GetName() const { return mName; }
  bool IsWriteLockedByCurrentThread() const;
  // The caller's read holds (0 when none).
  uint32_t ReadCountOfCurrentThread() const;

 private:
  struct ThreadHash {
    size_t operator()(VLThreadID thread) const noexcept;
  };
  struct ThreadEqual {
    bool operator()(VLThreadID a, VLThreadID b) const noexcept { return VLSameThread(a, b); }
  };
  using ReaderTable = std::unordered_map<VLThreadID, uint32_t, ThreadHash, ThreadEqual>;

  // Adds one hold for the caller; answers whether it had none before.
  bool CountReader();
  // Takes one hold away; answers the count left, or -1 when the caller had no entry.
  int64_t UncountReader();
  bool CallerIsWriter() const;

  const char* mName;
  std::atomic<VLThreadID> mWriter{kVLNoThread};
  uint32_t mWriteCount = 0;
  pthread_rwlock_t mLock;
  ReaderTable mReaders;
  mutable pthread_spinlock_t mReadersSpinLock;
};

}  // namespace ox
