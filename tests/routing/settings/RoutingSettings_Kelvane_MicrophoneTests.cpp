// Built-in microphone chains: the processors of each chain type in order, where the channel
// selector and the software volume go, the tuning names a type needs, and the shared volumes.
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "dsp/SampleRateInterestHandler.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::FC;
using oxtest::Find;
using oxtest::Properties;

// Each test builds a whole chain record and compares it with literal expectations. The model and
// the tuning manager come from the base fixture, so the tests here vary only the chain type, the
// software volume switch and the tuning names.
class MicrophoneChainTest : public oxtest::ChainSettingsTest {
 protected:
  // Fixes the arguments that the tests read back: 3 returns as the dboc property and 6.0 as the
  // fixed gain. The -40 to 0 range has to match the one in MicrophoneVolumeTest, because the
  // shared volume keeps the range of whichever call comes first.
  DSPChainConfig Build(uint32_t type, bool softwareVolume, const TuningNameMap& names) {
    return GetMicrophoneDSPChain(type, "spk", mModel.get(), &mManager, 2, names, "eq", softwareVolume, {1, 2}, 2, 3u,
                                 -40.0, 0.0, 6.0f);
  }
  // Keys are processor codes and values are tuning names. All three are present so that every type
  // in the order table can build; tests of missing names pass their own maps.
  const TuningNameMap mNames{{FC("firf"), "fir"}, {FC("sens"), "sens"}, {FC("ocns"), "ocns"}};
};

