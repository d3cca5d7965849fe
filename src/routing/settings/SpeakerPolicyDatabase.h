// How the product drives its built-in speaker; built once per process from the product number
// on first use, read-only afterwards (any non-IO thread, no lock).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ox {

// One layout of the speaker's channels: the data sources of its telemetry and of its outputs.
struct SpeakerChannelConfiguration {
  std::vector<uint32_t> mTelemetryDataSources;
  std::vector<uint32_t> mOutputDataSources;
};
// By configuration key, in ascending order.
using SpeakerChannelConfigurationMap = std::map<int32_t, SpeakerChannelConfiguration>;

struct SpeakerPolicyDatabase {
  // 1: the speaker alert alternate virtual device may be used.
  uint32_t alternateDeviceOption = 0;
  // Empty on products whose speaker has no channel layouts.
  SpeakerChannelConfigurationMap channelConfigurations;
};

const SpeakerPolicyDatabase& GetSpeakerPolicyDatabase();

}  // namespace ox
