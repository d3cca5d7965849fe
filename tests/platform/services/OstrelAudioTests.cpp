// The accessory audio service: one registration per kind, callbacks on the client's run loop,
// none after unregistration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>
#include <thread>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "services/OstrelAudio.h"

namespace {

// A run loop served by its own thread for the length of a test; a source that does nothing
// keeps it running.
class LoopThread {
 public:
  // Does not return until the new thread has handed over its loop. mThreadID is written before
  // set_value, so it can be read without a lock once loop.get() has returned.
  LoopThread() {
    std::promise<QBRunLoopRef> ready;
    auto loop = ready.get_future();
    mThread = std::thread([&ready, this] {
      mThreadID = std::this_thread::get_id();
      QBRunLoopSourceContext context{};
      context.perform = [](void*) {};
      QBRunLoopSourceRef keepAlive = QBRunLoopSourceCreate(nullptr, 0, &context);
      // A run loop with no source or timer returns from its run at once, so the source has to be
      // in place before QBRunLoopRun.
      QBRunLoopAddSource(QBRunLoopGetCurrent(), keepAlive, kQBRunLoopDefaultMode);
      ready.set_value(QBRunLoopGetCurrent());
      QBRunLoopRun();
      QBRunLoopSourceInvalidate(keepAlive);
      QBRelease(keepAlive);
    });
    mLoop = loop.get();
  }
  // Stopping makes QBRunLoopRun return, after which the thread gives up its source and ends. The
  // join has to follow, because destroying a std::thread that is still joinable ends the process.
  ~LoopThread() {
    QBRunLoopStop(mLoop);
    mThread.join();
  }
  // Runs after everything queued before it.
  void Flush() {
    std::promise<void> done;
    QBRunLoopPerformBlock(mLoop, kQBRunLoopCommonModes, [&done] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  QBRunLoopRef mLoop = nullptr;
  std::thread::id mThreadID;

 private:
  std::thread mThread;
};

struct Heard {
  // Raised on the loop's thread and read on the test's, hence atomic.
  std::atomic<int> calls{0};
  std::thread::id thread;
};

// The context is the Heard given at registration. The thread is stored before the count goes up,
// so a test that has seen the new count can also read the thread.
void Hear(void* context) {
  auto* heard = static_cast<Heard*>(context);
  heard->thread = std::this_thread::get_id();
  ++heard->calls;
}

TEST(OstrelAudioTest, ChangesReachTheRegisteredClientOnItsRunLoop) {
  LoopThread loop;
  Heard state, volume;
  ASSERT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &state, loop.mLoop), 1u);
  ASSERT_EQ(OstrelAudioRegisterVolumeControlSupportChangedCallback(Hear, &volume, loop.mLoop), 1u);
  // Refused although the context differs. Had it replaced the first client, the two state posts
  // below would count in volume, giving 3 there and 0 in state.
  EXPECT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &volume, loop.mLoop), 0u) << "one client at a time";
  EXPECT_EQ(OstrelAudioRegisterVolumeControlSupportChangedCallback(nullptr, &volume, loop.mLoop), 0u);

  services::OstrelAudioPostDeviceStateChanged();
  // Two posts in a row are not merged into one: state is expected to reach 2.
  services::OstrelAudioPostDeviceStateChanged();
  services::OstrelAudioPostVolumeControlSupportChanged();
  // The flush block queues behind the callbacks posted above, so the counts are final when it
  // returns.
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 2);
  EXPECT_EQ(volume.calls.load(), 1);
  EXPECT_EQ(state.thread, loop.mThreadID);

  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 1u);
  // With the client gone there is nothing left to remove, and the call answers 0 instead of 1.
  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 0u);
  EXPECT_EQ(OstrelAudioUnregisterVolumeControlSupportChangedCallback(), 1u);
  services::OstrelAudioPostDeviceStateChanged();
  // An absent callback can only be checked after the loop has worked through its queue; without
  // the flush the count could still be 2 merely because nothing had run yet.
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 2);
}

TEST(OstrelAudioTest, ACallbackQueuedBeforeUnregistrationIsDropped) {
  LoopThread loop;
  Heard state;
  std::promise<void> release;
  // A shared_future can be copied into the block, where a plain future could only be moved.
  std::shared_future<void> released = release.get_future().share();
  // Hold the loop so that the post stays queued while the client unregisters.
  QBRunLoopPerformBlock(loop.mLoop, kQBRunLoopCommonModes, [released] { released.wait(); });
  ASSERT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &state, loop.mLoop), 1u);
  services::OstrelAudioPostDeviceStateChanged();
  // Answers 1 while the loop is still held, so unregistering must not wait for the queued
  // callback: the release comes only on the next line and the two would block each other.
  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 1u);
  release.set_value();
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 0);
}

}  // namespace

