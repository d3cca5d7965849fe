// The process-wide notification manager: a serial work queue on which notification follow-up
// and deferred deletions run. Created once by the singleton factory on its thread; any thread
// may look it up and post to its queue (never an IO thread: posting allocates). No lock: the
// instance pointer is published once and never changes while in use.
#pragma once

#include <string>

#include "dispatch/Queue.h"

namespace ox {

class NotificationManager {
 public:
  // Builds the manager with its queue labelled prefix + " Notifier Queue". A second creation
  // throws std::logic_error "sNotificationManager is not NULL!" (logged first).
  static void Create(const std::string& prefix);
  // Releases the queue and frees the manager, so that a later Create starts afresh. Throws
  // std::logic_error "sNotificationManager is NULL!" (logged first) when there is none.
  static void Destroy();

  // Throws std::logic_error "sNotificationManager is NULL!" (logged first) before Create.
  static NotificationManager& GetInstance();
  // The instance's queue; throws as GetInstance does. What the realtime messenger targets.
  static const dispatch::QueueRef& GetInstanceQueue() { return GetInstance().GetQueue(); }
  // The instance, or null outside its lifetime.
  static NotificationManager* FindInstance() noexcept;

  const dispatch::QueueRef& GetQueue() const noexcept { return mQueue; }

  NotificationManager(const NotificationManager&) = delete;
  NotificationManager& operator=(const NotificationManager&) = delete;

 private:
  explicit NotificationManager(const std::string& prefix);

  dispatch::QueueRef mQueue;  // first field: the realtime messenger targets it
};

}  // namespace ox
