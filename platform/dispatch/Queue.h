// Work queues: serial and concurrent queues with labels and target queues, global concurrent
// queues by priority, async / sync / after-a-delay submission, barriers, suspend and resume.
// Any thread may call these; each queue guards its own state with its own mutex. Submission
// allocates and locks, so IO threads must not submit (hand work over through a port source).
// Queued work must not throw: an exception leaving it ends the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace dispatch {

using Work = std::function<void()>;

enum class QueueAttribute { kSerial, kConcurrent };
enum class Priority { kHigh, kDefault, kLow, kBackground };

class Queue;
// A retained queue; work in flight retains it too, so dropping the last handle while work is
// pending is fine: the work still runs. Work left on a suspended queue that nobody retains is
// dropped unrun.
using QueueRef = std::shared_ptr<Queue>;

// Thrown by sync() onto a queue whose serial context the calling thread already holds (the
// queue itself, or a queue on its target chain): waiting would never end.
class DeadlockError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A new queue targets the default-priority global queue.
QueueRef queue_create(const std::string& label,
                      QueueAttribute attribute = QueueAttribute::kSerial);
// The four global concurrent queues, backed by one shared pool of worker threads.
QueueRef get_global_queue(Priority priority = Priority::kDefault);
// A serial queue standing in for the main thread's queue (it runs on pool threads).
QueueRef get_main_queue();

// Work on a queue runs within its target's context: queues that target one serial queue are
// mutually ordered. A null target means the default-priority global queue. Throws
// std::invalid_argument for a global queue (its target is fixed) or a target chain that would
// lead back to the queue.
void set_target_queue(const QueueRef& queue, const QueueRef& target);

// Every call below throws std::invalid_argument for a null queue.
void async(const QueueRef& queue, Work work);
// Runs the work on the calling thread once the queue (and its serial targets) would run it,
// and returns when it is done; an exception from the work passes to the caller. Throws
// DeadlockError instead of waiting forever (see above).
void sync(const QueueRef& queue, const Work& work);
// Submits the work once the delay (nanoseconds) has passed; never earlier.
void async_after(uint64_t delayNs, const QueueRef& queue, Work work);
// On a concurrent queue made by queue_create: the work runs alone, after everything submitted
// before it and before everything submitted after. Elsewhere it is a plain async.
void barrier_async(const QueueRef& queue, Work work);
void barrier_sync(const QueueRef& queue, const Work& work);

// For hosts and tests that settle a process: true once no work is queued or running on any queue
// (delayed work not yet due and idle sources aside); false when the timeout (nanoseconds) passed
// first, as it does while some work waits on the caller.
bool wait_for_idle(uint64_t timeoutNs);

// Work can wait outside the queues before it reaches one (on a messenger's own thread, say). Such
// a place registers a hook that waits for what it holds when called: true when that was done
// within the timeout (nanoseconds). Hooks run one at a time, under no queue's lock.
using SettleHook = bool (*)(uint64_t timeoutNs);
void add_settle_hook(SettleHook hook);
void remove_settle_hook(SettleHook hook);
// For hosts and tests that settle a process: runs every hook within the timeout; true when each
// was done in time.
bool wait_for_settle_hooks(uint64_t timeoutNs);

// Work already running finishes; nothing new starts until the matching resume. Resuming a
// queue that is not suspended throws std::logic_error. Global queues ignore both.
void suspend(const QueueRef& queue);
void resume(const QueueRef& queue);

const std::string& queue_get_label(const QueueRef& queue);
// The label of the innermost queue the calling thread is running work for; "" off queues.
std::string current_queue_label();
// Whether the calling thread runs work of this queue, directly or through a queue that
// targets it.
bool is_current_queue(const QueueRef& queue);

}  // namespace dispatch
