// The headset playback chains and graphs of one kind and mode, and their sets per mode, over the
// fixture strip "hs" (mstk, cfrk, mozs, cfrk, nbeq, voli and splm effects) and headphone presets.
// The program runs again with "EnableMRSPL" false: the sound-pressure meter is decided once.
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;
using oxtest::FC;
using oxtest::Find;
using oxtest::GraphPropertyIDs;
using oxtest::Masters;
using oxtest::PresetID;
using oxtest::Properties;
using oxtest::Types;

// Builds headset playback chains and graphs for many sub-types, modes and volume strategies, and
// compares the order of their processors, their presets, volume properties and log lines. The
// helpers reduce a description to plain lists, so one comparison covers both content and order.
// Where a sound-pressure meter is expected, it is the last block of a chain and the last volume
// property, and the expectations branch on the same run-time default that the code under test
// reads. The final test builds the full sets under both states of a feature flag and puts the flag
// back.
std::vector<std::string> PresetIDs(const DSPChainConfig& record) {
  std::vector<std::string> ids;
  for (const DSPBlockConfig* master : Masters(record.mBlocks)) ids.push_back(PresetID(*master));
  return ids;
}

// The property IDs that a 'ddpr' list of (port types, ID) pairs collects.
std::vector<uint32_t> DependentIDs(const DSPBlockConfig& config) {
  std::vector<uint32_t> ids;
  const VariType* list = Find(config, FC("ddpr"));
  // A missing list and an empty one look the same to the caller, so a test that cares about
  // absence has to look up 'ddpr' itself.
  if (list == nullptr) return ids;
  for (const VariType& pair : list->GetList()) ids.push_back(pair.GetPair().second.GetUInt32());
  return ids;
}

class HeadsetTest : public ChainSettingsTest {
 protected:
  // Throws if the chain has no block. The reference points into mRecord, so call this again after
  // each build and do not keep the result.
  const DSPBlockConfig& Graph() const { return *mRecord.mBlocks.at(0).at(0); }
  DSPChainConfig mRecord;
};

TEST_F(HeadsetTest, AWirelessMovieChainCarriesItsBlocksBypassedVolumeAndMeter) {
  GetHeadsetPlaybackDSPChain(mRecord, kHeadsetMovie, "hs", &mManager, FC("aa2d"), kVolumeStrategy_VolumeUnit, true);
  EXPECT_EQ(mRecord.mDeviceType, FC("dflt"));
  EXPECT_TRUE(Logged("Adding Volume MR (bypassed) for wireless headset aa2d for volume strategy 1"));
  // The two lists run in parallel: position by position, a processor type and the preset it must
  // carry. The strip's 'mstk' is missing because the movie chain does not use it, while the
  // late-night general chain further down does.
  std::vector<std::string> types{"cfrk", "mozs", "cfrk", "nbeq", "nbeq", "voli"};
  std::vector<std::string> presets{"cf0", "mozs", "cf1", "eq0", "aa2d", "voli"};
  const bool meter = RunTimeDefaults::EnableMRSPL();
  // The meter goes at the end, so the positions of all other blocks are the same in both runs of
  // the program.
  if (meter) {
    types.push_back("splm");
    presets.push_back("splm");
  }
  EXPECT_EQ(Types(mRecord.mBlocks), types);
  EXPECT_EQ(PresetIDs(mRecord), presets) << "the second 'cfrk' is the strip's second, the last 'nbeq' the headphones'";
  ASSERT_FALSE(mRecord.mSoftwareVolumeProperties.empty());
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties[0].mProperty, SoftwareVolumeFactory());
  // Without the meter nothing about dosimetry may be filled in: only the volume property remains,
  // and the device name and code keep their empty values. The checks after this block need a
  // meter.
  if (!meter) {
    EXPECT_EQ(mRecord.mSoftwareVolumeProperties.size(), 1u);
    EXPECT_TRUE(mRecord.mDosimetryDeviceName.empty());
    EXPECT_EQ(mRecord.mDosimetryDeviceCode, 0u);
    return;
  }
  const DSPBlockConfig& splm = *Masters(mRecord.mBlocks).back();
  EXPECT_EQ(DependentIDs(splm), (std::vector<uint32_t>{1, 64001, 64003}));
  EXPECT_EQ(oxtest::PropertyID(splm, 64002), "loudness") << "the loudness compensation preset";
  // Position 0 belongs to the volume and position 1 to the meter.
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 2u);
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties[1].mProperty->GetProcessorType(), FC("splm"));
  EXPECT_EQ(mRecord.mDosimetryDeviceName, "Lumets");
  // The sub-type passed to the builder comes back unchanged as the dosimetry code.
  EXPECT_EQ(mRecord.mDosimetryDeviceCode, FC("aa2d"));
}

