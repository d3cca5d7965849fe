// Graph chain descriptions: the graph processor's files, strips, channel layout and extra
// properties, the shared gain property, the volume-only graph and graph configuration folders.
#include <cstdlib>
#include <string>

#include "ChainSettingsFixture.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "tellix/Tellix.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;
using oxtest::FC;
using oxtest::Find;
using oxtest::Properties;

// Builds graph chain descriptions and the shared volume objects they use, then reads the results
// back. The graph tests fill mRecord and look up four-character keys in the first config of its
// first block, and for failures they search the log the fixture collects. Each build starts
// mRecord's block list afresh, so one test can build several times, but a reference into the old
// blocks must not be used after the next build. The shared volume test goes further and moves the
// gain of a real volume processor, and the folder test needs a process-wide answer, which it puts
// back at the end.
class GraphChainTest : public ChainSettingsTest {
 protected:
  // Tests pass this path in and also expect it back under 'dspg', so input and expectation cannot
  // drift apart.
  std::string Graph() const { return std::string(kTuningRootPath) + "/M1/OXT/graph.dspg"; }
  DSPChainConfig mRecord;
};

TEST_F(GraphChainTest, TheGraphProcessorNamesItsFilesAndCountsItsBuses) {
  // The two pairs are chosen to count differently on each side. Both have a nonzero first number,
  // so 'dbic' is 2 below, but only {2, 2} has a nonzero second number, and for a single bus the
  // count is left out: 'dboc' must be absent, not 1.
  BuildDSPGraphChainConfig(mRecord, "g", FC("clhs"), Graph(), std::string("gstrip"), std::string("props"), &mManager,
                           {{2, 2}, {2, 0}}, nullptr, 0.0f);
  EXPECT_EQ(mRecord.mName, "g");
  EXPECT_EQ(mRecord.mDeviceType, FC("clhs"));
  EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());
  ASSERT_EQ(mRecord.mBlocks.size(), 1u);
  const DSPBlockConfig& config = *mRecord.mBlocks[0][0];
  EXPECT_EQ(Find(config, FC("dprt"))->GetUInt32(), FC("dspg"));
  EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{2, 2}, {2, 0}}));
  EXPECT_EQ(Find(config, FC("dbic"))->GetUInt32(), 2u);
  EXPECT_EQ(Find(config, FC("dboc")), nullptr);

  const VariTypeMap properties = Properties(config);
  EXPECT_EQ(properties.at(FC("dspg")), VariType(Graph()));
  EXPECT_EQ(properties.at(FC("gnam")), VariType("gstrip"));
  // The strip is held as a generator, not as a finished map, so it has to be called to get the
  // content. The result repeats the outer key: 'mrsp' leads to a map whose one entry is 'mrsp'
  // again, holding the dictionary.
  const VariTypeMap strip = properties.at(FC("mrsp")).GetMapGenerator()();
  ASSERT_EQ(strip.size(), 1u);
  EXPECT_NE(strip.at(FC("mrsp")).GetQBDictionary(), nullptr);
  const VariTypeMap propertyStrip = properties.at(FC("prsp")).GetMapGenerator()();
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(propertyStrip.at(FC("prsp")).GetQBDictionary(), "id")),
            "props");
  // The bare name "props" is completed with the model's tuning folder and the ".propstrip"
  // extension before it is loaded.
  EXPECT_TRUE(Logged("strip path is " + std::string(kTuningRootPath) + "/M1/OXT/props.propstrip"));
}

TEST_F(GraphChainTest, MissingFilesAreLoggedAndAMissingStripLeavesNoBlock) {
  const std::string missing = std::string(kTuningRootPath) + "/M1/OXT/none.dspg";
  // A missing graph file or property strip does not stop the build. The file is logged, the
  // property strip's generator yields an empty map, and the block is still made. The null manager
  // does no harm because no "mrstrip" name is given.
  MakeDSPGraphChainConfig(mRecord, "g", missing, boost::none, std::string("absent"), nullptr, 1u, 1u, nullptr, 0.0f);
  EXPECT_TRUE(Logged("Could not find graph file " + missing));
  ASSERT_EQ(mRecord.mBlocks.size(), 1u);
  const DSPBlockConfig& config = *mRecord.mBlocks[0][0];
  EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{1, 1}}));
  EXPECT_EQ(Find(config, FC("dbic")), nullptr);
  EXPECT_TRUE(Properties(config).at(FC("prsp")).GetMapGenerator()().empty());

  // An MR strip that is named but cannot be loaded is stricter: the whole block is dropped.
  // mRecord still held the block of the build above, so the empty list also shows that the builder
  // clears old blocks.
  MakeDSPGraphChainConfig(mRecord, "g", Graph(), std::string("nostrip"), boost::none, &mManager, 1u, boost::none,
                          nullptr, 0.0f);
  EXPECT_TRUE(mRecord.mBlocks.empty());
  EXPECT_TRUE(Logged("Failed to load MRStrip nostrip for MRDSPGraph " + Graph()));
  // Loading a strip needs the manager, so a name with a null manager ends the same way, although
  // the file exists. The chain's name is set even when no block follows.
  MakeDSPGraphChainConfig(mRecord, "g", Graph(), std::string("gstrip"), boost::none, nullptr, 1u, 1u, nullptr, 0.0f);
  EXPECT_EQ(mRecord.mName, "g");
  EXPECT_TRUE(mRecord.mBlocks.empty()) << "a strip named without a manager";
  // The name may carry its extension already. With both channel counts left out, 'dpio' is still
  // present but holds an empty map.
  MakeDSPGraphChainConfig(mRecord, "g", Graph(), std::string("gstrip.mrstrip"), boost::none, &mManager, boost::none,
                          boost::none, nullptr, 0.0f);
  ASSERT_EQ(mRecord.mBlocks.size(), 1u);
  EXPECT_EQ(*Find(*mRecord.mBlocks[0][0], FC("dpio")), VariType(VariTypeMap{}));
}

