// The routing options each product hands its builder: its preset, what it changes after it, or
// the values assigned in place.
#include "routing/settings/RoutingSettingsOptionPresets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/optional/optional_io.hpp>

#include "RoutingOptionsDump.h"
#include "corvail/FourCC.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

using corvail::FourCC;

// The program runs on the reference phone (acoustic ID 1700, four microphones).
TEST(RoutingOptionPresetsTest, EachPresetWritesItsGroupsChoices) {
  // Each row names a product and what its finished record must show. 19 and 14 share a chain type
  // and a model code, as do 25 and 36, because each pair starts from one preset.
  const struct {
    uint32_t product;
    bool graphs;
    bool suppressVoiceRecognitionSwitch;  // engaged
    boost::optional<uint32_t> speakerGeneralChainType;
    uint32_t modelCodeProduct;  // 0: none before the product switch's own
  } cases[] = {
      {6, false, false, 4u, 6},      {14, false, false, 5u, 14},      {19, false, false, 5u, 14},
      {25, false, true, 8u, 36},     {36, false, true, 8u, 36},       {28, true, false, 36u, 0},
      {77, false, true, 36u, 77},    {78, false, true, 36u, 77},      {60, false, false, 9u, 60},
  };
  for (const auto& c : cases) {
    const RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(c.product);
    EXPECT_EQ(options.mUseDSPGraphs.Value(), c.graphs) << c.product;
    // Looks at whether the switch was written at all, not at its value, since a preset that leaves
    // it alone differs from one that sets it.
    EXPECT_EQ(options.mSuppressVoiceRecognitionSwitch.HasValue(), c.suppressVoiceRecognitionSwitch) << c.product;
    EXPECT_EQ(options.mSpeakerGeneralChainType, c.speakerGeneralChainType) << c.product;
    // Zero becomes an unset optional, as for product 28. Otherwise the code belongs to the product
    // named in the row, so 25 is expected to carry the code of 36.
    const boost::optional<std::string> code =
        c.modelCodeProduct == 0 ? boost::none : boost::make_optional(GetModelCodeForProductID(c.modelCodeProduct));
    EXPECT_EQ(options.mTuningModelCode, code) << c.product;
  }

  // 77's preset turns off the speaker chain of the voice-processing modes that records default on.
  EXPECT_FALSE(MakeRoutingSettingsOptions_P77().mUseSpeakerVPChain.Value());
  // The default is checked beside it to show that the false above is written by the preset and not
  // inherited from a new record.
  EXPECT_TRUE(RoutingSettingsOptions().mUseSpeakerVPChain.Value());
}

// The products of a group hand their builder one record, some under their own model code.
TEST(RoutingOptionPresetsTest, TheProductsOfAGroupShareTheirRecord) {
  // Each row pairs a product with another of its group. The flag says whether the model code is
  // the one permitted difference, as it is for 65 against 64 and 81 against 80.
  const struct {
    uint32_t product, sameAs;
    bool ownModelCode;
  } cases[] = {{10, 9, false},  {155, 9, false}, {55, 54, false}, {56, 54, false}, {57, 54, false},
               {39, 42, false}, {65, 64, true},  {81, 80, true},  {76, 75, false}, {91, 90, false}};
  for (const auto& c : cases) {
    RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(c.product);
    RoutingSettingsOptions reference = MakeRoutingSettingsOptionsForProduct(c.sameAs);
    // Comparing the inequality with the flag catches both mistakes: a code that differs where it
    // should be shared, and one that is shared where it should differ.
    EXPECT_EQ(options.mTuningModelCode != reference.mTuningModelCode, c.ownModelCode) << c.product;
    if (c.ownModelCode) {
      EXPECT_EQ(options.mTuningModelCode, GetModelCodeForProductID(c.product)) << c.product;
    }
    // The codes have been checked by now, so they are made equal here; the dumps then show a
    // difference only if some other dumped option differs.
    options.mTuningModelCode = reference.mTuningModelCode;
    EXPECT_EQ(DumpRoutingSettingsOptions(options), DumpRoutingSettingsOptions(reference)) << c.product;
  }
}

