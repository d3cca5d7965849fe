// The plug-in loaded into the in-process host, with a route change made to meet the thread it must
// not wait for: the host's listener thread inside a callback of a listener the change removes,
// and a Bluetooth profile switch that fails inside a call's route change. Each case either ends
// or stops the process: a deadlock has no other way out.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "LoadedPlugInHost.h"
#include "PlugInRoute.h"
#include "RouteRequest.h"
#include "services/BluetoothAudio.h"

namespace {

using corvail::FourCC;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;

// One-shot signal between the test and the host's threads.
class Latch {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool WaitOpen(std::chrono::seconds inLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return opened_.wait_for(lock, inLimit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The threads a deadlock holds cannot be joined, nor the host unloaded: the case reports what
// did not end and stops the process.
void StopUnlessReady(std::future<CorvailStatus>& ioFuture, const char* inWhat) {
  if (ioFuture.wait_for(kLimit) == std::future_status::ready) return;
  std::fprintf(stderr, "%s did not end within %lld s: a deadlock\n", inWhat, static_cast<long long>(kLimit.count()));
  std::fflush(stderr);
  std::_Exit(1);
}

class LockOrder : public ::testing::Test {
 protected:
  void Load(const std::string& inProduct) {
    std::string error;
    loaded_ = loadedplugin::Load(inProduct, ORVEX_E2E_PLUGIN, &error);
    ASSERT_NE(loaded_.host, nullptr) << error;
    host_ = loaded_.host.get();
  }

  void TearDown() override {
    if (host_ == nullptr) return;
    host_->SetPropertyCallHook({});
    host_->UnloadPlugIns();
  }

  std::future<CorvailStatus> RequestRouteAsync(const char* inCategory, const char* inMode) {
    return std::async(std::launch::async, [plugIn = loaded_.plugIn, inCategory, inMode] {
      return routerequest::RequestRoute(plugIn, inCategory, inMode);
    });
  }

  loadedplugin::LoadedPlugIn loaded_;
  corvail::Host* host_ = nullptr;
};

// Whether the thread (a Linux thread ID of this process) has slept without a break for the last
// 100 ms, checked until the limit: a thread that waits for a lock.
bool WaitUntilAsleep(pid_t inThread) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  int asleep = 0;
  while (asleep < 100 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/self/task/" + std::to_string(inThread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    asleep = name != std::string::npos && text.compare(name + 1, 3, " S ") == 0 ? asleep + 1 : 0;
    std::this_thread::sleep_for(1ms);
  }
  return asleep >= 100;
}

// The codec's rate change reaches the route's stream through the listener it relays; its callback
// is held in the plug-in while it reads the stream's format (which fails: the codec seems to
// leave), holding the stream caches' mutex. A route change that replaces the stream starts, takes
// the routing mutex and waits for that cache mutex; let go, the callback goes on towards the
// routing mutex while the change releases the stream and its relayed listener.
TEST_F(LockOrder, ARouteChangeReleasingAStreamLetsTheFormatCallbackItRelaysEnd) {
  Load(ORVEX_E2E_GENERIC);
  const CorvailObjectID codec = host_->FindDeviceByUID("Codec");
  ASSERT_NE(codec, 0u);
  const auto isCodecStream = [&](CorvailObjectID inObject) {
    corvail::ObjectInfo info;
    return host_->GetObjectInfo(inObject, &info) && info.owner == codec && info.classID == kCorvailStreamClassID;
  };

  std::atomic<bool> armed{false};
  std::atomic<pid_t> changing{0};
  Latch reading;
  Latch resume;
  host_->SetPropertyCallHook([&](corvail::Host::PropertyCall inCall, CorvailObjectID inObject,
                                 const CorvailPropertyAddress& inAddress) -> CorvailStatus {
    if (inCall == corvail::Host::PropertyCall::kSet && inAddress.mSelector == kOrvexPlugInPropertyRouteConfiguration) {
      changing = static_cast<pid_t>(syscall(SYS_gettid));
      return 0;
    }
    if (inCall != corvail::Host::PropertyCall::kGet || inAddress.mSelector != FourCC("pft ") ||
        !host_->IsListenerThread() || !isCodecStream(inObject) || !armed.exchange(false)) {
      return 0;
    }
    reading.Open();
    resume.WaitOpen(kLimit);
    return static_cast<CorvailStatus>(FourCC("!obj"));
  });

  armed = true;
  const CorvailPropertyAddress rate{FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0};
  ASSERT_EQ(host_->ChangeObjectProperty(codec, rate, corvail::PropertyValue::Of(44100.0)), 0);
  ASSERT_TRUE(reading.WaitOpen(kLimit)) << "no callback read the codec's stream format";
  std::future<CorvailStatus> change = RequestRouteAsync("cpar", "imdf");
  const auto asked = std::chrono::steady_clock::now();
  while (changing.load() == 0 && std::chrono::steady_clock::now() < asked + kLimit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(changing.load() != 0 && WaitUntilAsleep(changing.load())) << "the route change did not wait";
  resume.Open();
  StopUnlessReady(change, "the route change");
  EXPECT_EQ(change.get(), 0);
  host_->SetPropertyCallHook({});
  pluginroute::Settle(*host_, loaded_.plugIn);
  const CorvailObjectID device = loadedplugin::DefaultOutputDevice();
  EXPECT_EQ(pluginroute::ActivePortTypes(device, kCorvailObjectPropertyScopeInput).size(), 1u)
      << "play and record has an input";
}

// The headset leaves as the call's route change switches it to hands-free: the switch fails and
// its ports become unroutable while the change holds the devices' IO monitors.
TEST_F(LockOrder, AProfileSwitchFailingInsideACallsRouteChangeEndsTheChange) {
  // The phone's routing database: a process where no other product was loaded.
  const auto check = [&] {
    Load(ORVEX_E2E_PHONE);
    std::string error;
    ASSERT_TRUE(services::LoadBluetoothAccessories(ORVEX_E2E_PHONE, &error)) << error;
    const CorvailObjectID headset = services::ConnectBluetoothAccessory(*host_, "Headset-btaudio", &error);
    ASSERT_NE(headset, 0u) << error;
    services::WaitForBluetoothSwitches();
    pluginroute::Settle(*host_, loaded_.plugIn);
    const CorvailObjectID device = loadedplugin::DefaultOutputDevice();
    ASSERT_EQ(pluginroute::ActivePortTypes(device, kCorvailObjectPropertyScopeOutput),
              std::vector<uint32_t>{FourCC("phpB")});

    ASSERT_TRUE(host_->SetPropertyWriteHandler(headset, FourCC("avcp"),
                                               [](const CorvailPropertyAddress&, uint32_t, const void*, uint32_t,
                                                  const void*) { return static_cast<CorvailStatus>(FourCC("!obj")); }));
    // The ports' announcement, which the change makes once it has ended.
    std::atomic<uint32_t> announced{0};
    const CorvailPropertyAddress ports{FourCC("prts"), kCorvailObjectPropertyScopeGlobal, 0};
    const auto count = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inData) -> CorvailStatus {
      ++*static_cast<std::atomic<uint32_t>*>(inData);
      return 0;
    };
    ASSERT_EQ(CorvailObjectAddPropertyListener(loaded_.plugIn, &ports, count, &announced), 0);
    std::future<CorvailStatus> call = RequestRouteAsync("cvcl", "imdf");
    StopUnlessReady(call, "the call's route change");
    call.get();
    pluginroute::Settle(*host_, loaded_.plugIn);
    EXPECT_GT(announced.load(), 0u) << "the unroutable ports were not announced";
    EXPECT_EQ(CorvailObjectRemovePropertyListener(loaded_.plugIn, &ports, count, &announced), 0);
    const std::vector<uint32_t> outputs = pluginroute::ActivePortTypes(device, kCorvailObjectPropertyScopeOutput);
    EXPECT_TRUE(std::find(outputs.begin(), outputs.end(), FourCC("phpb")) == outputs.end())
        << "the call kept the hands-free port whose switch failed";
    EXPECT_TRUE(services::DisconnectBluetoothAccessory(*host_, "Headset-btaudio"));
    pluginroute::Settle(*host_, loaded_.plugIn);
  };
  oxtest::ExpectInAFreshProcess(check, [this] { TearDown(); });
}

}  // namespace
