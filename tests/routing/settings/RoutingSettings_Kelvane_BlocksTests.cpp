// Processor configurations: presets and bypass from strips, merged properties, channel layouts,
// preset and property-list processors, the channel selector and the small unit builders.
#include <stdexcept>
#include <string>

#include "ChainSettingsFixture.h"
#include "dsp/SampleRateInterestHandler.h"
#include "tellix/Tellix.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;
using oxtest::FC;
using oxtest::Find;
using oxtest::PresetID;
using oxtest::Properties;

// Holds the block list that the builders append to, and loads the strip files "s" and "spk" so
// that they can look up effects by strip name.
class BlockBuilderTest : public ChainSettingsTest {
 protected:
  BlockBuilderTest() {
    LoadModelStripFile(&mManager, "s", mModel.get());
    LoadModelStripFile(&mManager, "spk", mModel.get());
  }
  // Gives the one configuration of the one block appended so far. Callers must have appended a
  // block, because the size checks do not end the test before back() is used. The reference is
  // valid only until mBlocks is cleared.
  const DSPBlockConfig& Only() const {
    EXPECT_EQ(mBlocks.size(), 1u);
    EXPECT_EQ(mBlocks.back().size(), 1u);
    return *mBlocks.back().front();
  }
  DSPBlockList mBlocks;
};

// The index is counted afresh within each strip. Index 1 finds no second nbeq in the first strip,
// so the search moves on and takes the second strip's second one, preset C. Index 2 matches
// nowhere, and no preset is set.
TEST_F(BlockBuilderTest, StripPresetsComeFromTheIndexthMatchingEffectOfTheFirstStripThatHasIt) {
  const struct {
    const char* name;
    const char* strip;
    const char* subType;
    uint32_t index;
    // This is only a starting value. A matching effect replaces it with its own bypass, so 1 turns
    // into 0 for preset A, while without a match, or with a strip that was never loaded, it
    // stands.
    uint32_t initialBypass;
    const char* preset;     // "" for none
    bool bypassProperty;    // property 21 = 1
  } cases[] = {
      {"first strip's only match", "s", "nbeq", 0, 0, "A", false},
      {"second strip's second match", "s", "nbeq", 1, 0, "C", false},
      {"no third match", "s", "nbeq", 2, 0, "", false},
      {"initial bypass without a match", "s", "dccb", 0, 1, "", true},
      {"a match with bypass 0 clears it", "s", "nbeq", 0, 1, "A", false},
      {"a bypassed match", "s", "voli", 0, 0, "V0", true},
      {"a match without preset still bypasses", "s", "mozs", 0, 0, "", true},
      {"another maker's unit never matches", "s", "cfrk", 0, 0, "", false},
      {"a strip never loaded", "g", "nbeq", 0, 1, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DSPBlockConfig config = MakeDSPBlockConfig(c.strip, c.index, c.initialBypass, &mManager,
                                                     oxtest::Code(c.subType), nullptr);
    EXPECT_EQ(Find(config, FC("dprt"))->GetUInt32(), oxtest::Code(c.subType));
    EXPECT_EQ(Find(config, FC("dbic"))->GetUInt32(), 1u);
    EXPECT_EQ(PresetID(config), c.preset);
    // An effect that is not bypassed leaves the property map out altogether; it does not carry
    // property 21 with a value of 0.
    EXPECT_EQ(Find(config, FC("dprp")) != nullptr, c.bypassProperty);
    if (c.bypassProperty) {
      EXPECT_EQ(Properties(config), (VariTypeMap{{21u, VariType(1u)}}));
    }
  }
  // Without a manager there is nothing to look up, and just the type and the input bus count
  // remain.
  const DSPBlockConfig noManager = MakeDSPBlockConfig("s", 0, 0, nullptr, FC("nbeq"), nullptr);
  EXPECT_EQ(noManager.size(), 2u);
}

// Property 21 is in both maps and takes the new value 1, while 1000 is only in the old one and
// keeps 7.
TEST(ProcessorPropertiesTest, NewPropertiesWinAndOldOnesStay) {
  DSPBlockConfig config{{FC("dprp"), VariType(VariTypeMap{{21u, VariType(0u)}, {1000u, VariType(7u)}})}};
  MergeProcessorProperties(config, VariTypeMap{{21u, VariType(1u)}});
  EXPECT_EQ(Properties(config), (VariTypeMap{{21u, VariType(1u)}, {1000u, VariType(7u)}}));

  // Channel layouts work the other way round from properties: the first one written stays, so
  // neither {1, 4} nor the optional 6 replaces {2, 2}.
  SetProcessorIOChannels(config, 2, 2);
  SetProcessorIOChannels(config, 1, 4);
  SetOptionalIOChannels(config, 6u);
  EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{2, 2}}));
}

