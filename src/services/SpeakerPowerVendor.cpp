#include "services/SpeakerPowerVendor.h"

#include "utilities/Log.h"

namespace ox {

SpeakerPowerVendor::SpeakerPowerVendor() : mQueue(dispatch::queue_create("quarnell.SpeakerPowerQueue")) {}

std::shared_ptr<SpeakerPowerVendor> SpeakerPowerVendor::Create() {
  return std::shared_ptr<SpeakerPowerVendor>(new SpeakerPowerVendor);
}

std::unique_ptr<SpeakerPowerVendor::Source> SpeakerPowerVendor::CopySource() const {
  std::unique_ptr<Source> copy;
  dispatch::sync(mQueue, [&] {
    if (mSource != nullptr) copy.reset(new Source(*mSource));
  });
  return copy;
}

void RuskelManager::SetPowerVendor(const std::shared_ptr<SpeakerPowerVendor>& vendor,
                                   std::unique_ptr<SpeakerPowerVendor::Source> source) {
  if (vendor == nullptr) return;
  OX_LOG_MINUTIAE(kLogArea_DSP, "SetPowerVendor - call (%p) (thread join)", static_cast<const void*>(vendor.get()));
  SpeakerPowerVendor* target = vendor.get();
  dispatch::sync(vendor->mQueue, [target, &source] { target->mSource = std::move(source); });
}

}  // namespace ox
