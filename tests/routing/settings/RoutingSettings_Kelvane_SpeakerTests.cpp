// Built-in speaker chains: the processors of each chain type with their strip effects, the
// protection scheme's device type, the volume and thermal properties, and the refused requests.
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "tellix/Tellix.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::FC;
using oxtest::Find;
using oxtest::Properties;

// Each block as its type and the fixture preset it took ("nbeq nbeq1"; "voli " without one).
std::vector<std::string> Sequence(const DSPBlockList& blocks) {
  // Only the first configuration of a block is read, so every block needs at least one. Type and
  // preset are joined so that a single comparison covers both the order and the strip effect
  // taken.
  std::vector<std::string> sequence;
  const std::vector<std::string> types = oxtest::Types(blocks);
  for (size_t i = 0; i < blocks.size(); ++i) sequence.push_back(types[i] + " " + oxtest::PresetID(*blocks[i][0]));
  return sequence;
}

// Every build writes to the same mRecord, so a test that needs an earlier result must copy it
// before building again.
class SpeakerChainTest : public oxtest::ChainSettingsTest {
 protected:
  // Open loop and volume unit 0 are the defaults because most tests vary only the type and the
  // strategy. Exceptions pass through, leaving mRecord as the builder left it.
  void Build(uint32_t type, uint32_t strategy, uint32_t protection = kSpeakerProtection_OpenLoop,
             uint32_t volumeUnit = 0) {
    GetBuiltInSpeakerDSPChain(mRecord, type, "spk", mModel.get(), &mManager, protection, strategy, "-mrfx-spp3-qrnl",
                              FC("mdp2"), volumeUnit);
  }
  // Gives plain addresses so that the tables can check identity: a chain has to hold the shared
  // property itself, and an equal copy would fail.
  std::vector<const void*> SoftwareProperties() const {
    std::vector<const void*> properties;
    for (const auto& entry : mRecord.mSoftwareVolumeProperties) properties.push_back(entry.mProperty.get());
    return properties;
  }
  DSPChainConfig mRecord;
};