TEST(ProcessorPropertiesTest, AppendedBlocksHoldTheirOneConfiguration) {
  DSPBlockList blocks;
  const auto first = CopyDSPBlockConfig(DSPBlockConfig{{FC("dprt"), VariType(FC("nbeq"))}});
  AppendBlock(blocks, first);
  // A null strip name and a null manager are accepted here, and the block still gets its type.
  AddStripProcessorBlock(blocks, nullptr, 0, 0, nullptr, FC("cfrk"), nullptr);
  ASSERT_EQ(blocks.size(), 2u);
  // The block holds pointers, so this equality means the very configuration passed in was appended
  // and not a copy of it.
  EXPECT_EQ(blocks[0], DSPBlock{first});
  EXPECT_EQ(oxtest::Types(blocks), (std::vector<std::string>{"nbeq", "cfrk"}));
}

// The map counts channels from 1 and the property from 0, so {2, 2} becomes sources {1, 1}. The
// output count is the size of the map: an empty map with 3 inputs gives the layout {3, 0}.
TEST(ChannelSelectorTest, SourcesAreZeroBasedAndAZeroThrows) {
  const struct {
    std::vector<uint32_t> map;
    uint32_t inputs;
    VariTypeList sources;
    std::pair<uint32_t, uint32_t> channels;
  } cases[] = {
      {{1, 2}, 2, {VariType(0u), VariType(1u)}, {2, 2}},
      {{2, 2}, 2, {VariType(1u), VariType(1u)}, {2, 2}},
      {{}, 3, {}, {3, 0}},
  };
  for (const auto& c : cases) {
    DSPBlockList blocks;
    LoadChannelSelector(blocks, c.map, c.inputs);
    ASSERT_EQ(blocks.size(), 1u);
    const DSPBlockConfig& config = *blocks[0][0];
    EXPECT_EQ(Find(config, FC("dprt"))->GetUInt32(), FC("clsl"));
    EXPECT_EQ(Properties(config), (VariTypeMap{{FC("slcm"), VariType(c.sources)}}));
    EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({c.channels}));
  }
  DSPBlockList blocks;
  try {
    // A 0 in the map has no zero-based counterpart. It must throw before anything is appended,
    // which the empty list below confirms although the first entry was valid.
    LoadChannelSelector(blocks, {1, 0}, 2);
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "LoadChannelSelector() - Invalid channel configuration for Channel Selector");
  }
  EXPECT_TRUE(blocks.empty());
}

// A headphone preset that is found is used. An empty name falls back silently to the strip's own
// preset A, and a name that cannot be found falls back to it too, but logs two lines.
TEST_F(BlockBuilderTest, PresetEqualisersFallBackOrAppendNothing) {
  AddHeadphonesEQBlock(mBlocks, "s", &mManager, "hp");
  EXPECT_EQ(PresetID(Only()), "headphones");
  EXPECT_EQ(Find(Only(), FC("dbic")), nullptr);
  mBlocks.clear();
  AddHeadphonesEQBlock(mBlocks, "s", &mManager, "");
  EXPECT_EQ(PresetID(Only()), "A");
  EXPECT_TRUE(Lines().empty());
  mBlocks.clear();
  AddHeadphonesEQBlock(mBlocks, "s", &mManager, "missing");
  EXPECT_EQ(PresetID(Only()), "A");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Cannot find preset file Generic/Headphones/missing",
                                               "Could not load a tuning preset file with name missing"}));
  mBlocks.clear();
  // The log is emptied so that the last check sees only what the generic equaliser writes.
  mLog.Clear();

  AddGenericPresetEQBlock(mBlocks, "eq", &mManager);
  EXPECT_EQ(PresetID(Only()), "generic-eq");
  // The generic equaliser has no strip to fall back on. An unknown name logs a line and a null
  // name logs none, and neither appends a block, so the count stays at 1.
  AddGenericPresetEQBlock(mBlocks, "missing", &mManager);
  AddGenericPresetEQBlock(mBlocks, nullptr, &mManager);
  EXPECT_EQ(mBlocks.size(), 1u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Cannot find preset file Generic/OXT/missing"}));
}