// Products 14 and 77 serve as the reference records. 166 and 24 are compared with 14, and 167 with
// 77, both in what they change and in what they must keep.
TEST(RoutingOptionPresetsTest, ProductsChangeOnlyAFewValuesOfTheirPresetsRecord) {
  const RoutingSettingsOptions p14 = MakeRoutingSettingsOptionsForProduct(14);
  const RoutingSettingsOptions p166 = MakeRoutingSettingsOptionsForProduct(166);
  const RoutingSettingsOptions p24 = MakeRoutingSettingsOptionsForProduct(24);
  EXPECT_TRUE(p14.mEnableExtraRouteConfiguration.Value());
  // HasValue separates a switch nobody wrote from one written as false, and 14 leaves this one
  // unwritten.
  EXPECT_FALSE(p14.mPhonePresetSwitchC.HasValue());
  EXPECT_FALSE(p166.mEnableExtraRouteConfiguration.Value());
  EXPECT_FALSE(p166.mPhonePresetSwitchC.Value());
  EXPECT_FALSE(p166.mInputSwitchB.Value());
  // These two comparisons guard what 166 must not change: its modes and its general omni
  // microphone chain stay those of 14.
  EXPECT_EQ(p166.mModes, p14.mModes);
  EXPECT_EQ(p166.mOmniMicGeneralChainType, p14.mOmniMicGeneralChainType);

  EXPECT_EQ(p14.mModes, std::set<uint32_t>{FourCC("imdf")});
  EXPECT_TRUE(p24.mModes.empty());
  EXPECT_EQ(p24.mOmniMicNumbers, std::vector<uint32_t>{3});
  // Product 24 moves both general microphone chains to 38, yet its beamformed voice recognition
  // chain remains the one 14 uses.
  EXPECT_EQ(p24.mOmniMicGeneralChainType, 38u);
  EXPECT_EQ(p24.mBeamformedMicGeneralChainType, 38u);
  EXPECT_EQ(p24.mBeamformedMicVoiceRecognitionChainType, p14.mBeamformedMicVoiceRecognitionChainType);

  const RoutingSettingsOptions p77 = MakeRoutingSettingsOptionsForProduct(77);
  const RoutingSettingsOptions p167 = MakeRoutingSettingsOptionsForProduct(167);
  EXPECT_EQ(p167.mMicFIRFilterElement.Value(), 1u);
  EXPECT_FALSE(p167.mSupportsMulticamRecording.Value());
  // 167 narrows the speaker graph output to 2 channels, where 77 has 8, and still shares the
  // general omni microphone chain with it.
  EXPECT_EQ(p167.mSpeakerGraphOutputChannels.Value(), 2u);
  EXPECT_EQ(p167.mSpeakerGraphTelemetryChannels.Value(), 0u);
  EXPECT_EQ(p167.mOmniMicGeneralChainType, p77.mOmniMicGeneralChainType);
  EXPECT_EQ(p77.mSpeakerGraphOutputChannels.Value(), 8u);
}

// With the feature off every listed product gets 2 channels. With it on the number depends on the
// product, for example 8 for product 25 and 11 for 86.
TEST(RoutingOptionPresetsTest, VoiceRecognitionChannelsFollowTheMultiChannelFeature) {
  const bool saved = tellix::IsFeatureEnabled("Orvex", "multi_channel_audio_for_talvon");
  const struct {
    uint32_t product;
    uint32_t off, on;
  } cases[] = {{25, 2, 8}, {28, 2, 8}, {73, 2, 6}, {80, 2, 6}, {81, 2, 6}, {82, 2, 10}, {86, 2, 11}};
  // The records are built again after each flag change, so the feature must be read on every build
  // and not remembered from the first one.
  for (const bool enabled : {false, true}) {
    tellix::SetFeatureFlag("Orvex", "multi_channel_audio_for_talvon", enabled);
    for (const auto& c : cases) {
      EXPECT_EQ(MakeRoutingSettingsOptionsForProduct(c.product).mVoiceRecognitionChannels.Value(),
                enabled ? c.on : c.off)
          << c.product << (enabled ? " enabled" : " disabled");
    }
  }
  // The flag is shared by the whole process, so later tests need the value it had before the loop.
  tellix::SetFeatureFlag("Orvex", "multi_channel_audio_for_talvon", saved);
}

TEST(RoutingOptionPresetsTest, TabletsSetTheirOwnMicrophonesWhateverTheDeviceReports) {
  // The device reports four microphones and no row below expects four, so a record that falls back
  // on the device's count is sure to fail.
  ASSERT_EQ(GetMicrophoneCount(), 4u);
  using List = std::vector<uint32_t>;
  const struct {
    uint32_t product;
    uint32_t count;
    // Order counts in the beamformer list: 66 expects {2, 1} while 68 expects {1, 2}, and vector
    // equality tells them apart.
    List omni, beamformer;
    const char* generalStripSuffix;  // null: none
  } cases[] = {
      {40, 0, {}, {}, "_top_mic_general"},      {59, 0, {}, {}, "_top_mic_general"},
      {62, 0, {}, {}, "_top_mic_general"},      {60, 0, {}, {}, "_side_mic_general"},
      {61, 0, {}, {}, "_side_mic_general"},     {66, 2, {1}, {2, 1}, "_top_mic_general"},
      {68, 2, {1}, {1, 2}, "_top_mic_general"}, {70, 2, {1}, {1, 2}, nullptr},
      {74, 2, {1}, {1, 2}, "_top_mic_general"}, {77, 5, {1}, {3, 4}, "_top_mic_general"},
      {83, 5, {3}, {3, 4}, "_top_mic_general"}, {167, 2, {}, {}, "_top_mic_general"},
  };
  for (const auto& c : cases) {
    const RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(c.product);
    EXPECT_EQ(options.mMicrophoneCount.Value(), c.count) << c.product;
    EXPECT_EQ(options.mOmniMicNumbers, c.omni) << c.product;
    EXPECT_EQ(options.mBeamformerMicNumbers, c.beamformer) << c.product;
    // The string is built only when the pointer is not null, as it is for product 70; a null
    // suffix has to compare equal to an unset optional.
    EXPECT_EQ(options.mOmniMicGeneralStripSuffix,
              c.generalStripSuffix ? boost::make_optional(std::string(c.generalStripSuffix)) : boost::none)
        << c.product;
  }
  // Calls the preset itself and not the per-product function, so these values are the preset's own
  // choices before any product changes them.
  const RoutingSettingsOptions p60 = MakeRoutingSettingsOptions_P60();
  EXPECT_FALSE(p60.mEnableExtraRouteConfiguration.Value());
  EXPECT_FALSE(p60.mUseMixedVolumeOverride.Value());
  EXPECT_FALSE(p60.mUseAlternateSubPortConfiguration.Value());
  EXPECT_EQ(p60.mOmniMicDataSource.Value(), FourCC("sid1"));
}

