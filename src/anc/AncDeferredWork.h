// Work an IO thread asks for on a serial work queue: made once with its function and queue, it
// is handed to the asynchronous executor without locking or allocating, and its function is then
// queued on the work queue. A request while one is still on its way is dropped. The owner gives
// it up with Abandon; a request still on its way then frees it when it arrives.
// Threads: Request on any thread (IO threads included); the rest on normal threads.
#pragma once

#include <atomic>
#include <functional>

#include "dispatch/Queue.h"
#include "galdur/Messenger.h"

namespace ox {

class AncDeferredWork : public galdur::Message {
 public:
  AncDeferredWork(dispatch::QueueRef inQueue, std::function<void()> inWork);

  // Realtime: false when the executor is missing or full, or a request is already on its way.
  bool Request() noexcept;
  // The owner's end: frees it now, or leaves that to the request on its way.
  static void Abandon(AncDeferredWork* inWork) noexcept;

  void Perform() override;

 private:
  enum State : int { kIdle, kQueued, kRunning, kAbandoned };
  ~AncDeferredWork() override = default;

  dispatch::QueueRef mQueue;
  std::function<void()> mWork;
  std::atomic<int> mState{kIdle};
};

// Owns an AncDeferredWork for its owner's life.
struct AncDeferredWorkDeleter {
  void operator()(AncDeferredWork* inWork) const noexcept { AncDeferredWork::Abandon(inWork); }
};

}  // namespace ox
