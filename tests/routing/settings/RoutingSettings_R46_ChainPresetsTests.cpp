// The R46 family's chain presets: the channels each microphone preset selects and the set of the
// two graph tablets.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/ChainPresetBuilders.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
using Buses = std::vector<std::pair<uint32_t, uint32_t>>;

// Checks the chain presets built from channel lists the test passes in, then those in the graph
// tablets' options, then the lookup of one preset by name. Two helpers reduce a preset map to
// values that compare easily: the set of its names, and the channels a preset selects. The first
// two tests share one expected name set, to which the tablet test adds the voice processing graph.
std::set<std::string> Names(const ChainPresetMap& inPresets) {
  std::set<std::string> names;
  for (const auto& entry : inPresets) names.insert(entry.first);
  return names;
}

// The channels of the preset's 'chsl' action; none without one.
std::vector<uint32_t> SelectedChannels(const DSPGraphConfigData& inPreset) {
  std::vector<uint32_t> channels;
  for (const DSPGraphConfigProperty& action : inPreset.properties) {
    // The loop does not stop at the first match, so the channels of several such actions would
    // come out joined in one list.
    if (action.ID != FourCC("chsl")) continue;
    const TL::QB::ArrayRef map(TL::QB::FindValue(static_cast<QBDictionaryRef>(action.Info.get()), "ChannelSelectorMap"),
                               TL::QB::kRetain);
    for (QBIndex i = 0; i < map.size(); ++i) channels.push_back(TL::QB::convert_to_UInt32(map.at(i).get()));
  }
  return channels;
}

// Compared as a whole set, so an extra preset fails as surely as a dropped one. speaker_vp is not
// in it: the tablets' options add that name.
const std::set<std::string> kFamilyNames = {
    "speaker_general",       "speaker_latenight_general",      "speaker_movie",
    "speaker_latenight_movie", "speaker_measurement",          "speaker_raw",
    "speaker_ringtone",      "omni_mic_general",               "omni_mic_hearing_accessibility",
    "omni_mic_video_recording", "omni_mic_measurement",        "beamformed_mic_general",
    "beamformed_mic_video_recording", "beamformed_mic_measurement", "beamformed_mic_voice_messages",
    "beamformed_mic_voice_recognition", "nembra_barge_in",     "multicam_recording"};

TEST(R46ChainPresetsTest, TheMicrophonesSelectTheCallersChannels) {
  // The multicam list is the beam's channels followed by the omnidirectional ones, duplicates
  // kept: {1, 2} and {1} give {1, 2, 1}. With no omnidirectional channels, the beam's {1, 2}
  // remain alone.
  const struct {
    std::vector<uint32_t> omni, beam, multicam;
  } cases[] = {{{1}, {1, 2}, {1, 2, 1}}, {{3}, {3, 4}, {3, 4, 3}}, {{}, {1, 2}, {1, 2}}};
  for (const auto& c : cases) {
    const ChainPresetMap presets = RoutingSettings_R46::BuildChainPresets(c.omni, c.beam);
    EXPECT_EQ(Names(presets), kFamilyNames);
    for (const char* omni : {"omni_mic_general", "omni_mic_hearing_accessibility", "omni_mic_video_recording",
                             "omni_mic_measurement"}) {
      EXPECT_EQ(SelectedChannels(presets.at(omni)), c.omni) << omni;
    }
    for (const char* beam : {"beamformed_mic_general", "beamformed_mic_video_recording", "beamformed_mic_measurement",
                             "beamformed_mic_voice_messages", "beamformed_mic_voice_recognition"}) {
      EXPECT_EQ(SelectedChannels(presets.at(beam)), c.beam) << beam;
    }
    EXPECT_EQ(SelectedChannels(presets.at("multicam_recording")), c.multicam);
    EXPECT_EQ(presets.at("speaker_general").chainType, FourCC("clsp"));
    EXPECT_EQ(presets.at("nembra_barge_in").busChannelCounts, (Buses{{2, 2}, {2, 0}}));
    EXPECT_TRUE(presets.at("nembra_barge_in").properties.empty());
  }
}

TEST(R46ChainPresetsTest, TheGraphTabletsNameTheVoiceProcessingGraphAndFixTheirChannels) {
  const RoutingSettingsOptions options = RoutingSettings_R46::BuildRoutingSettingsOptions();
  EXPECT_EQ(options.mMicrophoneCount.Value(), 2u) << "whatever the device answers";
  ASSERT_TRUE(options.mChainPresets);
  const ChainPresetMap& presets = *options.mChainPresets;
  // A copy, because the shared set must stay without the tablets' extra name.
  std::set<std::string> names = kFamilyNames;
  names.insert("speaker_vp");
  EXPECT_EQ(Names(presets), names);
  const DSPGraphConfigData& vp = presets.at("speaker_vp");
  EXPECT_EQ(vp.graph, "speaker_vp");
  EXPECT_TRUE(vp.mrstrip.empty() && vp.propstrip.empty() && vp.properties.empty() && vp.volumeCommands.empty());
  EXPECT_TRUE(SelectedChannels(presets.at("beamformed_mic_general")).empty()) << "the graph's own order";
  EXPECT_EQ(SelectedChannels(presets.at("omni_mic_general")), std::vector<uint32_t>{1});
  // Not the joining seen in the first test: an empty beam list and {1} would give only {1}, yet
  // the tablets' multicam preset selects three channels.
  EXPECT_EQ(SelectedChannels(presets.at("multicam_recording")), (std::vector<uint32_t>{1, 1, 2}));
  EXPECT_EQ(presets.at("nembra_barge_in").busChannelCounts, (Buses{{2, 2}, {4, 0}}));
  EXPECT_EQ(presets.at("speaker_general").busChannelCounts, (Buses{{2, 4}}));
}

TEST(R46ChainPresetsTest, APresetThatMustBeThereAndIsNotIsAnOutOfRangeError) {
  ChainPresetMap presets = RoutingSettings_R46::BuildChainPresets({1}, {1, 2});
  // Comparing addresses shows that the lookup returns a reference into the caller's map and not a
  // copy.
  EXPECT_EQ(&FindChainPreset(presets, "speaker_raw"), &presets.at("speaker_raw"));
  try {
    FindChainPreset(presets, "speaker_nembra");
    ADD_FAILURE() << "found";
  } catch (const std::out_of_range& e) {
    // Standard libraries word this error differently, so the exact text ties the lookup to one
    // wording.
    EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
  }
}

}  // namespace
}  // namespace ox