// The list is carried as a property whose number depends on the processor: 1000 for sens and 4520
// for ocns.
TEST_F(BlockBuilderTest, PropertyListProcessorsCarryTheirListOrLogItsAbsence) {
  AddSensProcessorBlock(mBlocks, "spk", "sens", &mManager, mModel.get(), 2u);
  const DSPBlockConfig& sens = Only();
  EXPECT_EQ(Find(sens, FC("dprt"))->GetUInt32(), FC("sens"));
  EXPECT_EQ(oxtest::PropertyID(sens, 1000), "sens");
  EXPECT_EQ(Properties(sens).at(3700), VariType(0u));
  // The channel count of 2 given to the sens builder ends up as an equal input and output layout,
  // while the 3 given to ocns below is stored under dboc.
  EXPECT_EQ(*Find(sens, FC("dpio")), oxtest::ChannelPairs({{2, 2}}));
  mBlocks.clear();

  AddOcnsProcessorBlock(mBlocks, "spk", &mManager, "ocns", mModel.get(), 3u);
  EXPECT_EQ(oxtest::PropertyID(Only(), 4520), "ocns");
  EXPECT_EQ(Properties(Only()).at(4521), VariType(1u));
  EXPECT_EQ(Find(Only(), FC("dboc"))->GetUInt32(), 3u);
  mBlocks.clear();

  // A list that cannot be found does not stop the block from being added. It then carries only
  // property 4521, and the log names the model and the list.
  AddOcnsProcessorBlock(mBlocks, "spk", &mManager, "missing", mModel.get(), boost::none);
  EXPECT_EQ(Properties(Only()), (VariTypeMap{{4521u, VariType(1u)}}));
  EXPECT_TRUE(Logged("Could not load disk tunings for M1 using plist file missing"));
  mBlocks.clear();

  // A null strip name or an empty list name is a caller's mistake and throws std::logic_error,
  // unlike a list that is merely missing. The list was cleared above, so the final check shows
  // that nothing was appended before the throw.
  EXPECT_THROW(AddOcnsProcessorBlock(mBlocks, nullptr, &mManager, "ocns", mModel.get(), boost::none), std::logic_error);
  EXPECT_THROW(AddOcnsProcessorBlock(mBlocks, "spk", &mManager, "", mModel.get(), boost::none), std::logic_error);
  EXPECT_THROW(AddFIRFilterBlock(mBlocks, "spk", &mManager, 1, "", mModel.get()), std::logic_error);
  EXPECT_THROW(AddFIRFilterBlock(mBlocks, nullptr, &mManager, 1, "fir", mModel.get()), std::logic_error);
  EXPECT_TRUE(mBlocks.empty());
}

// Two identical calls must append two blocks that point to a single handler record, which is why
// the last check compares addresses.
TEST_F(BlockBuilderTest, FIRFiltersNameTheirCoefficientsForTheRateHandler) {
  AddFIRFilterBlock(mBlocks, "spk", &mManager, 3, "fir", mModel.get());
  AddFIRFilterBlock(mBlocks, "spk", &mManager, 3, "fir", mModel.get());
  ASSERT_EQ(mBlocks.size(), 2u);
  const DSPBlockConfig& config = *mBlocks[0][0];
  EXPECT_EQ(PresetID(config), "firf0");
  // The configuration stores the record as an untyped pointer, so this cast has to name the type
  // the builder stored.
  const auto* handler = static_cast<const SampleRateInterestHandlerConfig*>(Find(config, FC("sihc"))->GetPointer());
  EXPECT_EQ(handler->mImpulseResponseSelector, 3u);
  // The path is put together from the tuning root, the model's folder, MR and the list name with
  // ".plist" added.
  EXPECT_EQ(handler->mConfigPath, std::string(kTuningRootPath) + "/M1/MR/fir.plist");
  EXPECT_EQ(handler->mPropertyID, 4501u);
  EXPECT_EQ(Find(*mBlocks[1][0], FC("sihc"))->GetPointer(), handler) << "equal records are shared";
}