TEST_F(GraphChainTest, ExtraEntriesJoinMapsMergeAndOthersKeepTheGraphsValue) {
  // One entry for each outcome: 'dprp' is a map on both sides and is merged, 'dprt' is a plain
  // value the graph already set and is dropped with a log line, and 'spim' is new and is added.
  const DSPBlockConfig extra{{FC("dprp"), VariType(VariTypeMap{{21u, VariType(1u)}})},
                             {FC("dprt"), VariType(5u)},
                             {FC("spim"), VariType(true)}};
  MakeDSPGraphChainConfig(mRecord, "g", Graph(), boost::none, boost::none, nullptr, 2u, 2u, &extra, 0.0f);
  const DSPBlockConfig& config = *mRecord.mBlocks.at(0).at(0);
  // Key 21 comes from the extra entries and 'dspg' from the graph, so the merge keeps both sides.
  EXPECT_EQ(Properties(config), (VariTypeMap{{21u, VariType(1u)}, {FC("dspg"), VariType(Graph())}}));
  EXPECT_EQ(Find(config, FC("dprt"))->GetUInt32(), FC("dspg"));
  EXPECT_EQ(*Find(config, FC("spim")), VariType(true));
  EXPECT_TRUE(Logged("Key (dprt) is already present in DSP Info Map"));
  EXPECT_TRUE(Logged("Merging Maps for key dprp"));

  // Neither entry is a real conflict. 'dpio' is a map on both sides, and 'dspg' is new at this
  // level, because the graph's own 'dspg' sits inside the 'dprp' map.
  const DSPBlockConfig clash{{FC("dpio"), VariType(VariTypeMap{})}, {FC("dspg"), VariType(VariTypeMap{})}};
  EXPECT_NO_THROW(MakeDSPGraphChainConfig(mRecord, "g", Graph(), boost::none, boost::none, nullptr, 2u, 2u, &clash, 0));
  // Here a map meets the graph's integer under 'dprt'. The two kinds cannot be merged, and unlike
  // the integer clash above, which is only logged, this one throws.
  const DSPBlockConfig notAMap{{FC("dprt"), VariType(VariTypeMap{})}};
  EXPECT_THROW(MakeDSPGraphChainConfig(mRecord, "g", Graph(), boost::none, boost::none, nullptr, 2u, 2u, &notAMap, 0),
               std::logic_error);
}

TEST_F(GraphChainTest, GainGraphsShareThePropertyOfTheFirstGain) {
  DSPChainConfig second;
  // The order of the two builds matters. The first gain, 3.0, makes the property, and the second
  // build asks for 5.0 but receives the same object. The minimum expected below is therefore -3.0,
  // the first gain negated, and not -5.0.
  MakeDSPGraphChainConfig(mRecord, "g", Graph(), boost::none, boost::none, nullptr, 2u, 2u, nullptr, 3.0f);
  MakeDSPGraphChainConfig(second, "g", Graph(), boost::none, boost::none, nullptr, 2u, 2u, nullptr, 5.0f);
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 1u);
  const auto& property = mRecord.mSoftwareVolumeProperties[0].mProperty;
  EXPECT_EQ(property, second.mSoftwareVolumeProperties.at(0).mProperty);
  EXPECT_EQ(property->GetProcessorType(), FC("dspg"));
  const auto* curve = dynamic_cast<const CurveVariableEQVolumeProperty*>(property.get());
  ASSERT_NE(curve, nullptr);
  EXPECT_DOUBLE_EQ(curve->GetMinimumDB(), -3.0);
  EXPECT_DOUBLE_EQ(curve->GetMaximumDB(), 35.0);
  // A command can be created from an expired chain pointer; the result must still not be null.
  EXPECT_NE(property->Create(std::weak_ptr<DSPChain>()), nullptr);
}

