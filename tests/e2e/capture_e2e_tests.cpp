// orvex-host with IO capture on an internal build: the demo scenario's output is recorded by the
// diagnostics library under the capture root, sample for sample as the speaker heard it; without
// the library nothing is recorded and the outputs are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"
#include "WavSamples.h"

namespace {

namespace fs = std::filesystem;

// orvex-host, or the host ORVEX_TEST_HOST names.
const std::string kHost = oxtest::TestHost(ORVEX_HOST);

// orvex-host on the internal build's profile and the demo scenario, with the extra environment;
// its exit status.
int RunHost(const fs::path& inOut, const std::vector<std::string>& inEnvironment) {
  return oxtest::RunProgram({kHost, "--product", ORVEX_INTERNAL_PROFILE, "--out", inOut.string()}, inEnvironment);
}

std::vector<float> Samples(const fs::path& inPath) { return oxtest::ReadWavSamples(inPath.string()); }

// Whether two recordings agree over the first half of the shorter one (the demo runs on the free
// clock, so a run's length, and where its tail falls silent, vary a little).
bool SameOverCommonFrames(const std::vector<float>& inA, const std::vector<float>& inB) {
  const size_t common = std::min(inA.size(), inB.size()) / 2;
  return common > 0 && std::equal(inA.begin(), inA.begin() + static_cast<ptrdiff_t>(common), inB.begin());
}

TEST(CaptureEndToEnd, TheUserOutputIsRecordedAsTheSpeakerHeardItAndOnlyWithTheLibrary) {
  const oxtest::TempDir folder("orvex-capture-e2e");
  const fs::path preferences = folder.Path() / "preferences";
  fs::create_directories(preferences);
  std::ofstream(preferences / "quarnell.audio.orvex.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CaptureIOData</key><true/></dict></plist>\n";
  const std::string preferencesSetting = "ORVEX_PREFERENCES_DIR=" + preferences.string();

  const fs::path captures = folder.Path() / "captures";
  ASSERT_EQ(RunHost(folder.Path() / "with", {"ORVEX_CAPTURE_ROOT=" + captures.string(), preferencesSetting}), 0);
  const fs::path recorded = captures / "OX" / "vdef0_OXT_BuiltInSpeaker.wav";
  ASSERT_TRUE(fs::exists(recorded));
  const std::vector<float> heard = Samples(folder.Path() / "with" / "Codec-out0-speaker.wav");
  const std::vector<float> user = Samples(recorded);
  ASSERT_FALSE(user.empty());
  ASSERT_LE(user.size(), heard.size());
  EXPECT_TRUE(std::equal(user.begin(), user.end(), heard.begin()));
  // Once the client stopped, the speaker may still play a silent cycle that no user output made.
  EXPECT_TRUE(std::all_of(heard.begin() + static_cast<ptrdiff_t>(user.size()), heard.end(),
                          [](float inSample) { return inSample == 0.0f; }));

  const fs::path none = folder.Path() / "no-captures";
  ASSERT_EQ(RunHost(folder.Path() / "without",
                    {"ORVEX_CAPTURE_ROOT=" + none.string(), preferencesSetting,
                     "ORVEX_LIBRARY_PATH_LIBJASKER=" + (folder.Path() / "missing" / "libJasker.so").string()}),
            0);
  EXPECT_FALSE(fs::exists(none));
  for (const char* output : {"Codec-out0.wav", "Codec-out0-speaker.wav"}) {
    EXPECT_TRUE(SameOverCommonFrames(Samples(folder.Path() / "without" / output), Samples(folder.Path() / "with" / output)))
        << output;
  }
}

}  // namespace
