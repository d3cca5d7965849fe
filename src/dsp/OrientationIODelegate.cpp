/*
 * Turns IO start and stop into registration with the orientation service and carries each
 * orientation back to the callback. A hook only stores the wanted state and posts the request,
 * whose block moves to the delegate's serial queue; there Reconcile compares wanted with
 * registered and closes the gap. Updates come in through Notify, which hops to the same queue
 * before it calls out. The request, the service handler and the queued blocks hold weak
 * references, so pending work does not keep a delegate alive.
 */
#include "dsp/OrientationIODelegate.h"

#include <stdexcept>
#include <utility>

#include "utilities/IOThreadLog.h"
#include "services/Orientation.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// The aggregate's or the DSP area, whichever logs more.
#define OX_ORIENTATION_LOG(level, ...) OX_LOG2(level, kLogArea_AggregateDevice, kLogArea_DSP, __VA_ARGS__)

template <class Work>
void Barrier(Work&& inWork) {
  ExceptionBarrier(std::forward<Work>(inWork), __FILE__, __LINE__);
}

}  // namespace

std::shared_ptr<OrientationIODelegate> OrientationIODelegate::Create(const std::string& inName, Callback inCallback,
                                                                     uint32_t inSource) {
  std::shared_ptr<OrientationIODelegate> delegate(new OrientationIODelegate(inName, std::move(inCallback), inSource));
  std::weak_ptr<OrientationIODelegate> weak = delegate;
  // Made here and not in the constructor, because the block needs a weak reference and none exists
  // until a shared_ptr owns the object.
  delegate->mRequest = std::make_unique<IODelegateRequest>([weak] {
    const std::shared_ptr<OrientationIODelegate> self = weak.lock();
    if (self == nullptr) return;
    // The outer lock only serves to reach mQueue; the queued block captures the weak reference
    // again and decides for itself whether the delegate is still there.
    dispatch::async(self->mQueue, [weak] {
      Barrier([&] {
        // Deleted after the stop that posted this: its destructor has unregistered it.
        const std::shared_ptr<OrientationIODelegate> alive = weak.lock();
        if (alive == nullptr) return;
        alive->Reconcile();
      });
    });
  });
  return delegate;
}

OrientationIODelegate::OrientationIODelegate(const std::string& inName, Callback inCallback, uint32_t inSource)
    : AggregateDevice_IODelegate(inName),
      mCallback(std::move(inCallback)),
      mQueue(dispatch::queue_create(inName)),
      mUserInterface(inSource != 0) {}

OrientationIODelegate::~OrientationIODelegate() {
  // The weak references have expired by now, so blocks still queued return early, and none can be
  // inside Reconcile, since it would hold a shared_ptr. That lets the last owner's thread finish
  // the registration here.
  mRequest.reset();
  if (mRegistered.load() != 1) return;
  // Deleted right after an IO stop whose unregistration still waits on the queue: finishing it
  // here is the ordinary end of a route, not a fault.
  if (mWanted.load()) {
    OX_ORIENTATION_LOG(kLogLevel_Error,
                       "Unexpectedly deleted while still registered for Device Orientatino Updates, unregistering");
  }
  UnregisterClient();
}

// Both flags are stored before the post, so the block that follows from it finds them set.
void OrientationIODelegate::HandleIOStart() {
  mWanted.store(true);
  mRegistrationQueued.store(true);
  mRequest->Post();
}

void OrientationIODelegate::HandleIOStop() {
  // A stop that overtakes its start's queued registration is no loss: the queue reconciles both.
  if (mRegistered.load() != 1 && !mRegistrationQueued.load()) {
    // A registration that failed also leads here: Reconcile has cleared the queued flag and
    // mRegistered stayed 0.
    OX_LOG_FROM_IO_THREAD(kLogLevel_Error, kLogArea_DSP, "%s", "Unregistered from Device Orientation unexpectedly");
  }
  mWanted.store(false);
  mRequest->Post();
}

// Works from the latest state, not from a count of hooks: start, stop, start before the queue runs
// gives wanted true and registered 0, hence one registration, and the later blocks find nothing to
// do. The wanted flag is read once so both tests judge the same value.
void OrientationIODelegate::Reconcile() {
  const bool wanted = mWanted.load();
  if (wanted && mRegistered.load() == 0) Register();
  if (!wanted && mRegistered.load() == 1) Unregister();
  mRegistrationQueued.store(false);
}

void OrientationIODelegate::Register() {
  OX_PRECONDITION(kLogArea_Utilities, mRegistered.load() == 0);
  OX_ORIENTATION_LOG(kLogLevel_Minutiae, "Registering %s for Device Orientation Updates", GetName().c_str());
  const TL::QB::StringRef client = TL::QB::MakeString(GetName().c_str());
  const std::weak_ptr<OrientationIODelegate> weak = weak_from_this();
  VLOrientationHandler handler = [weak](int32_t orientation) { Notify(weak, orientation); };
  const int32_t status = mUserInterface ? VLRegisterUIOrientation(client.get(), std::move(handler))
                                        : VLRegisterDeviceOrientation(client.get(), std::move(handler));
  // A failure leaves 0, so no unregistration follows it; the next posted request tries again if IO
  // is still wanted.
  mRegistered.store(status == 0 ? 1 : 0);
  if (status != 0) {
    OX_ORIENTATION_LOG(kLogLevel_Error, "Failed [%d] to register %s for Device Orientation Updates",
                       static_cast<int>(status), GetName().c_str());
  }
}

void OrientationIODelegate::UnregisterClient() const {
  const TL::QB::StringRef client = TL::QB::MakeString(GetName().c_str());
  const int32_t status =
      mUserInterface ? VLUnregisterUIOrientation(client.get()) : VLUnregisterDeviceOrientation(client.get());
  if (status != 0) {
    OX_ORIENTATION_LOG(kLogLevel_Error, "Failed [%d] to unregister %s for Device Orientation Updates",
                       static_cast<int>(status), GetName().c_str());
  }
}

void OrientationIODelegate::Unregister() {
  OX_ORIENTATION_LOG(kLogLevel_Minutiae, "Unregistering %s for Device Orientation Updates", GetName().c_str());
  UnregisterClient();
  // Cleared whatever the service answered, so the destructor makes no second attempt.
  mRegistered.store(0);
}

void OrientationIODelegate::Notify(const std::weak_ptr<OrientationIODelegate>& inDelegate, int32_t inOrientation) {
  Barrier([&] {
    const std::shared_ptr<OrientationIODelegate> self = inDelegate.lock();
    OX_POSTCONDITION(kLogArea_Utilities, self != nullptr);
    OX_ORIENTATION_LOG(kLogLevel_Minutiae, "Received Device Orientation [%d] Update", static_cast<int>(inOrientation));
    const std::weak_ptr<OrientationIODelegate> weak = inDelegate;
    // Moves the callback onto the serial queue, where it cannot overlap a registration or another
    // notification.
    dispatch::async(self->mQueue, [weak, inOrientation] {
      Barrier([&] {
        // Locked anew, as the delegate may have been deleted between the post and this run.
        const std::shared_ptr<OrientationIODelegate> alive = weak.lock();
        if (alive == nullptr) return;
        OX_ORIENTATION_LOG(kLogLevel_Minutiae, "Notifying %s about Device Orientation %d", alive->GetName().c_str(),
                           static_cast<int>(inOrientation));
        if (!alive->mCallback) throw std::bad_function_call();
        alive->mCallback(static_cast<uint32_t>(inOrientation));
      });
    });
  });
}

}  // namespace ox
