// The speaker policy of product groups built in this process, and the channel configuration
// setter.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "corvail/FourCC.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using corvail::FourCC;

// Builds the policy for one product number after another and compares it with a table row. A -1 in
// a row is no expected value but a marker, replaced below by what this machine answers.
TEST(SpeakerPolicyDatabaseTest, ProductGroupsGetTheirSwitchesAndConfigurations) {
  const struct {
    uint32_t product;
    std::vector<int32_t> configurations;
    size_t telemetrySources;  // of the first configuration
    int protection;  // -1: closed loop, run in the host's graph while this device ducks
    uint32_t layout, telemetryPort, alternate;
    int tapStreamDisabled;  // -1: the capability answer
  } cases[] = {
      {19, {0, 1}, 2, -1, 2, 1, 1, -1},     {27, {0, 1}, 2, -1, 2, 1, 1, -1},   {44, {}, 0, 1, 1, 0, 1, -1},
      {54, {1}, 8, 1, 1, 0, 1, -1},        {66, {1}, 8, -1, 1, 0, 1, -1},      {67, {0}, 4, -1, 1, 0, 1, -1},
      {77, {1}, 8, -1, 1, 1, 1, -1},        {82, {1}, 16, -1, 1, 1, 1, 0},      {106, {0}, 2, 2, 0, 0, 1, -1},
      {144, {1}, 2, 2, 1, 1, 1, -1},       {161, {}, 0, 0, 2, 1, 0, 0},       {165, {}, 0, 1, 2, 0, 0, -1},
      {166, {}, 0, 1, 0, 0, 1, 1},         {167, {}, 0, 1, 0, 0, 1, 1},       {40, {}, 0, 1, 0, 0, 1, -1},
      {39, {}, 0, 1, 0, 0, 0, -1},         {200, {}, 0, 1, 0, 0, 0, -1},
  };
  // Asked once, before the loop, so the rows share the same answers. With ducking on, a protection
  // of -1 means 3, otherwise 2; product 106 expects a plain 2 either way. Likewise, product 82
  // expects 0 for the tap stream whatever the capability says.
  const uint32_t answer = LacksBargeInStereoAndMorvishSupport() ? 1 : 0;
  const uint32_t closedLoop = IsNembraDuckingForSpeakerEnabled() ? 3 : 2;
  for (const auto& c : cases) {
    const SpeakerPolicyDatabase policy = BuildSpeakerPolicyDatabase(c.product);
    std::vector<int32_t> numbers;
    // Collects the numbers in the order the container yields them, so a row has to list them in
    // that order.
    for (const auto& entry : policy.channelConfigurations) numbers.push_back(entry.first);
    EXPECT_EQ(numbers, c.configurations) << c.product;
    // begin() may be dereferenced only when there is an entry; several products have none.
    if (!numbers.empty()) {
      EXPECT_EQ(policy.channelConfigurations.begin()->second.mTelemetryDataSources.size(), c.telemetrySources)
          << c.product;
    }
    EXPECT_EQ(policy.speakerProtectionType, c.protection < 0 ? closedLoop : static_cast<uint32_t>(c.protection))
        << c.product;
    EXPECT_EQ(policy.speakerLayout, c.layout) << c.product;
    EXPECT_EQ(policy.speakerTelemetryPort, c.telemetryPort) << c.product;
    EXPECT_EQ(policy.alternateDeviceOption, c.alternate) << c.product;
    EXPECT_EQ(policy.tapStreamDisabled, c.tapStreamDisabled < 0 ? answer : static_cast<uint32_t>(c.tapStreamDisabled))
        << c.product;
  }
}

TEST(SpeakerPolicyDatabaseTest, ARepeatedConfigurationNumberKeepsItsFirstEntry) {
  SpeakerPolicyDatabase policy;
  // Entry 5 is there to be lost: the setter replaces the earlier contents and does not merge with
  // them. Of the two entries numbered 1, the first wins, so one entry with spV0 remains.
  policy.channelConfigurations[5] = {};
  policy.SetSpeakerChannelConfigurations({{1, {{FourCC("spV0")}, {}}}, {1, {{FourCC("spV1")}, {}}}});
  ASSERT_EQ(policy.channelConfigurations.size(), 1u);
  EXPECT_EQ(policy.channelConfigurations.at(1).mTelemetryDataSources, std::vector<uint32_t>{FourCC("spV0")});
}

}  // namespace
}  // namespace ox
