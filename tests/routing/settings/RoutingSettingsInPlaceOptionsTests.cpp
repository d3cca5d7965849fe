/*
 * Checks the routing options that AssignInPlaceRoutingOptions writes straight into the caller's
 * record for a product number. Each test hands it default-made records, requires the true result
 * for the products it handles, and then reads the fields. Product 17 is examined in detail and
 * then serves as the reference for 18, 34 and 35, while 22, 23 and 109 are held against literal
 * values. The last test also looks at fields that keep their defaults and at a product that is
 * declined with false.
 */
#include "routing/settings/RoutingSettingsInPlaceOptions.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include "corvail/FourCC.h"

namespace ox {
namespace {

using corvail::FourCC;

// The program runs on the reference phone's profile, whose tuning tree ships with the products.
TEST(InPlaceRoutingOptions, TheGraphPhonesShareOneRecordWithTheirGraphConfigurations) {
  RoutingSettingsOptions phone;
  ASSERT_TRUE(AssignInPlaceRoutingOptions(17, phone));
  EXPECT_EQ(phone.mMicrophoneCount.Value(), 4u);
  EXPECT_EQ(phone.mOmniMicNumbers, (std::vector<uint32_t>{4}));
  EXPECT_EQ(phone.mBeamformerMicNumbers, (std::vector<uint32_t>{2, 3}));
  EXPECT_TRUE(phone.mInputSwitchA.Value());
  EXPECT_TRUE(phone.mUseDSPGraphs.Value());
  EXPECT_EQ(phone.mModes, (std::set<uint32_t>{FourCC("imdf"), FourCC("hacc"), FourCC("msmt"), FourCC("vmsg")}));
  EXPECT_FLOAT_EQ(phone.mMicVideoRecordingGainDB.Value(), -3.5f);
  EXPECT_EQ(phone.mSampleRateConverterQuality, 33u);
  EXPECT_FALSE(phone.mTuningModelCode);
  ASSERT_TRUE(phone.mChainPresetLocation);
  EXPECT_FALSE(phone.mChainPresetLocation->tuningPath.empty());
  ASSERT_TRUE(phone.mChainPresets);
  ASSERT_TRUE(phone.mSpeakerProtectionPresets);
  // Checking the count first makes a missing preset fail with a plain message, where at() would
  // throw.
  ASSERT_EQ(phone.mSpeakerProtectionPresets->count("speaker_protection"), 1u);
  const DSPGraphConfigData& protection = phone.mSpeakerProtectionPresets->at("speaker_protection");
  EXPECT_EQ(protection.graph, "speaker_hal");
  EXPECT_EQ(protection.propstrip, "speaker_hal");
  EXPECT_EQ(protection.busChannelCounts, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}, {4, 0}}));
  ASSERT_TRUE(phone.mSpeakerProtectionPresetLocation);
  EXPECT_NE(phone.mSpeakerProtectionPresetLocation->tuningPath.find("HAL"), std::string::npos);

  // These products are compared with the record of 17 and not with literals. For the chain presets
  // only the number of entries is compared.
  for (uint32_t product : {18u, 34u, 35u}) {
    RoutingSettingsOptions same;
    ASSERT_TRUE(AssignInPlaceRoutingOptions(product, same));
    EXPECT_EQ(same.mOmniMicNumbers, phone.mOmniMicNumbers) << product;
    EXPECT_EQ(same.mModes, phone.mModes) << product;
    EXPECT_EQ(same.mChainPresets->size(), phone.mChainPresets->size()) << product;
  }
}

// 22 and 109 differ in their omni microphone, 3 against 4, and 22 and 23 in their modes, none
// against imdf. Unlike the graph phones, 22 has no preset location and leaves DSP graphs off.
TEST(InPlaceRoutingOptions, TheStripPhonesDifferOnlyWhereTheirColumnsDo) {
  RoutingSettingsOptions p22, p23, p109;
  ASSERT_TRUE(AssignInPlaceRoutingOptions(22, p22));
  ASSERT_TRUE(AssignInPlaceRoutingOptions(23, p23));
  ASSERT_TRUE(AssignInPlaceRoutingOptions(109, p109));
  EXPECT_EQ(p22.mOmniMicNumbers, (std::vector<uint32_t>{3}));
  EXPECT_EQ(p109.mOmniMicNumbers, (std::vector<uint32_t>{4}));
  EXPECT_TRUE(p22.mModes.empty());
  EXPECT_EQ(p23.mModes, (std::set<uint32_t>{FourCC("imdf")}));
  EXPECT_EQ(p22.mSpeakerMeasurementChainType, 25u);
  EXPECT_EQ(p22.mBeamformedMicGeneralChainType, 39u);
  EXPECT_FALSE(p22.mChainPresetLocation);
  EXPECT_FALSE(p22.mUseDSPGraphs.Value());
}

TEST(InPlaceRoutingOptions, OnlyTheListedProductsAreAssignedInPlace) {
  // Made in the same process as the others, so its microphone count comes from the same capability
  // answer and can be compared directly.
  const RoutingSettingsOptions defaults;
  RoutingSettingsOptions p106, p111, other;
  ASSERT_TRUE(AssignInPlaceRoutingOptions(106, p106));
  ASSERT_TRUE(AssignInPlaceRoutingOptions(111, p111));
  // Both keep the capability answer's microphone count.
  EXPECT_EQ(p106.mMicrophoneCount, defaults.mMicrophoneCount);
  EXPECT_EQ(p111.mMicrophoneCount, defaults.mMicrophoneCount);
  EXPECT_FALSE(p106.mInputSwitchB.Value());
  EXPECT_EQ(p106.mSpeakerGeneralChainType, 3u);
  EXPECT_FLOAT_EQ(p111.mMicVoiceRecognitionGainDB.Value(), 28.0f);
  EXPECT_EQ(p111.mBeamformedMicMeasurementChainType, 4u);
  // False tells the caller that the product is not assigned in place; the two fields compared
  // below must then still hold their defaults.
  EXPECT_FALSE(AssignInPlaceRoutingOptions(14, other));
  EXPECT_TRUE(other.mOmniMicNumbers == defaults.mOmniMicNumbers && other.mModes == defaults.mModes);
}

}  // namespace
}  // namespace ox
