// How the product drives its built-in speaker; built once per process from the product number
// on first use, read-only afterwards (any non-IO thread, no lock).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "volume/VLVolumeCurve.h"

namespace ox {

enum SpeakerProtectionType : uint32_t {
  kSpeakerProtectionType_Default = 0,     // 'dflt'
  kOpenLoop = 1,                          // 'sprt'
  kSpeakerProtectionType_ClosedLoop = 2,  // 'clsp'
  kSpeakerProtectionType_ClosedLoopHost = 3,  // 'clhs', run in the host's DSP graph
};

// One layout of the speaker's channels: the data sources of its telemetry and of its outputs.
struct SpeakerChannelConfiguration {
  std::vector<uint32_t> mTelemetryDataSources;  // 'spV<n>' 'spI<n>' pairs, maybe 'sPD0' or 'sPD1'
  std::vector<uint32_t> mOutputDataSources;     // 'BotS', 'TopS'
};
// By configuration key, in ascending order.
using SpeakerChannelConfigurationMap = std::map<int32_t, SpeakerChannelConfiguration>;

struct SpeakerPolicyDatabase {
  using ChannelConfigurationEntry = std::pair<int32_t, SpeakerChannelConfiguration>;

  // Empties the configurations and inserts the entries in order; a repeated number keeps its
  // first entry.
  void SetSpeakerChannelConfigurations(const std::vector<ChannelConfigurationEntry>& inEntries);
  // The shared fillers; each writes every field.
  void BuildSpeakerPolicy_TwoSpeakers(const std::vector<uint32_t>& inTelemetry);
  void BuildSpeakerPolicy_OneLayoutWithTelemetry();
  void BuildSpeakerPolicy_NoTelemetry();
  void BuildSpeakerPolicy_Empty();

  // Empty on products whose speaker has no channel layouts.
  SpeakerChannelConfigurationMap channelConfigurations;
  uint32_t defaultChannelConfiguration = 0;
  uint32_t speakerProtectionType = kOpenLoop;
  uint32_t earplugDSP = 0;
  uint32_t speakerLayout = 0;
  uint32_t speakerTelemetryPort = 0;
  // 1: the speaker alert alternate virtual device may be used.
  uint32_t alternateDeviceOption = 0;
  uint32_t tapStreamDisabled = 0;  // non-zero: the speaker device must have no tap stream
  VLVolumeCurve speakerVolumeCurve;
};

// The database of the process's product.
const SpeakerPolicyDatabase& GetSpeakerPolicyDatabase();
// The database of a product, built anew; the process's answers (ducking, the DSP graph default,
// the tap stream capability) are asked as they stand.
SpeakerPolicyDatabase BuildSpeakerPolicyDatabase(uint32_t inProduct);

// True for product 0, else unless the device supports barge-in, or stereo recording on the
// phone class, or the "morvishEnabled" feature is on. Asked once per process.
bool LacksBargeInStereoAndMorvishSupport();

}  // namespace ox
