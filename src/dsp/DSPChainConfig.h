// The description of one DSP chain that the chain settings build for a route: its blocks in signal
// order, each an ordered list of processor configurations whose first is the block's master; its
// name and device type (which chain kind the route builds); the dosimetry headset fields; and the
// volume properties its chains' volume commands are made from (software ones in order; at most
// one thermal one is used). Plain records the chains are made from; the product's chain settings
// build them (routing/settings/ProductDSPChainConfig.h). Built once with the routing database and only read
// afterwards, on any non-IO thread, without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/VariType.h"

namespace ox {

// One processor's configuration (the "DSP info map"), by four-character key.
using DSPBlockConfig = VariTypeMap;

// Records and their copies share the configurations; the last holder frees them.
using DSPBlock = std::vector<std::shared_ptr<const DSPBlockConfig>>;
using DSPBlockList = std::vector<DSPBlock>;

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

  DSPBlockList mBlocks;
  std::string mName;
  // 'dflt' default chain, 'sprt' open-loop, 'clsp' closed-loop, 'clhs' device-hosted protection.
  uint32_t mDeviceType = corvail::FourCC("dflt");
  uint32_t mDosimetryDeviceCode = 0;
  std::string mDosimetryDeviceName;
  std::vector<SoftwareVolumePropertyEntry> mSoftwareVolumeProperties;
  std::vector<ThermalVolumePropertyEntry> mThermalVolumeProperties;
};

// Every field back to its default except the name and the device type.
void InitDSPChainConfig(DSPChainConfig& config, const std::string& name, uint32_t deviceType);
void InitDefaultDSPChainConfig(DSPChainConfig& config, const std::string& name);  // device type 'dflt'
// Adds the configuration behind the master in the master's block; std::logic_error when no block
// starts with the master.
void AddSupplementaryBlock(DSPChainConfig& config, const DSPBlockConfig* master,
                           std::shared_ptr<const DSPBlockConfig> supplementary);

// For every block configuration of every block in order, its description lines.
std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config);
// "[ DSPChainConfig:<name>; Device Type:<type> [ DSPBlockConfig: <lines> ]... ]".
std::string DSPChainConfigToString(const DSPChainConfig& config);

// The shared factories the graph configuration chooses by a graph's volume code: each appends
// its one process-wide property to the configuration with occurrence 0. `entryName` is the
// graph configuration entry's name.
void AppendFlagMuteVolumeProperty(const char* entryName, DSPChainConfig& config);       // 'cvol'
void AppendLoudnessCurveVolumeProperty(const char* entryName, DSPChainConfig& config);  // 'lvol'
void AppendThermalGraphVolumeProperty(const char* entryName, DSPChainConfig& config);   // 'tvol'
void AppendHeadsetGraphVolumeProperty(const char* entryName, DSPChainConfig& config);   // 'hwvo'

}  // namespace ox