TEST_F(SpeakerChainTest, EachChainTypeRunsItsProcessorsInOrder) {
  // These comparisons rely on a factory returning the same property at every call.
  const void* vol = SoftwareVolumeFactory().get();
  const void* veq = LoudspeakerVariableEQFactory().get();
  // The last column is the occurrence of voli that thermal control drives. Type 3 shows how it
  // moves: with strategy 1 the software volume is voli0 and thermal control gets voli1, so {1};
  // with strategy 2 the volume is vrq2, voli0 is free for thermal control, and the entry is {0}.
  // Type 4 instead has both voli blocks on preset voli0.
  const struct {
    uint32_t type;
    uint32_t strategy;
    std::vector<std::string> blocks;
    std::vector<const void*> software;
    std::vector<uint32_t> thermal;  // occurrences
  } cases[] = {
      {0, 1, {"nbeq nbeq0", "mdp2 mdp20", "voli voli0", "nbeq nbeq1", "mdp2 mdp21", "nbeq nbeq2", "sfcl sfcl0",
              "spp3 spp30", "sfcl sfcl1"}, {vol}, {}},
      {1, 1, {"nbeq nbeq0", "mdp2 mdp20", "voli voli0", "nbeq nbeq1", "mdp2 mdp21", "nbeq nbeq2", "sfcl sfcl0",
              "voli voli1", "spp3 spp30", "sfcl sfcl1"}, {vol}, {1}},
      {2, 2, {"nbeq nbeq0", "mozs mozs0", "vrq2 vrq20", "mdp2 mdp20", "nbeq nbeq1", "cfrk cfrk0", "spp3 spp30"},
       {veq}, {}},
      {3, 1, {"nbeq nbeq0", "mozs mozs0", "voli voli0", "mdp2 mdp20", "nbeq nbeq1", "cfrk cfrk0", "voli voli1",
              "spp3 spp30"}, {vol}, {1}},
      {3, 2, {"nbeq nbeq0", "mozs mozs0", "vrq2 vrq20", "mdp2 mdp20", "nbeq nbeq1", "cfrk cfrk0", "voli voli0",
              "spp3 spp30"}, {veq}, {0}},
      {4, 1, {"nbeq nbeq0", "mozs mozs0", "rosh rosh0", "mbeq mbeq0", "voli voli0", "mstk mstk0", "mbeq mbeq1",
              "cfrk cfrk0", "plug plug0", "cdly cdly0", "voli voli0", "spp3 spp30"}, {vol}, {0}},
      {6, 0, {"dccb dccb0", "vben vben0", "mozs mozs0", "rosh rosh0", "tmst tmst0", "mstk mstk0", "tmst tmst1",
              "buzk buzk0", "cfrk cfrk0", "plug plug0", "cdly cdly0", "spp3 spp30"}, {}, {}},
      {7, 2, {"dccb dccb0", "vben vben0", "mozs mozs0", "rosh rosh0", "axtc axtc0", "tmst tmst0", "cdly cdly0",
              "vrq2 vrq20", "mstk mstk0", "tmst tmst1", "buzk buzk0", "cfrk cfrk0", "plug plug0", "voli voli0",
              "spp3 spp30"}, {AxtcVolumeFactory().get(), veq}, {0}},
      {8, 2, {"ldnm ldnm0", "dccb dccb0", "vben vben0", "mozs mozs0", "rosh rosh0", "axtc axtc0", "tmst tmst0",
              "vrq2 vrq20", "mstk mstk0", "tmst tmst1", "buzk buzk0", "cfrk cfrk0", "plug plug0", "spp3 spp30"},
       {LdnmVolumeFactory().get(), AxtcVolumeFactory().get(), veq}, {}},
      {9, 1, {"nbeq nbeq0", "mozs mozs0", "voli voli0", "mdp2 mdp20", "nbeq nbeq1", "rosh rosh0", "mbeq mbeq0",
              "cfrk cfrk0", "spp3 spp30"}, {vol}, {}},
      {10, 2, {"rosh rosh0"}, {}, {}},
      {13, 1, {"ldnm ldnm0", "vben vben0", "tmst tmst0", "voli voli0", "mdp2 mdp20", "tmst tmst1", "cfrk cfrk0",
               "spp3 spp30", "rosh rosh0"}, {nullptr, vol}, {}},
      {25, 2, {"rosh rosh0", "mbeq mbeq0", "vrq2 vrq20", "cfrk cfrk0", "cdly cdly0", "voli voli1", "spp3 spp30"},
       {veq}, {1}},
      {31, 1, {"voli voli0", "sfcl sfcl0", "voli voli1", "spp3 spp30", "sfcl sfcl1"}, {vol}, {1}},
      {35, 0, {"sfcl sfcl0", "spp3 spp30", "sfcl sfcl1", "rosh rosh0"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " strategy " + std::to_string(c.strategy));
    Build(c.type, c.strategy);
    EXPECT_EQ(mRecord.mName, "spk");
    EXPECT_EQ(mRecord.mDeviceType, FC("sprt"));
    EXPECT_EQ(Sequence(mRecord.mBlocks), c.blocks);
    // Taken as a copy because type 13's first address cannot be known beforehand. It is blanked to
    // match the nullptr in the table, and the checks after the loop cover that property.
    std::vector<const void*> software = SoftwareProperties();
    // Type 13 keeps an 'ldnm' property of its own.
    if (c.type == 13 && !software.empty()) software[0] = nullptr;
    EXPECT_EQ(software, c.software);
    std::vector<uint32_t> thermal;
    for (const auto& entry : mRecord.mThermalVolumeProperties) {
      EXPECT_EQ(entry.mProperty, ThermalVolumeFactory());
      thermal.push_back(entry.mOccurrence);
    }
    EXPECT_EQ(thermal, c.thermal);
  }
  // Type 13 is built again to show that its ldnm property has the same processor type as type 8's
  // but is a different object, so the two volumes do not move together.
  const void* type8Ldnm = LdnmVolumeFactory().get();
  Build(13, 2);
  EXPECT_NE(mRecord.mSoftwareVolumeProperties.at(0).mProperty.get(), type8Ldnm);
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties.at(0).mProperty->GetProcessorType(), FC("ldnm"));
}

