// The accessory-protocol manager over the accessory service stand-in: the refresh, its listeners,
// the cached volume and mute, and the USB rate choice.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "services/NotificationManager.h"
#include "services/OstrelAudio.h"
#include "services/OstrelManager.h"
#include "utilities/Log.h"
#include "utilities/RunLoopThread.h"

namespace {

using corvail::FourCC;
using services::OstrelAudioTransport;

constexpr uint32_t kLineOut = FourCC("lnou");
constexpr uint32_t kUSBAudio = FourCC("dgou");

// What the listeners heard, in order: (listener, port type).
std::mutex gHeardMutex;
std::vector<std::pair<std::string, uint32_t>> gHeard;

void Hear(const char* inListener, uint32_t inPortType) {
  std::lock_guard<std::mutex> lock(gHeardMutex);
  gHeard.emplace_back(inListener, inPortType);
}
std::vector<std::pair<std::string, uint32_t>> Heard() {
  std::lock_guard<std::mutex> lock(gHeardMutex);
  return gHeard;
}
void ForgetHeard() {
  std::lock_guard<std::mutex> lock(gHeardMutex);
  gHeard.clear();
}

void ListenerA(uint32_t inPortType, void*) { Hear("A", inPortType); }
void ListenerB(uint32_t inPortType, void*) { Hear("B", inPortType); }

class OstrelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    // The service stand-in and the record of what was heard outlive a case.
    services::OstrelAudioReset();
    ForgetHeard();
    ox::NotificationManager::Create("OX");
    mRunLoop = std::make_unique<ox::RunLoopThread>();
  }
  void TearDown() override {
    // As the factory does: no callback can arrive once the loop is gone.
    mRunLoop.reset();
    mManager.reset();
    ox::NotificationManager::Destroy();
  }

  ox::OstrelManager& Manager() {
    if (!mManager) mManager = std::make_unique<ox::OstrelManager>(mRunLoop->GetRunLoop());
    return *mManager;
  }
  // The accessory changes and the service tells the manager on its run loop.
  static void Change(const std::vector<OstrelAudioTransport>& inTransports) {
    services::OstrelAudioSetTransports(inTransports);
    services::OstrelAudioPostDeviceStateChanged();
    ASSERT_TRUE(services::OstrelAudioWaitForCallbacks(20000));
  }
  size_t CountText(const std::string& inText) const { return oxtest::CountText(mSink, inText); }

  logging::CaptureSink mSink;
  std::unique_ptr<ox::RunLoopThread> mRunLoop;
  std::unique_ptr<ox::OstrelManager> mManager;
};

TEST_F(OstrelManagerTest, ConnectionListenersHearEachChangedPortInSetOrderAndListenerAddressOrder) {
  ox::OstrelManager& manager = Manager();
  manager.AddPortConnectionListener(&ListenerA, nullptr);
  manager.AddPortConnectionListener(&ListenerB, nullptr);
  const bool aFirst = std::less<ox::OstrelManager::ListenerProc>()(&ListenerA, &ListenerB);
  const std::string first = aFirst ? "A" : "B";
  const std::string second = aFirst ? "B" : "A";

  Change({{1, 2, -1, false, 0.0f}});
  EXPECT_TRUE(manager.IsPortConnected(kLineOut));
  EXPECT_FALSE(manager.IsPortConnected(kUSBAudio));
  using Heards = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(Heard(), (Heards{{first, kLineOut}, {second, kLineOut}}));

  // Both gone, then both back in one update: 'dgou' sorts before 'lnou'.
  Change({});
  Change({{1, 6, 2, false, 0.0f}});
  const Heards heard = Heard();
  ASSERT_EQ(heard.size(), 8u);
  EXPECT_EQ(Heards(heard.begin() + 4, heard.end()),
            (Heards{{first, kUSBAudio}, {second, kUSBAudio}, {first, kLineOut}, {second, kLineOut}}));

  // The same picture again tells nobody.
  mSink.Clear();
  Change({{1, 6, 2, false, 0.0f}});
  EXPECT_EQ(Heard().size(), 8u);
  EXPECT_EQ(CountText("Redundant Ostrel notification"), 1u);
  manager.RemovePortConnectionListener(&ListenerA);
  manager.RemovePortConnectionListener(&ListenerB);
}

