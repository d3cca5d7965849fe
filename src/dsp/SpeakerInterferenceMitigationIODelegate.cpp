/*
 * Passes the system's answer on whether speaker interference mitigation is required to a callback
 * per IO chain, for as long as that chain runs IO. One shared handler listens for the change
 * notification, queries the state and keeps weak references to the joined delegates by name; the
 * delegates hold the handler alive. An IO start or stop sets a flag and posts a request, whose
 * work on the delegate's own queue joins or leaves the handler. The handler's map and state are
 * used on the handler's queue, and states travel back asynchronously to each delegate's queue,
 * where the callback runs.
 */
#include "dsp/SpeakerInterferenceMitigationIODelegate.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "fennick/QBNotificationCenter.h"
#include "fennick/QBString.h"
#include "services/VexlinCapture.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Allocated once and never deleted, so the mutex can still be locked while other statics are being
// destroyed at exit.
std::mutex& HandlerMutex() {
  static std::mutex* const sMutex = new std::mutex;
  return *sMutex;
}

// Held weakly: this slot does not keep the handler alive, so it goes with its last user and a
// later request builds a new one.
std::weak_ptr<SpeakerInterferenceMitigationHandler>& CurrentHandler() {
  static auto* const sHandler = new std::weak_ptr<SpeakerInterferenceMitigationHandler>;
  return *sHandler;
}

// Created once and never released; adding and removing the observer use the same string.
QBStringRef NotificationName() {
  static const QBStringRef sName = QBStringCreateWithCString(
      nullptr, kVexlinCaptureNotification_SpeakerInterferenceMitigationRequiredChanged, kQBStringEncodingUTF8);
  return sName;
}

const char* Text(bool inValue) { return inValue ? "true" : "false"; }

// Ignores the observer pointer and takes a strong reference instead, which keeps the handler and
// its queue alive through the refresh. Must not run on the handler's queue, as the synchronous
// dispatch would wait for itself.
void OnChange(QBNotificationCenterRef, void*, QBStringRef, const void*, QBDictionaryRef) {
  const std::shared_ptr<SpeakerInterferenceMitigationHandler> handler = GetSpeakerInterferenceMitigationHandler();
  dispatch::sync(handler->GetQueue(), [&handler] { handler->Refresh(); });
}

}  // namespace

// --- the handler ---------------------------------------------------------------------------------

SpeakerInterferenceMitigationHandler::SpeakerInterferenceMitigationHandler()
    : mQueue(dispatch::queue_create("SpeakerInterferenceMitigationNotificationQueue")) {
  // Registered before the first query, so that a change arriving just after the query still brings
  // a notification.
  QBNotificationCenterAddObserver(QBNotificationCenterGetLocalCenter(), this, &OnChange, NotificationName(), nullptr,
                                  QBNotificationSuspensionBehaviorDeliverImmediately);
  dispatch::sync(mQueue, [this] { Refresh(); });
  OX_LOG_INFO(kLogArea_DSP, "Central speaker interference mitigation handler is created");
}

SpeakerInterferenceMitigationHandler::~SpeakerInterferenceMitigationHandler() {
  QBNotificationCenterRemoveObserver(QBNotificationCenterGetLocalCenter(), this, NotificationName(), nullptr);
  OX_LOG_INFO(kLogArea_DSP, "Central speaker interference mitigation handler is destroyed");
}

void SpeakerInterferenceMitigationHandler::Refresh() {
  // Asked anew each time instead of read from the notification, so late or repeated notifications
  // still yield the present answer.
  mRequired = VexlinCaptureSpeakerInterferenceMitigationIsRequired() != 0;
  OX_LOG_INFO(kLogArea_DSP, "The speaker interference mitigation requirement was set to %s", Text(mRequired));
  for (const auto& entry : mDelegates) {
    if (const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> delegate = entry.second.lock()) {
      delegate->PostState(mRequired);
    }
  }
}

// Call on the handler's queue. The present state is posted at once, since the delegate would
// otherwise hear nothing until the next change. Joining again under the same name replaces the
// entry.
void SpeakerInterferenceMitigationHandler::Join(const std::shared_ptr<SpeakerInterferenceMitigationIODelegate>& inDelegate) {
  OX_LOG_INFO(kLogArea_DSP, "Adding speaker interference mitigation IO delegate %s", inDelegate->GetName().c_str());
  mDelegates[inDelegate->GetName()] = inDelegate;
  inDelegate->PostState(mRequired);
}

void SpeakerInterferenceMitigationHandler::Leave(const std::string& inName,
                                                 const SpeakerInterferenceMitigationIODelegate* inDelegate) {
  const auto found = mDelegates.find(inName);
  if (found == mDelegates.end()) return;
  // A later delegate of the same name keeps its entry.
  const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> held = found->second.lock();
  // An expired entry is erased too: when a delegate's destructor calls this, its own weak
  // reference no longer locks.
  if (held != nullptr && held.get() != inDelegate) return;
  mDelegates.erase(found);
}

