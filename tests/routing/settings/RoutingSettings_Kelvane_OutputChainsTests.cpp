// The external speaker's chain and graph, and the built-in speaker's graphs with the factory
// calibration's loudspeaker data (the reference phone's device tree holds some), over the fixture
// strips "hs" (Generic) and "spk" (model M1).
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "services/VorrelDataImpl.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;
using oxtest::FC;
using oxtest::Find;
using oxtest::GraphProperty;
using oxtest::GraphPropertyIDs;
using oxtest::Properties;
using oxtest::Types;

// Block by block, configuration by configuration.
bool SameBlocks(const DSPBlockList& first, const DSPBlockList& second) {
  // The size checks come before the indexing, so a shorter second list gives false and is never
  // read past its end.
  if (first.size() != second.size()) return false;
  for (size_t block = 0; block < first.size(); ++block) {
    if (first[block].size() != second[block].size()) return false;
    for (size_t config = 0; config < first[block].size(); ++config) {
      // The entries are pointers, and two builds make separate objects. Dereferencing compares
      // their contents; comparing the pointers would report equal chains as different.
      if (!(*first[block][config] == *second[block][config])) return false;
    }
  }
  return true;
}

// One record serves for several builds within a test, so these tests also show that a builder
// replaces what an earlier call left in it.
class OutputChainsTest : public ChainSettingsTest {
 protected:
  // Throws if the build left no block or configuration. The reference points into mRecord, so it
  // must be fetched again after the next build.
  const DSPBlockConfig& Graph() const { return *mRecord.mBlocks.at(0).at(0); }
  // Leaves open only what the tests vary: chain type, protection, volume strategy and orientation.
  // The numbers 2, 2 and 4 return in the channel pairs, as {2, 2} and, for closed loop, {4, 0}.
  void SpeakerGraph(uint32_t chainType, uint32_t protection, uint32_t strategy, bool orientation) {
    GetBuiltInSpeakerDSPGraph(mRecord, chainType, "spk", "spk", mModel.get(), &mManager, protection, "", 2, 2, 4,
                              strategy, FC("mdp2"), 0, orientation);
  }
  DSPChainConfig mRecord;
};

TEST_F(OutputChainsTest, BothExternalSpeakerChainTypesBuildOneChainAndOthersNone) {
  DSPChainConfig movie;
  // The two external types must give equal blocks, so a change to one chain that skips the other
  // fails below.
  GetExternalSpeakerDSPChain(mRecord, kSpeakerChainType_ExternalLateNightGeneral, "hs", &mManager);
  GetExternalSpeakerDSPChain(movie, kSpeakerChainType_ExternalLateNightMovie, "hs", &mManager);
  EXPECT_EQ(Types(mRecord.mBlocks), (std::vector<std::string>{"cfrk", "mozs", "cfrk", "nbeq"}));
  EXPECT_EQ(oxtest::PresetID(*mRecord.mBlocks[2][0]), "cf1");
  EXPECT_TRUE(SameBlocks(mRecord.mBlocks, movie.mBlocks));
  EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());

  // The record still holds the four blocks of the first call. A refused type is logged and clears
  // them, but the name is set all the same.
  GetExternalSpeakerDSPChain(mRecord, kSpeakerChainType_DSPGraph, "hs", &mManager);
  EXPECT_TRUE(Logged("GetExternalSpeakerDSPChain: Ignoring invalid SpeakerDSPChainType: 36"));
  EXPECT_EQ(mRecord.mName, "hs");
  EXPECT_TRUE(mRecord.mBlocks.empty());

  GetExternalSpeakerDSPGraph(mRecord, kSpeakerChainType_ExternalLateNightGeneral, "hs", "hs", &mManager, 2u, 2u);
  EXPECT_EQ(*Find(Graph(), FC("dpio")), oxtest::ChannelPairs({{2, 2}}));
  EXPECT_EQ(Find(Graph(), FC("dbic")), nullptr);
  EXPECT_EQ(Properties(Graph()).at(FC("dspg")), VariType(std::string(kTuningRootPath) + "/Generic/OXT/hs.dspg"));
  EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());
}

