// The accessory audio service: one registration per kind, callbacks on the client's run loop,
// none after unregistration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "services/OstrelAudio.h"

namespace {

// A run loop served by its own thread for the length of a test; a source that does nothing
// keeps it running.
class LoopThread {
 public:
  LoopThread() {
    std::promise<QBRunLoopRef> ready;
    auto loop = ready.get_future();
    mThread = std::thread([&ready, this] {
      mThreadID = std::this_thread::get_id();
      QBRunLoopSourceContext context{};
      context.perform = [](void*) {};
      QBRunLoopSourceRef keepAlive = QBRunLoopSourceCreate(nullptr, 0, &context);
      QBRunLoopAddSource(QBRunLoopGetCurrent(), keepAlive, kQBRunLoopDefaultMode);
      ready.set_value(QBRunLoopGetCurrent());
      QBRunLoopRun();
      QBRunLoopSourceInvalidate(keepAlive);
      QBRelease(keepAlive);
    });
    mLoop = loop.get();
  }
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
  std::atomic<int> calls{0};
  std::thread::id thread;
};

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
  EXPECT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &volume, loop.mLoop), 0u) << "one client at a time";
  EXPECT_EQ(OstrelAudioRegisterVolumeControlSupportChangedCallback(nullptr, &volume, loop.mLoop), 0u);

  services::OstrelAudioPostDeviceStateChanged();
  services::OstrelAudioPostDeviceStateChanged();
  services::OstrelAudioPostVolumeControlSupportChanged();
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 2);
  EXPECT_EQ(volume.calls.load(), 1);
  EXPECT_EQ(state.thread, loop.mThreadID);

  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 1u);
  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 0u);
  EXPECT_EQ(OstrelAudioUnregisterVolumeControlSupportChangedCallback(), 1u);
  services::OstrelAudioPostDeviceStateChanged();
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 2);
}

TEST(OstrelAudioTest, ACallbackQueuedBeforeUnregistrationIsDropped) {
  LoopThread loop;
  Heard state;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Hold the loop so that the post stays queued while the client unregisters.
  QBRunLoopPerformBlock(loop.mLoop, kQBRunLoopCommonModes, [released] { released.wait(); });
  ASSERT_EQ(OstrelAudioRegisterDeviceStateChangedCallback(Hear, &state, loop.mLoop), 1u);
  services::OstrelAudioPostDeviceStateChanged();
  EXPECT_EQ(OstrelAudioUnregisterDeviceStateChangedCallback(), 1u);
  release.set_value();
  loop.Flush();
  EXPECT_EQ(state.calls.load(), 0);
}

}  // namespace
