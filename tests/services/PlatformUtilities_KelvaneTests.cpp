// Product identity and platform capability queries on the reference phone profile.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FreshProcess.h"
#include "harvold/DeviceTree.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"

namespace {

namespace PU = ox::PlatformUtilities_Kelvane;

TEST(PlatformUtilities, ThePhoneProfileAnswers) {
  EXPECT_EQ(PU::GetProductType(), 17u);
  EXPECT_FALSE(PU::IsInternalBuild());
  EXPECT_FALSE(PU::IsCarrierBuild());
  EXPECT_TRUE(PU::IsUIBuild());
  EXPECT_FALSE(PU::IsNembraCapableDevice()) << "the hashed assistant answer is false on the phone";
  EXPECT_FALSE(PU::IsCachedProductType());
  EXPECT_FALSE(PU::VoiceProcessorVersionAbove9()) << "no DSP library on this system";
}

// The answer is cached once asked: asked first in a fresh process.
TEST(PlatformUtilities, TheHashedAssistantAnswerMakesANembraCapableDeviceOnceAsked) {
  oxtest::ExpectInAFreshProcess([&] {
    tellix::SetAnswer("#7f4ddc09d318fee3", tellix::Answer(true));
    EXPECT_TRUE(PU::IsNembraCapableDevice());
    tellix::SetAnswer("#7f4ddc09d318fee3", tellix::Answer(false));
    EXPECT_TRUE(PU::IsNembraCapableDevice()) << "cached once asked";
  });
}

TEST(PlatformUtilities, ADeviceTreeFlagOfTheWrongSizeFailsAndIsAskedAgain) {
  const char* path = harvold::kAudioProductNodePath;
  harvold::SetProperty(path, "supports-secure-microphone", harvold::Bytes(8, 1));
  EXPECT_THROW(PU::SupportsSecureMicrophone(), std::logic_error);
  harvold::SetProperty(path, "supports-secure-microphone", harvold::Bytes{1, 0, 0, 0});
  EXPECT_TRUE(PU::SupportsSecureMicrophone());
  harvold::SetProperty(path, "supports-secure-microphone", harvold::Bytes{0, 0, 0, 0});
  EXPECT_TRUE(PU::SupportsSecureMicrophone()) << "cached once read";
}

TEST(PlatformUtilities, RecordingFlexibilityReasksFlagAndAnswerButCachesTheDeviceTree) {
  // The profile's device tree has the concurrent microphones, but the feature flag is off.
  EXPECT_FALSE(PU::SupportsNembraRecordingFlexibility());
  tellix::SetFeatureFlag("Orvex", "nembra_recording_flexibility", true);
  EXPECT_TRUE(PU::SupportsNembraRecordingFlexibility());
  tellix::SetAnswer("DeviceSupportsNembraBargeIn", tellix::Answer(false));
  EXPECT_FALSE(PU::SupportsNembraRecordingFlexibility());
  tellix::SetAnswer("DeviceSupportsNembraBargeIn", tellix::Answer(true));
  harvold::SetProperty(harvold::kAudioProductNodePath, "supports-concurrent-hp-lp-mics", harvold::Bytes{0, 0, 0, 0});
  EXPECT_TRUE(PU::SupportsNembraRecordingFlexibility()) << "the device tree was read at the first call";
}

}  // namespace
