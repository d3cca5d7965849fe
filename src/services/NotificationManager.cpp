#include "services/NotificationManager.h"

#include <atomic>
#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
// Published once; the accessor's local keeps the name its failure line shows.
std::atomic<NotificationManager*> sInstance{nullptr};
}  // namespace

NotificationManager::NotificationManager(const std::string& prefix)
    : mQueue(dispatch::queue_create(prefix + " Notifier Queue")) {
  // Hardware events (a jack, a device's arrival) reach the route change through this queue:
  // busy CPUs must not hold it back.
  dispatch::set_target_queue(mQueue, dispatch::get_global_queue(dispatch::Priority::kHigh));
}

void NotificationManager::Create(const std::string& prefix) {
  OX_THROW_IF(kLogArea_Utilities, sInstance.load(std::memory_order_acquire) != nullptr,
              std::logic_error, "sNotificationManager is not NULL!");
  sInstance.store(new NotificationManager(prefix), std::memory_order_release);
}

void NotificationManager::Destroy() {
  NotificationManager* const sNotificationManager = sInstance.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kLogArea_Utilities, sNotificationManager, std::logic_error,
                   "sNotificationManager is NULL!");
  sInstance.store(nullptr, std::memory_order_release);
  delete sNotificationManager;
}

NotificationManager& NotificationManager::GetInstance() {
  NotificationManager* const sNotificationManager = sInstance.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kLogArea_Utilities, sNotificationManager, std::logic_error,
                   "sNotificationManager is NULL!");
  return *sNotificationManager;
}

NotificationManager* NotificationManager::FindInstance() noexcept { return sInstance.load(std::memory_order_acquire); }

}  // namespace ox
