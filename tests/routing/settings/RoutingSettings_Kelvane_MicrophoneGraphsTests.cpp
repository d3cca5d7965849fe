// The microphone graphs' properties per chain type, the channel selector map, and the beamformed
// chain and graph, over the model M1's fixture strips ("spk" for the graphs, "bf" with a
// beamformer) and its Beam2 preset "beam".
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"

namespace ox {
namespace {

using oxtest::ChainSettingsTest;
using oxtest::FC;
using oxtest::Find;
using oxtest::GraphPropertyBytes;
using oxtest::GraphPropertyIDs;
using oxtest::Masters;
using oxtest::Properties;
using oxtest::Types;

// Builds microphone graphs and beamformed chains for chosen chain types and checks which
// properties, parameters and channel pairs each type receives. Graph properties are stored as raw
// bytes, so the helper here turns them back into 32-bit words for comparison. The fixture class
// fixes the arguments that the plain graph tests share, leaving the type, the software volume and
// the channel lists to vary. Impossible input is expected to throw, whereas one unknown chain type
// is only logged and still yields a beamformer.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  // Rounds down, so trailing bytes that do not fill a word are dropped: 10 bytes give 2 words.
  std::vector<uint32_t> words(bytes.size() / 4);
  // Copying avoids reading words from a byte buffer through a cast pointer. The empty case is
  // skipped because data() may then be null.
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

class MicrophoneGraphsTest : public ChainSettingsTest {
 protected:
  DSPChainConfig Graph(uint32_t type, bool softwareVolume, std::vector<uint32_t> channelsA = {},
                       std::vector<uint32_t> channelsB = {}) {
    // The fixed values matter to the checks: the final -6.0 is the gain expected back in 'gndb'.
    return GetMicrophoneDSPGraph(type, "graph", "spk", mModel.get(), &mManager, 3, mNames, nullptr, softwareVolume,
                                 {2, 1}, channelsA, channelsB, 0, -20.0, 10.0, -6.0f);
  }
  // Maps a processor type to the name of its tuning. The beamformed chain looks up 'bem2' here and
  // throws if it is missing.
  const TuningNameMap mNames{{FC("firf"), "fir"}, {FC("bem2"), "beam"}};
};

TEST_F(MicrophoneGraphsTest, TheChannelSelectorMapIsZeroBasedListBFirst) {
  DSPBlockConfig properties;
  // List B goes first and each number is lowered by one: {3} gives 2, then {1, 2} gives 0 and 1.
  AddChannelSelectorMap(properties, {1, 2}, {3});
  EXPECT_EQ(Words(GraphPropertyBytes(properties, FC("chsl"))), (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_TRUE(Logged("Adding channel selector map { 2, 0, 1 }"));
  // The first call has logged its map, so the log is cleared to show that empty lists add no
  // property and write no line.
  mLog.Clear();
  DSPBlockConfig none;
  AddChannelSelectorMap(none, {}, {});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(Lines().empty());
  EXPECT_THROW(AddChannelSelectorMap(none, {1, 0}, {}), std::logic_error) << "one-based: a 0 names no channel";
}

TEST_F(MicrophoneGraphsTest, TheChainTypeChoosesTheGraphProperties) {
  const DSPChainConfig gain = Graph(14, false, {1}, {});
  const DSPBlockConfig& graph = *gain.mBlocks.at(0).at(0);
  EXPECT_EQ(gain.mName, "spk");
  EXPECT_NE(Find(graph, FC("sihc")), nullptr) << "the FIR filter's sample-rate handler";
  // Newest first: 'bxpr' was added before 'gndb', and the channel selector came last.
  EXPECT_EQ(GraphPropertyIDs(graph), (std::vector<uint32_t>{FC("chsl"), FC("gndb"), FC("bxpr")}));
  std::vector<uint8_t> gainBytes(sizeof(float));
  const float decibels = -6.0f;
  // The property holds the float's own bytes, not text or a rounded integer, so the expectation is
  // built by copying the same float.
  std::memcpy(gainBytes.data(), &decibels, sizeof(decibels));
  EXPECT_EQ(GraphPropertyBytes(graph, FC("gndb")), gainBytes);
  EXPECT_TRUE(gain.mSoftwareVolumeProperties.empty());
  // Two things differ from the first graph. 'bxpr' goes because of the software volume, but 'chsl'
  // goes only because no channels are passed here.
  const DSPChainConfig withVolume = Graph(14, true);
  EXPECT_EQ(GraphPropertyIDs(*withVolume.mBlocks[0][0]), std::vector<uint32_t>{FC("gndb")})
      << "the software volume drives the variable equaliser itself";
  EXPECT_EQ(withVolume.mSoftwareVolumeProperties.size(), 1u);

  const DSPChainConfig spatial = Graph(43, false);
  const DSPBlockConfig& spatialGraph = *spatial.mBlocks[0][0];
  const VariTypeList trim{VariType(VariTypePair(VariType(FC("pmbi")), VariType(FC("trim"))))};
  EXPECT_EQ(*Find(spatialGraph, FC("ddpr")), VariType(trim));
  EXPECT_EQ(*Find(spatialGraph, FC("iods")),
            VariType(VariTypePair(VariType(uint32_t{0}),
                                  VariType(VariTypeList{VariType(VariTypePair(VariType(FC("dspg")),
                                                                              VariType(FC("uior"))))}))));
  // The graph is a temporary that lives until the end of the whole expression, so the looked-up
  // pointer is still valid when it is compared.
  EXPECT_EQ(Find(*Graph(44, false).mBlocks[0][0], FC("iods")), nullptr);
  EXPECT_EQ(Find(*Graph(15, false).mBlocks[0][0], FC("sihc")), nullptr) << "a type without properties";
  // Type 45 with a channel list is refused with an exception, while type 15 above simply gets no
  // properties.
  EXPECT_THROW(Graph(45, false, {1}), std::logic_error);
  EXPECT_THROW(GetMicrophoneDSPGraph(2, "graph", nullptr, mModel.get(), &mManager, 0, mNames, nullptr, false, {1, 1},
                                     {}, {}, 0, -20.0, 10.0, 0.0f),
               std::logic_error)
      << "the strip name is required";
}

TEST_F(MicrophoneGraphsTest, TheBeamformedChainPutsItsProcessorsAroundTheBeamformer) {
  const DSPChainConfig chain =
      GetMicrophoneBeamformedDSPChain(13, "bf", mModel.get(), &mManager, 1, mNames, 7, false, {1, 2}, 2, 0, 0, 0);
  EXPECT_EQ(Types(chain.mBlocks), (std::vector<std::string>{"clsl", "dccb", "nbeq", "bem2"}));
  // The processors before the beamformer keep both channels, {2, 2}; the beamformer itself narrows
  // them to one, {2, 1}.
  EXPECT_EQ(*Find(*Masters(chain.mBlocks)[1], FC("dpio")), oxtest::ChannelPairs({{2, 2}}));
  const DSPBlock& beamformer = chain.mBlocks.back();
  const DSPBlockConfig& master = *beamformer.front();
  EXPECT_EQ(oxtest::PresetID(master), "bem2") << "the strip's beamformer preset";
  EXPECT_EQ(Find(master, FC("dbic")), nullptr);
  EXPECT_EQ(*Find(master, FC("dpio")), oxtest::ChannelPairs({{2, 1}}));
  // The 7 passed to the builder arrives here as the beamformer's property.
  EXPECT_EQ(Properties(master).at(3709), VariType(uint32_t{7}));
  ASSERT_EQ(beamformer.size(), 2u) << "the Beam2 preset joins the beamformer's block";
  EXPECT_EQ(oxtest::PresetID(*beamformer[1]), "beam2");

  // Without a strip preset the beam index is the beamformer's parameter; an unknown type keeps it.
  const DSPChainConfig unknown =
      GetMicrophoneBeamformedDSPChain(24, "none", mModel.get(), &mManager, 1, mNames, 0, false, {}, 0, 0, 0, 0);
  EXPECT_EQ(Types(unknown.mBlocks), std::vector<std::string>{"bem2"});
  // The beam index 1 from the call becomes the float 1.0 under parameter 0.
  EXPECT_EQ(*Find(*unknown.mBlocks[0][0], FC("dpap")), VariType(VariTypeMap{{0u, VariType(1.0f)}}));
  EXPECT_TRUE(Logged("GetMicrophoneBeamformedDSPChain: Ignoring invalid MicrophoneDSPChainType: 24"));
  // The empty map replaces mNames, so the lookup of 'bem2' fails instead of falling back to a
  // default name.
  EXPECT_THROW(GetMicrophoneBeamformedDSPChain(13, "bf", mModel.get(), &mManager, 1, {}, 0, false, {}, 0, 0, 0, 0),
               std::out_of_range)
      << "no Beam2 preset name";
}

TEST_F(MicrophoneGraphsTest, TheBeamformedGraphSetsTheBeamOnlyForBeamTypes) {
  struct Case {
    uint32_t type;
    bool softwareVolume;
    std::vector<uint32_t> properties;
  };
  // The two rows of type 14 expect the same graph properties, because the software volume changes
  // only the 'bxpr' entry, which is checked separately in the loop. Type 41 sets no gain, and type
  // 2 is no beam type and gets nothing.
  const Case cases[] = {
      {7, false, {FC("gndb"), FC("srvr")}},
      {41, false, {FC("srvr")}},
      {14, false, {FC("gndb"), FC("srvr")}},
      {14, true, {FC("gndb"), FC("srvr")}},
      {2, false, {}},
  };
  for (const Case& c : cases) {
    const DSPChainConfig chain = GetBeamformedMicrophoneDSPGraph(c.type, "graph", "spk", mModel.get(), &mManager, 1,
                                                                 std::string("beam"), 5, c.softwareVolume, 2, 1, {},
                                                                 -20.0, 10.0, -3.0f);
    const DSPBlockConfig& graph = *chain.mBlocks.at(0).at(0);
    EXPECT_EQ(GraphPropertyIDs(graph), c.properties) << c.type;
    // Type 2 is the single row without a beam, so the parameter and the box preset must both be
    // absent there.
    const bool beam = c.type != 2;
    EXPECT_EQ(Find(graph, FC("dpap")) != nullptr, beam) << c.type;
    EXPECT_EQ(Properties(graph).count(kGraphProperty_BoxPresets), beam ? 1u : 0u) << c.type;
    const bool variableEQBox = (c.type == 14 || c.type == 41) && !c.softwareVolume;
    EXPECT_EQ(Properties(graph).count(FC("bxpr")), variableEQBox ? 1u : 0u) << c.type;
    if (beam) {
      // Comparing with a one-element list also fixes the size: the 5 passed above is stored as one
      // 32-bit word.
      EXPECT_EQ(Words(GraphPropertyBytes(graph, FC("srvr"))), std::vector<uint32_t>{5});
    }
  }
}

}  // namespace
}  // namespace ox