TEST_F(HeadsetTest, AWirelessHeadsetsVolumeUnitIsBypassedUnlessItsStripSaysOtherwise) {
  // With a null manager there is no strip whose setting could replace the default, so property 21
  // must be 1, the bypass. Block 0 is the headphones' equaliser, which puts the volume unit at
  // position 1.
  GetHeadsetPlaybackDSPChain(mRecord, kHeadsetGeneral, "hs", nullptr, FC("aa2d"), kVolumeStrategy_VariableEQ, true);
  const DSPBlockConfig& volume = *Masters(mRecord.mBlocks).at(1);
  EXPECT_EQ(Find(volume, FC("dprt"))->GetUInt32(), FC("voli"));
  EXPECT_EQ(Properties(volume).at(21), VariType(uint32_t{1}));
  // The same strategy 2 is rejected for a wired headset in the first row of the table in the next
  // test.
  EXPECT_FALSE(Logged("Ignoring invalid volume strategy: 2")) << "any strategy but none, wireless";
}

TEST_F(HeadsetTest, InvalidValuesAndUntunedHeadsetsAreLoggedAndTheChainStillBuilt) {
  struct Case {
    // Signed and not an enumeration, so that a row can pass a chain type that does not exist.
    int32_t chainType;
    uint32_t subType;
    uint32_t strategy;
    bool wireless;
    std::vector<std::string> types;  // before the meter
    // Null where the row expects no particular line; the log is then not checked.
    const char* line;
  };
  // The first two rows differ only in the wireless flag: strategy 2 is ignored for the wired
  // headset, but the wireless one still gets its volume unit. Sub-type 0 adds no headphone
  // equaliser, so with strategy 1 only 'voli' is left. Chain type 7 is reported, yet the headphone
  // block is still built. The late-night row is the one that takes blocks from the strip.
  const Case cases[] = {
      {kHeadsetGeneral, FC("Hkw1"), 2, false, {"nbeq"}, "Ignoring invalid volume strategy: 2"},
      {kHeadsetGeneral, FC("Hkw1"), 2, true, {"nbeq", "voli"}, nullptr},
      {kHeadsetGeneral, FC("wdef"), 0, false, {"nbeq"}, "Skip loading tunings for headset sub-type: 'wdef'"},
      {kHeadsetGeneral, FC("ht47"), 0, false, {}, nullptr},
      {kHeadsetGeneral, 0, 1, false, {"voli"}, nullptr},
      {7, FC("zz99"), 0, false, {"nbeq"}, "GetHeadsetPlaybackDSPChain: Ignoring invalid HeadsetPlaybackDSPChainType: 7"},
      {kHeadsetLateNightGeneral, 0, 0, false, {"mstk", "cfrk", "nbeq"}, nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so a line logged by an earlier row cannot satisfy a later one. mRecord
    // is reused on purpose: leftover blocks would show up as extra types.
    mLog.Clear();
    GetHeadsetPlaybackDSPChain(mRecord, c.chainType, "hs", &mManager, c.subType, c.strategy, c.wireless);
    std::vector<std::string> types = c.types;
    if (RunTimeDefaults::EnableMRSPL()) types.push_back("splm");
    EXPECT_EQ(Types(mRecord.mBlocks), types) << c.chainType << " " << c.subType;
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(c.line)) << c.line;
    }
  }
  // An unknown sub-type gives a null pointer, not an empty string, so callers must test for it
  // before using the name.
  EXPECT_EQ(GetHeadsetTuningFileName(FC("zz99")), nullptr);
  EXPECT_TRUE(Logged("Invalid headset sub-type: 'zz99' not found in kDSPTuningHeadsetFilenames"));
  EXPECT_STREQ(HeadphoneMakerClass(0), "Unknown");
  EXPECT_STREQ(HeadphoneMakerClass(FC("zm08")), "Tumblets");
}

