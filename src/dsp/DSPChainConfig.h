// The configuration record of one DSP chain as the graph configuration data makes it: its name,
// chain type, device type and its blocks, each an ordered list of processor configurations whose
// first is the block's master; and the volume properties its chains' volume commands are made
// from (software ones in order; at most one thermal one is used). Built once with the routing
// database and only read afterwards, on any non-IO thread, without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/VariType.h"

namespace ox {

// One processor configuration of a block: its settings by four-character key, and its property
// list as the text lines that the routing database dump prints.
struct DSPBlockConfig {
  VariTypeMap mSettings;
  std::vector<std::string> mDescription;
};

using DSPBlock = std::vector<const DSPBlockConfig*>;

class SoftwareVolumeProperty;
class ThermalVolumeProperty;

class DSPChainConfig {
 public:
  // The occurrence picks the n-th processor of the property's type in chain order.
  template <typename Property>
  struct VolumePropertyEntry {
    std::shared_ptr<Property> mProperty;
    uint32_t mOccurrence = 0;
  };
  using SoftwareVolumePropertyEntry = VolumePropertyEntry<SoftwareVolumeProperty>;
  using ThermalVolumePropertyEntry = VolumePropertyEntry<ThermalVolumeProperty>;

  void AppendSoftwareVolumeProperty(std::shared_ptr<SoftwareVolumeProperty> property, uint32_t occurrence) {
    mSoftwareVolumeProperties.push_back({std::move(property), occurrence});
  }
  void AppendThermalVolumeProperty(std::shared_ptr<ThermalVolumeProperty> property, uint32_t occurrence) {
    mThermalVolumeProperties.push_back({std::move(property), occurrence});
  }

  std::string mName;
  uint32_t mChainType = corvail::FourCC("dflt");
  uint32_t mDeviceType = 0;
  std::vector<DSPBlock> mBlocks;
  std::vector<SoftwareVolumePropertyEntry> mSoftwareVolumeProperties;
  std::vector<ThermalVolumePropertyEntry> mThermalVolumeProperties;
};

// The modes whose routes run voice processing.
std::set<uint32_t> GetVoiceProcessingModes();

}  // namespace ox
