// The R46 input side over records of each test's own, so the process's record stays the
// factory's. Most cases need a product: ctest runs them again on product 77 (stereo, five
// voice-processing microphones) and on product 167, whose input processing is always off.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Microphones.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"

namespace ox {
namespace {

using corvail::FourCC;

bool IsEmptyDefault(const DSPChainConfig& config) {
  return config.mBlocks.empty() && config.mName.empty() && config.mDeviceType == FourCC("dflt");
}

// The stereo capability as the test wants it, the profile's answer again afterwards.
class StereoAnswer {
 public:
  explicit StereoAnswer(bool inStereo) : mSaved(tellix::CopyAnswer(kQuestion)) {
    tellix::SetAnswer(kQuestion, tellix::Answer(inStereo));
  }
  ~StereoAnswer() { tellix::SetAnswer(kQuestion, mSaved); }
  StereoAnswer(const StereoAnswer&) = delete;
  StereoAnswer& operator=(const StereoAnswer&) = delete;

 private:
  static constexpr const char* kQuestion = "DeviceSupportsStereoAudioRecording";
  tellix::Answer mSaved;
};

class R46InputChainsTest : public testing::Test {
 protected:
  R46InputChainsTest() : mBuild(RoutingSettingsOptions(), mDatabase) { InitializeLogging(); }

  bool Logged(const std::string& inLine) const {
    for (const logging::Record& record : mLog.InCategory("ox_rtutil")) {
      if (record.message.size() >= inLine.size() &&
          record.message.compare(record.message.size() - inLine.size(), inLine.size(), inLine) == 0) {
        return true;
      }
    }
    return false;
  }

  logging::CaptureSink mLog;
  RoutingDatabase mDatabase;
  R46Build mBuild;
  R46InputRecords mRecords;
};

TEST_F(R46InputChainsTest, TheSoftwareVolumeOptionsMustBePresentWhateverThePath) {
  mBuild.mOptions.mMicInputVolumeMaximumDB = Option<float>();
  EXPECT_THROW(BuildR46InputChains(mBuild, mRecords), std::logic_error);
  EXPECT_EQ(mBuild.mInputs, &mRecords);
}

// Product 167 never processes its microphones.
TEST_F(R46InputChainsTest, WithoutInputProcessingTheCaptureSubPortsStillGetTheirEmptyChains) {
  if (PlatformUtilities_Kelvane::GetProductType() != 167) GTEST_SKIP() << "runs on product 167";
  const StereoAnswer stereo(true);
  mBuild.mOptions.mMicInputVolumeEnabled = Option<bool>(true);
  mBuild.mOptions.mSupportsMulticamRecording = Option<bool>(true);
  ASSERT_NO_THROW(BuildR46InputChains(mBuild, mRecords));
  const R46InputSwitches& switches = mRecords.mSwitches;
  EXPECT_TRUE(switches.mInputProcessingDisabled);
  EXPECT_TRUE(Logged("Input processing disabled"));
  // The later stages read the switches on this path too.
  EXPECT_TRUE(switches.mMicrophoneSoftwareVolume);
  EXPECT_EQ(switches.mMicrophoneSoftwareVolumeMinimumDB, -6.0);
  EXPECT_EQ(switches.mMicrophoneSoftwareVolumeMaximumDB, 32.0);
  EXPECT_TRUE(switches.mStereoRecording);
  EXPECT_TRUE(switches.mMulticam);
  EXPECT_TRUE(IsEmptyDefault(mRecords.mOmniMicGeneralChainConfig));
  EXPECT_TRUE(IsEmptyDefault(mRecords.mHeadsetMicVoiceMessagesChainConfig));
  ASSERT_TRUE(mBuild.mSpatialVideoRecordingChainConfig);
  EXPECT_TRUE(IsEmptyDefault(*mBuild.mSpatialVideoRecordingChainConfig));
  ASSERT_TRUE(mBuild.mMulticamRecordingChainConfig);
  EXPECT_TRUE(IsEmptyDefault(*mBuild.mMulticamRecordingChainConfig));

  R46InputRecords plain;
  R46Build build(RoutingSettingsOptions(), mDatabase);
  const StereoAnswer mono(false);
  BuildR46InputChains(build, plain);
  EXPECT_FALSE(build.mSpatialVideoRecordingChainConfig) << "no stereo capability, no spatial capture";
  EXPECT_FALSE(build.mMulticamRecordingChainConfig) << "the default options record from one camera";
}

}  // namespace
}  // namespace ox
