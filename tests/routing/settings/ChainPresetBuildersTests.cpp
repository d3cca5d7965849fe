// The chain presets of the graph phones: the files and actions each route's graph loads.
#include "routing/settings/ChainPresetBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ChainPresetTestSupport.h"
#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
using Buses = std::vector<std::pair<uint32_t, uint32_t>>;

// Copies an array of number arrays into plain vectors so that a whole nested value can be compared
// at once: one inner array of 1, 'dspg', 'oren' becomes {{1, 'dspg', 'oren'}}. The wrappers retain
// what they are given, so releasing them leaves the caller's reference as it was.
std::vector<std::vector<uint32_t>> NumberArrays(QBTypeRef inArray) {
  std::vector<std::vector<uint32_t>> result;
  const TL::QB::ArrayRef outer(inArray, TL::QB::kRetain);
  for (QBIndex i = 0; i < outer.size(); ++i) {
    const TL::QB::ArrayRef inner(outer.at(i).get(), TL::QB::kRetain);
    // Adds the row before its numbers are read, so an empty inner array still yields an empty row
    // and the later rows keep their positions.
    result.emplace_back();
    for (QBIndex j = 0; j < inner.size(); ++j) result.back().push_back(TL::QB::convert_to_UInt32(inner.at(j).get()));
  }
  return result;
}

// A phone's four microphones, each its own sub-port, the second bottom one last in the order.
class ChainPresetBuildersTest : public ::testing::Test {
 protected:
  ChainPresetBuildersTest() {
    for (const auto& [microphone, source] : {std::pair<uint32_t, uint32_t>{FourCC("fnt1"), FourCC("fmic")},
                                             {FourCC("btm1"), FourCC("imic")},
                                             {FourCC("bak1"), FourCC("smic")},
                                             {FourCC("btm2"), FourCC("bmic")}}) {
      // Each sub-port gets a single pattern, named after the microphone itself and fed by that
      // microphone's one data source.
      mSubPorts.emplace_back(microphone, FourCC("mcbt"), 0, std::vector<PolarPatternConfig>{{microphone, {source}}});
    }
    // A second pass on purpose: growing mSubPorts can move its elements, so addresses taken during
    // the first loop could dangle.
    for (const SubPortDescription& subPort : mSubPorts) mPhone.mBuiltInMicSubPorts.push_back(&subPort);
    mPhone.mBuiltInMicDefaultSubPort = &mSubPorts.front();
  }

  // Owns the descriptions that mPhone points to, so it must not grow or shrink once the
  // constructor has run.
  std::vector<SubPortDescription> mSubPorts;
  // The source order matches the sub-port order: 'imic' of the first bottom microphone is at
  // position 1 and 'bmic' of the second at 3, the same numbers the test expects as VPMicIndex.
  TransducerDatabase mPhone{{FourCC("fmic"), FourCC("imic"), FourCC("smic"), FourCC("bmic")}};
};

TEST_F(ChainPresetBuildersTest, TheGraphPhonesPresetsLoadTheirFilesWithTheirMicrophonesIndexes) {
  const ChainPresetMap presets = MakeChainPresets_P32(mPhone);
  ASSERT_EQ(presets.size(), 30u);

  // The second bottom microphone loads the first one's files under its own index.
  for (const auto& [second, first] : {std::pair<const char*, const char*>{"bottom_mic2_general", "bottom_mic_general"},
                                      {"bottom_mic2_measurement", "bottom_mic_measurement"}}) {
    // at() throws for a preset that is not in the map, so a renamed or dropped preset fails the
    // test instead of comparing empty data.
    const DSPGraphConfigData& a = presets.at(second);
    const DSPGraphConfigData& b = presets.at(first);
    EXPECT_EQ(a.graph, b.graph) << second;
    EXPECT_EQ(a.mrstrip, b.mrstrip) << second;
    EXPECT_EQ(a.propstrip, b.propstrip) << second;
    const QBTypeRef secondIndex = ActionValue(a, FourCC("firi"), "VPMicIndex");
    const QBTypeRef firstIndex = ActionValue(b, FourCC("firi"), "VPMicIndex");
    // ActionValue gives null when the preset lacks the action or it has no dictionary, so both
    // results are checked before they are converted.
    ASSERT_NE(secondIndex, nullptr);
    ASSERT_NE(firstIndex, nullptr);
    EXPECT_EQ(TL::QB::convert_to_UInt32(secondIndex), 3u) << second;
    EXPECT_EQ(TL::QB::convert_to_UInt32(firstIndex), 1u) << second;
    EXPECT_EQ(TL::QB::ConvertToStdString(ActionValue(a, FourCC("firi"), "ConfigName")), "mrfx-firf-qrnl");
  }

  // A preset's name does not fix its files: speaker_raw loads a graph of its own name with the
  // speaker_measurement strip, and speaker_movie below runs on the speaker_general graph.
  const DSPGraphConfigData& raw = presets.at("speaker_raw");
  EXPECT_EQ(raw.graph, "speaker_raw");
  EXPECT_EQ(raw.mrstrip, "speaker_measurement");
  EXPECT_EQ(raw.volumeCommands, std::vector<uint32_t>{FourCC("vugd")});
  const DSPGraphConfigData& movie = presets.at("speaker_movie");
  EXPECT_EQ(movie.graph, "speaker_general");
  EXPECT_EQ(movie.chainType, FourCC("clsp"));
  // ActionIDs keeps list order, so this fixes the sequence of the actions as well as the set.
  EXPECT_EQ(ActionIDs(movie), (std::vector<uint32_t>{FourCC("spim"), FourCC("iods"), FourCC("spts")}));
  EXPECT_EQ(NumberArrays(ActionValue(movie, FourCC("iods"), "IODelegates")),
            (std::vector<std::vector<uint32_t>>{{1, FourCC("dspg"), FourCC("oren")}}));
  EXPECT_EQ(movie.busChannelCounts, (Buses{{2, 2}, {4, 0}}));

  // Only the peripheral microphone points its beam the other way.
  for (const auto& [name, preset] : presets) {
    // Presets without a 'bidx' action are skipped. For those that have one, the expected flag is
    // the name comparison itself: true for mic_peripheral, false for the others. DataSourceOrder
    // must be false in either case.
    const QBTypeRef beam = ActionValue(preset, FourCC("bidx"), "BeamIndex");
    if (beam == nullptr) continue;
    EXPECT_EQ(TL::QB::convert_to_bool(beam), name == "mic_peripheral") << name;
    EXPECT_FALSE(TL::QB::convert_to_bool(ActionValue(preset, FourCC("rvrs"), "DataSourceOrder"))) << name;
  }
  EXPECT_EQ(presets.at("spatial_video_recording").busChannelCounts, (Buses{{4, 2}, {2, 0}})) << "demo flag off";
  EXPECT_EQ(NumberArrays(ActionValue(presets.at("stereo_recording"), FourCC("ddpr"), "DeviceSpecificProperties")),
            (std::vector<std::vector<uint32_t>>{{FourCC("pmbi"), FourCC("trim")}}));
  EXPECT_TRUE(presets.at("actuator_general").propstrip.empty());
  EXPECT_TRUE(presets.at("nembra_barge_in").properties.empty());
}