// Only a channel count of 1 gives a single gain; every other count tested, 0 included, gives two.
// The layout still keeps the full count, so 6 channels get two gains and the layout {6, 6}.
TEST(UnitBuilderTest, FixedGainsHoldAtMostTwoGains) {
  const struct {
    uint32_t channels;
    size_t gains;
  } cases[] = {{1, 1}, {2, 2}, {6, 2}, {0, 2}};
  for (const auto& c : cases) {
    DSPBlockList blocks;
    AddFixedGainBlock(blocks, c.channels, -3.5f);
    const DSPBlockConfig& config = *blocks.at(0).at(0);
    EXPECT_EQ(Find(config, FC("dprt"))->GetUInt32(), FC("fxgn"));
    // The parentheses make a list of c.gains equal entries. Braces would make a list of two
    // different values instead.
    EXPECT_EQ(Properties(config).at(64002), VariType(VariTypeList(c.gains, VariType(-3.5f)))) << c.channels;
    EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{c.channels, c.channels}}));
  }
}

// For mstk the lowest option bit becomes property 6602: 3 gives 1, 2 gives 0, and no options leave
// it out. For mdp2 a false flag writes 64003 as 2, while a true flag writes nothing even with
// options given.
TEST_F(BlockBuilderTest, OptionBitsAndTheFlagSetTheDynamicsProperties) {
  const struct {
    const char* subType;
    bool flag;
    boost::optional<uint32_t> options;
    VariTypeMap properties;
  } cases[] = {
      {"mstk", true, 3u, {{6602u, VariType(1u)}}},
      {"mstk", true, 2u, {{6602u, VariType(0u)}}},
      {"mstk", true, boost::none, {}},
      {"mdp2", false, boost::none, {{64003u, VariType(2u)}}},
      {"mdp2", true, 1u, {}},
  };
  for (const auto& c : cases) {
    DSPBlockList blocks;
    AddStripProcessorBlockWithOptions(blocks, "spk", 0, &mManager, oxtest::Code(c.subType), c.flag, c.options);
    const DSPBlockConfig& config = *blocks.at(0).at(0);
    EXPECT_EQ(Properties(config), c.properties) << c.subType;
    EXPECT_EQ(PresetID(config), std::string(c.subType) + "0");
  }
  // Index 1 picks the strip's second voli effect, hence preset voli1, and the count of 0 is passed
  // on as the layout {0, 0}.
  AddVolumeProcessorBlock(mBlocks, "spk", 1, &mManager, 0u);
  EXPECT_EQ(PresetID(Only()), "voli1");
  EXPECT_EQ(Find(Only(), FC("dbic")), nullptr);
  EXPECT_EQ(Properties(Only()), (VariTypeMap{{64001u, VariType(1u)}}));
  EXPECT_EQ(*Find(Only(), FC("dpio")), oxtest::ChannelPairs({{0, 0}}));
  mBlocks.clear();
  AddHappProcessorBlock(mBlocks, "spk", &mManager);
  EXPECT_EQ(*Find(Only(), FC("dpio")), oxtest::ChannelPairs({{2, 1}}));
}

