#include "galdur/Messenger.h"

#include "dispatch/Queue.h"
#include "log/Log.h"

#include <boost/lockfree/queue.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace galdur {

Message::~Message() = default;

const ThreadAttributes& LoggingThreadAttributes() {
  static const ThreadAttributes attributes{"galdur.logging"};
  return attributes;
}

struct Messenger::Queue {
  explicit Queue(std::size_t capacity) : messages(capacity) {}
  // Fixed-size: the nodes are made here, pushes never allocate.
  boost::lockfree::queue<Message*, boost::lockfree::fixed_sized<true>> messages;
  std::recursive_mutex drainMutex;  // held while popping and performing
  std::uint64_t popped = 0;         // guarded by drainMutex
};

struct Messenger::Worker {
  std::thread thread;
  std::atomic<std::thread::id> id{};
};

namespace {
std::size_t ClampCapacity(std::size_t capacity) {
  return std::clamp<std::size_t>(capacity, 1, Messenger::kMaxCapacity);
}

// The messengers whose worker thread runs, for WaitForMessengers. The mutex is held while a wait
// runs: a messenger leaves the set before it stops, so none goes while it is waited for.
std::mutex& WorkersMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}
std::set<Messenger*>& Workers() {
  static std::set<Messenger*>* const workers = new std::set<Messenger*>();
  return *workers;
}

// Performed after everything enqueued before it. A waiter that gives up leaves it to delete
// itself once performed.
class Barrier : public Message {
 public:
  void Perform() override {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mAbandoned) {
      lock.unlock();
      delete this;
      return;
    }
    mPerformed = true;
    mCondition.notify_all();
  }

  // True once performed; false at the deadline, after which the barrier is no longer the caller's.
  bool Wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (mCondition.wait_until(lock, deadline, [this] { return mPerformed; })) return true;
    mAbandoned = true;
    return false;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mPerformed = false;
  bool mAbandoned = false;
};
}  // namespace

namespace {
// A host settling the process waits for the messengers too, from the library's load to its unload.
struct SettleHookRegistration {
  SettleHookRegistration() { dispatch::add_settle_hook(&WaitForMessengers); }
  ~SettleHookRegistration() { dispatch::remove_settle_hook(&WaitForMessengers); }
} const sSettleHook;
}  // namespace

bool WaitForMessengers(std::uint64_t timeoutNs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
  std::lock_guard<std::mutex> lock(WorkersMutex());
  for (Messenger* messenger : Workers()) {
    if (messenger->IsWorkerThread()) continue;
    auto* barrier = new Barrier();
    if (!messenger->Enqueue(barrier)) {
      delete barrier;
      return false;
    }
    if (!barrier->Wait(deadline)) return false;
    delete barrier;
  }
  return true;
}

Messenger::Messenger(const ThreadAttributes& attributes, std::size_t capacity)
    : mStrategy(ThreadStrategy::OwnThread),
      mCapacity(ClampCapacity(capacity)),
      mQueue(std::make_unique<Queue>(mCapacity)),
      mEventFd(::eventfd(0, EFD_CLOEXEC)),
      mWorker(std::make_unique<Worker>()) {
  if (mEventFd < 0) {
    logging::EmitFormat(logging::DefaultHandle(), logging::Type::Error,
                        "galdur: eventfd failed (%d); messages wait for a drain", errno);
    return;
  }
  std::string name = attributes.name != nullptr ? attributes.name : "galdur.worker";
  if (name.size() > 15) name.resize(15);
  mWorker->thread = std::thread([this, name] {
    pthread_setname_np(pthread_self(), name.c_str());
    WorkerLoop();
  });
  std::lock_guard<std::mutex> lock(WorkersMutex());
  Workers().insert(this);
}

Messenger::Messenger(WakeFunction wake, void* context, std::size_t capacity)
    : mStrategy(ThreadStrategy::External),
      mCapacity(ClampCapacity(capacity)),
      mQueue(std::make_unique<Queue>(mCapacity)),
      mWake(wake),
      mWakeContext(context) {}

Messenger::~Messenger() {
  {
    std::lock_guard<std::mutex> lock(WorkersMutex());
    Workers().erase(this);
  }
  mStopping.store(true, std::memory_order_release);
  if (mWorker && mWorker->thread.joinable()) {
    WakeUp();
    mWorker->thread.join();
  }
  PerformAll();
  if (mEventFd >= 0) ::close(mEventFd);
}

bool Messenger::Enqueue(Message* message) noexcept {
  if (message == nullptr) return false;
  if (message->mQueued.exchange(1, std::memory_order_acq_rel) != 0) return false;
  if (!mQueue->messages.bounded_push(message)) {
    message->mQueued.store(0, std::memory_order_release);
    return false;
  }
  mPushed.fetch_add(1, std::memory_order_acq_rel);
  if (!mPending.exchange(true, std::memory_order_acq_rel)) WakeUp();
  return true;
}

void Messenger::WakeUp() noexcept {
  if (mStrategy == ThreadStrategy::External) {
    if (mWake != nullptr) mWake(mWakeContext);
    return;
  }
  if (mEventFd < 0) return;
  const std::uint64_t one = 1;
  // Non-blocking in practice: the counter would have to reach 2^64 - 1 first.
  const ssize_t ignored = ::write(mEventFd, &one, sizeof one);
  (void)ignored;
}

void Messenger::WorkerLoop() {
  mWorker->id.store(std::this_thread::get_id(), std::memory_order_release);
  for (;;) {
    std::uint64_t count = 0;
    const ssize_t got = ::read(mEventFd, &count, sizeof count);
    if (got < 0 && errno == EINTR) continue;
    // Cleared before taking messages: a later enqueue sends a new wake-up, an earlier one is
    // found by the loop below.
    mPending.store(false, std::memory_order_release);
    PerformAll();
    if (mStopping.load(std::memory_order_acquire)) return;
  }
}

bool Messenger::IsWorkerThread() const noexcept {
  return mWorker && mWorker->id.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void Messenger::PerformOne(Message* message) {
  message->mQueued.store(0, std::memory_order_release);
  try {
    message->Perform();
  } catch (const std::exception& error) {
    logging::EmitFormat(logging::DefaultHandle(), logging::Type::Error,
                        "galdur: a message's Perform threw: %s", error.what());
  } catch (...) {
    logging::Emit(logging::DefaultHandle(), logging::Type::Error,
                  "galdur: a message's Perform threw");
  }
}

std::size_t Messenger::Drain() {
  std::lock_guard<std::recursive_mutex> lock(mQueue->drainMutex);
  // Counted pushes are complete, and in a FIFO queue they sit ahead of anything that comes
  // later; pops of not-yet-counted pushes only make the snapshot smaller.
  const std::uint64_t pushed = mPushed.load(std::memory_order_acquire);
  std::size_t performed = 0;
  while (pushed > mQueue->popped) {
    Message* message = nullptr;
    if (!mQueue->messages.pop(message)) break;
    ++mQueue->popped;
    PerformOne(message);
    ++performed;
  }
  return performed;
}

std::size_t Messenger::Service() {
  mPending.store(false, std::memory_order_release);
  return PerformAll();
}

std::size_t Messenger::PerformAll() {
  std::lock_guard<std::recursive_mutex> lock(mQueue->drainMutex);
  std::size_t performed = 0;
  Message* message = nullptr;
  while (mQueue->messages.pop(message)) {
    ++mQueue->popped;
    PerformOne(message);
    ++performed;
  }
  return performed;
}

}  // namespace galdur
