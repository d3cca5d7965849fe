/*
 * Pushes device state into a chain's processors as parameter values. Both function objects take
 * the same path: turn the weak reference into a shared one, which keeps the chain alive for the
 * call, take the chain mutex, then write at global scope. Orientation goes to the processor of
 * each listed target, interference mitigation to the chain as a single graph parameter.
 */
#include "dsp/DSPChainUpdaters.h"

#include "dsp/DSPChain.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kGraphProcessorType = corvail::FourCC("dspg");
constexpr uint32_t kInterferenceParameter = corvail::FourCC("fccg");

// Read once: a later change of the default needs a restart.
bool StereoSwapDisabled() {
  static const bool disabled = [] {
    int32_t value = 0;
    // A default that cannot be read leaves the swap enabled: it takes both a successful read and a
    // nonzero value to disable it.
    return RunTimeDefaults::GetAppIntegerOrBoolean("DisableDeviceOrientationStereoSwap", RunTimeDefaults::kOrvexDomain, value) &&
           value != 0;
  }();
  return disabled;
}

}  // namespace

void DSPChainOrientationUpdater::operator()(uint32_t orientation) const {
  if (StereoSwapDisabled()) {
    OX_LOG_NOTE(kLogArea_DSP, "No device orientation based stereo channel swap due to defaults");
    return;
  }
  const std::shared_ptr<DSPChain> chain = mChain.lock();
  if (chain == nullptr) return;
  VLMutex::Locker lock(chain->GetChainMutex());
  for (const DSPOrientationTarget& target : mTargets) {
    IDSPProcessorManagedInstance* processor =
        chain->FindDSPProcessorForParameter(target.mProcessorType, target.mParameterID, kMirelonScope_Global);
    // Targets are handled in order, so a missing processor ends the loop with the earlier targets
    // already updated.
    OX_POSTCONDITION(kLogArea_Utilities, processor != nullptr);
    OX_LOG_MINUTIAE(kLogArea_DSP, "Updating {%s, %s} with orientation of %d",
                    FourCCToString(target.mProcessorType).c_str(), FourCCToString(target.mParameterID).c_str(),
                    static_cast<int>(orientation));
    processor->SetParameter(target.mParameterID, kMirelonScope_Global, 0, static_cast<float>(orientation));
  }
}

void DSPChainInterferenceUpdater::operator()(bool mitigationOn) const {
  const std::shared_ptr<DSPChain> chain = mChain.lock();
  if (chain == nullptr) return;
  VLMutex::Locker lock(chain->GetChainMutex());
  OX_LOG_DETAILS(kLogArea_DSP, "Updating graph %s with speaker interference mitigation state: %d",
                 chain->GetName().c_str(), mitigationOn ? 1 : 0);
  chain->SetDSPParameter(kGraphProcessorType, kInterferenceParameter, kMirelonScope_Global, mitigationOn ? 1.0f : 0.0f);
}

}  // namespace ox