TEST_F(SpeakerChainTest, BlocksCarryTheirUnitsSettings) {
  // Type 0 runs mdp2 twice, at indices 1 and 4. Only the first carries the setting under 64003.
  Build(0, 1);
  EXPECT_EQ(Properties(*mRecord.mBlocks[1][0]), (VariTypeMap{{64003u, VariType(2u)}})) << "the first dynamics";
  EXPECT_TRUE(Properties(*mRecord.mBlocks[4][0]).empty());
  // With strategy 1, index 6 of type 3 is voli1, the block under thermal control, and not the
  // software volume at index 2.
  Build(3, 1);
  const DSPBlockConfig& thermal = *mRecord.mBlocks[6][0];
  EXPECT_EQ(Properties(thermal), (VariTypeMap{{64001u, VariType(1u)}}));
  EXPECT_EQ(*Find(thermal, FC("dpio")), oxtest::ChannelPairs({{0, 0}}));
  // Index 5 of type 4 is mstk.
  Build(4, 1);
  EXPECT_EQ(Properties(*mRecord.mBlocks[5][0]), (VariTypeMap{{6602u, VariType(1u)}}));

  // Type 10 consists of rosh alone, which makes its properties, channel pair and delegate entry
  // easy to check in isolation.
  Build(10, 0);
  const DSPBlockConfig& rosh = *mRecord.mBlocks.at(0).at(0);
  EXPECT_EQ(Properties(rosh), (VariTypeMap{{64002u, VariType(1u)}}));
  EXPECT_EQ(*Find(rosh, FC("dpio")), oxtest::ChannelPairs({{2, 4}}));
  const VariTypeList roshDelegate{VariType(VariTypePair(VariType(FC("rosh")), VariType(0u)))};
  EXPECT_EQ(*Find(rosh, FC("iods")), VariType(VariTypePair(VariType(1u), VariType(roshDelegate))));
  // Index 4 of type 7 is axtc. Its delegate entry is keyed by orie, where the one for rosh is
  // keyed by 0.
  Build(7, 2);
  const VariTypeList axtcDelegate{VariType(VariTypePair(VariType(FC("axtc")), VariType(FC("orie"))))};
  EXPECT_EQ(*Find(*mRecord.mBlocks[4][0], FC("iods")), VariType(VariTypePair(VariType(1u), VariType(axtcDelegate))));
  // In type 9 rosh sits at index 5 and goes from 2 to 4 channels, so mbeq, cfrk and spp3 at
  // indices 6 to 8 must all be set to 4 in and 4 out.
  Build(9, 1);
  for (size_t block = 6; block < 9; ++block) {
    EXPECT_EQ(*Find(*mRecord.mBlocks[block][0], FC("dpio")), oxtest::ChannelPairs({{4, 4}})) << block;
  }

  // A second entry joins the existing list in call order instead of replacing it. The leading
  // number is shared by the whole list, and after calls with 1 and then 0 it is 0.
  DSPBlockConfig config;
  AddIODelegateEntry(config, FC("rosh"), 0, 1);
  AddIODelegateEntry(config, FC("axtc"), FC("orie"), 0);
  EXPECT_EQ(*Find(config, FC("iods")),
            VariType(VariTypePair(VariType(0u), VariType(VariTypeList{roshDelegate.front(), axtcDelegate.front()}))));
}