TEST_F(OstrelManagerTest, WhatTheServiceReportsDecidesTheConnectedSet) {
  struct Case {
    const char* mWhat;
    std::vector<OstrelAudioTransport> mTransports;
    bool mLineOut;
    bool mUSBAudio;
  };
  const Case cases[] = {
      {"nothing attached", {}, false, false},
      {"only bit 1 connects", {{1, 1, 4, false, 0.0f}}, false, false},
      {"line out and USB", {{1, 3, 2, false, 0.0f}}, true, true},
      {"transport 0 sorts first and leaves nothing connected", {{1, 2, 2, false, 0.0f}, {0, 2, 2, false, 0.0f}},
       false, false},
      {"a second entry of a transport is dropped", {{1, 2, -1, false, 0.0f}, {1, -1, 2, false, 0.0f}}, true, false},
  };
  ox::OstrelManager& manager = Manager();
  for (const Case& c : cases) {
    services::OstrelAudioSetTransports(c.mTransports);
    manager.UpdateState();
    EXPECT_EQ(manager.IsPortConnected(kLineOut), c.mLineOut) << c.mWhat;
    EXPECT_EQ(manager.IsPortConnected(kUSBAudio), c.mUSBAudio) << c.mWhat;
  }
}

TEST_F(OstrelManagerTest, MalformedServiceDataThrowsAndKeepsTheState) {
  ox::OstrelManager& manager = Manager();
  services::OstrelAudioSetTransports({{1, 2, -1, false, 0.0f}});
  manager.UpdateState();
  manager.AddPortConnectionListener(&ListenerA, nullptr);
  services::OstrelAudioSetTransports({{2, -1, 2, false, 0.0f}});
  EXPECT_THROW(manager.UpdateState(), std::runtime_error);
  EXPECT_EQ(CountText("EXCEPTION (std::runtime_error): \"OstrelAudioGetDeviceStates() returned a QBDictionaryRef "
                      "item with an invalid value for OstrelAudioTransportNameKey: 2.\""),
            1u);
  EXPECT_TRUE(manager.IsPortConnected(kLineOut));
  EXPECT_TRUE(Heard().empty());

  // A service with no list at all disconnects everything, and says so.
  services::OstrelAudioSetNoTransports();
  manager.UpdateState();
  EXPECT_FALSE(manager.IsPortConnected(kLineOut));
  EXPECT_EQ(Heard(), (std::vector<std::pair<std::string, uint32_t>>{{"A", kLineOut}}));
  manager.RemovePortConnectionListener(&ListenerA);
}

// Removes itself while it is being told, from the notification queue.
void RemovesItself(uint32_t inPortType, void* inContext) {
  Hear("self", inPortType);
  static_cast<ox::OstrelManager*>(inContext)->RemovePortConnectionListener(&RemovesItself);
}

TEST_F(OstrelManagerTest, AListenerMayRemoveItselfWhileItIsTold) {
  ox::OstrelManager& manager = Manager();
  manager.AddPortConnectionListener(&RemovesItself, &manager);
  Change({{1, 2, 2, false, 0.0f}});
  // Both ports were told from the copy; later changes reach nobody.
  EXPECT_EQ(Heard().size(), 2u);
  Change({});
  EXPECT_EQ(Heard().size(), 2u);
  EXPECT_THROW(manager.RemovePortConnectionListener(&RemovesItself), std::logic_error);
}

TEST_F(OstrelManagerTest, VolumeSupportListenersAreToldOnlyForConnectedPortTypes) {
  ox::OstrelManager& manager = Manager();
  manager.AddVolumeSupportListener(kLineOut, &ListenerA, nullptr);
  manager.AddVolumeSupportListener(kUSBAudio, &ListenerB, nullptr);
  manager.AddPortConnectionListener(&ListenerA, nullptr);

  // Support without a connected port: stored, nobody told.
  services::OstrelAudioSetTransports({{1, 1, -1, true, 0.0f}});
  manager.UpdateState();
  EXPECT_TRUE(Heard().empty());

  services::OstrelAudioSetTransports({{1, 2, -1, true, 0.0f}});
  manager.UpdateState();
  EXPECT_TRUE(manager.GetVolumeControlSupport());
  ForgetHeard();
  // Only the support changes: no connection listener, the line out's support listener only.
  services::OstrelAudioSetTransports({{1, 2, -1, false, 0.0f}});
  services::OstrelAudioPostVolumeControlSupportChanged();
  ASSERT_TRUE(services::OstrelAudioWaitForCallbacks(20000));
  EXPECT_FALSE(manager.GetVolumeControlSupport());
  EXPECT_EQ(Heard(), (std::vector<std::pair<std::string, uint32_t>>{{"A", kLineOut}}));
  manager.RemovePortConnectionListener(&ListenerA);
}

