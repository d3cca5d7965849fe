// The routing options record of the product the profile names, dumped against its golden file,
// and what the record must show for that product. One product per process: the transducer
// database, the ducking answer and the spatial-capture flag are the process's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainPresetTestSupport.h"
#include "FreshProcess.h"
#include "RoutingOptionsDump.h"
#include "corvail/FourCC.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;
using Buses = std::vector<std::pair<uint32_t, uint32_t>>;

// An unset variable and one set to nothing both come back as an empty string, so callers need only
// test empty(). The null check matters because std::string must not be built from a null pointer.
std::string Environment(const char* inName) {
  const char* value = std::getenv(inName);
  return value ? value : "";
}

// Tests ask this before building a record and skip when the process runs as another product, so
// one program can serve several product profiles.
uint32_t Product() { return PlatformUtilities_Kelvane::GetProductType(); }

// The microphone count is asked once per process, before the record is made: in a process where
// nothing asked yet.
TEST(RoutingOptionsProductTest, AMalformedMicrophoneCountLeavesNoRecord) {
  if (Product() != 90) GTEST_SKIP() << "product 90 only";
  oxtest::ExpectInAFreshProcess([] {
    // The malformed answer has to be in place before the first record is made, because the count
    // is asked only once. A count held as text makes the construction throw.
    tellix::SetAnswer("MicrophoneCount", tellix::Answer(std::string("five")));
    try {
      (void)MakeRoutingSettingsOptionsForProduct(90);
      // Reached only when nothing was thrown. An exception not derived from std::runtime_error
      // would pass the catch below and leave the lambda.
      ADD_FAILURE() << "a record without a microphone count";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Could not construct");
    }
  });
}

// The golden path comes from the environment, so the same test serves whichever product the
// process runs as, and it is skipped where no path is given.
TEST(RoutingOptionsProductTest, TheProductsRecordMatchesItsDump) {
  const std::string goldenPath = Environment("ORVEX_TEST_GOLDEN");
  if (goldenPath.empty()) GTEST_SKIP() << "no dump for this case";
  const std::string dump = DumpRoutingSettingsOptions(MakeRoutingSettingsOptionsForProduct(Product()));
  // Any non-empty value, even "0", rewrites the golden file. The temporary stream is closed at the
  // end of this statement, so the read below sees the whole new dump and an update run compares
  // the dump with itself.
  if (!Environment("ORVEX_UPDATE_GOLDEN").empty()) std::ofstream(goldenPath) << dump;
  std::ifstream golden(goldenPath);
  // Stops here if the file cannot be opened, so that a missing file is reported by its path and
  // not as a difference from an empty dump.
  ASSERT_TRUE(golden) << goldenPath;
  std::ostringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(dump, expected.str()) << goldenPath;
}

TEST(RoutingOptionsProductTest, ThePhonesPresetsResolveTheirMicrophonesAndOrderTheSpeakerActions) {
  if (Product() != 9) GTEST_SKIP() << "product 9 only";
  const RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(9);
  ASSERT_TRUE(options.mChainPresets);
  const ChainPresetMap& presets = *options.mChainPresets;
  EXPECT_EQ(presets.size(), 30u);
  EXPECT_FALSE(options.mTuningModelCode);
  for (const char* speaker : {"speaker_general", "speaker_alarm", "speaker_measurement", "speaker_raw"}) {
    const DSPGraphConfigData& preset = presets.at(speaker);
    // Comparing whole vectors checks the order as well as the membership: spts, then spim, then
    // iods, and nothing after them.
    EXPECT_EQ(ActionIDs(preset), (std::vector<uint32_t>{FourCC("spts"), FourCC("spim"), FourCC("iods")})) << speaker;
    EXPECT_FALSE(preset.properties[0].Info || preset.properties[1].Info) << speaker;
    // Both sides are printed to text first, so the comparison is by content, and a mismatch shows
    // the two lists.
    EXPECT_EQ(QBObjectToString(ActionValue(preset, FourCC("iods"), "IODelegates")),
              QBObjectToString(TL::QB::make_UInt32ArrayArray({{1, FourCC("dspg"), FourCC("oren")}}).get()));
  }
  EXPECT_EQ(TL::QB::convert_to_UInt32(ActionValue(presets.at("bottom_mic2_general"), FourCC("firi"), "VPMicIndex")),
            3u);
  for (const auto& [name, preset] : presets) {
    const QBTypeRef beam = ActionValue(preset, FourCC("bidx"), "BeamIndex");
    // Comparing two booleans checks both directions: mic_peripheral must have a true BeamIndex,
    // and a true value in any other preset fails too.
    EXPECT_EQ(beam == kQBBooleanTrue, name == "mic_peripheral") << name;
  }
  // The expectation reads the same feature flag as the process under test, so the pairs are {4,
  // 6}, {2, 0} with the flag on and {4, 2}, {2, 0} with it off.
  const uint32_t spatial = tellix::IsFeatureEnabled("Orvex", "spatial_capture_demo") ? 6 : 2;
  EXPECT_EQ(presets.at("spatial_video_recording").busChannelCounts, (Buses{{4, spatial}, {2, 0}}));
}