TEST_F(SpeakerChainTest, MeasurementTypesUseTheStripsTheManagerHolds) {
  const struct {
    uint32_t type;
    bool loads;
  } cases[] = {{30, false}, {32, false}, {33, false}, {34, false}, {31, true}, {22, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The fixture's manager may already hold the "spk" strip, which would hide whether the builder
    // loads it. A fresh one gives presets only if this call read the file.
    TuningPListMgr fresh(kTuningRootPath);
    mLog.Clear();
    GetBuiltInSpeakerDSPChain(mRecord, c.type, "spk", mModel.get(), &fresh, 1, 2, "-mrfx-spp3-qrnl", FC("mdp2"), 0);
    EXPECT_EQ(oxtest::PresetID(*mRecord.mBlocks.at(0).at(0)).empty(), !c.loads);
    // The second probe names a strip that does not exist: types that load log the missing file,
    // and types that rely on the manager's contents stay quiet. Both still build their blocks.
    GetBuiltInSpeakerDSPChain(mRecord, c.type, "missing", mModel.get(), &fresh, 1, 2, "-mrfx-spp3-qrnl", FC("mdp2"), 0);
    EXPECT_EQ(Logged("Cannot find strips file M1/OXT/missing"), c.loads);
    EXPECT_FALSE(mRecord.mBlocks.empty()) << "blocks without presets";
  }
}

TEST_F(SpeakerChainTest, ProtectionSchemesChooseTheDeviceType) {
  // Feature flags outlive the test, so the current value is saved here and put back at the end.
  const bool ducking = tellix::IsFeatureEnabled("Orvex", "nembra_ducking_for_speaker");
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", false);
  // Protection 3 appears twice because the hosted flag removes the spp3 block while the device
  // type stays clhs. The unknown value 7 logs an assertion, then gets the default device type and
  // keeps its block.
  const struct {
    uint32_t protection;
    bool hostedFlag;
    uint32_t deviceType;
    bool protectionBlock;
    bool assertion;
  } cases[] = {
      {0, false, FC("dflt"), true, false}, {1, false, FC("sprt"), true, false}, {2, false, FC("clsp"), true, false},
      {3, false, FC("clhs"), true, false}, {3, true, FC("clhs"), false, false}, {7, false, FC("dflt"), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protection);
    tellix::SetFeatureFlag("Orvex", "spp_hal_graph", c.hostedFlag);
    mLog.Clear();
    Build(2, 2, c.protection);
    // Switched off straight after the build, so the flag cannot leak into the next case or into
    // another test.
    tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
    EXPECT_EQ(mRecord.mDeviceType, c.deviceType);
    EXPECT_EQ(Sequence(mRecord.mBlocks).back() == "spp3 spp30", c.protectionBlock);
    // Type 2 with strategy 2 has seven blocks and ends in spp3, so losing only that one leaves
    // six.
    EXPECT_EQ(mRecord.mBlocks.size(), c.protectionBlock ? 7u : 6u);
    EXPECT_EQ(Logged("ASSERTION FAILURE: \"Unsupported speaker protection type: 7\""), c.assertion);
  }
  tellix::SetFeatureFlag("Orvex", "nembra_ducking_for_speaker", ducking);
}

TEST_F(SpeakerChainTest, RefusedRequestsThrowOrAreLogged) {
  Build(2, 2, 1, 1);
  const std::vector<std::string> unitOne = Sequence(mRecord.mBlocks);
  Build(2, 2, 1, 0);
  EXPECT_EQ(Sequence(mRecord.mBlocks), unitOne) << "volume unit 1 is 0";

  // A marker: if it survives, the volume unit was refused before the builder touched the record.
  mRecord.mName = "kept";
  // Caught by hand because the text matters too: the exception carries the raw format with %d,
  // while the log line has the number filled in.
  try {
    Build(2, 2, 1, 2);
    ADD_FAILURE() << "no throw";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "unsupported volume unit (%d)");
  }
  EXPECT_EQ(mRecord.mName, "kept");
  EXPECT_TRUE(Logged("EXCEPTION (std::logic_error): \"unsupported volume unit (2)\""));

  // This refusal comes later than the one for the volume unit: the name is already set and the old
  // blocks and volumes are gone when type 7 rejects strategy 1.
  EXPECT_THROW(Build(7, 1), std::logic_error);
  EXPECT_EQ(mRecord.mName, "spk");
  EXPECT_TRUE(mRecord.mBlocks.empty());
  EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());

  // For type 2 an unknown strategy is only logged, and the chain is built without its volume
  // block.
  Build(2, 5);
  EXPECT_TRUE(Logged("Ignoring invalid volume strategy: 5"));
  EXPECT_EQ(oxtest::Types(mRecord.mBlocks), (std::vector<std::string>{"nbeq", "mozs", "mdp2", "nbeq", "cfrk", "spp3"}));
  // Type 13 throws on the same strategy, and does so midway: the three blocks ahead of the volume
  // and the ldnm property remain, so a caller that catches this holds a partial record.
  EXPECT_THROW(Build(13, 5), std::logic_error);
  EXPECT_EQ(oxtest::Types(mRecord.mBlocks), (std::vector<std::string>{"ldnm", "vben", "tmst"}));
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties.size(), 1u);

  // An ignored type does not throw. The name is set and the rest emptied, so nothing of the
  // partial chain above survives.
  for (const uint32_t type : {14u, 24u, 36u}) {
    Build(type, 2);
    EXPECT_TRUE(Logged("Ignoring invalid SpeakerDSPChainType: " + std::to_string(type)));
    EXPECT_EQ(mRecord.mName, "spk");
    EXPECT_TRUE(mRecord.mBlocks.empty());
    EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());
  }
}

