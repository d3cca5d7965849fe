// Graph configuration records made into chain configurations, and the actions they name.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "DSPTestSupport.h"
#include "LogTexts.h"
#include "dsp/DSPGraphConfigData.h"
#include "dsp/DSPGraphConfig_Actions.h"
#include "fennick/QBData.h"
#include "fennick/QBPropertyList.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using corvail::FourCC;
using oxtest::MessageOf;

// A dictionary from the body of an XML property list dictionary.
TL::QB::ObjectRef Info(const std::string& body) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                           "</dict></plist>\n";
  const TL::QB::ObjectRef data(
      QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(text.data()), static_cast<QBIndex>(text.size())));
  return TL::QB::ObjectRef(QBPropertyListCreateWithData(nullptr, static_cast<QBDataRef>(data.get()), 0, nullptr, nullptr));
}

// The prefix goes in front of file names, not folders: graph "speaker" becomes
// /graphs/p_speaker.dspg and preset "a.preset" becomes /presets/p_a.preset.
const DSPGraphConfigCommonData kFiles{"p_", "/graphs", "/presets"};

// The checked at() calls throw when a configuration has no block, so a test fails there instead of
// reading past the end.
const VariTypeMap& Processor(const DSPChainConfig& config) { return *config.mBlocks.at(0).at(0); }
const VariTypeMap& Properties(const DSPChainConfig& config) { return Processor(config).at(FourCC("dprp")).GetMap(); }

// An empty info string gives the property a null Info reference, which is not the same as an empty
// dictionary.
DSPChainConfig WithProperty(uint32_t id, const std::string& info = "") {
  DSPGraphConfigData data;
  data.graph = "g";
  data.properties.emplace_back(id, info.empty() ? TL::QB::ObjectRef() : Info(info));
  return CreateDSPChainConfig(data, kFiles);
}

// The entry must be a dictionary with a "data" value. The bytes are copied out, so the result does
// not depend on the entry's lifetime.
std::vector<uint8_t> GraphData(const VariType& entry) {
  const QBTypeRef data = TL::QB::FindValue(entry.GetQBDictionary(), "data");
  const auto* bytes = QBDataGetBytePtr(static_cast<QBDataRef>(data));
  return std::vector<uint8_t>(bytes, bytes + QBDataGetLength(static_cast<QBDataRef>(data)));
}

// Copying with memcpy avoids reading T through a byte pointer that may not be aligned for it.
// Trailing bytes that do not fill a whole T are dropped, and the empty case is skipped because
// data() may then be null.
template <class T>
std::vector<T> Words(const std::vector<uint8_t>& bytes) {
  std::vector<T> words(bytes.size() / sizeof(T));
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * sizeof(T));
  return words;
}

class GraphConfigDataTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  logging::CaptureSink mSink;
};