// The block is left out only when the device type is clhs and the hosting flag is on. Either one
// alone still appends it, as the second and fourth rows show.
TEST_F(BlockBuilderTest, SpeakerProtectionCarriesItsTuningUnlessTheDeviceHostsIt) {
  const struct {
    const char* name;
    uint32_t deviceType;
    bool hostedFlag;
    const char* subType;
    uint32_t protection;
    bool appended;
    bool assertion;
  } cases[] = {
      {"closed-loop spp3", FC("clsp"), false, "spp3", 2, true, false},
      {"open-loop spp3", FC("sprt"), true, "spp3", 1, true, false},
      {"device-hosted", FC("clhs"), true, "spp3", 3, false, false},
      {"device-hosted without the flag", FC("clhs"), false, "spp3", 3, true, false},
      {"open-loop spp2", FC("sprt"), false, "spp2", 1, true, false},
      {"closed-loop spp2", FC("clsp"), false, "spp2", 2, true, true},
  };
  // The product's own ducking switch would also hand protection to the device.
  const bool ducking = tellix::IsFeatureEnabled("Orvex", "nembra_ducking_for_speaker");
  // The earlier value is kept in a local and put back after the loop, because feature flags are
  // shared by the whole process.
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is set before the record is initialized, so the initialization and the builder both
    // run under the same setting.
    tellix::SetFeatureFlag("Orvex", "spp_hal_graph", c.hostedFlag);
    DSPChainConfig record;
    InitDSPChainConfig(record, "spk", c.deviceType);
    // Dropping what the initialization logged leaves only the builder's own lines for the
    // assertion check.
    mLog.Clear();
    AddSpeakerProtectionBlock(record, "spk", &mManager, mModel.get(), "-mrfx-spp3-qrnl", oxtest::Code(c.subType),
                              c.protection, 4u);
    // Switched off again before the size check below, which can leave the test early.
    tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
    // The assertion is only logged: closed-loop spp2 reports it and its block is appended all the
    // same.
    EXPECT_EQ(Logged("ASSERTION FAILURE: \"MR subtype spp2 requires SpeakerProtectionType::kOpenLoop\""), c.assertion);
    ASSERT_EQ(record.mBlocks.size(), c.appended ? 1u : 0u);
    if (!c.appended) continue;
    const DSPBlockConfig& config = *record.mBlocks[0][0];
    const bool spp3 = std::string(c.subType) == "spp3";
    EXPECT_EQ(PresetID(config), std::string(c.subType) + "0");
    EXPECT_EQ(oxtest::PropertyID(config, 64003), "protection");
    // spp3 lists 64001 under ddpr and spp2 has an empty list there, but the key is present for
    // both.
    EXPECT_EQ(*Find(config, FC("ddpr")), VariType(spp3 ? VariTypeList{VariType(64001u)} : VariTypeList{}));
    EXPECT_EQ(Properties(config).count(64004), spp3 ? 1u : 0u);
    if (spp3) {
      // Property 64004 is 1 only for protection value 2; values 1 and 3 both give 0.
      EXPECT_EQ(Properties(config).at(64004), VariType(c.protection == 2 ? 1u : 0u));
      EXPECT_EQ(Properties(config).at(64002), VariType(0u));
    }
    EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{4, 4}}));
  }
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", ducking);
}

TEST(UnitBuilderTest, VolumeOnlyChainsShareOneVariableEQProperty) {
  DSPChainConfig first;
  DSPChainConfig second;
  // A leftover name shows that the function resets the record it is given and does not merely add
  // to it.
  first.mName = "stale";
  GetVolumeOnlyDSPChain(first);
  GetVolumeOnlyDSPChain(second);
  EXPECT_TRUE(first.mName.empty());
  EXPECT_EQ(first.mDeviceType, FC("dflt"));
  EXPECT_EQ(oxtest::Types(first.mBlocks), (std::vector<std::string>{"vrq2", "cfrk"}));
  for (const DSPBlock& block : first.mBlocks) {
    EXPECT_EQ(block.front()->size(), 2u) << "type and input bus count only";
  }
  ASSERT_EQ(first.mSoftwareVolumeProperties.size(), 1u);
  const auto& property = first.mSoftwareVolumeProperties[0].mProperty;
  // The cast yields null unless the object really is a VariableEQVolumeProperty, so this checks
  // the concrete class behind the interface.
  EXPECT_NE(dynamic_cast<const VariableEQVolumeProperty*>(property.get()), nullptr);
  EXPECT_EQ(property->GetProcessorType(), FC("vrq2"));
  // Compares the pointers themselves: both chains must hold the same property object, so a change
  // made through one is seen by the other.
  EXPECT_EQ(property, second.mSoftwareVolumeProperties.at(0).mProperty);
}

}  // namespace
}  // namespace ox
