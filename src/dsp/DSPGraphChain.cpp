#include "dsp/DSPGraphChain.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

int32_t DSPGraphChain::AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor) {
  OX_THROW_IF(kLogArea_DSP, mProcessorCount >= 2, std::logic_error,
              "Only one DSPProcessorInstance allowed in graph-based chain");
  const int32_t status = DSPChain::AddDSPProcessor(inProcessor);
  if (status == 0) ++mProcessorCount;
  return status;
}

void DSPGraphChain::SetUpSpeakerPowerTracking() {
  if (ContainsDSPProcessorType(corvail::FourCC("spp3"))) return InstallSpeakerPowerSource(corvail::FourCC("dspg"));
  InstallSpeakerPowerSource(boost::none);
}

DSPGraphChain_SpeakerProtection::DSPGraphChain_SpeakerProtection(const std::string& inName) : DSPGraphChain(inName) {
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSPGraph chain \"%s\"", inName.c_str());
}

}  // namespace ox
