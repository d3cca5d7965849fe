/*
 * Adds re-entrance and owner tracking to a pthread read-write lock. A map guarded by a spin lock
 * counts each thread's nested read locks, and only the first lock and last unlock of a thread
 * reach the rwlock. The writing thread's id and a nesting count do the same for write locks. Read
 * calls made by the current writer leave the counts and the rwlock alone, so a read lock taken
 * inside a write section must also be released inside it.
 */
#include "utilities/VLReadWriteLock.h"

#include <cerrno>
#include <cstring>

#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Releases the spin lock on every way out, including an exception from inserting into the map.
class SpinLocker {
 public:
  explicit SpinLocker(pthread_spinlock_t& lock) : mLock(lock) { pthread_spin_lock(&mLock); }
  ~SpinLocker() { pthread_spin_unlock(&mLock); }
  SpinLocker(const SpinLocker&) = delete;
  SpinLocker& operator=(const SpinLocker&) = delete;

 private:
  pthread_spinlock_t& mLock;
};

}  // namespace

size_t VLReadWriteLock::ThreadHash::operator()(VLThreadID thread) const noexcept {
  // Zeroed first, so the bytes a shorter thread id doesn't fill can't vary and equal ids hash
  // alike.
  uint64_t bits = 0;
  std::memcpy(&bits, &thread, sizeof(thread) < sizeof(bits) ? sizeof(thread) : sizeof(bits));
  return std::hash<uint64_t>()(bits);
}

VLReadWriteLock::VLReadWriteLock(const char* name) : mName(name) {
  mReaders.max_load_factor(1.0f);
  pthread_spin_init(&mReadersSpinLock, PTHREAD_PROCESS_PRIVATE);
  const int error = pthread_rwlock_init(&mLock, nullptr);
  if (error != 0) {
    // The destructor doesn't run for an object whose constructor throws, so the spin lock is
    // destroyed by hand.
    pthread_spin_destroy(&mReadersSpinLock);
    detail::ThrowLockError(error, " VLReadWriteLock::VLReadWriteLock: Could not init the rwlock");
  }
}

VLReadWriteLock::~VLReadWriteLock() {
  pthread_rwlock_destroy(&mLock);
  pthread_spin_destroy(&mReadersSpinLock);
}

bool VLReadWriteLock::CallerIsWriter() const {
  return VLSameThread(mWriter.load(std::memory_order_acquire), VLCurrentThread());
}

bool VLReadWriteLock::IsWriteLockedByCurrentThread() const { return CallerIsWriter(); }

uint32_t VLReadWriteLock::ReadCountOfCurrentThread() const {
  SpinLocker locker(mReadersSpinLock);
  const auto entry = mReaders.find(VLCurrentThread());
  return entry == mReaders.end() ? 0 : entry->second;
}

bool VLReadWriteLock::CountReader() {
  SpinLocker locker(mReadersSpinLock);
  // A thread without an entry gets one starting at 0. The first call makes it 1 and returns true,
  // telling the caller to take the rwlock; a nested call makes it 2 and returns false.
  uint32_t& count = mReaders[VLCurrentThread()];
  return count++ == 0;
}

int64_t VLReadWriteLock::UncountReader() {
  SpinLocker locker(mReadersSpinLock);
  const auto entry = mReaders.find(VLCurrentThread());
  // The signed 64-bit result keeps -1, for a thread that holds no read lock, apart from any 32-bit
  // count.
  if (entry == mReaders.end()) return -1;
  const uint32_t left = --entry->second;
  // Dropping the entry at zero leaves no trace of threads that have stopped reading.
  if (left == 0) mReaders.erase(entry);
  return left;
}

