// A lock-free multi-producer message queue and the thread that performs its messages.
// Enqueue runs on any thread, IO threads included (no lock, no allocation, at most one
// wake-up per drain cycle). Performing happens on the messenger's worker thread (own-thread
// strategy) or on whatever thread the owner drains from; the drain mutex (recursive) is held
// while messages are popped and performed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace galdur {

class Messenger;

// Base of every message. The sender allocates it (typically from the realtime pool), keeps it
// alive until its Perform has run, and frees it; the messenger never frees messages.
class Message {
 public:
  Message() noexcept = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  virtual ~Message();

  virtual void Perform() = 0;

  // True from a successful enqueue until the messenger takes the message to perform it.
  bool IsQueued() const noexcept { return mQueued.load(std::memory_order_acquire) != 0; }

 private:
  friend class Messenger;
  // The library's two header words, cleared by construction.
  std::atomic<std::uint32_t> mQueued{0};
  [[maybe_unused]] std::uint32_t mReserved = 0;
};

enum class ThreadStrategy : int {
  OwnThread = 0,  // the messenger makes a worker thread that performs what is enqueued
  External = 1,   // wake-ups go to a function of the owner, who drains on its own thread
};

struct ThreadAttributes {
  const char* name = "galdur.worker";  // thread names are cut to 15 characters
};

// Attributes of the shared logging thread of the asynchronous executor.
const ThreadAttributes& LoggingThreadAttributes();

// For hosts and tests that settle a process: returns true once every own-thread messenger has
// performed what was enqueued on it before the call (later messages are not waited for), false
// when the timeout (nanoseconds) passed first or a queue was full. A messenger's own worker does
// not wait for itself. Not for IO threads. It is the process's settle hook while the library is
// loaded (dispatch::wait_for_settle_hooks).
bool WaitForMessengers(std::uint64_t timeoutNs);

class Messenger {
 public:
  // Called on the enqueuing thread, possibly an IO thread: it must not block or allocate.
  using WakeFunction = void (*)(void* context);

  static constexpr std::size_t kDefaultCapacity = 4096;
  static constexpr std::size_t kMaxCapacity = 65534;

  // Own-thread strategy.
  explicit Messenger(const ThreadAttributes& attributes = ThreadAttributes(),
                     std::size_t capacity = kDefaultCapacity);
  // External strategy; wake may be null (the owner only drains).
  Messenger(WakeFunction wake, void* context, std::size_t capacity = kDefaultCapacity);
  // Performs what is still queued, then stops the worker thread.
  ~Messenger();
  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // False for a null message, a message already queued (it stays queued once), or a full
  // queue (the message is not queued; the sender still owns it). Realtime-safe.
  bool Enqueue(Message* message) noexcept;

  // Performs the messages that were queued when the drain started, in queue order, on the
  // calling thread; messages enqueued meanwhile (also from inside a Perform) wait for the
  // next drain. Returns how many were performed. Not for IO threads.
  std::size_t Drain();

  // External strategy: call after a wake-up. Re-arms the wake-up, then performs until the
  // queue is empty. Returns how many were performed.
  std::size_t Service();

  ThreadStrategy Strategy() const noexcept { return mStrategy; }
  bool IsWorkerThread() const noexcept;
  std::size_t Capacity() const noexcept { return mCapacity; }

 private:
  struct Queue;

  void WakeUp() noexcept;
  void WorkerLoop();
  std::size_t PerformAll();
  void PerformOne(Message* message);

  ThreadStrategy mStrategy;
  std::size_t mCapacity;
  std::unique_ptr<Queue> mQueue;
  WakeFunction mWake = nullptr;
  void* mWakeContext = nullptr;
  std::atomic<std::uint64_t> mPushed{0};
  std::atomic<bool> mPending{false};
  std::atomic<bool> mStopping{false};
  int mEventFd = -1;
  struct Worker;
  std::unique_ptr<Worker> mWorker;
};

}  // namespace galdur