TEST_F(OutputChainsTest, AClosedLoopSpeakerGraphCarriesTheLoudspeakerDataOrientationAndVolumes) {
  const TL::QB::ArrayRef thieleSmall = VorrelDataImpl::CopyCalibrationDictionary();
  // The assertion ends the test at once where no loudspeaker data exists, since the checks of the
  // property below would have nothing to compare with.
  ASSERT_TRUE(thieleSmall) << "the phone's device tree has loudspeaker data";
  SpeakerGraph(kSpeakerChainType_DSPGraph, kSpeakerProtection_ClosedLoop, kVolumeStrategy_VariableEQ, true);
  EXPECT_EQ(mRecord.mDeviceType, FC("clsp"));
  EXPECT_EQ(*Find(Graph(), FC("dpio")), oxtest::ChannelPairs({{2, 2}, {4, 0}}));
  EXPECT_EQ(Find(Graph(), FC("dbic"))->GetUInt32(), 2u);
  // The data itself, held by the property, not its address.
  const QBDictionaryRef spts = GraphProperty(Graph(), FC("spts"));
  ASSERT_NE(spts, nullptr);
  // Compares references, not contents: the property has to wrap the very object that
  // CopyCalibrationDictionary returned.
  EXPECT_EQ(TL::QB::FindValue(spts, "cfobject"), static_cast<QBTypeRef>(thieleSmall.get()));
  EXPECT_EQ(TL::QB::FindValue(spts, "data"), nullptr);
  // The orientation request is a pair: the number 1, then a list of delegate entries, here the
  // single entry dspg with oren.
  EXPECT_EQ(*Find(Graph(), FC("iods")),
            VariType(VariTypePair(VariType(uint32_t{1}),
                                  VariType(VariTypeList{VariType(VariTypePair(VariType(FC("dspg")),
                                                                              VariType(FC("oren"))))}))));
  EXPECT_EQ(Properties(Graph()).at(FC("prsp")).GetType(), kVariTypeMapGenerator) << "spk.propstrip beside the graph";
  ASSERT_EQ(mRecord.mThermalVolumeProperties.size(), 1u);
  EXPECT_EQ(mRecord.mThermalVolumeProperties[0].mProperty->GetProcessorType(), FC("dspg"));
  // Order matters: the lvol property comes first, and the one chosen by the volume strategy
  // follows it.
  ASSERT_EQ(mRecord.mSoftwareVolumeProperties.size(), 2u);
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties[0].mProperty->GetVolumeParameterID(), FC("lvol"));
  const auto variableEQ =
      std::dynamic_pointer_cast<CurveVariableEQVolumeProperty>(mRecord.mSoftwareVolumeProperties[1].mProperty);
  ASSERT_NE(variableEQ, nullptr);
  EXPECT_EQ(variableEQ->GetMinimumDB(), -58.0);

  struct Case {
    uint32_t protection;
    uint32_t strategy;
    uint32_t deviceType;
    size_t pairs;
    bool loudspeakerData;
    size_t volumes;
  };
  // The lvol volume does not depend on the strategy, so None and the unknown strategy 5 still
  // leave one. An unknown protection such as 9 gives device type 0, a single channel pair and no
  // loudspeaker data.
  const Case cases[] = {
      {kSpeakerProtection_ClosedLoopHAL, kVolumeStrategy_VolumeUnit, FC("clhs"), 1, true, 2},
      {kSpeakerProtection_OpenLoop, kVolumeStrategy_None, FC("sprt"), 1, false, 1},
      {9, 5, 0, 1, false, 1},
  };
  // Every pass rebuilds the same record, so the counts also show that volumes do not pile up:
  // appending would give more than two by the second pass.
  for (const Case& c : cases) {
    SpeakerGraph(kSpeakerChainType_DSPGraph, c.protection, c.strategy, false);
    EXPECT_EQ(mRecord.mDeviceType, c.deviceType) << c.protection;
    EXPECT_EQ(Find(Graph(), FC("dpio"))->GetMap().size(), c.pairs) << c.protection;
    EXPECT_EQ(GraphProperty(Graph(), FC("spts")) != nullptr, c.loudspeakerData) << c.protection;
    EXPECT_EQ(Find(Graph(), FC("iods")), nullptr);
    EXPECT_EQ(mRecord.mSoftwareVolumeProperties.size(), c.volumes) << c.protection;
  }
}

TEST_F(OutputChainsTest, OtherSpeakerTypesAreStripChainsAndTheHostGraphReadsTheModelsHALFolder) {
  DSPChainConfig strip;
  // The reference result comes straight from the chain builder, which takes no orientation
  // argument. For type 2 the graph builder has to match it even though orientation is requested.
  GetBuiltInSpeakerDSPChain(strip, 2, "spk", mModel.get(), &mManager, kSpeakerProtection_ClosedLoop,
                            kVolumeStrategy_VariableEQ, "", FC("mdp2"), 0);
  SpeakerGraph(2, kSpeakerProtection_ClosedLoop, kVolumeStrategy_VariableEQ, true);
  EXPECT_EQ(mRecord.mName, strip.mName);
  EXPECT_EQ(mRecord.mDeviceType, strip.mDeviceType);
  EXPECT_TRUE(SameBlocks(mRecord.mBlocks, strip.mBlocks));
  EXPECT_EQ(mRecord.mSoftwareVolumeProperties.size(), strip.mSoftwareVolumeProperties.size());

  // This builder takes no volume strategy and must leave no software volume, although the same
  // record held some after the previous build.
  GetSpeakerProtectionDSPGraphForHAL(mRecord, "spp", mModel.get(), &mManager, 2, 2, 4);
  EXPECT_EQ(mRecord.mDeviceType, FC("clhs"));
  EXPECT_EQ(Properties(Graph()).at(FC("dspg")), VariType(std::string(kTuningRootPath) + "/M1/HAL/spp.dspg"));
  EXPECT_EQ(*Find(Graph(), FC("dpio")), oxtest::ChannelPairs({{2, 2}, {4, 0}}));
  EXPECT_NE(GraphProperty(Graph(), FC("spts")), nullptr);
  EXPECT_TRUE(mRecord.mSoftwareVolumeProperties.empty());
  const char* const line = "GetSpeakerProtectionDSPGraphForHAL() - config didn't load properly";
  // Checked before the failing call, because the log keeps its lines: the later check then proves
  // that the absent graph wrote this one.
  EXPECT_FALSE(Logged(line));
  // A graph that fails to load clears the blocks of the previous graph, so a caller sees an empty
  // record and not a stale one.
  GetSpeakerProtectionDSPGraphForHAL(mRecord, "absent", mModel.get(), &mManager, 2, 2, 4);
  EXPECT_TRUE(mRecord.mBlocks.empty());
  EXPECT_TRUE(Logged(line)) << "on a known product";
}

}  // namespace
}  // namespace ox