TEST_F(ChainPresetBuildersTest, Product27sSpeakersTakeTheirTelemetryFromTheSpeakerPolicy) {
  const ChainPresetMap presets = MakeChainPresets_P27(mPhone);
  // Built from the same phone, so a difference between the two maps comes from the builders and
  // not from the microphones.
  const ChainPresetMap graphPhone = MakeChainPresets_P32(mPhone);
  ASSERT_EQ(presets.size(), 30u);
  EXPECT_EQ(presets.count("speaker_protection"), 0u);
  // Taken from the policy rather than written as a number, so the test follows a change there:
  // with four telemetry sources in that entry, the second bus would have to be {4, 0}.
  const uint32_t telemetry = static_cast<uint32_t>(
      GetSpeakerPolicyDatabase().channelConfigurations.at(1).mTelemetryDataSources.size());
  for (const char* name : {"speaker_general", "speaker_ringtone", "speaker_raw"}) {
    const DSPGraphConfigData& preset = presets.at(name);
    EXPECT_EQ(preset.busChannelCounts, (Buses{{2, 2}, {telemetry, 0}})) << name;
    // The order matters here as well: 'spts' comes before 'iods', the reverse of their order in
    // the other builder's speaker_movie.
    EXPECT_EQ(ActionIDs(preset), (std::vector<uint32_t>{FourCC("spts"), FourCC("iods")})) << name;
    EXPECT_TRUE(TL::QB::convert_to_bool(ActionValue(preset, FourCC("spts"), "SetTelemetryDataSources"))) << name;
    EXPECT_EQ(preset.mrstrip, graphPhone.at(name).mrstrip) << name;
  }
  EXPECT_EQ(presets.at("mic_peripheral").busChannelCounts, (Buses{{4, 1}}));
  // The other microphone presets are the graph phones'.
  for (const char* name : {"bottom_mic2_general", "beamformed_mic_voice_recognition", "multicam_recording",
                           "stereo_recording", "nembra_barge_in"}) {
    // Compares graph, bus counts and action order, but not the values inside the actions.
    const DSPGraphConfigData& preset = presets.at(name);
    const DSPGraphConfigData& same = graphPhone.at(name);
    EXPECT_EQ(preset.graph, same.graph) << name;
    EXPECT_EQ(preset.busChannelCounts, same.busChannelCounts) << name;
    EXPECT_EQ(ActionIDs(preset), ActionIDs(same)) << name;
  }
}

// No partial map: a microphone the database lacks fails the whole build.
TEST_F(ChainPresetBuildersTest, AMissingMicrophoneFailsThePresets) {
  // Drops the pointer to 'btm2' and leaves mSubPorts alone, so the other three pointers and the
  // default sub-port stay valid and one microphone is the sole difference.
  mPhone.mBuiltInMicSubPorts.pop_back();
  EXPECT_THROW(MakeChainPresets_P32(mPhone), std::logic_error);
  EXPECT_THROW(MakeChainPresets_P27(mPhone), std::logic_error);
}

}  // namespace
}  // namespace ox