TEST(RoutingOptionPresetsTest, GraphProductsCarryTheirPresetsAndGraphFolders) {
  const RoutingSettingsOptions p32 = MakeRoutingSettingsOptions_P32();
  // All three members are dereferenced below, so the test ends here if one is unset.
  ASSERT_TRUE(p32.mChainPresets && p32.mChainPresetLocation && p32.mSpeakerProtectionPresets);
  EXPECT_EQ(p32.mChainPresets->size(), 30u);
  EXPECT_EQ(p32.mSpeakerProtectionPresets->count("speaker_protection"), 1u);
  EXPECT_TRUE(p32.mChainPresetLocation->tuningFilePrefix.empty());
  // Both folders lie under the acoustic identifier of the reference phone, AID1700: graph tunings
  // in OXT and presets in MR.
  EXPECT_NE(p32.mChainPresetLocation->tuningPath.find("AID1700/OXT"), std::string::npos);
  EXPECT_NE(p32.mChainPresetLocation->presetPath.find("AID1700/MR"), std::string::npos);
  // Neither value may be set. The record describes its chains through the presets and names no
  // speaker chain type or model code.
  EXPECT_FALSE(p32.mSpeakerGeneralChainType || p32.mTuningModelCode);

  const RoutingSettingsOptions p27 = MakeRoutingSettingsOptions_P27();
  ASSERT_TRUE(p27.mChainPresets && p27.mChainPresetLocation);
  EXPECT_EQ(p27.mChainPresetLocation->tuningPath, p32.mChainPresetLocation->tuningPath);
  // 27 uses the same tuning folder as 32 but has no speaker protection presets, and the two
  // options checked next stay unset as well.
  EXPECT_FALSE(p27.mSpeakerProtectionPresets);
  EXPECT_FALSE(p27.mSampleRateConverterQuality);
  EXPECT_FALSE(p27.mUseMixedVolumeOverride.HasValue());
  EXPECT_TRUE(p27.mReservedFlag);

  // The graph tablets 70 and 71 load every chain from the graph configuration file.
  const RoutingSettingsOptions graphPhone = MakeRoutingSettingsOptionsForProduct(17);
  // Both tablets are measured against graph phone 17 by the number of chain presets and the tuning
  // folder; the presets themselves are not compared.
  for (const uint32_t product : {70u, 71u}) {
    const RoutingSettingsOptions tablet = MakeRoutingSettingsOptionsForProduct(product);
    ASSERT_TRUE(tablet.mChainPresets && tablet.mChainPresetLocation && tablet.mSpeakerProtectionPresets) << product;
    EXPECT_EQ(tablet.mChainPresets->size(), graphPhone.mChainPresets->size()) << product;
    EXPECT_EQ(tablet.mChainPresetLocation->tuningPath, graphPhone.mChainPresetLocation->tuningPath);
    EXPECT_TRUE(tablet.mReservedFlag) << product;
    // With the chains described by graphs, a chain type left set here would mean that the record
    // still carries values meant for strip products.
    EXPECT_FALSE(tablet.mSpeakerGeneralChainType || tablet.mOmniMicGeneralChainType) << product;
    EXPECT_FALSE(tablet.mSpeakerProcessingSubType.HasValue()) << product;
  }
}

// The routing engine needs routes in every category a database has.
TEST(RoutingOptionPresetsTest, ThePresetPhonesBuildTheirQ23Databases) {
  for (const uint32_t product : {6u, 14u, 24u, 25u, 28u, 166u}) {
    const std::unique_ptr<RoutingDatabase> database = RoutingSettingsFactory::BuildRoutingDatabaseForProduct(product);
    // An empty database would let the loop below pass without checking a single category.
    ASSERT_FALSE(database->mCategories.empty()) << product;
    for (const auto& [category, info] : database->mCategories) {
      EXPECT_FALSE(info.mRoutes.empty()) << product << " " << FourCCToString(category);
    }
  }
}

}  // namespace
}  // namespace ox