// The spatial tablets' speakers move to the unprotected graphs while the assistant ducks them; their
// host-side protection preset stays either way.
TEST(RoutingOptionsProductTest, TheSpatialTabletsSpeakersFollowTheDuckingAnswer) {
  if (Product() != 90) GTEST_SKIP() << "product 90 only";
  const RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(90);
  const ChainPresetMap& presets = *options.mChainPresets;
  // One run covers only the branch that matches this process's answer; the other needs a process
  // where the answer differs.
  const bool ducking = IsNembraDuckingForSpeakerEnabled();
  // Ducking adds exactly one preset, speaker_nembra, which takes the count from 20 to 21.
  EXPECT_EQ(presets.size(), ducking ? 21u : 20u);
  EXPECT_EQ(presets.count("speaker_nembra"), ducking ? 1u : 0u);
  EXPECT_EQ(presets.at("omni_mic_general").busChannelCounts, (Buses{{5, 1}}));
  EXPECT_EQ(presets.at("nembra_barge_in").busChannelCounts, (Buses{{5, 2}, {8, 0}}));
  for (const char* speaker : {"speaker_general", "speaker_ringtone", "speaker_measurement", "speaker_raw"}) {
    EXPECT_EQ(presets.at(speaker).chainType, ducking ? FourCC("clhs") : FourCC("clsp")) << speaker;
  }
  if (ducking) {
    const DSPGraphConfigData& nembra = presets.at("speaker_nembra");
    EXPECT_EQ(nembra.graph, "speaker_general_nospp");
    EXPECT_EQ(nembra.volumeCommands, (std::vector<uint32_t>{FourCC("volu"), FourCC("lvol"), FourCC("tvol")}));
    EXPECT_EQ(nembra.busChannelCounts, (Buses{{2, 8}}));
    EXPECT_EQ(presets.at("speaker_raw").graph, "speaker_raw_nospp");
    EXPECT_EQ(presets.at("speaker_raw").mrstrip, "speaker_measurement");
    // Goes through the whole map, so a preset outside the four speakers named above cannot keep
    // clsp while ducking is on.
    for (const auto& [name, preset] : presets) EXPECT_NE(preset.chainType, FourCC("clsp")) << name;
  }
  ASSERT_TRUE(options.mSpeakerProtectionPresets && options.mSpeakerProtectionPresetLocation);
  const DSPGraphConfigData& protection = options.mSpeakerProtectionPresets->at("speaker_protection");
  EXPECT_EQ(protection.graph, "speaker_hal");
  EXPECT_EQ(protection.busChannelCounts, (Buses{{2, 8}, {16, 0}}));
  // The expected path begins with a "<root>" mark, so the check does not depend on where the
  // tuning tree lies. An identifier of AID12345 would give "<root>/AID12345/HAL".
  EXPECT_EQ(optionsdump::WithRoot(options.mSpeakerProtectionPresetLocation->tuningPath),
            "<root>/" + GetAcousticIDString() + "/HAL");
}

}  // namespace
}  // namespace ox
