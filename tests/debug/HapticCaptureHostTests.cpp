// The haptic debug capture end to end: the plug-in loaded into the in-process host on an internal
// build with the two DSP debug devices at level IO, writing through the diagnostics library into
// a WAV file under the capture root while the speaker plays through a routed aggregate.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoadedPlugInHost.h"
#include "LogTexts.h"
#include "PlugInRoute.h"
#include "TempDir.h"
#include "log/CaptureSink.h"

namespace {

namespace fs = std::filesystem;

CorvailStatus Square(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                     CorvailBufferList* out, const CorvailTimeStamp*, void*) {
  loadedplugin::PlaySquare(out);
  return 0;
}

// The host aggregate whose active sub-devices hold the device; 0 for none.
CorvailObjectID AggregateOver(corvail::Host& inHost, CorvailObjectID inDevice) {
  for (const corvail::ObjectInfo& o : inHost.ListObjects()) {
    if (o.classID != kCorvailAggregateDeviceClassID) continue;
    const CorvailPropertyAddress members{corvail::FourCC("agrp"), kCorvailObjectPropertyScopeGlobal, 0};
    uint32_t size = 0;
    if (CorvailObjectGetPropertyDataSize(o.id, &members, 0, nullptr, &size) != 0) continue;
    std::vector<CorvailObjectID> ids(size / sizeof(CorvailObjectID));
    if (CorvailObjectGetPropertyData(o.id, &members, 0, nullptr, &size, ids.data()) != 0) continue;
    if (std::find(ids.begin(), ids.end(), inDevice) != ids.end()) return o.id;
  }
  return 0;
}

class HapticCaptureOnTheHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVEX_CAPTURE_ROOT", mCaptures.Path().c_str(), 1);
    setenv("ORVEX_STATE_DIR", mState.Path().c_str(), 1);
    std::string error;
    mLoaded = loadedplugin::Load(ORVEX_DEBUG_DEVICES_PROFILE, ORVEX_PLUGIN, &error);
    ASSERT_NE(mLoaded.host, nullptr) << error;
    mHost = mLoaded.host.get();
    mDevice = loadedplugin::DefaultOutputDevice();
  }
  void TearDown() override {
    if (mHost != nullptr) mHost->UnloadPlugIns();
  }
  template <typename Condition>
  bool WaitFor(const Condition& inCondition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inCondition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pluginroute::Settle(*mHost, mLoaded.plugIn);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  oxtest::TempDir mCaptures{"orvex-haptic-captures"};
  oxtest::TempDir mState{"orvex-haptic-state"};
  loadedplugin::LoadedPlugIn mLoaded;
  corvail::Host* mHost = nullptr;
  CorvailObjectID mDevice = 0;
};

TEST_F(HapticCaptureOnTheHost, PlayingToTheSpeakerCapturesTheDebugInputsUntilItStops) {
  const logging::CaptureSink sink;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(mDevice, Square, nullptr, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(mDevice, proc), 0);
  CorvailObjectID routed = 0;
  ASSERT_TRUE(WaitFor([&] {
    routed = AggregateOver(*mHost, mHost->FindDeviceByUID("Codec"));
    return routed != 0 && mHost->StepDevice(routed, 1);
  }));
  CorvailObjectID haptic = 0;
  ASSERT_TRUE(WaitFor([&] {
    haptic = AggregateOver(*mHost, mHost->FindDeviceByUID("DSP Debug1"));
    return haptic != 0 && mHost->StepDevice(haptic, 1);
  })) << "the private aggregate runs while the route plays";
  constexpr uint32_t kCycles = 8;
  ASSERT_TRUE(mHost->StepDevice(haptic, kCycles));

  ASSERT_EQ(CorvailDeviceStop(mDevice, proc), 0);
  // The stop is handed on after the private aggregate's next cycle.
  ASSERT_TRUE(WaitFor([&] {
    mHost->StepDevice(haptic, 1);
    return oxtest::CountText(sink, "Closing Haptic IO Monitor") == 1;
  }));
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(mDevice, proc), 0);

  std::vector<fs::path> files;
  ASSERT_TRUE(WaitFor([&] {
    files.clear();
    for (const auto& entry : fs::directory_iterator(mCaptures.Path() / "OX")) files.push_back(entry.path());
    return files.size() == 1;
  }));
  EXPECT_EQ(files[0].filename(), "_OXT_HapticDebug.wav");
  SF_INFO info{};
  std::vector<float> samples;
  ASSERT_TRUE(WaitFor([&] {
    SNDFILE* wav = sf_open(files[0].c_str(), SFM_READ, &info);
    if (wav == nullptr) return false;
    samples.assign(static_cast<size_t>(info.frames * info.channels), 0.0f);
    sf_readf_float(wav, samples.data(), info.frames);
    sf_close(wav);
    return info.frames >= 512 * kCycles;
  }));
  ASSERT_EQ(info.channels, 2);
  EXPECT_EQ((info.format & SF_FORMAT_SUBMASK), SF_FORMAT_PCM_16);
  // Each frame holds a frame of "DSP Debug1" (a sine of 0.25), then one of "DSP Debug2" (0.5).
  float peaks[2] = {0, 0};
  for (size_t i = 0; i < samples.size(); ++i) peaks[i % 2] = std::max(peaks[i % 2], std::fabs(samples[i]));
  EXPECT_NEAR(peaks[0], 0.25f, 0.01f);
  EXPECT_NEAR(peaks[1], 0.5f, 0.01f);
}

}  // namespace