TEST_F(HeadsetTest, GraphsTakeTheHeadphonePresetAndTheirGraphProperties) {
  GetHeadsetPlaybackDSPGraph(mRecord, kHeadsetGeneral, "hs", "hs", &mManager, FC("Hkw1"), kVolumeStrategy_VolumeUnit,
                             false, "hs");
  EXPECT_EQ(mRecord.mName, "hs");
  const VariTypeMap properties = Properties(Graph());
  // The headphone preset is nested: the outer dictionary names the box it is meant for, and its
  // "Preset" entry is a second dictionary that holds the preset's own "id".
  const QBDictionaryRef boxPreset = properties.at(kGraphProperty_BoxPresets).GetQBDictionary();
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(boxPreset, "BoxName")), "MRNBandEQ");
  EXPECT_EQ(TL::QB::ConvertToStdString(
                TL::QB::FindValue(static_cast<QBDictionaryRef>(TL::QB::FindValue(boxPreset, "Preset")), "id")),
            "Hkw1");
  EXPECT_EQ(GraphPropertyIDs(Graph()), std::vector<uint32_t>{FC("byeq")});
  // The payloads differ in width: 'byeq' is four bytes, here all zero, while 'byvl' below is a
  // single byte.
  EXPECT_EQ(oxtest::GraphPropertyBytes(Graph(), FC("byeq")), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(DependentIDs(Graph()), (std::vector<uint32_t>{FC("spse"), FC("curv"), FC("sphs")}));
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 2u);
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties[0].mProperty, GraphVolumeFactory());
  // Copied out of the record, because the next build replaces the record's properties. The copy
  // keeps the object alive for the identity checks that follow.
  const auto plainMeter = mRecord.mSoftwareVolumeProperties[1].mProperty;

  // The voice-assistant graph: no preset, no port data, only the bypassed volume box.
  GetHeadsetPlaybackDSPGraph(mRecord, kHeadsetGeneral, "nembra_output", "nembra_output", &mManager, FC("aa2d"),
                             kVolumeStrategy_VolumeUnit, true, nullptr);
  EXPECT_EQ(Properties(Graph()).count(kGraphProperty_BoxPresets), 0u);
  EXPECT_EQ(Find(Graph(), FC("ddpr")), nullptr);
  EXPECT_EQ(GraphPropertyIDs(Graph()), std::vector<uint32_t>{FC("byvl")});
  EXPECT_EQ(oxtest::GraphPropertyBytes(Graph(), FC("byvl")), std::vector<uint8_t>{1});
  // The same object as before, although graph, strip and sub-type all changed: these graphs share
  // one meter property.
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties[1].mProperty, plainMeter);

  // A volume-limit graph: the earphones' meter, the hearing-level pairs, no volume bypass.
  GetHeadsetPlaybackDSPGraph(mRecord, kHeadsetGeneral, "headset_general_volumelimit", "hs", &mManager, FC("zm07"),
                             kVolumeStrategy_VolumeUnit, true, nullptr);
  // The first three IDs are those of the plain graph; the hearing-level pairs are appended after
  // them.
  EXPECT_EQ(DependentIDs(Graph()),
            (std::vector<uint32_t>{FC("spse"), FC("curv"), FC("sphs"), FC("hlpm"), FC("hlht")}));
  EXPECT_EQ(GraphPropertyIDs(Graph()), std::vector<uint32_t>{FC("byeq")});
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 2u);
  // Volume-limit graphs have a volume property of their own, apart from the one that the other
  // graphs share.
  EXPECT_NE(mRecord.mSoftwareVolumeProperties[0].mProperty, GraphVolumeFactory());
  const auto earphoneMeter = mRecord.mSoftwareVolumeProperties[1].mProperty;
  EXPECT_NE(earphoneMeter, plainMeter);
  // Without a volume strategy the volume property is left out, so the meter moves from position 1
  // to position 0.
  GetHeadsetPlaybackDSPGraph(mRecord, kHeadsetGeneral, "headset_general_volumelimit", "hs", &mManager, FC("aa2d"),
                             kVolumeStrategy_None, true, nullptr);
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 1u) << "no volume, the meter still";
  EXPECT_NE(mRecord.mSoftwareVolumeProperties[0].mProperty, earphoneMeter) << "not wired earphones";
  EXPECT_TRUE(Logged("Adding SW Volume Property to Headset Playback DSPGraph chain " + std::string(kTuningRootPath) +
                     "/Generic/OXT/headset_general_volumelimit.dspg"));

  // A later graph property comes first.
  DSPBlockConfig block;
  AddGraphProperty(block, MakeGraphDataProperty(FC("frst"), "a", 1));
  AddGraphProperty(block, MakeGraphDataProperty(FC("scnd"), "b", 1));
  // This ordering is why expected graph property lists read from the last one added back to the
  // first.
  EXPECT_EQ(GraphPropertyIDs(block), (std::vector<uint32_t>{FC("scnd"), FC("frst")}));
}