namespace {

// A missing entry leaves -1, which comes back as 4294967295 and so cannot pass for one of the
// small states the test expects.
uint32_t NumberAt(QBDictionaryRef inEntry, QBStringRef inKey) {
  const auto number = static_cast<QBNumberRef>(QBDictionaryGetValue(inEntry, inKey));
  int32_t value = -1;
  if (number != nullptr) QBNumberGetValue(number, kQBNumberSInt32Type, &value);
  return static_cast<uint32_t>(value);
}

TEST(OstrelAudioTest, AnApplyReplacesWhatItGivesAndPostsOnlyTheCallbacksOfWhatChanged) {
  LoopThread loop;
  Heard state, volume;
  ASSERT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &state, loop.mLoop), 1u);
  ASSERT_EQ(OstrelAudioRegisterVolumeControlSupportChangedCallback(Hear, &volume, loop.mLoop), 1u);
  std::string error;
  ASSERT_TRUE(services::OstrelAudioApply(
      R"({"transports": [{"transport": 1, "lineout": 2, "volumeControl": true, "volume": 0.25}],
          "sampleRates": [48000, 24000, 44100]})",
      &error))
      << error;
  ASSERT_TRUE(services::OstrelAudioWaitForCallbacks(20000));
  EXPECT_EQ(state.calls.load(), 1);
  EXPECT_EQ(volume.calls.load(), 1);

  // The list holds only the keys given; the transport answers its support and volume.
  QBArrayRef states = OstrelAudioCopyDeviceStates();
  // The array comes from a Copy call and is released below. The entry is borrowed from it, so
  // every read of the entry stays ahead of that release.
  ASSERT_NE(states, nullptr);
  ASSERT_EQ(QBArrayGetCount(states), 1);
  const auto entry = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(states, 0));
  EXPECT_EQ(NumberAt(entry, OstrelAudioTransportNameKey), 1u);
  EXPECT_EQ(NumberAt(entry, OstrelAudioTransportLineoutStateKey), 2u);
  EXPECT_EQ(QBDictionaryGetValue(entry, OstrelAudioTransportUSBAudioStateKey), nullptr);
  QBRelease(states);
  uint8_t supported = 0;
  float level = 0.0f;
  EXPECT_EQ(OstrelAudioIsVolumeControlSupportedForTransport(1, &supported), 1u);
  EXPECT_EQ(supported, 1u);
  EXPECT_EQ(OstrelAudioGetVolumeForTransport(1, &level), 1u);
  EXPECT_FLOAT_EQ(level, 0.25f);
  // Transport 0 was not in the profile. The call still succeeds and overwrites the 1 left from
  // transport 1 with 0, so unknown means unsupported, not an error.
  EXPECT_EQ(OstrelAudioIsVolumeControlSupportedForTransport(0, &supported), 1u);
  EXPECT_EQ(supported, 0u);

  // Nearest rates, a tie going to the lower one.
  EXPECT_EQ(OstrelDigitalAudioSupportedSampleRate(22050), 24000u);
  // 46050 lies 1950 from both 44100 and 48000. The list gives 48000 first, so the answer shows
  // that the lower rate wins and not the earlier one.
  EXPECT_EQ(OstrelDigitalAudioSupportedSampleRate(46050), 44100u);

  // Rates and statuses alone post nothing; a refused call answers its status and is recorded.
  ASSERT_TRUE(services::OstrelAudioApply(R"({"sampleRates": null, "statuses": {"setVolume": 0}})", &error)) << error;
  EXPECT_EQ(OstrelDigitalAudioCopySupportSampleRates(), nullptr);
  EXPECT_EQ(OstrelAudioSetVolumeForTransport(1, 0.5f), 0u);
  const std::vector<services::OstrelAudioCall> calls = services::OstrelAudioCopyCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "setVolume");
  EXPECT_EQ(calls.back().status, 0u);
  // Waits again before reading the count, so that a callback posted by the second apply would show
  // as 2.
  ASSERT_TRUE(services::OstrelAudioWaitForCallbacks(20000));
  EXPECT_EQ(state.calls.load(), 1);

  // One mistake each: a transport entry without its number, an unknown call name, a negative rate,
  // an unknown key, and volumes above and below the range. The last, 1e-46, is positive but
  // smaller than the smallest float (about 1.4e-45), so it would turn into 0 if it were narrowed
  // unnoticed.
  for (const char* bad :
       {R"({"transports": [{"lineout": 2}]})", R"({"statuses": {"noSuchCall": 0}})", R"({"sampleRates": [-1]})",
        R"({"colour": 1})", R"({"transports": [{"transport": 1, "volume": 7}]})",
        R"({"transports": [{"transport": 1, "volume": -0.5}]})",
        R"({"transports": [{"transport": 1, "volume": 1e-46}]})"}) {
    // Check and Apply have to agree on each text.
    EXPECT_FALSE(services::OstrelAudioCheck(bad, &error)) << bad;
    EXPECT_FALSE(services::OstrelAudioApply(bad, &error)) << bad;
  }
  // The registrations point at state and volume on this stack frame, and a client left behind
  // would make the next test's registration answer 0.
  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 1u);
  EXPECT_EQ(OstrelAudioUnregisterVolumeControlSupportChangedCallback(), 1u);
}

}  // namespace
