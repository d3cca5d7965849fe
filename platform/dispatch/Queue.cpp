#include "dispatch/Queue.h"

#include "dispatch/Clock.h"
#include "dispatch/Runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace dispatch {

namespace {

// A caller of sync() parked on a queue: the queue's drain hands it the turn and waits until
// the caller's work has run on the caller's thread.
struct SyncTurn {
  std::mutex mutex;
  std::condition_variable changed;
  bool granted = false;
  bool finished = false;

  void GrantAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    granted = true;
    changed.notify_all();
    changed.wait(lock, [this] { return finished; });
  }
  void AwaitGrant() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return granted; });
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    changed.notify_all();
  }
};

struct Item {
  Work work;
  bool barrier = false;
  std::shared_ptr<SyncTurn> turn;  // set for a parked sync caller instead of work

  void Run() const {
    if (turn) {
      turn->GrantAndWait();
    } else {
      work();
    }
  }
};

// The queues the calling thread is running work for, outermost first.
struct Frame {
  const Queue* queue;
  bool exclusive;  // holds the queue's serial context (serial queue, or a barrier)
};
thread_local std::vector<Frame> tFrames;

class FrameScope {
 public:
  FrameScope(const Queue* queue, bool exclusive) { tFrames.push_back(Frame{queue, exclusive}); }
  ~FrameScope() { tFrames.pop_back(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

bool HeldExclusively(const Queue* queue) {
  return std::any_of(tFrames.begin(), tFrames.end(),
                     [queue](const Frame& f) { return f.queue == queue && f.exclusive; });
}

void RequireQueue(const QueueRef& queue) {
  if (!queue) throw std::invalid_argument("dispatch: null queue");
}

}  // namespace

// One class for the three kinds; each guards its state with mutex_. Locks are only ever taken
// from a queue towards its target, never back, so nested submission cannot deadlock.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  enum class Kind { kGlobal, kSerial, kConcurrent };

  Queue(std::string label, Kind kind, int band) : label_(std::move(label)), kind_(kind), band_(band) {}

  const std::string& Label() const { return label_; }
  Kind GetKind() const { return kind_; }

  QueueRef Target() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
  }
  void SetTarget(QueueRef target) {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(target);
  }

  void Push(Item item) {
    switch (kind_) {
      case Kind::kGlobal: {
        auto self = shared_from_this();
        runtime::PoolSubmit(band_, [self, item = std::move(item)] {
          FrameScope frame(self.get(), false);
          item.Run();
        });
        return;
      }
      case Kind::kSerial: {
        std::unique_lock<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        if (active_ || suspended_ > 0) return;
        active_ = true;
        QueueRef target = target_;
        lock.unlock();
        ScheduleDrain(target);
        return;
      }
      case Kind::kConcurrent: {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        PumpLocked();
        return;
      }
    }
  }

  void Suspend() {
    if (kind_ == Kind::kGlobal) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++suspended_;
  }

  void Resume() {
    if (kind_ == Kind::kGlobal) return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (suspended_ == 0) throw std::logic_error("dispatch: resume of a queue that is not suspended");
    if (--suspended_ > 0) return;
    if (kind_ == Kind::kConcurrent) {
      PumpLocked();
      return;
    }
    if (active_ || items_.empty()) return;
    active_ = true;
    QueueRef target = target_;
    lock.unlock();
    ScheduleDrain(target);
  }