TEST_F(GraphChainTest, TheVolumeOnlyGraphIsGeneric) {
  const std::string path = std::string(kTuningRootPath) + "/Generic/OXT/volume_only.dspg";
  // Both channel counts travel in one 64-bit number: 2 in the low half and 4 in the high half,
  // which come back as the pair {2, 4} in 'dpio'.
  GetVolumeOnlyDSPGraph(mRecord, (uint64_t{4} << 32) | 2u);
  EXPECT_TRUE(Logged("Volume only graph is " + path));
  EXPECT_FALSE(Logged("Could not find graph file " + path));
  EXPECT_EQ(mRecord.mName, "volume only");
  EXPECT_EQ(mRecord.mDeviceType, FC("dflt"));
  const DSPBlockConfig& config = *mRecord.mBlocks.at(0).at(0);
  // The exact size guards against strays: a strip, a bus count or an extra entry would make it
  // larger.
  EXPECT_EQ(config.size(), 3u);
  EXPECT_EQ(Properties(config), (VariTypeMap{{FC("dspg"), VariType(path)}}));
  EXPECT_EQ(*Find(config, FC("dpio")), oxtest::ChannelPairs({{2, 4}}));
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 1u);
  EXPECT_NE(dynamic_cast<const VariableEQVolumeProperty*>(mRecord.mSoftwareVolumeProperties[0].mProperty.get()),
            nullptr);
}

// The one software volume the chains share: a 'voli' property on '_swv' without a mute parameter
// or ducking, whose commands work in decibels whichever way they are made.
TEST(SharedVolumeTest, TheSoftwareVolumeDrivesTheVolumeUnitsGainInDecibels) {
  const std::shared_ptr<SoftwareVolumeProperty>& property = SoftwareVolumeFactory();
  ASSERT_NE(dynamic_cast<const MuteByVolumeProperty*>(property.get()), nullptr);
  // Compares the addresses of the shared pointers themselves, so the factory has to return a
  // reference to one stored pointer and not a fresh copy.
  EXPECT_EQ(&property, &SoftwareVolumeFactory());
  EXPECT_EQ(property->GetProcessorType(), FC("voli"));
  EXPECT_EQ(property->GetVolumeParameterID(), FC("_swv"));

  const auto unit = DSPProcessorManager::Instance().CreateDSPProcessorInstance(FC("voli"), 0);
  const std::shared_ptr<DSPChain> chain = MakeSharedDSPChain(new DSPChain("shared volume"));
  // Reads the unit directly, not through the command, so the checks see what really reached the
  // processor. The starting 1.0 matches no expected gain, so a read that leaves the value
  // untouched makes the check fail.
  const auto gain = [&unit] {
    float value = 1.0f;
    unit->GetParameter(FC("_swv"), &value, kMirelonScope_Global, 0);
    return value;
  };
  // One command is made without a range and one with -40 to 0. Both must pass -20 through
  // unchanged, which shows that the range does not turn the value into a fraction.
  std::unique_ptr<VolumeCommand> made[] = {property->Create(chain), property->CreateWithRange(chain, -40.0, 0.0)};
  EXPECT_NE(made[0], made[1]);
  for (std::unique_ptr<VolumeCommand>& command : made) {
    ASSERT_NE(dynamic_cast<MuteByVolumeCommand*>(command.get()), nullptr);
    EXPECT_EQ(command->GetVolumeUnitType(), FC("dcbl"));
    EXPECT_FALSE(command->SupportsDucking());
    // Mapping comes before any volume call, since it tells the command which processor instance to
    // drive.
    command->MapProcessor(FC("voli"), unit->GetInstanceID(), nullptr, 0);
    command->SetVolume(-20.0f);
    EXPECT_EQ(gain(), -20.0f);
    command->SetMute(false);
    EXPECT_EQ(gain(), -120.0f);
    command->SetMute(true);
    EXPECT_EQ(gain(), -20.0f);
    // Leaves the unit at 0 dB, so the second command starts away from the -20 it is expected to
    // set.
    command->SetVolume(0.0f);
  }
}

TEST(GraphConfigTest, FoldersFollowTheSubFolderOrTheAcousticIdentifier) {
  // The answer is shared by the whole process, so it is copied before being replaced. The checks
  // below are all EXPECT and not ASSERT, because an early return would skip the restore at the
  // end.
  const tellix::Answer saved = tellix::CopyAnswer("AcousticID");
  tellix::SetAnswer("AcousticID", tellix::Answer(std::int64_t{7}));
  const std::string root = kTuningRootPath.c_str();
  DSPGraphConfigCommonData record;
  // With an empty sub-folder the folder is built from the acoustic identifier: 7 becomes "AID7".
  // The last two arguments then name the preset and tuning folders beneath it.
  MakeDSPGraphConfig(record, "n", "", root, "MR", "OXT");
  EXPECT_EQ(record.tuningFilePrefix, "n");
  EXPECT_EQ(record.tuningPath, root + "/AID7/OXT");
  EXPECT_EQ(record.presetPath, root + "/AID7/MR");
  // A given sub-folder wins over the identifier, which is still 7 here but appears in neither
  // path. The same record is reused, so both paths must be overwritten.
  MakeDSPGraphConfig(record, "n", "X", "/r", "MR", kTuningHALFolderName);
  EXPECT_EQ(record.tuningPath, "/r/X/HAL");
  EXPECT_EQ(record.presetPath, "/r/X/MR");
  tellix::SetAnswer("AcousticID", saved);
}

}  // namespace
}  // namespace ox
