#include "routing/model/DeviceModeSettings.h"

#include "routing/model/DefaultModeLookup.h"

namespace ox {

namespace {

constexpr uint32_t kDefaultVirtualDeviceType = corvail::FourCC("vdef");

DeviceModeSettings& RecordFor(DeviceModeSettingsMap& routeMap, uint32_t mode) { return routeMap[mode]; }

template <class NameOf>
Option<uint32_t> FindCullingPolicy(const DeviceModeSettingsMap& routeMap, uint32_t mode, uint32_t virtualDeviceType,
                                   std::map<uint32_t, Option<uint32_t>> DeviceModeSettings::*policies,
                                   const char* foundFormat, NameOf nameOf) {
  const auto record = routeMap.find(mode);
  if (record != routeMap.end()) {
    const auto& byType = record->second.*policies;
    const auto entry = byType.find(virtualDeviceType);
    if (entry != byType.end() && entry->second) {
      if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_RoutingUtilities)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        EmitLogLine(ChooseLogScope(kLogArea_RoutingUtilities), kLogLevel_Minutiae, SourceFileName(__FILE__), __LINE__,
                    foundFormat, nameOf(entry->second.Value()), FourCCToString(mode).c_str(),
                    FourCCToString(virtualDeviceType).c_str());
#pragma GCC diagnostic pop
      }
      return entry->second;
    }
  }
  if (mode == kRoutingDefaultMode) return Option<uint32_t>();
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                  "Did not find entry for current mode: %s and device type: %s, looking in default mode instead.",
                  FourCCToString(mode).c_str(), FourCCToString(virtualDeviceType).c_str());
  return FindCullingPolicy(routeMap, kRoutingDefaultMode, virtualDeviceType, policies, foundFormat, nameOf);
}

uint32_t SinglePortSubType(const std::vector<std::shared_ptr<Port>>& ports) {
  return ports.size() == 1 && ports.front() != nullptr ? GetPortSubType(*ports.front()) : 0;
}

}  // namespace

void DeviceModeSettings::InsertDefaultModeValue(DeviceModeSettingsMap& routeMap) {
  RecordFor(routeMap, kRoutingDefaultMode).mForcedNumVirtualChannels.SetValue(1);
}

void DeviceModeSettings::InsertDSPChainConfigVector(DeviceModeSettingsMap& routeMap, const DSPChainConfigVector& list) {
  if (list.empty()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Empty DSPChainConfigVector (expected during bringup)");
    return;
  }
  RecordFor(routeMap, kRoutingDefaultMode).mDSPChainConfigurations.SetValue(list);
}

void DeviceModeSettings::InsertDSPChainConfigVectorCopy(DeviceModeSettingsMap& routeMap,
                                                        const DSPChainConfigVector& list) {
  const DSPChainConfigVector copy = list;
  InsertDSPChainConfigVector(routeMap, copy);
}

void DeviceModeSettings::InsertDriftCompensationAlgorithm(DeviceModeSettingsMap& routeMap, uint32_t mode,
                                                          uint32_t algorithm) {
  RecordFor(routeMap, mode).mDriftCompensationAlgorithm.SetValue(algorithm);
}

void DeviceModeSettings::InsertValue(DeviceModeSettingsMap& routeMap, uint32_t mode, uint32_t driftCompensationQuality) {
  RecordFor(routeMap, mode).mDriftCompensationQuality.SetValue(driftCompensationQuality);
}

void DeviceModeSettings::InsertDefaultDeviceValue(DeviceModeSettingsMap& routeMap, uint32_t mode) {
  RecordFor(routeMap, mode).mStreamCullingPolicy[kDefaultVirtualDeviceType].SetValue(1);
}

void DeviceModeSettings::InsertDefaultDeviceDefaultModeValue(DeviceModeSettingsMap& routeMap) {
  RecordFor(routeMap, kRoutingDefaultMode).mSampleRateCullingPolicy[kDefaultVirtualDeviceType].SetValue(1);
}

void DeviceModeSettings::InsertDefaultModeQueryFlag(DeviceModeSettingsMap& routeMap) {
  RecordFor(routeMap, kRoutingDefaultMode).mQuerySvcd.SetValue(true);
}

const char* StreamCullingPolicyName(uint32_t policy) {
  switch (policy) {
    case 0: return "Cull < 24bit";
    case 1: return "Cull > 16bit";
    default: return "????";
  }
}

const char* SampleRateCullingPolicyName(uint32_t policy) {
  switch (policy) {
    case 0: return "Cull < 16KHz";
    case 1: return "Cull < 48KHz";
    default: return "????";
  }
}

Option<DSPChainConfigVector> FindDSPChainConfigVectorForModeOrDefault(const DeviceModeSettingsMap& routeMap,
                                                                      uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mDSPChainConfigurations);
}

Option<uint32_t> FindPreferredVirtualChannelsForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mPreferredNumVirtualChannels);
}

Option<uint32_t> FindForcedVirtualChannelsForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mForcedNumVirtualChannels);
}

Option<uint32_t> FindDeviceSettingForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mDriftCompensationAlgorithm);
}

