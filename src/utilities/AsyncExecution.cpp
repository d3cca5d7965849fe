/*
 * Publishes one process-wide messenger through an atomic pointer and hands finished messages to
 * another queue for deletion. Creation stores the queue lookup before the messenger, so a thread
 * that acquires the messenger also sees the lookup. Deletion before creation throws, because no
 * lookup is stored yet.
 */
#include "utilities/AsyncExecution.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "utilities/AsyncExecutorImpl.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
// Published once and never destroyed; read on IO threads.
std::atomic<RealtimeMessenger*> sInstance{nullptr};
std::atomic<MessengerTargetQueueLookup> sTargetQueue{nullptr};
}  // namespace

void CreateRealtimeMessenger(MessengerTargetQueueLookup inTargetQueue) {
  OX_LOG_DETAILS(kLogArea_Singleton, "Attempting to create realtime messenger");
  OX_THROW_IF(kLogArea_Utilities, sInstance.load(std::memory_order_acquire) != nullptr,
              std::logic_error, "sRealtimeMessenger is not NULL!");
  // Looked up before anything is stored: if the lookup throws, both globals stay null and creation
  // can be tried again.
  const dispatch::QueueRef targetQueue = inTargetQueue();
  sTargetQueue.store(inTargetQueue, std::memory_order_release);

  std::shared_ptr<dispatch::Port> port = dispatch::Port::Create();
  if (port == nullptr) {
    LogToDefaultLog(kLogLevel_Error, " vl_verify_noerr: [%s, %d]", "port = dispatch::Port::Create()",
                    errno);
  }
  sInstance.store(new RealtimeMessenger(std::move(port), targetQueue), std::memory_order_release);
  AsyncExecutorImpl::InitializeShared();
}

RealtimeMessenger* GetRealtimeMessenger() noexcept {
  return sInstance.load(std::memory_order_acquire);
}

void DeleteMessageLater(RealtimeMessenger::Message* message) {
  const MessengerTargetQueueLookup targetQueue = sTargetQueue.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kLogArea_Utilities, targetQueue, std::logic_error, "sRealtimeMessenger is NULL!");
  // The lookup runs again for each message, so a queue made anew after creation is the one used.
  dispatch::async(targetQueue(), [message] {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "deleting RealtimeMessenger::Message");
    delete message;
  });
}

}  // namespace ox
