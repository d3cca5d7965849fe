#include "dsp/DSPGraphConfig_Actions.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {

const std::map<uint32_t, DSPGraphConfig_Actions::VolumeFactory>& DSPGraphConfig_Actions::GetVolumeFactories() {
  static const std::map<uint32_t, VolumeFactory> table = {
      {corvail::FourCC("cvol"), &AppendFlagMuteVolumeProperty},
      {corvail::FourCC("lvol"), &AppendLoudnessCurveVolumeProperty},
      {corvail::FourCC("tvol"), &AppendThermalGraphVolumeProperty},
      {corvail::FourCC("hwvo"), &AppendHeadsetGraphVolumeProperty},
  };
  return table;
}

void DSPGraphConfig_Actions::AppendVolumeProperties(const char* entryName, const std::vector<uint32_t>& volumeCodes,
                                                    DSPChainConfig& config) {
  const auto& factories = GetVolumeFactories();
  for (const uint32_t code : volumeCodes) {
    const auto found = factories.find(code);
    OX_PRECONDITION(kLogArea_Utilities, found != factories.end());
    found->second(entryName, config);
  }
}

}  // namespace ox
