// Chain description records: defaults, the voice-processing modes, and processor configurations
// shared by copies and freed with the last record.
#include <gtest/gtest.h>

#include <memory>

#include "corvail/FourCC.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using corvail::FourCC;

// Compared as a set, so order and repeats do not count, but a mode added or dropped fails the
// test.
TEST(DSPChainConfigTest, TwelveModesUseVoiceProcessing) {
  const std::set<uint32_t> expected{FourCC("imvc"), FourCC("imoc"), FourCC("gmct"), FourCC("vpvi"),
                                    FourCC("vpvo"), FourCC("vpgc"), FourCC("rmvc"), FourCC("mcam"),
                                    FourCC("vhst"), FourCC("msmt"), FourCC("raw "), FourCC("vmsg")};
  EXPECT_EQ(GetVoiceProcessingModes(), expected);
}

TEST(DSPChainConfigTest, ADefaultSetHoldsTwentyEightDefaultChains) {
  const DSPChainConfigSet set;
  // Asserted rather than expected: with a wrong count, the checks on the single chains would say
  // little.
  ASSERT_EQ(set.mConfigs.size(), 28u);
  for (const DSPChainConfig& config : set.mConfigs) {
    EXPECT_EQ(config.mDeviceType, FourCC("dflt"));
    EXPECT_TRUE(config.mName.empty());
    EXPECT_TRUE(config.mBlocks.empty());
    EXPECT_TRUE(config.mSoftwareVolumeProperties.empty());
  }
}

// Fields are first given values other than their defaults. A field left untouched here would pass
// the checks even if initialising did not reset it.
TEST(DSPChainConfigTest, InitialisingKeepsOnlyNameAndDeviceType) {
  DSPChainConfig config;
  config.mBlocks.push_back({std::make_shared<const DSPBlockConfig>()});
  config.mDosimetryDeviceCode = FourCC("hdph");
  config.mDosimetryDeviceName = "maker";
  config.AppendThermalVolumeProperty(std::make_shared<ThermalMuteByVolumeProperty>(FourCC("_swv")), 1);
  InitDSPChainConfig(config, "speaker", FourCC("sprt"));
  EXPECT_EQ(config.mName, "speaker");
  EXPECT_EQ(config.mDeviceType, FourCC("sprt"));
  EXPECT_TRUE(config.mBlocks.empty());
  EXPECT_EQ(config.mDosimetryDeviceCode, 0u);
  EXPECT_TRUE(config.mDosimetryDeviceName.empty());
  EXPECT_TRUE(config.mThermalVolumeProperties.empty());
}

// The weak pointer observes the block without owning it, so it expires exactly when the last chain
// record holding the block goes.
TEST(DSPChainConfigTest, CopiesShareProcessorConfigurationsUntilTheLastGoes) {
  std::weak_ptr<const DSPBlockConfig> watched;
  auto copy = std::make_unique<DSPChainConfig>();
  {
    DSPChainConfig original;
    auto block = std::make_shared<const DSPBlockConfig>(DSPBlockConfig{{FourCC("dprt"), VariType(FourCC("voli"))}});
    watched = block;
    original.mBlocks.push_back({block});
    *copy = original;
    // Equal addresses show that copying a record shares the block instead of cloning it.
    EXPECT_EQ(copy->mBlocks[0][0].get(), original.mBlocks[0][0].get());
  }
  // The inner scope has ended, taking both the original record and the local pointer with it. The
  // copy is now the sole owner, so resetting it must free the block; another owner left in this
  // test would keep the pointer from expiring.
  EXPECT_FALSE(watched.expired());
  copy.reset();
  EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace ox