  // sync() fast path: take the queue's context on the calling thread when it is idle.
  bool TryEnter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (suspended_ > 0 || !items_.empty()) return false;
    if (kind_ == Kind::kSerial) {
      if (active_) return false;
      active_ = true;
      return true;
    }
    if (barrierRunning_) return false;
    ++inFlight_;
    return true;
  }

  void Leave() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (kind_ == Kind::kConcurrent) {
      --inFlight_;
      PumpLocked();
      return;
    }
    if (items_.empty() || suspended_ > 0) {
      active_ = false;
      return;
    }
    QueueRef target = target_;
    lock.unlock();
    ScheduleDrain(target);
  }

 private:
  // Serial queues run as one item on their target, a batch at a time so that queues sharing
  // a serial target take turns.
  static constexpr int kDrainBatch = 64;

  void ScheduleDrain(const QueueRef& target) {
    auto self = shared_from_this();
    target->Push(Item{[self] { self->Drain(); }, false, nullptr});
  }

  void Drain() {
    FrameScope frame(this, true);
    for (int done = 0;; ++done) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (items_.empty() || suspended_ > 0) {
        active_ = false;
        return;
      }
      if (done == kDrainBatch) {
        QueueRef target = target_;
        lock.unlock();
        ScheduleDrain(target);  // still active: the next batch is on its way
        return;
      }
      Item item = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      item.Run();
    }
  }

  // Concurrent queues hand each item to the target; a barrier waits for the items in flight
  // and holds back everything behind it.
  void PumpLocked() {
    while (!items_.empty() && suspended_ == 0 && !barrierRunning_) {
      const bool barrier = items_.front().barrier;
      if (barrier && inFlight_ > 0) return;
      Item item = std::move(items_.front());
      items_.pop_front();
      if (barrier) {
        barrierRunning_ = true;
      } else {
        ++inFlight_;
      }
      auto self = shared_from_this();
      target_->Push(Item{[self, item = std::move(item), barrier] {
                           {
                             FrameScope frame(self.get(), barrier);
                             item.Run();
                           }
                           self->Finished(barrier);
                         },
                         false, nullptr});
    }
  }

  void Finished(bool barrier) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (barrier) {
      barrierRunning_ = false;
    } else {
      --inFlight_;
    }
    PumpLocked();
  }

  const std::string label_;
  const Kind kind_;
  const int band_;  // pool band of a global queue

  mutable std::mutex mutex_;
  QueueRef target_;
  std::deque<Item> items_;
  int suspended_ = 0;
  bool active_ = false;          // serial: a drain is scheduled or running, or a sync holds it
  int inFlight_ = 0;             // concurrent: items handed to the target and not finished
  bool barrierRunning_ = false;  // concurrent
};

namespace {

QueueRef MakeGlobal(Priority priority) {
  static const char* const kLabels[runtime::kPoolBands] = {
      "dispatch.global.high", "dispatch.global.default", "dispatch.global.low",
      "dispatch.global.background"};
  const int band = static_cast<int>(priority);
  return std::make_shared<Queue>(kLabels[band], Queue::Kind::kGlobal, band);
}

// The non-global queues from this one up its target chain.
std::vector<QueueRef> ContextChain(const QueueRef& queue) {
  std::vector<QueueRef> chain;
  for (QueueRef q = queue; q && q->GetKind() != Queue::Kind::kGlobal; q = q->Target()) {
    chain.push_back(q);
  }
  return chain;
}

void CheckNotHeld(const std::vector<QueueRef>& chain, const QueueRef& queue) {
  for (const QueueRef& q : chain) {
    if (HeldExclusively(q.get())) {
      throw DeadlockError("dispatch: sync onto \"" + queue->Label() +
                          "\" from a thread that holds \"" + q->Label() + "\"");
    }
  }
}

// Runs work on this thread with the chain's frames in place, outermost first.
void RunInChain(const std::vector<QueueRef>& chain, bool barrier, const Work& work) {
  struct Frames {
    size_t pushed = 0;
    ~Frames() { tFrames.resize(tFrames.size() - pushed); }
  } frames;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const bool exclusive =
        (*it)->GetKind() == Queue::Kind::kSerial || (barrier && *it == chain.front());
    tFrames.push_back(Frame{it->get(), exclusive});
    ++frames.pushed;
  }
  work();
}

void SyncImpl(const QueueRef& queue, const Work& work, bool barrier) {
  RequireQueue(queue);
  const std::vector<QueueRef> chain = ContextChain(queue);
  CheckNotHeld(chain, queue);
  if (chain.empty()) {  // a global queue: no exclusion to wait for
    FrameScope frame(queue.get(), false);
    work();
    return;
  }

  // Fast path: every queue on the chain idle, entered from the innermost out.
  if (!barrier) {
    size_t entered = 0;
    while (entered < chain.size() && chain[entered]->TryEnter()) ++entered;
    struct Exit {
      const std::vector<QueueRef>& chain;
      size_t& entered;
      ~Exit() {
        for (size_t i = 0; i < entered; ++i) chain[i]->Leave();
      }
    } exit{chain, entered};
    if (entered == chain.size()) {
      RunInChain(chain, false, work);
      return;
    }
  }

  // Slow path: wait in line; the queue's drain parks on our behalf while we run the work.
  auto turn = std::make_shared<SyncTurn>();
  queue->Push(Item{Work(), barrier, turn});
  turn->AwaitGrant();
  struct Done {
    SyncTurn& turn;
    ~Done() { turn.Finish(); }
  } done{*turn};
  RunInChain(chain, barrier, work);
}

}  // namespace

