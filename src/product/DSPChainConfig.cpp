#include "product/DSPChainConfig.h"

#include <stdexcept>

#include "objects/RoutingNeighbours.h"
#include "utilities/StandardUtilities.h"

namespace ox {

void InitDSPChainConfig(DSPChainConfig& config, const std::string& name, uint32_t deviceType) {
  config = DSPChainConfig();
  config.mName = name;
  config.mDeviceType = deviceType;
}

void InitDefaultDSPChainConfig(DSPChainConfig& config, const std::string& name) {
  InitDSPChainConfig(config, name, corvail::FourCC("dflt"));
}

void AddSupplementaryBlock(DSPChainConfig& config, const DSPBlockConfig* master,
                           std::shared_ptr<const DSPBlockConfig> supplementary) {
  for (DSPBlock& block : config.mBlocks) {
    if (!block.empty() && block.front().get() == master) {
      block.push_back(std::move(supplementary));
      return;
    }
  }
  OX_THROW(kLogArea_RoutingUtilities, std::logic_error, "Master block at %p is not present in this DSP chain",
           static_cast<const void*>(master));
}

std::string GetDSPChainConfigName(const DSPChainConfig& config) { return config.mName; }

uint32_t GetDSPChainConfigDeviceType(const DSPChainConfig& config) { return config.mDeviceType; }

std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config) {
  std::vector<std::vector<std::string>> descriptions;
  for (const DSPBlock& block : config.mBlocks) {
    for (const std::shared_ptr<const DSPBlockConfig>& blockConfig : block) {
      if (blockConfig != nullptr) descriptions.push_back(VariTypeDescription(*blockConfig));
    }
  }
  return descriptions;
}

std::set<uint32_t> GetVoiceProcessingModes() {
  using corvail::FourCC;
  return {FourCC("imvc"), FourCC("imoc"), FourCC("gmct"), FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"),
          FourCC("rmvc"), FourCC("mcam"), FourCC("vhst"), FourCC("msmt"), FourCC("raw "), FourCC("vmsg")};
}

}  // namespace ox
