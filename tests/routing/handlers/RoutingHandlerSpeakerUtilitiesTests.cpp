// Speaker protection and the speaker's power budget, one product profile per process:
// ORVEX_TEST_SPEAKER_KIND names the speaker protection kind the profile's product has and
// ORVEX_TEST_SPEAKER_DUCKING whether it ducks the speaker for the voice assistant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakePhysicalDevice.h"
#include "FakeRouteDevice.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "log/CaptureSink.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// Both environment variables have to be set before the process starts: getenv returns null for a
// missing one, which neither atoi nor the std::string constructor accepts. Text that is not a
// number reads as kind 0.
uint32_t ExpectedKind() { return static_cast<uint32_t>(std::atoi(std::getenv("ORVEX_TEST_SPEAKER_KIND"))); }
bool ExpectedDucking() { return std::string(std::getenv("ORVEX_TEST_SPEAKER_DUCKING")) == "1"; }

class SpeakerUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
  FakePhysicalDevice mSpeaker{"Speaker"};
  FakePhysicalDevice mReceiver{"Receiver"};
};

// Runs the same two port lists through both option functions and derives every expected value from
// the environment, so one test body serves each product profile.
TEST_F(SpeakerUtilitiesTest, TelemetryIsWantedOnlyForTheSpeakerOfAClosedLoopProduct) {
  // These two stop the test when the active profile is not the one the environment describes,
  // since every expectation below is computed from the environment.
  ASSERT_EQ(ox::GetSpeakerPolicyDatabase().speakerProtectionType, ExpectedKind());
  ASSERT_EQ(ox::IsNembraDuckingForSpeakerEnabled(), ExpectedDucking());
  // Kinds 2 and 3 count as closed loop; with any other kind, device input usage is expected to be
  // 0 throughout, even for the speaker.
  const bool closedLoop = ExpectedKind() == 2 || ExpectedKind() == 3;
  // The receiver comes first, so the speaker is found only if the search goes past the first
  // association.
  const std::vector<ox::PhysicalDevicePortAssociation> speaker{ox::PhysicalDevicePortAssociation(&mReceiver),
                                                               ox::PhysicalDevicePortAssociation(&mSpeaker)};
  const std::vector<ox::PhysicalDevicePortAssociation> receiver{ox::PhysicalDevicePortAssociation(&mReceiver)};
  // The stream processor follows ducking alone, which is why the same value is expected with and
  // without the speaker in the list.
  const uint32_t host = ExpectedDucking() ? ox::SpeakerInputUsageSettings::HAL : ox::SpeakerInputUsageSettings::OX;

  const ox::SpeakerInputUsageSettings withSpeaker = utilities::GetSpeakerProtectionOptions(speaker);
  EXPECT_EQ(withSpeaker.deviceInputUsage, closedLoop ? 1u : 0u);
  EXPECT_EQ(withSpeaker.StreamProcessor, host);
  const ox::SpeakerInputUsageSettings withoutSpeaker = utilities::GetSpeakerProtectionOptions(receiver);
  EXPECT_EQ(withoutSpeaker.deviceInputUsage, 0u);
  EXPECT_EQ(withoutSpeaker.StreamProcessor, host);

  struct Case {
    const char* mMode;
    bool mForVoiceProcessing;
    bool mKept;
  };
  // The usage survives when the mode and the voice processing flag agree: vpvi with the flag set,
  // or imdf with it clear. On kind 2, vpvi with true gives 1 and vpvi with false gives 0; on kind
  // 1 all four give 0.
  for (const Case test : {Case{"vpvi", false, false}, Case{"imdf", false, true}, Case{"vpvi", true, true},
                          Case{"imdf", true, false}}) {
    const ox::SpeakerInputUsageSettings options =
        utilities::UsesClosedLoopSpeakerProtection(speaker, Code(test.mMode), test.mForVoiceProcessing);
    EXPECT_EQ(options.deviceInputUsage, closedLoop && test.mKept ? 1u : 0u) << test.mMode << test.mForVoiceProcessing;
  }
}

TEST_F(SpeakerUtilitiesTest, OnlyDuckingHardwareNeedsTheAggregatesSpeakerProtectionForTheSpeaker) {
  // Three aggregates cover the states of the spac property: absent, present as 0 and present as 1.
  oxtest::FakeRouteDevice without;
  oxtest::FakeRouteDevice off;
  off.Put(CorvailPropertyAddress{FourCC("spac"), 2, 0}, uint32_t{0});
  oxtest::FakeRouteDevice on;
  on.Put(CorvailPropertyAddress{FourCC("spac"), 2, 0}, uint32_t{1});
  const std::set<uint32_t> speaker{FourCC("pspk")};
  const bool ducking = ExpectedDucking();
  // On a ducking product an absent property, a 0 and a null aggregate all mean the requirement is
  // not met. Without ducking nothing is required, so the same calls return true.
  EXPECT_EQ(utilities::HasRequiredSpeakerProtection(speaker, &without), !ducking);
  EXPECT_EQ(utilities::HasRequiredSpeakerProtection(speaker, &off), !ducking);
  EXPECT_EQ(utilities::HasRequiredSpeakerProtection(speaker, nullptr), !ducking);
  EXPECT_TRUE(utilities::HasRequiredSpeakerProtection(speaker, &on));
  // The receiver port passes even on a ducking product with no spac property, because the
  // requirement is tied to the pspk port.
  EXPECT_TRUE(utilities::HasRequiredSpeakerProtection({FourCC("prec")}, &without));
}

// Fills the speaker role with a connection that ends at a prec port, then passes no roles at all.
// The action list is shared by both calls and must still be empty after the second.
TEST_F(SpeakerUtilitiesTest, ARouteWhoseSpeakerRoleIsNotTheSpeakerRecordsNoBudget) {
  const auto source = std::make_shared<oxtest::TestPort>(FourCC("pap "));
  const auto receiver = std::make_shared<oxtest::TestPort>(FourCC("prec"), 0, &mReceiver);
  const ox::ConcreteConnection connection(source, receiver, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  oxtest::FakeRouteDevice aggregate;
  ox::RoutingHandlerActionList actions;
  utilities::ReapplyPowerBudget(&aggregate, &actions, {{ox::kPortRole_SpeakerOutput, &connection}}, FourCC("imdf"));
  utilities::ReapplyPowerBudget(&aggregate, &actions, {}, FourCC("becn"));
  EXPECT_TRUE(actions.IsEmpty());
}

}  // namespace
}  // namespace routingtest
