// Hands message objects from any thread (host IO threads included) to a serial service queue.
// Enqueue is lock-free and allocation-free; at most one wake-up is outstanding per drain cycle.
// Drain runs only on mServiceQueue, holding the recursive drain mutex while it performs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dispatch/Queue.h"
#include "dispatch/Source.h"

namespace ox {

class RealtimeMessenger {
 public:
  // The sender allocates a message, keeps it alive until its Perform has run, and frees it
  // (from Perform, through DeleteMessageLater); the messenger never frees messages.
  class Message {
   public:
    Message() noexcept = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message() = default;
    // Runs on mServiceQueue with the drain mutex held; must not let an exception out.
    virtual void Perform() = 0;

    bool IsEnqueued() const noexcept { return mEnqueued.load(std::memory_order_acquire) != 0; }

   private:
    friend class RealtimeMessenger;
    Message* mLink = nullptr;             // used only by the message list
    std::atomic<uint8_t> mEnqueued{0};    // 1 from a successful enqueue until the drain takes it
  };

  // Enqueues on the process's messenger (CreateRealtimeMessenger). A null message is ignored;
  // no messenger throws std::logic_error "sRealtimeMessenger is NULL!" (logged first).
  static void Enqueue(Message* message);

  // A null port stands for one the kernel refused: wake-ups then fail (and are logged).
  // A null target queue means the default-priority global queue.
  RealtimeMessenger(std::shared_ptr<dispatch::Port> port, const dispatch::QueueRef& targetQueue);
  ~RealtimeMessenger();
  RealtimeMessenger(const RealtimeMessenger&) = delete;
  RealtimeMessenger& operator=(const RealtimeMessenger&) = delete;

  // Enqueue on this messenger. Realtime-safe: one atomic exchange, one atomic push, and a
  // wake-up when none is outstanding. A failed wake-up is logged (through the realtime-safe
  // logger) and re-armed, so the next enqueue tries again.
  void Post(Message* message) noexcept;

  // The receive source's handler: performs the messages queued when it started, newest
  // first; messages enqueued meanwhile (also from a Perform) wait for the next drain.
  void Drain();

  const dispatch::QueueRef& ServiceQueue() const noexcept { return mServiceQueue; }

 private:
  struct SourceHolder;

  std::shared_ptr<dispatch::Port> mPort;
  std::unique_ptr<SourceHolder> mSourceHolder;
  dispatch::QueueRef mServiceQueue;
  std::atomic<Message*> mMessages{nullptr};  // LIFO list head; taken whole by the drain
  std::atomic<uint8_t> mPending{0};
  std::recursive_mutex mDrainMutex;
};

}  // namespace ox