Option<uint32_t> FindDeviceSetting2ForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mDriftCompensationQuality);
}

Option<bool> FindI2SSwapWorkaroundForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mI2SSwapWorkaround);
}

Option<bool> FindQueryFlagForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mQuerySvcd);
}

Option<uint32_t> FindFixedBlockSizeForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode) {
  return FindFieldForModeOrDefault(routeMap, mode, &DeviceModeSettings::mFixedBlockSize);
}

Option<uint32_t> FindStreamCullingPolicyForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode,
                                                         uint32_t virtualDeviceType) {
  return FindCullingPolicy(routeMap, mode, virtualDeviceType, &DeviceModeSettings::mStreamCullingPolicy,
                           "Found a stream culling policy:%s for mode:%s, device type:%s", StreamCullingPolicyName);
}

Option<uint32_t> FindSampleRateCullingPolicyForModeOrDefault(const DeviceModeSettingsMap& routeMap, uint32_t mode,
                                                             uint32_t virtualDeviceType) {
  return FindCullingPolicy(routeMap, mode, virtualDeviceType, &DeviceModeSettings::mSampleRateCullingPolicy,
                           "Found a sample rate culling policy:%s for mode:%s, device type:%s",
                           SampleRateCullingPolicyName);
}

Option<DSPChainConfigVector> GetOutputDSPChainConfigVector(uint32_t mode, const SystemAudioEffectsSettings& effects,
                                                           const std::vector<std::shared_ptr<Port>>& destinationPorts,
                                                           const ConnectionPropertiesMap& connectionProperties,
                                                           const DeviceModeSettingsMap& routeMap) {
  const PortConfigurationKey key(kPortConfigurationSide_Destination, mode, effects, SinglePortSubType(destinationPorts));
  Option<DSPChainConfigVector> fromConnection = connectionProperties.GetDSPListVector(key);
  if (fromConnection) return fromConnection;
  return FindDSPChainConfigVectorForModeOrDefault(routeMap, mode);
}

Option<DSPChainConfigVector> GetInputDSPChainConfigVector(uint32_t mode, const SystemAudioEffectsSettings& effects,
                                                          const ConnectionPropertiesMap& connectionProperties,
                                                          const std::vector<std::shared_ptr<Port>>& sourcePorts,
                                                          const std::vector<uint32_t>& requestedSubPortIDs) {
  const PortConfigurationKey key(kPortConfigurationSide_Source, mode, effects, SinglePortSubType(sourcePorts),
                                 requestedSubPortIDs);
  return connectionProperties.GetDSPListVector(key);
}

VirtualStreamFormatSettings GetVirtualStreamFormatSettings(const ConnectionPropertiesMap& connectionProperties,
                                                           const DeviceModeSettingsMap& routeMap,
                                                           uint32_t virtualDeviceType, uint32_t mode) {
  const PortConfigurationKey destination(kPortConfigurationSide_Destination, mode, 0);
  const PortConfigurationKey source(kPortConfigurationSide_Source, mode, 0);
  VirtualStreamFormatSettings settings;

  Option<uint32_t> preferred = connectionProperties.GetPreferredNumVirtualChannels(destination);
  if (!preferred) preferred = connectionProperties.GetPreferredNumVirtualChannels(source);
  if (!preferred) preferred = FindPreferredVirtualChannelsForModeOrDefault(routeMap, mode);
  settings.mPreferredNumVirtualChannels = preferred ? preferred.Value() : 0;

  Option<uint32_t> forced = connectionProperties.GetForcedNumVirtualChannels(destination);
  if (!forced) forced = connectionProperties.GetForcedNumVirtualChannels(source);
  if (!forced) forced = FindForcedVirtualChannelsForModeOrDefault(routeMap, mode);
  settings.mForcedNumVirtualChannels = forced ? forced.Value() : 0;

  const CorvailChannelLayout* layout = connectionProperties.GetForcedChannelLayout(destination);
  if (layout == nullptr) layout = connectionProperties.GetForcedChannelLayout(source);
  settings.mForcedChannelLayout = layout;
  settings.mForcedChannelLayoutFound = layout != nullptr;

  settings.mStreamCullingPolicy = FindStreamCullingPolicyForModeOrDefault(routeMap, mode, virtualDeviceType);
  settings.mSampleRateCullingPolicy = FindSampleRateCullingPolicyForModeOrDefault(routeMap, mode, virtualDeviceType);

  Option<uint32_t> blockSize = connectionProperties.GetFixedBlockSize(destination);
  if (!blockSize) blockSize = connectionProperties.GetFixedBlockSize(source);
  if (!blockSize) blockSize = FindFixedBlockSizeForModeOrDefault(routeMap, mode);
  settings.mFixedBlockSize = blockSize;
  return settings;
}

std::string DSPChainConfigVectorToString(const DSPChainConfigVector& list) {
  std::string text = "{ ";
  for (size_t index = 0; index < list.size(); ++index) {
    if (list[index] == nullptr) continue;
    text += "[ " + DSPChainConfigToString(*list[index]) + " ]";
    if (index + 1 != list.size()) text += ", ";
  }
  text += " }";
  return text;
}

}  // namespace ox
