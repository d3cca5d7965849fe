// Speaker-interference mitigation for the graph chains that ask for it: one process-wide handler
// observes the camera capture service and tells every delegate whose aggregate runs IO whether
// mitigation is required; each delegate hands the state to its chain's callback.
// Threads: the IO hooks only post (an IO thread among their callers); the handler's map and state
// live on its serial queue "SpeakerInterferenceMitigationNotificationQueue", each delegate's work
// on its own serial queue. The process-wide handler reference is guarded by its own mutex.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dsp/AggregateDevice_IODelegate.h"
#include "dispatch/Queue.h"
#include "dsp/IODelegateRequest.h"

namespace ox {

class SpeakerInterferenceMitigationIODelegate;

class SpeakerInterferenceMitigationHandler {
 public:
  // Observes the service's change notification and reads its state once.
  SpeakerInterferenceMitigationHandler();
  ~SpeakerInterferenceMitigationHandler();
  SpeakerInterferenceMitigationHandler(const SpeakerInterferenceMitigationHandler&) = delete;
  SpeakerInterferenceMitigationHandler& operator=(const SpeakerInterferenceMitigationHandler&) = delete;

  const dispatch::QueueRef& GetQueue() const { return mQueue; }
  // On the queue.
  void Refresh();
  void Join(const std::shared_ptr<SpeakerInterferenceMitigationIODelegate>& inDelegate);
  // Removes the name's entry when it is the delegate's own.
  void Leave(const std::string& inName, const SpeakerInterferenceMitigationIODelegate* inDelegate);
  bool IsRequired() const { return mRequired; }

 private:
  std::map<std::string, std::weak_ptr<SpeakerInterferenceMitigationIODelegate>> mDelegates;
  bool mRequired = false;
  dispatch::QueueRef mQueue;
};

// The live handler, or a new one that becomes it.
std::shared_ptr<SpeakerInterferenceMitigationHandler> GetSpeakerInterferenceMitigationHandler();

class SpeakerInterferenceMitigationIODelegate
    : public AggregateDevice_IODelegate,
      public std::enable_shared_from_this<SpeakerInterferenceMitigationIODelegate> {
 public:
  using Callback = std::function<void(bool inMitigationRequired)>;
  static std::shared_ptr<SpeakerInterferenceMitigationIODelegate> Create(const std::string& inName,
                                                                         Callback inCallback);
  ~SpeakerInterferenceMitigationIODelegate() override;

  // Joins before IO starts, leaves after it stopped.
  void HandleIOWillStart() override;
  void HandleIOStart() override {}
  void HandleIOWillStop() override {}
  void HandleIOStop() override;

  const dispatch::QueueRef& GetQueue() const { return mQueue; }
  // On the delegate's queue: the state to the chain's callback.
  void PostState(bool inRequired);

 private:
  SpeakerInterferenceMitigationIODelegate(const std::string& inName, Callback inCallback);
  void Reconcile();

  Callback mCallback;
  dispatch::QueueRef mQueue;
  std::shared_ptr<SpeakerInterferenceMitigationHandler> mHandler;
  std::atomic<bool> mWanted{false};
  std::unique_ptr<IODelegateRequest> mRequest;
};

}  // namespace ox