TEST_F(SpeakerChainTest, TheOpenLoopBuilderUsesItsOwnUnits) {
  GetBuiltInSpeakerDSPChain_OpenLoop(mRecord, 0, "spk", mModel.get(), &mManager, 2, "-mrfx-spp3-qrnl");
  EXPECT_EQ(mRecord.mDeviceType, FC("sprt"));
  // Same order as type 0 in the general builder, but with spp2 in place of spp3, and vrq2 in place
  // of voli because the strategy is 2.
  EXPECT_EQ(Sequence(mRecord.mBlocks),
            (std::vector<std::string>{"nbeq nbeq0", "mdp2 mdp20", "vrq2 vrq20", "nbeq nbeq1", "mdp2 mdp21",
                                      "nbeq nbeq2", "sfcl sfcl0", "spp2 spp20", "sfcl sfcl1"}));
  EXPECT_EQ(Properties(*mRecord.mBlocks[1][0]).at(64003), VariType(2u));
  // The number 64003 has its own meaning in each processor: for mdp2 it holds the number 2, for
  // spp2 a property named "protection".
  EXPECT_EQ(oxtest::PropertyID(*mRecord.mBlocks[7][0], 64003), "protection");

  // With a fresh manager the presets stay empty, so this builder does not load strips for type 31,
  // whereas the general one does.
  TuningPListMgr fresh(kTuningRootPath);
  GetBuiltInSpeakerDSPChain_OpenLoop(mRecord, 31, "spk", mModel.get(), &fresh, 1, "-mrfx-spp3-qrnl");
  EXPECT_EQ(Sequence(mRecord.mBlocks),
            (std::vector<std::string>{"voli ", "sfcl ", "voli ", "spp2 ", "sfcl "}));

  // Type 2 is valid for the general builder but refused here. The device type is set even so.
  GetBuiltInSpeakerDSPChain_OpenLoop(mRecord, 2, "spk", mModel.get(), &mManager, 2, "-mrfx-spp3-qrnl");
  EXPECT_TRUE(Logged("GetBuiltInSpeakerDSPChain_OpenLoop: Ignoring invalid SpeakerDSPChainType: 2"));
  EXPECT_EQ(mRecord.mName, "spk");
  EXPECT_EQ(mRecord.mDeviceType, FC("sprt"));
  EXPECT_TRUE(mRecord.mBlocks.empty());
}

}  // namespace
}  // namespace ox
