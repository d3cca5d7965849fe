#include "dsp/DSPGraphChain.h"

#include <stdexcept>

#include "routing/settings/DSPChainConfig.h"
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

DSPGraphChain_SpeakerProtection::DSPGraphChain_SpeakerProtection(const std::string& inName) : DSPGraphChain(inName) {
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSPGraph chain \"%s\"", inName.c_str());
}

std::shared_ptr<DSPHALInterface> DSPHALInterfaceFactory(const DSPChainConfig& inConfig) {
  if (inConfig.mBlocks.empty()) return nullptr;
  return std::make_shared<DSPHALInterface>(inConfig);
}

}  // namespace ox
