#include "dsp/DSPChainConfig.h"

#include "routing/RoutingNeighbours.h"

namespace ox {

std::string GetDSPChainConfigName(const DSPChainConfig& config) { return config.mName; }

uint32_t GetDSPChainConfigDeviceType(const DSPChainConfig& config) { return config.mDeviceType; }

std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config) {
  std::vector<std::vector<std::string>> descriptions;
  for (const DSPBlock& block : config.mBlocks) {
    for (const DSPBlockConfig* blockConfig : block) {
      if (blockConfig != nullptr) descriptions.push_back(blockConfig->mDescription);
    }
  }
  return descriptions;
}

}  // namespace ox
