// The output side of the R47 and Q125 builders over the fixture tuning tree: the speaker maxima
// and wired-headphone levels, the playback volume descriptions and which lookup fills each chain.
// Each test fills records of its own.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ChainSettingsFixture.h"
#include "corvail/FourCC.h"
#include "routing/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"

namespace ox {
namespace {

using corvail::FourCC;

class R47PlaybackChainsTest : public oxtest::ChainSettingsTest {
 protected:
  R47Build& Begin(const RoutingSettingsOptions& inOptions, bool inQ125) {
    mRecords = std::make_unique<R47PlaybackRecords>(inQ125);
    mBuild = std::make_unique<R47Build>(inOptions, mDatabase, inQ125);
    mBuild->mPlayback = mRecords.get();
    BeginR47Build(*mBuild);
    return *mBuild;
  }

  RoutingDatabase mDatabase;
  std::unique_ptr<R47PlaybackRecords> mRecords;
  std::unique_ptr<R47Build> mBuild;
};

RoutingSettingsOptions OpenLoopOptions() {
  RoutingSettingsOptions options;
  options.mTuningModelCode = std::string("m1");
  AssignOption(options.mUseSpeakerProtectionUnit2, true);
  return options;
}

TEST_F(R47PlaybackChainsTest, TheOpenLoopSpeakerChainsTakeTheModelCodeAndTheAccessoryChainsDoNot) {
  R47Build& build = Begin(OpenLoopOptions(), false);
  BuildR47PlaybackChains(build);
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mName, "m1_speaker_general");
  EXPECT_EQ(mRecords->sSpeakerGeneralChain.mDeviceType, FourCC("sprt"));
  EXPECT_EQ(mRecords->sExternalSpeakerLateNightGeneralChain.mName, "external_speaker_latenight_general");
  EXPECT_EQ(mRecords->sKestrinVoicemailChain.mName, "kestrin_voicemail");
}

}  // namespace
}  // namespace ox
