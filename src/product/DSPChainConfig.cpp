/*
 * Reads single values out of a chain configuration, describes its blocks and names the modes that
 * count as voice processing.
 */
#include "product/DSPChainConfig.h"

#include "objects/RoutingNeighbours.h"

namespace ox {

std::string GetDSPChainConfigName(const DSPChainConfig& config) { return config.mName; }

uint32_t GetDSPChainConfigDeviceType(const DSPChainConfig& config) { return config.mDeviceType; }

std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config) {
  std::vector<std::vector<std::string>> descriptions;
  for (const DSPBlock& block : config.mBlocks) {
    for (const std::shared_ptr<const DSPBlockConfig>& blockConfig : block) {
      // Blocks are flattened into one list and empty entries skipped, so an index in the result
      // does not identify a block.
      if (blockConfig != nullptr) descriptions.push_back(VariTypeDescription(*blockConfig));
    }
  }
  return descriptions;
}

std::set<uint32_t> GetVoiceProcessingModes() {
  using corvail::FourCC;
  // The space in 'raw ' counts: a code has four characters.
  return {FourCC("imvc"), FourCC("imoc"), FourCC("gmct"), FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"),
          FourCC("rmvc"), FourCC("mcam"), FourCC("vhst"), FourCC("msmt"), FourCC("raw "), FourCC("vmsg")};
}

}  // namespace ox