void VLReadWriteLock::ReadLock() {
  OX_CHECK_OUTSIDE_IO_CYCLE("a blocking lock");
  if (CallerIsWriter()) {
    LogToDefaultLog(kLogLevel_Note, " VLReadWriteLock::ReadLock: this thread alread holds the lock, %s, for writing",
                    mName);
    return;
  }
  // A nested read must not go to the rwlock again: with a writer waiting in between, the second
  // request could block behind it while that writer waits for this thread.
  if (!CountReader()) return;
  const int error = pthread_rwlock_rdlock(&mLock);
  if (error != 0) {
    // Takes the count back; otherwise the next ReadLock would look nested and return without
    // holding anything.
    UncountReader();
    detail::ThrowLockError(error, " VLReadWriteLock::ReadLock: Could not read lock the rwlock");
  }
}

bool VLReadWriteLock::ReadTry() {
  if (CallerIsWriter()) {
    LogToDefaultLog(kLogLevel_Note, " VLReadWriteLock::ReadTry: this thread alread holds the lock, %s, for writing",
                    mName);
    // False although the thread has the lock for writing, so the caller must not pair this with a
    // ReadUnlock.
    return false;
  }
  if (!CountReader()) return true;
  const int error = pthread_rwlock_tryrdlock(&mLock);
  if (error == 0) return true;
  UncountReader();
  if (error == EBUSY) return false;
  detail::ThrowLockTryError(error, "VLReadWriteLock::ReadTry: call to pthread_rwlock_tryrdlock failed");
}

void VLReadWriteLock::ReadUnlock() {
  if (CallerIsWriter()) {
    LogToDefaultLog(kLogLevel_Note, " VLReadWriteLock::ReadUnlock: this thread alread holds the lock, %s, for writing",
                    mName);
    return;
  }
  const int64_t left = UncountReader();
  OX_PRECONDITION(kLogArea_Utilities, left >= 0);
  if (left > 0) return;
  const int error = pthread_rwlock_unlock(&mLock);
  if (error != 0) detail::ThrowLockError(error, " VLReadWriteLock::ReadUnlock: Could not read unlock the rwlock");
}

void VLReadWriteLock::WriteLock() {
  OX_CHECK_OUTSIDE_IO_CYCLE("a blocking lock");
  if (CallerIsWriter()) {
    ++mWriteCount;
    return;
  }
  // A thread that holds a read lock has to release it first, since the rwlock can't turn a read
  // lock into a write lock and would wait for its own reader.
  const int error = pthread_rwlock_wrlock(&mLock);
  if (error != 0) detail::ThrowLockError(error, " VLReadWriteLock::WriteLock: Could not write lock the rwlock");
  mWriter.store(VLCurrentThread(), std::memory_order_seq_cst);
  // A plain store is enough, because the count is touched only by the thread that holds the write
  // lock.
  mWriteCount = 1;
}

bool VLReadWriteLock::WriteTry() {
  if (CallerIsWriter()) {
    ++mWriteCount;
    return true;
  }
  const int error = pthread_rwlock_trywrlock(&mLock);
  if (error == EBUSY) return false;
  if (error != 0) {
    detail::ThrowLockTryError(error, "VLReadWriteLock::WriteTry: call to pthread_rwlock_trywrlock failed");
  }
  mWriter.store(VLCurrentThread(), std::memory_order_seq_cst);
  mWriteCount = 1;
  return true;
}

void VLReadWriteLock::WriteUnlock() {
  if (!CallerIsWriter() || mWriteCount == 0) {
    LogToDefaultLog(kLogLevel_Note,
                    " VLReadWriteLock::WriteUnlock: A thread is attempting to write unlock a rwlock it doesn't own");
    return;
  }
  // After two WriteLock calls the count is 2; the first unlock leaves 1 and returns, the second
  // reaches 0 and frees the rwlock.
  if (--mWriteCount > 0) return;
  // Cleared while the lock is still held. Done after the unlock, it could overwrite the id the
  // next writer has just stored.
  mWriter.store(kVLNoThread, std::memory_order_seq_cst);
  const int error = pthread_rwlock_unlock(&mLock);
  if (error != 0) detail::ThrowLockError(error, " VLReadWriteLock::WriteUnlock: Could not write unlock the rwlock");
}

}  // namespace ox
