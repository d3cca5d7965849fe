// Keeps processor parameters of a chain equal to the device's (or its user interface's)
// orientation while the chain's aggregate runs IO: registered with the orientation service after
// IO starts, unregistered after it stops, each new orientation handed to the chain's callback.
// Threads: the IO hooks run where the aggregate starts and stops IO (the IO thread among them)
// and only post; registration, unregistration and notifications run on the delegate's serial
// queue, which alone writes the registered flag (and the destructor). No lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dsp/AggregateDevice_IODelegate.h"
#include "dispatch/Queue.h"
#include "dsp/IODelegateRequest.h"

namespace ox {

class OrientationIODelegate : public AggregateDevice_IODelegate,
                              public std::enable_shared_from_this<OrientationIODelegate> {
 public:
  using Callback = std::function<void(uint32_t inOrientation)>;
  // Source 0: the device's orientation; any other: the user interface's.
  static std::shared_ptr<OrientationIODelegate> Create(const std::string& inName, Callback inCallback,
                                                      uint32_t inSource);
  ~OrientationIODelegate() override;

  void HandleIOWillStart() override {}
  void HandleIOStart() override;
  void HandleIOWillStop() override {}
  void HandleIOStop() override;

  bool IsRegistered() const { return mRegistered.load() == 1; }
  bool FollowsUserInterface() const { return mUserInterface; }
  const dispatch::QueueRef& GetQueue() const { return mQueue; }

 private:
  OrientationIODelegate(const std::string& inName, Callback inCallback, uint32_t inSource);
  // On the queue: registers or unregisters as the last hook wants.
  void Reconcile();
  void Register();
  void Unregister();
  // The host call of both: a failure is logged.
  void UnregisterClient() const;
  static void Notify(const std::weak_ptr<OrientationIODelegate>& inDelegate, int32_t inOrientation);

  Callback mCallback;
  dispatch::QueueRef mQueue;
  std::atomic<uint32_t> mRegistered{0};
  std::atomic<bool> mWanted{false};
  std::atomic<bool> mRegistrationQueued{false};  // from an IO start until the queue has acted on it
  bool mUserInterface;
  std::unique_ptr<IODelegateRequest> mRequest;
};

}  // namespace ox
