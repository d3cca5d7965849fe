/*
 * Returns a new set of mode codes by value, so a caller may change its copy without affecting
 * others.
 */
#include "routing/settings/ProductDSPChainConfig.h"

namespace ox {

std::set<uint32_t> GetVoiceProcessingModes() {
  using corvail::FourCC;
  return {FourCC("imvc"), FourCC("imoc"), FourCC("gmct"), FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"),
          FourCC("rmvc"), FourCC("mcam"), FourCC("vhst"), FourCC("msmt"), FourCC("raw "), FourCC("vmsg")};
}

}  // namespace ox