std::shared_ptr<SpeakerInterferenceMitigationHandler> GetSpeakerInterferenceMitigationHandler() {
  // Held across construction, so that two threads asking at once get the same handler. The
  // handler's constructor must therefore not call this function.
  std::lock_guard<std::mutex> lock(HandlerMutex());
  std::shared_ptr<SpeakerInterferenceMitigationHandler> handler = CurrentHandler().lock();
  if (handler == nullptr) {
    handler = std::make_shared<SpeakerInterferenceMitigationHandler>();
    CurrentHandler() = handler;
  }
  return handler;
}

// --- the delegate --------------------------------------------------------------------------------

std::shared_ptr<SpeakerInterferenceMitigationIODelegate> SpeakerInterferenceMitigationIODelegate::Create(
    const std::string& inName, Callback inCallback) {
  // Built in two steps because the request's callback needs a weak reference, which exists only
  // once a shared pointer owns the delegate.
  std::shared_ptr<SpeakerInterferenceMitigationIODelegate> delegate(
      new SpeakerInterferenceMitigationIODelegate(inName, std::move(inCallback)));
  std::weak_ptr<SpeakerInterferenceMitigationIODelegate> weak = delegate;
  delegate->mRequest = std::make_unique<IODelegateRequest>([weak] {
    const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> self = weak.lock();
    if (self == nullptr) return;
    // Moves the work to the delegate's queue, since reconciling blocks on the handler's queue.
    // Queued work holds only a weak reference and has to lock it again when it runs.
    dispatch::async(self->mQueue, [weak] {
      ExceptionBarrier(
          [&] {
            const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> alive = weak.lock();
            OX_POSTCONDITION(kLogArea_Utilities, alive != nullptr);
            alive->Reconcile();
          },
          __FILE__, __LINE__);
    });
  });
  return delegate;
}

SpeakerInterferenceMitigationIODelegate::SpeakerInterferenceMitigationIODelegate(const std::string& inName,
                                                                                 Callback inCallback)
    : AggregateDevice_IODelegate(inName),
      mCallback(std::move(inCallback)),
      mQueue(dispatch::queue_create(inName)),
      mHandler(GetSpeakerInterferenceMitigationHandler()) {}

SpeakerInterferenceMitigationIODelegate::~SpeakerInterferenceMitigationIODelegate() {
  mRequest.reset();
  OX_LOG_MINUTIAE(kLogArea_DSP, "Destroying speaker interference mitigation IO delegate for chain %s",
                  GetName().c_str());
  const std::string name = GetName();
  // Destroyed on the handler's queue (a refresh or a join held the last reference): waiting on it
  // there would never return.
  if (dispatch::is_current_queue(mHandler->GetQueue())) {
    mHandler->Leave(name, this);
  } else {
    dispatch::sync(mHandler->GetQueue(), [this, &name] { mHandler->Leave(name, this); });
  }
}

void SpeakerInterferenceMitigationIODelegate::HandleIOWillStart() {
  // Stored before the post, so the work this request triggers sees the new value.
  mWanted.store(true);
  mRequest->Post();
}

void SpeakerInterferenceMitigationIODelegate::HandleIOStop() {
  mWanted.store(false);
  mRequest->Post();
}

void SpeakerInterferenceMitigationIODelegate::Reconcile() {
  const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> self = shared_from_this();
  // Acts on the latest wish, not on the event that posted the request. If a start and a stop both
  // come before this runs, both passes read false, and leaving without an entry does nothing.
  if (mWanted.load()) {
    const std::weak_ptr<SpeakerInterferenceMitigationIODelegate> weak = self;
    dispatch::sync(mHandler->GetQueue(), [this, &weak] {
      const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> alive = weak.lock();
      if (alive == nullptr) {
        OX_LOG_ERROR(kLogArea_DSP,
                     "Failed to add speaker interference mitigation IO delegate for chain %s to central callback "
                     "handler",
                     GetName().c_str());
        return;
      }
      mHandler->Join(alive);
    });
  } else {
    // Leaving does not call the callback; the last state it was given stands.
    dispatch::sync(mHandler->GetQueue(), [this] { mHandler->Leave(GetName(), this); });
  }
}

void SpeakerInterferenceMitigationIODelegate::PostState(bool inRequired) {
  const std::weak_ptr<SpeakerInterferenceMitigationIODelegate> weak = weak_from_this();
  // Must stay asynchronous: during a join this queue is blocked in Reconcile waiting for the
  // handler's queue, so waiting here would deadlock. A state queued before the delegate leaves is
  // still delivered.
  dispatch::async(mQueue, [weak, inRequired] {
    // No exception may escape into the dispatch queue. A missing or throwing callback ends here,
    // and later states are still delivered.
    try {
      const std::shared_ptr<SpeakerInterferenceMitigationIODelegate> alive = weak.lock();
      OX_POSTCONDITION(kLogArea_Utilities, alive != nullptr);
      OX_LOG_INFO(kLogArea_DSP, "Handling speaker interference mitigation IO delegate for chain %s. Mitigating? %s",
                  alive->GetName().c_str(), Text(inRequired));
      if (!alive->mCallback) throw std::bad_function_call();
      alive->mCallback(inRequired);
    } catch (...) {
    }
  });
}

}  // namespace ox
