// Property listeners and their delivery on the host's listener thread.
// Threads: Add/Remove/Notify from any thread; callbacks only on the listener thread. mutex_ guards
// the registrations and the queue; it is never held while a callback runs. No IO-thread use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace corvail {

class ListenerHub {
 public:
  ListenerHub();
  ~ListenerHub();  // stops the thread; pending notifications are dropped
  ListenerHub(const ListenerHub&) = delete;
  ListenerHub& operator=(const ListenerHub&) = delete;

  // The same (object, address, proc, client data) registered twice needs two removals.
  void Add(CorvailObjectID object, const CorvailPropertyAddress& address, CorvailObjectPropertyListenerProc proc,
           void* clientData);
  // Returns once no callback of the removed registration runs (at once on the listener thread).
  // 'who?' when no such registration exists.
  CorvailStatus Remove(CorvailObjectID object, const CorvailPropertyAddress& address,
                       CorvailObjectPropertyListenerProc proc, void* clientData);
  void Notify(CorvailObjectID object, std::vector<CorvailPropertyAddress> addresses);

  // Returns once every notification queued before the call was delivered.
  void WaitForIdle();
  bool IsListenerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  size_t RegistrationCount() const;

 private:
  struct Registration {
    CorvailObjectID object;
    CorvailPropertyAddress address;
    CorvailObjectPropertyListenerProc proc;
    void* clientData;
    uint32_t count = 1;
    bool removed = false;
  };
  struct Notification {
    CorvailObjectID object;
    std::vector<CorvailPropertyAddress> addresses;
  };

  void Run();
  void Deliver(const Notification& n);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Registration>> registrations_;
  std::deque<Notification> queue_;
  const Registration* running_ = nullptr;
  uint64_t queued_ = 0;
  uint64_t delivered_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace corvail