TEST_F(HeadsetTest, TheSetsFollowTheMovieRemapAndCarryTheirOwnChains) {
  // The flag belongs to the process, so its old state is kept and restored after the loop.
  const bool saved = tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general");
  const std::string generic = std::string(kTuningRootPath) + "/Generic/OXT/";
  for (const bool remapped : {false, true}) {
    tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", remapped);
    mLog.Clear();
    // Built inside the loop because the flag takes effect when the set is made; a set built
    // earlier would keep the old names.
    const HeadsetChainSettings graphs = MakeHeadsetGraphSettings(&mManager);
    // Entry 7: 'Hkw2' in the late-night movie mode.
    const char* const strip = remapped ? "headset_latenight_general" : "headset_latenight_movie";
    // With the flag off the entry uses chain type 3 and the movie strip; with it on, type 1 and
    // the general strip. The graph name is the same in both passes, so only type and strip may
    // change.
    EXPECT_EQ(graphs.mChains.mConfigs[7].mName, strip);
    EXPECT_TRUE(Logged(std::string("GetHeadsetPlaybackDSPGraph: ChainType: ") + (remapped ? "1" : "3") +
                       ", graph: headset_latenight_general, strip: " + strip));
    EXPECT_EQ(graphs.mVoiceAssistantOutput.mName, "nembra_output");
  }
  tellix::SetFeatureFlag("Orvex", "remap_movie_mode_to_general", saved);

  // Made after the flag is restored, so these chains follow the process's own setting.
  const HeadsetChainSettings chains = MakeHeadsetChainSettings(&mManager);
  for (const DSPChainConfig& entry : chains.mChains.mConfigs) EXPECT_EQ(entry.mDeviceType, FC("dflt"));
  if (RunTimeDefaults::EnableMRSPL()) {
    EXPECT_EQ(chains.mChains.mConfigs[8].mDosimetryDeviceCode, FC("Hkw1")) << "the sub-type goes to dosimetry";
  }
  // No 'splm' is added here even when the meter is enabled, and so this list and the single volume
  // property below need no branch.
  EXPECT_EQ(Types(chains.mVoiceAssistantOutput.mBlocks), (std::vector<std::string>{"nbeq", "voli"}));
  EXPECT_EQ(PresetIDs(chains.mVoiceAssistantOutput), (std::vector<std::string>{"aa2d", "voli"}));
  EXPECT_EQ(chains.mVoiceAssistantOutput.mSoftwareVolumeProperties.size(), 1u);
  ASSERT_EQ(Types(chains.mFixedGain.mBlocks), std::vector<std::string>{"fxgn"});
  const DSPBlockConfig& gain = *chains.mFixedGain.mBlocks[0][0];
  // The gain is stored as a list with one entry, -20.0, which matches the single channel in and
  // out checked below.
  EXPECT_EQ(Properties(gain).at(64002), VariType(VariTypeList{VariType(-20.0f)}));
  EXPECT_EQ(*Find(gain, FC("dpio")), oxtest::ChannelPairs({{1, 1}}));
}

}  // namespace
}  // namespace ox