TEST_F(MicrophoneChainTest, EachChainTypeAppendsItsProcessorsInOrder) {
  using Types = std::vector<std::string>;
  // The two rows for type 9 isolate the software volume, which turns "firf" into "vrq2", "firf".
  // Its place depends on the type: type 35 puts vrq2 after firf.
  const struct {
    uint32_t type;
    bool softwareVolume;
    Types blocks;
  } cases[] = {
      {0, false, {"firf", "mdp2"}},
      {3, true, {"clsl", "vrq2", "nbeq", "nbeq", "firf"}},
      {4, false, {"nbeq", "nbeq", "firf", "sens", "ocns"}},
      {9, false, {"firf"}},
      {9, true, {"vrq2", "firf"}},
      {14, false, {"fxgn", "nbeq", "firf"}},
      {18, false, {"firf", "sens", "nbeq", "ocns", "mdp2", "nbeq", "cfrk"}},
      {22, false, {"dccb", "firf", "nbeq", "agc2", "sfcl"}},
      {24, false, {"firf", "nbeq", "cfrk", "nbeq", "cfrk"}},
      {25, false, {"clsl", "firf", "nbeq", "cfrk", "nbeq", "cfrk"}},
      {29, false, {"dccb", "firf", "tmst", "agc2", "mstk", "cfrk"}},
      {34, true, {"clsl", "vrq2", "dccb", "firf", "nbeq", "agc2", "mdp2", "nbeq", "cfrk"}},
      {35, true, {"dccb", "firf", "vrq2", "tmst", "agc2", "mstk", "cfrk"}},
      {38, false, {"firf", "tmst", "ldnm", "mstk", "cfrk"}},
      {42, false, {"clsl", "firf", "agc2", "tmst", "ldnm", "mstk", "cfrk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const DSPChainConfig record = Build(c.type, c.softwareVolume, mNames);
    EXPECT_EQ(record.mName, "spk");
    EXPECT_EQ(record.mDeviceType, FC("dflt"));
    EXPECT_EQ(oxtest::Types(record.mBlocks), c.blocks);
    EXPECT_EQ(record.mSoftwareVolumeProperties.size(), c.softwareVolume ? 1u : 0u);
  }
}

TEST_F(MicrophoneChainTest, ProcessorsTakeTheirSettings) {
  // Blocks are indexed by position, then by configuration. Type 0 is firf followed by mdp2, so
  // [1][0] is the dynamics block and [0][0] the filter.
  const DSPChainConfig zero = Build(0, false, mNames);
  EXPECT_EQ(Properties(*zero.mBlocks[1][0]), (VariTypeMap{{64003u, VariType(2u)}}));
  // GetPointer gives an untyped pointer, so this cast holds only while the sihc property carries
  // exactly this configuration type.
  const auto* handler =
      static_cast<const SampleRateInterestHandlerConfig*>(Find(*zero.mBlocks[0][0], FC("sihc"))->GetPointer());
  EXPECT_EQ(handler->mImpulseResponseSelector, 2u);
  EXPECT_EQ(handler->mConfigPath, std::string(kTuningRootPath) + "/M1/MR/fir.plist");
  EXPECT_EQ(oxtest::PresetID(*zero.mBlocks[0][0]), "firf0");

  // The indices follow type 18's order: 1 is sens, 3 is ocns, 4 is mdp2 and 5 the second nbeq.
  // Presets count occurrences from zero, hence "nbeq1".
  const DSPChainConfig eighteen = Build(18, false, mNames);
  EXPECT_FALSE(Properties(*eighteen.mBlocks[4][0]).count(64003)) << "plain dynamics";
  EXPECT_EQ(Find(*eighteen.mBlocks[3][0], FC("dboc"))->GetUInt32(), 3u);
  EXPECT_EQ(oxtest::PropertyID(*eighteen.mBlocks[1][0], 1000), "sens");
  EXPECT_EQ(oxtest::PresetID(*eighteen.mBlocks[5][0]), "nbeq1");

  // The software volume is off, otherwise vrq2 would take index 1. This equalizer's preset comes
  // from the "eq" argument instead of a numbered strip effect.
  const DSPChainConfig three = Build(3, false, mNames);
  EXPECT_EQ(oxtest::PresetID(*three.mBlocks[1][0]), "generic-eq");
  const DSPChainConfig fourteen = Build(14, false, mNames);
  EXPECT_EQ(Properties(*fourteen.mBlocks[0][0]).at(64002), VariType(VariTypeList{VariType(6.0f)}));
}

TEST_F(MicrophoneChainTest, MissingNamesAndInvalidTypes) {
  const TuningNameMap noFIR{{FC("sens"), "sens"}, {FC("ocns"), "ocns"}};
  // Types 24 and 25 treat the filter as optional: without its name firf drops out and the other
  // blocks keep their order.
  EXPECT_EQ(oxtest::Types(Build(24, false, noFIR).mBlocks),
            (std::vector<std::string>{"nbeq", "cfrk", "nbeq", "cfrk"}));
  EXPECT_EQ(oxtest::Types(Build(25, false, noFIR).mBlocks).front(), "clsl");
  for (const uint32_t type : {0u, 9u, 20u, 35u, 42u}) EXPECT_THROW(Build(type, false, noFIR), std::out_of_range);
  // The filter's name is present here, so the exception comes from another name that type 10
  // needs.
  EXPECT_THROW(Build(10, false, {{FC("firf"), "fir"}}), std::out_of_range);
  // An empty name is refused as well as an absent one. Since std::out_of_range derives from
  // std::logic_error, this check would accept either.
  EXPECT_THROW(Build(9, false, {{FC("firf"), ""}}), std::logic_error);

  // An ignored type can still leave blocks behind: type 23 gets clsl and vrq2, while type 43
  // without a volume gets nothing.
  const DSPChainConfig invalid = Build(23, true, mNames);
  EXPECT_EQ(oxtest::Types(invalid.mBlocks), (std::vector<std::string>{"clsl", "vrq2"}));
  EXPECT_TRUE(Logged("GetMicrophoneDSPChain: Ignoring invalid MicrophoneDSPChainType: 23"));
  EXPECT_TRUE(Build(43, false, mNames).mBlocks.empty());

  // A missing strip file is logged but does not stop the build. The filter block is still added,
  // with an empty preset ID.
  const DSPChainConfig missing =
      GetMicrophoneDSPChain(9, "nostrip", mModel.get(), &mManager, 0, mNames, nullptr, false, {}, 0, boost::none, 0, 0, 0);
  EXPECT_TRUE(Logged("Cannot find strips file M1/OXT/nostrip"));
  ASSERT_EQ(missing.mBlocks.size(), 1u);
  EXPECT_EQ(oxtest::PresetID(*missing.mBlocks[0][0]), "");
}

TEST_F(MicrophoneChainTest, GenericChainsTakeTheGenericStrips) {
  // For type 20 the gain volume replaces nbeq with vrq2. Type 0 has its volume even with the
  // switch off, and type 9, valid for the other builder, yields nothing here.
  const struct {
    uint32_t type;
    bool gainVolume;
    std::vector<std::string> blocks;
    bool volume;
  } cases[] = {
      {0, false, {"vrq2 gvrq2"}, true},
      {1, true, {"dccb gdc", "vrq2 gvrq2"}, true},
      {20, false, {"nbeq gnbeq", "agc2 gagc", "sfcl gsfcl"}, false},
      {20, true, {"vrq2 gvrq2", "agc2 gagc", "sfcl gsfcl"}, true},
      {23, false, {"dccb gdc", "nbeq gnbeq", "agc2 gagc", "sfcl gsfcl"}, false},
      {9, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const DSPChainConfig record = GetMicrophoneDSPChainConfig(c.type, "g", &mManager, c.gainVolume, 10.0f);
    std::vector<std::string> blocks;
    const std::vector<std::string> types = oxtest::Types(record.mBlocks);
    for (size_t i = 0; i < types.size(); ++i) blocks.push_back(types[i] + " " + oxtest::PresetID(*record.mBlocks[i][0]));
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(record.mSoftwareVolumeProperties.size(), c.volume ? 1u : 0u);
  }
  EXPECT_TRUE(Logged("Ignoring invalid MicrophoneDSPChainType: 9"));
}

// Both first calls use the ranges the chain tests above use, in whatever order tests run.
TEST(MicrophoneVolumeTest, EachVolumeKeepsTheRangeOfItsFirstCall) {
  // A lambda that returns a value cannot use ASSERT_NE, so a failed cast is recorded and a pair of
  // zeros returned in place of a null dereference.
  const auto range = [](const DSPChainConfig& record) {
    const auto* property =
        dynamic_cast<const CurveVariableEQVolumeProperty*>(record.mSoftwareVolumeProperties.at(0).mProperty.get());
    EXPECT_NE(property, nullptr);
    EXPECT_EQ(record.mSoftwareVolumeProperties.at(0).mProperty->GetProcessorType(), FC("vrq2"));
    return property != nullptr ? std::make_pair(property->GetMinimumDB(), property->GetMaximumDB())
                               : std::make_pair(0.0, 0.0);
  };
  DSPChainConfig gain;
  DSPChainConfig laterGain;
  AddMicrophoneGainVolume(gain, "g", nullptr, 10.0f);
  AddMicrophoneGainVolume(laterGain, "g", nullptr, -20.0f);
  EXPECT_EQ(range(gain), std::make_pair(4.0, 42.0));
  // Both records hold the same property object, so the later gain of -20 changes nothing.
  EXPECT_EQ(gain.mSoftwareVolumeProperties[0].mProperty, laterGain.mSoftwareVolumeProperties.at(0).mProperty);
  EXPECT_EQ(oxtest::Types(gain.mBlocks), (std::vector<std::string>{"vrq2"}));

  DSPChainConfig software;
  DSPChainConfig laterSoftware;
  AddMicrophoneSoftwareVolume(software, "g", nullptr, -40.0, 0.0);
  AddMicrophoneSoftwareVolume(laterSoftware, "g", nullptr, -10.0, 5.0);
  // The range is read through the later record: had its own arguments counted, it would be -10 to
  // 5.
  EXPECT_EQ(range(laterSoftware), std::make_pair(-40.0, 0.0));
  EXPECT_NE(software.mSoftwareVolumeProperties[0].mProperty, gain.mSoftwareVolumeProperties[0].mProperty);
}

}  // namespace
}  // namespace ox
