/*
 * Keeps a power source and a tracking flag behind a serial queue, so that readers and the manager
 * calls never touch them at the same time. Setting, beginning and reading wait for the queue;
 * ending goes through the shared executor and returns at once.
 */
#include "services/SpeakerPowerVendor.h"

#include "dsp/DSPChain.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace ox {

SpeakerPowerVendor::SpeakerPowerVendor() : mQueue(dispatch::queue_create("quarnell.SpeakerPowerQueue")) {}

std::shared_ptr<SpeakerPowerVendor> SpeakerPowerVendor::Create() {
  return std::shared_ptr<SpeakerPowerVendor>(new SpeakerPowerVendor);
}

std::unique_ptr<SpeakerPowerVendor::Source> SpeakerPowerVendor::CopySource() const {
  std::unique_ptr<Source> copy;
  // The copy is made inside the queue's task, so the source cannot be replaced halfway. Waiting on
  // a serial queue from one of its own tasks would never return, so do not call this there.
  dispatch::sync(mQueue, [&] {
    if (mSource != nullptr) copy.reset(new Source(*mSource));
  });
  return copy;
}

bool SpeakerPowerVendor::IsTracking() const {
  bool tracking = false;
  dispatch::sync(mQueue, [&] { tracking = mTracking; });
  return tracking;
}

void RuskelManager::SetPowerVendor(const std::shared_ptr<SpeakerPowerVendor>& vendor,
                                   std::unique_ptr<SpeakerPowerVendor::Source> source) {
  if (vendor == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_DSP, "SetPowerVendor - call (%p) (thread join)", static_cast<const void*>(vendor.get()));
  SpeakerPowerVendor* target = vendor.get();
  dispatch::sync(vendor->mQueue, [target, &source] { target->mSource = std::move(source); });
}

void RuskelManager::BeginPowerTracking(DSPChain& chain) {
  // Comes before the vendor is fetched, and the vendor may still be none afterwards.
  chain.SetUpSpeakerPowerTracking();
  const std::shared_ptr<SpeakerPowerVendor>& vendor = chain.GetSpeakerPowerVendor();
  if (vendor == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_DSP, "BeginPowerTracking()");
  SpeakerPowerVendor* target = vendor.get();
  bool started = false;
  dispatch::sync(vendor->mQueue, [target, &started] {
    // The flag follows the source: beginning without one also sets a running tracking flag back to
    // false.
    started = target->mSource != nullptr;
    target->mTracking = started;
  });
  if (!started) OX_LOG_MINUTIAE(kLogArea_DSP, "No power vendor present");
}

void RuskelManager::EndRuskelTracking(const std::shared_ptr<SpeakerPowerVendor>& vendor) {
  if (vendor == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_DSP, "EndRuskelTracking()");
  AsyncExecutorImpl::InitializeShared();
  // The task holds the vendor, so the flush runs even when the chain has gone meanwhile.
  std::shared_ptr<SpeakerPowerVendor> held = vendor;
  AsyncExecutorImpl::Shared()->Async([held] {
    SpeakerPowerVendor* target = held.get();
    // The flush joins the end of the vendor's queue, so work queued there earlier still sees the
    // source.
    dispatch::async(held->mQueue, [held, target] {
      target->mTracking = false;
      target->mSource.reset();
      OX_LOG_MINUTIAE(kLogArea_DSP, "FlushRuskelEntries()");
    });
  });
}

}  // namespace ox
