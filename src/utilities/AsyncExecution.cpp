#include "utilities/AsyncExecution.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "services/NotificationManager.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
// Published once and never destroyed; read on IO threads.
std::atomic<RealtimeMessenger*> sInstance{nullptr};
}  // namespace

void CreateRealtimeMessenger() {
  OX_LOG_DETAILS(kLogArea_Singleton, "Attempting to create realtime messenger");
  OX_THROW_IF(kLogArea_Utilities, sInstance.load(std::memory_order_acquire) != nullptr,
              std::logic_error, "sRealtimeMessenger is not NULL!");
  const dispatch::QueueRef targetQueue = NotificationManager::GetInstance().GetQueue();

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
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [message] {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "deleting RealtimeMessenger::Message");
    delete message;
  });
}

}  // namespace ox