TEST_F(GraphConfigDataTest, ARecordBecomesOneGraphBlockWithItsFilesNameAndBuses) {
  DSPGraphConfigData data;
  data.graph = "speaker";
  data.mrstrip = "s";
  data.chainType = FourCC("clhs");
  // The boxes are given as b, a, c so that the sorted order checked below cannot come from the
  // order of insertion.
  data.presets = {{"b", "b.preset"}, {"a", "a.preset"}, {"c", "c.preset"}};
  // One bus has input channels alone, one has output channels alone and one has both. A bus counts
  // for a direction when its channel count there is not zero, so three buses give two inputs and
  // two outputs.
  data.busChannelCounts = {{2, 0}, {0, 2}, {1, 1}};
  const DSPChainConfig config = CreateDSPChainConfig(data, kFiles);
  // The record has no name of its own, so the name is built from the prefix and the strip: "p_"
  // and "s".
  EXPECT_EQ(config.mName, "p_s");
  EXPECT_EQ(config.mDeviceType, FourCC("clhs"));
  const VariTypeMap& processor = Processor(config);
  EXPECT_EQ(processor.at(FourCC("dprt")).GetUInt32(), FourCC("dspg"));
  EXPECT_EQ(QBStringToStdString(Properties(config).at(FourCC("dspg")).GetQBString()), "/graphs/p_speaker.dspg");
  EXPECT_EQ(processor.at(FourCC("dbic")).GetUInt32(), 2u);
  EXPECT_EQ(processor.at(FourCC("dboc")).GetUInt32(), 2u);
  // The per-bus entry keeps all three buses, including those with channels in one direction.
  EXPECT_EQ(processor.at(FourCC("dpio")).GetMap().size(), 3u);
  // The presets in box order, each read when the builder evaluates it.
  const VariTypeList& presets = Properties(config).at(FourCC("bxps")).GetList();
  ASSERT_EQ(presets.size(), 3u);
  // Each preset entry holds a generator rather than loaded data. Calling it starts the load and
  // writes the log line, so the log shows the order of evaluation.
  for (const VariType& preset : presets) preset.GetMap().at(FourCC("bxps")).GetMapGenerator()();
  const std::vector<std::string> loads = oxtest::TextsAmong(
      mSink, {"Loading preset for box a from path /presets/p_a.preset", "Loading preset for box b from path /presets/p_b.preset",
              "Loading preset for box c from path /presets/p_c.preset"});
  EXPECT_EQ(loads, (std::vector<std::string>{"Loading preset for box a from path /presets/p_a.preset",
                                             "Loading preset for box b from path /presets/p_b.preset",
                                             "Loading preset for box c from path /presets/p_c.preset"}));
  // The record has no volume commands, hence the count of 0 in the logged text.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Created DSPChainConfig with 0 software volume properties, and with map: "), 1u);

  struct BusCase {
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    std::optional<std::pair<uint32_t, uint32_t>> busCount;
    uint32_t inputs;
    uint32_t outputs;
    bool perBus;
  };
  // In the first case one bus with channels both ways counts as one input and one output. In the
  // second there are no channel counts, so the bus count 1 and 2 is taken directly and no per-bus
  // entry is written.
  for (const BusCase& c : {BusCase{{{2, 2}}, {}, 1, 1, true}, BusCase{{}, std::make_pair(1u, 2u), 1, 2, false}}) {
    DSPGraphConfigData buses;
    buses.graph = "g";
    // A name given in the record wins over the one made from prefix and strip, which would be
    // "p_s".
    buses.name = "kept";
    buses.mrstrip = "s";
    buses.busChannelCounts = c.counts;
    buses.busCount = c.busCount;
    const DSPChainConfig made = CreateDSPChainConfig(buses, kFiles);
    EXPECT_EQ(made.mName, "kept");
    EXPECT_EQ(Processor(made).at(FourCC("dbic")).GetUInt32(), c.inputs);
    EXPECT_EQ(Processor(made).at(FourCC("dboc")).GetUInt32(), c.outputs);
    EXPECT_EQ(Processor(made).count(FourCC("dpio")) != 0, c.perBus);
  }

  // An unknown configuration name is not an error: it gives a configuration without blocks and
  // with the default chain type.
  const DSPChainConfig missing = DSPGraphConfigData::GetDSPChainConfig({{"speaker", data}}, "other", kFiles);
  EXPECT_TRUE(missing.mBlocks.empty());
  EXPECT_EQ(missing.mDeviceType, FourCC("dflt"));
  // An unknown property ID, by contrast, throws.
  EXPECT_EQ(MessageOf<std::logic_error>([] { WithProperty(FourCC("zzzz")); }), "Precondition failure.");
}

