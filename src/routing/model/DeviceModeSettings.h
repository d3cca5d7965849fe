// The per-mode settings of an abstract route, their lookups with the default-mode fallback, the
// route's DSP chain configuration lookups and the shaping of its virtual streams.
// Filled by the product builders inside the routing database's one-time initialisation, then
// only read, on any thread but IO threads (lookups copy lists and log); no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp/DSPChainConfig.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/SubPortConfiguration.h"
#include "utilities/Option.h"

namespace ox {

struct DeviceModeSettings;
using DeviceModeSettingsMap = std::map<uint32_t, DeviceModeSettings>;

struct DeviceModeSettings {
  // Every inserter sets its field once; a second attempt is a precondition failure.
  static void InsertDefaultModeValue(DeviceModeSettingsMap& routeMap);
  static void InsertDSPChainConfigVector(DeviceModeSettingsMap& routeMap, const DSPChainConfigVector& list);
  static void InsertDSPChainConfigVectorCopy(DeviceModeSettingsMap& routeMap, const DSPChainConfigVector& list);
  static void InsertDriftCompensationAlgorithm(DeviceModeSettingsMap& routeMap, uint32_t mode, uint32_t algorithm);
  static void InsertValue(DeviceModeSettingsMap& routeMap, uint32_t mode, uint32_t driftCompensationQuality);
  static void InsertDefaultDeviceValue(DeviceModeSettingsMap& routeMap, uint32_t mode);
  static void InsertDefaultDeviceDefaultModeValue(DeviceModeSettingsMap& routeMap);
  static void InsertDefaultModeQueryFlag(DeviceModeSettingsMap& routeMap);

  Option<float> mFirstValue;
  Option<DSPChainConfigVector> mDSPChainConfigurations;
  Option<uint32_t> mPreferredNumVirtualChannels;
  Option<uint32_t> mForcedNumVirtualChannels;
  Option<uint32_t> mDriftCompensationAlgorithm;
  Option<uint32_t> mDriftCompensationQuality;
  Option<bool> mI2SSwapWorkaround;
  std::map<uint32_t, Option<uint32_t>> mStreamCullingPolicy;      // by virtual device type
  std::map<uint32_t, Option<uint32_t>> mSampleRateCullingPolicy;  // by virtual device type
  Option<bool> mQuerySvcd;
  Option<uint32_t> mFixedBlockSize;
};

// Names the debug lines print: 0 "Cull < 24bit", 1 "Cull > 16bit", else "????".
const char* StreamCullingPolicyName(uint32_t policy);
// 0 "Cull < 16KHz", 1 "Cull < 48KHz", else "????".
const char* SampleRateCullingPolicyName(uint32_t policy);

Option<DSPChainConfigVector> FindDSPChainConfigVectorForModeOrDefault(const DeviceModeSettingsMap& routeMap,
                                                                      uint32_t mode);
Option<uint32_t> FindPreferredVirtualChannelsForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<uint32_t> FindForcedVirtualChannelsForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<uint32_t> FindDeviceSettingForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<uint32_t> FindDeviceSetting2ForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<bool> FindI2SSwapWorkaroundForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<bool> FindQueryFlagForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
Option<uint32_t> FindFixedBlockSizeForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode);
// No fallback to another device type.
Option<uint32_t> FindStreamCullingPolicyForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode,
                                                         uint32_t virtualDeviceType);
Option<uint32_t> FindSampleRateCullingPolicyForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode,
                                                             uint32_t virtualDeviceType);

// The connection's list for the destination key (sub-type of a single destination port, else 0),
// otherwise the route's list for the mode.
Option<DSPChainConfigVector> GetOutputDSPChainConfigVector(uint32_t mode, const SystemAudioEffectsSettings& effects,
                                                           const std::vector<std::shared_ptr<Port>>& destinationPorts,
                                                           const ConnectionPropertiesMap& connectionProperties,
                                                           const DeviceModeSettingsMap& routeMap);
// The connection's list for the source key; no route-level fallback.
Option<DSPChainConfigVector> GetInputDSPChainConfigVector(uint32_t mode, const SystemAudioEffectsSettings& effects,
                                                          const ConnectionPropertiesMap& connectionProperties,
                                                          const std::vector<std::shared_ptr<Port>>& sourcePorts,
                                                          const std::vector<uint32_t>& requestedSubPortIDs);

struct VirtualStreamFormatSettings {
  uint32_t mPreferredNumVirtualChannels = 0;
  uint32_t mForcedNumVirtualChannels = 0;
  const CorvailChannelLayout* mForcedChannelLayout = nullptr;
  bool mForcedChannelLayoutFound = false;
  Option<uint32_t> mStreamCullingPolicy;
  Option<uint32_t> mSampleRateCullingPolicy;
  Option<uint32_t> mFixedBlockSize;
};

// Each field: destination side, then source side (each with its own 'imdf' fallback), then the route.
VirtualStreamFormatSettings GetVirtualStreamFormatSettings(const ConnectionPropertiesMap& connectionProperties,
                                                           const DeviceModeSettingsMap& routeMap,
                                                           uint32_t virtualDeviceType, uint32_t mode);

// Null entries are skipped.
std::string DSPChainConfigVectorToString(const DSPChainConfigVector& list);

}  // namespace ox