QueueRef queue_create(const std::string& label, QueueAttribute attribute) {
  const Queue::Kind kind =
      attribute == QueueAttribute::kSerial ? Queue::Kind::kSerial : Queue::Kind::kConcurrent;
  auto queue = std::make_shared<Queue>(label, kind, 0);
  queue->SetTarget(get_global_queue(Priority::kDefault));
  return queue;
}

QueueRef get_global_queue(Priority priority) {
  static const QueueRef* const kGlobals = new QueueRef[runtime::kPoolBands]{
      MakeGlobal(Priority::kHigh), MakeGlobal(Priority::kDefault), MakeGlobal(Priority::kLow),
      MakeGlobal(Priority::kBackground)};
  return kGlobals[static_cast<int>(priority)];
}

QueueRef get_main_queue() {
  static const QueueRef* const kMain = new QueueRef(queue_create("dispatch.main"));
  return *kMain;
}

void set_target_queue(const QueueRef& queue, const QueueRef& target) {
  RequireQueue(queue);
  if (queue->GetKind() == Queue::Kind::kGlobal) {
    throw std::invalid_argument("dispatch: the target of a global queue is fixed");
  }
  QueueRef newTarget = target ? target : get_global_queue(Priority::kDefault);
  for (QueueRef q = newTarget; q; q = q->Target()) {
    if (q == queue) throw std::invalid_argument("dispatch: target chain would loop");
  }
  queue->SetTarget(std::move(newTarget));
}

void async(const QueueRef& queue, Work work) {
  RequireQueue(queue);
  queue->Push(Item{std::move(work), false, nullptr});
}

void sync(const QueueRef& queue, const Work& work) { SyncImpl(queue, work, false); }

void async_after(uint64_t delayNs, const QueueRef& queue, Work work) {
  RequireQueue(queue);
  if (delayNs == kTimeForever) return;  // never due
  runtime::ScheduleAt(DeadlineAfter(delayNs),
                      [queue, work = std::move(work)]() mutable { async(queue, std::move(work)); });
}

void barrier_async(const QueueRef& queue, Work work) {
  RequireQueue(queue);
  queue->Push(Item{std::move(work), queue->GetKind() == Queue::Kind::kConcurrent, nullptr});
}

void barrier_sync(const QueueRef& queue, const Work& work) {
  RequireQueue(queue);
  SyncImpl(queue, work, queue->GetKind() == Queue::Kind::kConcurrent);
}

bool wait_for_idle(uint64_t timeoutNs) { return runtime::PoolWaitForIdle(timeoutNs); }

namespace {
// Held while the hooks run: a hook is not removed (its library not unloaded) while it runs.
struct SettleHooks {
  std::mutex mutex;
  std::vector<SettleHook> hooks;
};
SettleHooks& TheSettleHooks() {
  static SettleHooks* const hooks = new SettleHooks();
  return *hooks;
}
}  // namespace

void add_settle_hook(SettleHook hook) {
  std::lock_guard<std::mutex> lock(TheSettleHooks().mutex);
  TheSettleHooks().hooks.push_back(hook);
}

void remove_settle_hook(SettleHook hook) {
  std::lock_guard<std::mutex> lock(TheSettleHooks().mutex);
  std::vector<SettleHook>& hooks = TheSettleHooks().hooks;
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

bool wait_for_settle_hooks(uint64_t timeoutNs) {
  const uint64_t deadline = DeadlineAfter(timeoutNs);
  std::lock_guard<std::mutex> lock(TheSettleHooks().mutex);
  bool done = true;
  for (SettleHook hook : TheSettleHooks().hooks) {
    const uint64_t now = HostTimeNanoseconds();
    done = hook(deadline > now ? deadline - now : 0) && done;
  }
  return done;
}

void suspend(const QueueRef& queue) {
  RequireQueue(queue);
  queue->Suspend();
}

void resume(const QueueRef& queue) {
  RequireQueue(queue);
  queue->Resume();
}

const std::string& queue_get_label(const QueueRef& queue) {
  RequireQueue(queue);
  return queue->Label();
}

std::string current_queue_label() {
  return tFrames.empty() ? std::string() : tFrames.back().queue->Label();
}

bool is_current_queue(const QueueRef& queue) {
  return queue && std::any_of(tFrames.begin(), tFrames.end(),
                              [&queue](const Frame& f) { return f.queue == queue.get(); });
}

}  // namespace dispatch