TEST_F(GraphConfigDataTest, PropertyActionsWriteTheirEntries) {
  // The map in the property list counts channels from one and the written data counts from zero,
  // so 1, 2 becomes 0, 1.
  const DSPChainConfig selector = WithProperty(FourCC("chsl"), "<key>ChannelSelectorMap</key><array><integer>1</integer><integer>2</integer></array>");
  EXPECT_EQ(Words<int32_t>(GraphData(Properties(selector).at(FourCC("grpr")))), (std::vector<int32_t>{0, 1}));
  // An array that is present but empty is refused, so a selector without channels cannot be
  // written.
  EXPECT_EQ(MessageOf<std::logic_error>([] { WithProperty(FourCC("chsl"), "<key>ChannelSelectorMap</key><array/>"); }),
            "Requires the channel selector map to be populated.");

  // Both lists feed one list of box properties, the bypassed names first. The word is 1 for a name
  // to bypass and 0 for one to unbypass.
  const DSPChainConfig bypass = WithProperty(21, "<key>MRsToBypass</key><array><string>A</string></array>"
                                                 "<key>MRsToUnbypass</key><array><string>B</string></array>");
  const VariTypeList& boxes = Properties(bypass).at(FourCC("bxpr")).GetList();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Words<uint32_t>(GraphData(boxes.front().GetMap().at(FourCC("bxpr")))), std::vector<uint32_t>{1});
  EXPECT_EQ(Words<uint32_t>(GraphData(boxes.back().GetMap().at(FourCC("bxpr")))), std::vector<uint32_t>{0});
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(boxes.back().GetMap().at(FourCC("bxpr")).GetQBDictionary(), "MRName")), "B");

  // Three numbers describe one delegate. The last two become a pair in the list, so 1, 7, 8 yields
  // {7, 8}; the leading number is left out of the list.
  const DSPChainConfig delegates = WithProperty(
      FourCC("iods"), "<key>IODelegates</key><array><array><integer>1</integer><integer>7</integer><integer>8</integer></array>"
                      "<array><integer>2</integer><integer>7</integer><integer>9</integer></array></array>");
  const VariTypePair& pair = Processor(delegates).at(FourCC("iods")).GetPair();
  EXPECT_EQ(pair.first.GetUInt32(), 2u);
  std::vector<std::pair<uint32_t, uint32_t>> parameters;
  for (const VariType& item : pair.second.GetList()) {
    parameters.emplace_back(item.GetPair().first.GetUInt32(), item.GetPair().second.GetUInt32());
  }
  EXPECT_EQ(parameters, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 8}, {7, 9}}));

  // The frame limit is written under its own ID, and property 3700 is written as 0 beside it.
  const DSPChainConfig frames = WithProperty(14, "<key>MaximumFramesPerSlice</key><integer>512</integer>");
  EXPECT_EQ(Properties(frames).at(3700).GetUInt32(), 0u);
  EXPECT_EQ(Properties(frames).at(14).GetUInt32(), 512u);
  // Asking for a fixed block size without giving a size leaves nothing to write, so the action
  // throws.
  EXPECT_EQ(MessageOf<std::logic_error>([] { WithProperty(14, "<key>UseFixedBlockSize</key><true/>"); }),
            "Could not find valid maximum block size");

  // Deferring keeps the property out of the processor's immediate properties. It is recorded in
  // the 'ddpr' list instead, as a pair of the port type and the property's ID.
  const DSPChainConfig deferred = WithProperty(
      FourCC("spts"), "<key>DeferUntilRouteCreation</key><true/><key>SetTelemetryDataSources</key><true/>");
  EXPECT_EQ(Properties(deferred).count(FourCC("grpr")), 0u);
  const VariTypePair& port = Processor(deferred).at(FourCC("ddpr")).GetList().front().GetPair();
  EXPECT_EQ(port.first.GetUInt32(), FourCC("pspk"));
  EXPECT_EQ(port.second.GetUInt32(), FourCC("spts"));
}

TEST_F(GraphConfigDataTest, VolumeCommandActionsAppendTheirProperties) {
  // Passing null leaves volumeInfo unset, so the command's defaults can be told apart from values
  // read from a dictionary.
  const auto volumeOf = [](const char* info, const char* graph = "g") {
    DSPGraphConfigData data;
    data.graph = graph;
    if (info != nullptr) data.volumeInfo = Info(info);
    data.volumeCommands = {FourCC("volu")};
    return CreateDSPChainConfig(data, kFiles);
  };
  const DSPChainConfig speaker = volumeOf(nullptr);
  ASSERT_EQ(speaker.mSoftwareVolumeProperties.size(), 1u);
  // The cast pointer is borrowed from the configuration, which must stay alive while the curve is
  // examined.
  const auto* curve = dynamic_cast<const CurveVariableEQVolumeProperty*>(speaker.mSoftwareVolumeProperties[0].mProperty.get());
  ASSERT_NE(curve, nullptr);
  // Without volume information the command falls back to a curve property whose lowest level is
  // -58 dB.
  EXPECT_EQ(curve->GetMinimumDB(), -58.0);
  // The port type alone changes the kind of property made: 'phpw' gives the variable equalizer
  // property.
  const DSPChainConfig headphones = volumeOf("<key>PortType</key><string>phpw</string>");
  ASSERT_EQ(headphones.mSoftwareVolumeProperties.size(), 1u);
  EXPECT_NE(dynamic_cast<const VariableEQVolumeProperty*>(headphones.mSoftwareVolumeProperties[0].mProperty.get()), nullptr);
  // Duck parameters combined with a curve that has no points are refused.
  EXPECT_EQ(MessageOf<std::logic_error>([&] {
              volumeOf("<key>DuckParameters</key><dict/><key>VolumeCurve</key><dict><key>VolumeCurvePoints</key><array/></dict>");
            }),
            "Precondition failure.");

  // The property appended directly serves as the reference for the one the 'hwvo' command makes.
  DSPChainConfig limited;
  AppendHeadsetGraphVolumeProperty("x_volume_limit", limited);
  DSPGraphConfigData data;
  data.graph = "headset_volume_limit";
  data.volumeCommands = {FourCC("hwvo")};
  const DSPChainConfig headset = CreateDSPChainConfig(data, kFiles);
  ASSERT_EQ(headset.mSoftwareVolumeProperties.size(), 1u);
  // This compares the pointers, not the contents: both graph names, which share the ending
  // "_volume_limit", must lead to the same property object.
  EXPECT_EQ(headset.mSoftwareVolumeProperties[0].mProperty, limited.mSoftwareVolumeProperties[0].mProperty);
}

}  // namespace
}  // namespace ox
