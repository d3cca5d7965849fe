// The ring and the library's writer thread, which moves every registered ring into its file a
// hundred times a second; the IO threads that fill the rings never wait for it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "JaskerInternal.h"

namespace jasker {

// At least one byte, since Push and Pop take remainders by the size.
ByteRing::ByteRing(size_t inCapacity) : mStorage(std::max<size_t>(inCapacity, 1)) {}

// The counters are not wrapped to the capacity, so their difference is the number of bytes held.
// With capacity 8, 14 pushed and 10 popped, 4 are free; pushing 4 puts two at offsets 6 and 7 and
// two at 0 and 1.
bool ByteRing::Push(const void* inData, size_t inCount) noexcept {
  const size_t write = mWrite.load(std::memory_order_relaxed);
  // Pairs with the release store in Pop: room counts as free only after the reader has copied its
  // bytes out.
  const size_t read = mRead.load(std::memory_order_acquire);
  if (inCount > mStorage.size() - (write - read)) return false;
  const size_t at = write % mStorage.size();
  const size_t first = std::min(inCount, mStorage.size() - at);
  const auto* bytes = static_cast<const uint8_t*>(inData);
  std::memcpy(mStorage.data() + at, bytes, first);
  std::memcpy(mStorage.data(), bytes + first, inCount - first);
  // Stored after both copies, so a reader that sees the new count also sees the bytes.
  mWrite.store(write + inCount, std::memory_order_release);
  return true;
}

size_t ByteRing::Pop(void* outData, size_t inMost) noexcept {
  const size_t read = mRead.load(std::memory_order_relaxed);
  const size_t count = std::min(inMost, mWrite.load(std::memory_order_acquire) - read);
  const size_t at = read % mStorage.size();
  const size_t first = std::min(count, mStorage.size() - at);
  auto* bytes = static_cast<uint8_t*>(outData);
  std::memcpy(bytes, mStorage.data() + at, first);
  std::memcpy(bytes + first, mStorage.data(), count - first);
  mRead.store(read + count, std::memory_order_release);
  return count;
}

namespace {

class Writer {
 public:
  Writer() : mThread([this] { Run(); }) {}
  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // Set under the lock, so it cannot slip between the thread's test of it and its wait and
      // miss the wake-up.
      mStop = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  void Add(Drainable* inObject) {
    std::lock_guard<std::mutex> lock(mMutex);
    mObjects.push_back(inObject);
  }
  void Remove(Drainable* inObject) {
    std::lock_guard<std::mutex> lock(mMutex);
    mObjects.erase(std::remove(mObjects.begin(), mObjects.end(), inObject), mObjects.end());
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStop) {
      // The lock is held for the whole pass and released only in the wait, which is why Remove can
      // promise that the object is no longer in use. A Drain must not add or remove objects
      // itself: the mutex is not recursive.
      for (Drainable* object : mObjects) object->Drain();
      mWake.wait_for(lock, std::chrono::milliseconds(10));
    }
  }

  std::mutex mMutex;  // the list, and a pass over it
  std::condition_variable mWake;
  std::vector<Drainable*> mObjects;
  bool mStop = false;
  // Declared last so that the mutex, the list and the flag are built before Run starts using them.
  std::thread mThread;
};

Writer& TheWriter() {
  static Writer sWriter;
  return sWriter;
}

}  // namespace

void AddToWriter(Drainable* inObject) { TheWriter().Add(inObject); }

void RemoveFromWriter(Drainable* inObject) { TheWriter().Remove(inObject); }

}  // namespace jasker
