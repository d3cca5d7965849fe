#include "utilities/RealtimeMessenger.h"

#include <stdexcept>
#include <utility>

#include "utilities/AsyncExecution.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr const char* kServiceQueueLabel = "RealtimeMessenger.mServiceQueue";

// Enqueue may run on an IO thread: its lines go through the realtime-safe logger.
template <class... Arguments>
void LogFromAnyThread(const char* format, Arguments... arguments) noexcept {
  LogFromIOThread(kLogLevel_Error, nullptr, "", 0, "", format, arguments...);
}
}  // namespace

// Keeps the service queue and the receive source; cancelling on the queue itself means no
// handler of the source is running or starts once it is gone.
struct RealtimeMessenger::SourceHolder {
  SourceHolder(dispatch::QueueRef queue, dispatch::SourceRef source)
      : mQueue(std::move(queue)), mSource(std::move(source)) {
    mSource->Resume();
  }
  ~SourceHolder() {
    dispatch::sync(mQueue, [this] { mSource->Cancel(); });
  }
  dispatch::QueueRef mQueue;
  dispatch::SourceRef mSource;
};

void RealtimeMessenger::Enqueue(Message* message) {
  if (message == nullptr) return;
  RealtimeMessenger* const sRealtimeMessenger = GetRealtimeMessenger();
  OX_THROW_IF_NULL(kLogArea_Utilities, sRealtimeMessenger, std::logic_error,
                   "sRealtimeMessenger is NULL!");
  sRealtimeMessenger->Post(message);
}

RealtimeMessenger::RealtimeMessenger(std::shared_ptr<dispatch::Port> port,
                                     const dispatch::QueueRef& targetQueue)
    : mPort(std::move(port)) {
  const dispatch::QueueRef target =
      targetQueue != nullptr ? targetQueue : dispatch::get_global_queue(dispatch::Priority::kDefault);
  mServiceQueue = dispatch::queue_create(kServiceQueueLabel);
  dispatch::set_target_queue(mServiceQueue, target);
  if (mPort == nullptr) return;
  try {
    dispatch::SourceRef source = dispatch::Source::CreatePort(mPort, mServiceQueue);
    source->SetEventHandler([this] { Drain(); });
    mSourceHolder = std::make_unique<SourceHolder>(mServiceQueue, std::move(source));
  } catch (const std::exception& error) {
    // Without a receiver a wake-up would be lost silently; without a port it fails and is logged.
    OX_LOG_ERROR(kLogArea_Utilities, "RealtimeMessenger: no receive source on the port: %s",
                 error.what());
    mPort.reset();
  }
}

RealtimeMessenger::~RealtimeMessenger() { mSourceHolder.reset(); }

void RealtimeMessenger::Post(Message* message) noexcept {
  if (message == nullptr) return;
  if (message->mEnqueued.exchange(1, std::memory_order_acq_rel) != 0) {
    LogFromAnyThread("RealtimeMessenger: trying to enqueue duplicate invocation on message %p",
                     static_cast<void*>(message));
    return;
  }
  Message* head = mMessages.load(std::memory_order_relaxed);
  do {
    message->mLink = head;
  } while (!mMessages.compare_exchange_weak(head, message, std::memory_order_release,
                                            std::memory_order_relaxed));
  if (mPending.exchange(1, std::memory_order_acq_rel) != 0) return;
  if (mPort != nullptr && mPort->Send()) return;
  // Re-armed, so that the next enqueue sends again instead of trusting a wake-up that never
  // left; the message waits in the list until then.
  mPending.store(0, std::memory_order_release);
  LogFromAnyThread("RealtimeMessenger: could not send the wake-up for message %p",
                   static_cast<void*>(message));
}

void RealtimeMessenger::Drain() {
  // Cleared before taking: a later enqueue sends a new wake-up, an earlier one is in the list.
  mPending.store(0, std::memory_order_release);
  std::lock_guard<std::recursive_mutex> lock(mDrainMutex);
  Message* message = mMessages.exchange(nullptr, std::memory_order_acq_rel);
  while (message != nullptr) {
    // The link is read before the flag is cleared: from then on the message may be enqueued
    // again, and freed once performed.
    Message* const next = message->mLink;
    message->mLink = nullptr;
    message->mEnqueued.store(0, std::memory_order_release);
    message->Perform();
    message = next;
  }
}

}  // namespace ox