TEST_F(OstrelManagerTest, ListenerMisuseIsRefusedAndChangesNothing) {
  ox::OstrelManager& manager = Manager();
  manager.AddPortConnectionListener(&ListenerA, nullptr);
  manager.AddVolumeSupportListener(kLineOut, &ListenerA, nullptr);
  manager.RemoveVolumeSupportListener(kLineOut, &ListenerA);  // the entry stays, empty
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"null add", [&] { manager.AddPortConnectionListener(nullptr, nullptr); }},
      {"duplicate add", [&] { manager.AddPortConnectionListener(&ListenerA, nullptr); }},
      {"unknown remove", [&] { manager.RemovePortConnectionListener(&ListenerB); }},
      {"null support add", [&] { manager.AddVolumeSupportListener(kLineOut, nullptr, nullptr); }},
      {"never listened port type", [&] { manager.RemoveVolumeSupportListener(kUSBAudio, &ListenerA); }},
      {"unknown support remove", [&] { manager.RemoveVolumeSupportListener(kLineOut, &ListenerA); }},
  };
  for (const auto& [what, call] : refused) EXPECT_ANY_THROW(call()) << what;
  EXPECT_THROW(manager.AddPortConnectionListener(nullptr, nullptr), std::invalid_argument);
  EXPECT_THROW(manager.RemoveVolumeSupportListener(kUSBAudio, &ListenerA), std::logic_error);
  // The first registration still hears.
  services::OstrelAudioSetTransports({{1, 2, -1, false, 0.0f}});
  manager.UpdateState();
  EXPECT_EQ(Heard().size(), 1u);
  manager.RemovePortConnectionListener(&ListenerA);
}

TEST_F(OstrelManagerTest, VolumeAndMuteAreCachedAndReachTheAccessoryOnlyUnmuted) {
  ox::OstrelManager& manager = Manager();
  services::OstrelAudioSetTransports({{1, 2, -1, true, 0.0f}});
  manager.UpdateState();
  manager.SetMute(true);
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.0f);
  const uint32_t writes = services::OstrelAudioGetVolumeWriteCount();
  manager.SetVolume(0.5f);
  EXPECT_EQ(services::OstrelAudioGetVolumeWriteCount(), writes);
  EXPECT_FLOAT_EQ(manager.GetVolume(), 0.5f);
  manager.SetMute(true);  // identical: nothing sent
  EXPECT_EQ(services::OstrelAudioGetVolumeWriteCount(), writes);
  manager.SetMute(false);
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.5f);
  const std::vector<services::OstrelAudioCall> calls = services::OstrelAudioCopyCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "setVolume");
  EXPECT_EQ(calls.back().transport, 1u);

  // A refusal throws for both, and neither cache moves.
  services::OstrelAudioSetStatus("setVolume", 0);
  EXPECT_THROW(manager.SetVolume(0.25f), std::runtime_error);
  EXPECT_FLOAT_EQ(manager.GetVolume(), 0.5f);
  EXPECT_THROW(manager.SetMute(true), std::runtime_error);
  EXPECT_FALSE(manager.GetMute());
}

TEST_F(OstrelManagerTest, TheUSBRateIs44100WhenOfferedElseTheHighest) {
  ox::OstrelManager& manager = Manager();
  struct Case {
    std::vector<uint32_t> mOffered;
    uint32_t mChosen;  // 0: none can be found
  };
  const Case cases[] = {{{48000, 44100, 96000}, 44100}, {{32000, 48000}, 48000}, {{}, 0}};
  for (const Case& c : cases) {
    services::OstrelAudioSetSampleRates(c.mOffered);
    if (c.mChosen == 0) {
      EXPECT_THROW(manager.GetSupportedSampleRatesForUSB(), std::runtime_error);
      continue;
    }
    EXPECT_EQ(manager.GetSupportedSampleRatesForUSB().ToUInt32Vector(), std::vector<uint32_t>{c.mChosen});
  }
  services::OstrelAudioSetNoSampleRates();
  EXPECT_THROW(manager.GetSupportedSampleRatesForUSB(), std::runtime_error);
  EXPECT_EQ(CountText("EXCEPTION (std::runtime_error): \"Unable to find a sample rate!\""), 2u);

  // The nearest rate is the service's, unchanged; a refusal of a rate is false.
  services::OstrelAudioSetSampleRates({44100, 48000});
  EXPECT_EQ(manager.GetNearestSampleRateForUSB(44101), 44100u);
  EXPECT_TRUE(manager.SetSampleRateForUSB(48000));
  services::OstrelAudioSetStatus("setSampleRate", 2);
  EXPECT_FALSE(manager.SetSampleRateForUSB(44100));
  EXPECT_EQ(services::OstrelAudioGetSampleRate(), 48000u);
}

}  // namespace
