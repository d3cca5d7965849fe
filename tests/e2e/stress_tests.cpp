// The plug-in loaded into the in-process host on the generic product, under many clients and
// hardware events at once for a bounded time (ORVEX_STRESS_SECONDS, default 20): the headset jack
// plugged and unplugged every few milliseconds, volume, decibels and mute, route configurations,
// data sources, readers, listeners, the codec's rate and buffer size, the codec removed and added
// again, a client's IO stopped and started over and over, all while it plays and
// records on the default device. Every answer is checked, and so is the state once it is over.
// On the phone, a call with one client while a wired and a Bluetooth hands-free headset come and go.
// Run under the sanitizer builds too: any report fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FreshProcess.h"
#include "LoadedPlugInHost.h"
#include "PlugInRoute.h"
#include "RouteRequest.h"
#include "corvail/IOCapture.h"
#include "orvex/OrvexPlugInProperties.h"
#include "services/BluetoothAudio.h"

namespace {

using corvail::FourCC;
using Clock = std::chrono::steady_clock;

constexpr CorvailPropertyScope kGlobal = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailPropertyScope kOutput = kCorvailObjectPropertyScopeOutput;
constexpr CorvailPropertyScope kInput = kCorvailObjectPropertyScopeInput;

double StressSeconds() {
  const char* text = std::getenv("ORVEX_STRESS_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 20.0;
  return seconds > 0 ? seconds : 20.0;
}

std::string StatusText(CorvailStatus inStatus) {
  const auto code = static_cast<uint32_t>(inStatus);
  const bool printable = ((code >> 24) & 0xFF) >= 0x20 && ((code >> 24) & 0xFF) < 0x7F;
  return printable ? "'" + corvail::FourCCToString(code) + "'" : std::to_string(inStatus);
}

std::string PortTypesText(const std::vector<uint32_t>& inTypes) {
  std::string text = "[";
  for (const uint32_t type : inTypes) text += (text.size() > 1 ? " " : "") + corvail::FourCCToString(type);
  return text + "]";
}

// Answers that are not among those an operation may give, with how often each came.
class Answers {
 public:
  void Check(const char* inWhat, CorvailStatus inStatus, std::initializer_list<CorvailStatus> inAllowed) {
    for (const CorvailStatus allowed : inAllowed) {
      if (inStatus == allowed) return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++wrong_[std::string(inWhat) + " answered " + StatusText(inStatus)];
  }
  void Fail(const std::string& inWhat) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wrong_[inWhat];
  }
  std::string Report() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const auto& [what, count] : wrong_) text += "\n  " + what + " (" + std::to_string(count) + " times)";
    return text;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> wrong_;
};

// The client that plays a square wave and records, through the whole run.
struct Client {
  std::atomic<uint64_t> cycles{0};
  std::atomic<uint64_t> heard{0};  // cycles whose input was not silent
};

CorvailStatus PlayAndRecord(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inInputs,
                            const CorvailTimeStamp*, CorvailBufferList* outOutputs, const CorvailTimeStamp*, void* inData) {
  auto* client = static_cast<Client*>(inData);
  loadedplugin::PlaySquare(outOutputs);
  bool loud = false;
  for (uint32_t b = 0; inInputs != nullptr && b < inInputs->mNumberBuffers && !loud; ++b) {
    const auto* samples = static_cast<const float*>(inInputs->mBuffers[b].mData);
    const uint32_t n = inInputs->mBuffers[b].mDataByteSize / sizeof(float);
    for (uint32_t i = 0; samples != nullptr && i < n && !loud; ++i) loud = samples[i] != 0.0f;
  }
  if (loud) client->heard.fetch_add(1, std::memory_order_relaxed);
  client->cycles.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

CorvailStatus CountChanges(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inData) {
  static_cast<std::atomic<uint64_t>*>(inData)->fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The codec's own entry of the product profile, to add it again after it was removed.
std::string CodecJson() {
  std::ifstream file(ORVEX_E2E_PRODUCT);
  const nlohmann::json profile = nlohmann::json::parse(file);
  for (const nlohmann::json& device : profile["host"]["devices"]) {
    if (device.value("uid", "") == "Codec") return device.dump();
  }
  return {};
}

template <typename T>
CorvailStatus Write(CorvailObjectID inObject, uint32_t inSelector, CorvailPropertyScope inScope, T inValue) {
  const CorvailPropertyAddress a{inSelector, inScope, 0};
  return CorvailObjectSetPropertyData(inObject, &a, 0, nullptr, sizeof(inValue), &inValue);
}

template <typename T>
CorvailStatus Read(CorvailObjectID inObject, uint32_t inSelector, CorvailPropertyScope inScope, T* outValue) {
  const CorvailPropertyAddress a{inSelector, inScope, 0};
  uint32_t size = sizeof(T);
  return CorvailObjectGetPropertyData(inObject, &a, 0, nullptr, &size, outValue);
}

// A product loaded on the real-time clock, and threads that act on it until the run's end.
class Storm : public ::testing::Test {
 protected:
  void Load(const std::string& inProduct) {
    std::string error;
    loaded_ = loadedplugin::Load(inProduct, ORVEX_E2E_PLUGIN, &error, corvail::ClockMode::kRealTime);
    ASSERT_NE(loaded_.host, nullptr) << error;
    host_ = loaded_.host.get();
    device_ = loadedplugin::DefaultOutputDevice();
    ASSERT_NE(device_, 0u);
  }

  void TearDown() override {
    JoinAll();
    if (host_ != nullptr) host_->UnloadPlugIns();
  }

  void StartClock() { end_ = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(StressSeconds() * 1000)); }

  // Runs the action over and over on a thread of its own until the run's end, a random pause of
  // up to inPauseMs apart, and at least inLeastPauseMs.
  void Every(uint32_t inPauseMs, std::function<void(std::mt19937&)> inAction, uint32_t inLeastPauseMs = 0) {
    threads_.emplace_back([this, inPauseMs, inLeastPauseMs, action = std::move(inAction),
                           seed = static_cast<uint32_t>(threads_.size())] {
      std::mt19937 random(seed + 1);
      std::uniform_int_distribution<uint32_t> pause(inLeastPauseMs, inPauseMs);
      while (Clock::now() < end_) {
        action(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      }
    });
  }

  void JoinAll() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Generous for a loaded sanitizer run, and short enough that two waits that fail still end the
  // case well inside the suite's time-out, with their message.
  template <typename Condition>
  bool WaitFor(const Condition& inCondition) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!inCondition()) {
      if (Clock::now() > deadline) return false;
      pluginroute::Settle(*host_, loaded_.plugIn);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  loadedplugin::LoadedPlugIn loaded_;
  corvail::Host* host_ = nullptr;
  CorvailObjectID device_ = 0;
  Answers answers_;
  Clock::time_point end_;
  std::vector<std::thread> threads_;
};

class Stress : public Storm {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Load(ORVEX_E2E_PRODUCT));
    host_->SetCaptureCapFrames(48000);
    codecJson_ = CodecJson();
    ASSERT_FALSE(codecJson_.empty());
  }

  CorvailObjectID Codec() const { return host_->FindDeviceByUID("Codec"); }

  std::string codecJson_;
};

TEST_F(Stress, ClientsAndHardwareEventsAtOnceGetSoundAnswersAndLeaveAWorkingRoute) {
  Client client;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device_, PlayAndRecord, &client, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device_, proc), 0);

  const CorvailObjectID plugIn = loaded_.plugIn;
  const CorvailObjectID device = device_;
  std::atomic<uint64_t> notified{0};
  std::atomic<uint64_t> starts{0};
  std::atomic<uint64_t> removals{0};
  // The codec's removals and returns begun so far, and those the plug-in was told of.
  std::atomic<uint64_t> codecChanges{0};
  std::atomic<uint64_t> codecChangesHeard{0};
  std::mutex codecMutex;  // the codec's removal and return, against the jack and rate changes
  StartClock();

  // Hardware: the headset jack, the codec's rate, the codec's removal and return.
  Every(6, [&](std::mt19937& random) {
    std::lock_guard<std::mutex> lock(codecMutex);
    const CorvailObjectID codec = Codec();
    if (codec != 0 && !pluginroute::SetJack(*host_, codec, random() % 2 == 0)) answers_.Fail("the jack did not change");
  });
  Every(40, [&](std::mt19937& random) {
    std::lock_guard<std::mutex> lock(codecMutex);
    const CorvailObjectID codec = Codec();
    if (codec == 0) return;
    const double rate = random() % 2 == 0 ? 44100.0 : 48000.0;
    const CorvailPropertyAddress a{FourCC("nsrt"), kGlobal, 0};
    answers_.Check("the codec's rate change", host_->ChangeObjectProperty(codec, a, corvail::PropertyValue::Of(rate)),
                   {0});
  });
  // The codec's own clients: its rate and its buffer size, written while routes change.
  Every(20, [&](std::mt19937& random) {
    const CorvailObjectID codec = Codec();
    if (codec == 0) return;
    static const uint32_t kSizes[] = {256, 512, 1024};
    // The codec may leave between the look-up and the write.
    if (random() % 2 == 0) {
      const double rate = random() % 2 == 0 ? 44100.0 : 48000.0;
      answers_.Check("the codec's 'nsrt' write", Write(codec, FourCC("nsrt"), kGlobal, rate), {0, kCorvailHardwareBadObjectError});
    } else {
      answers_.Check("the codec's 'fsiz' write", Write(codec, FourCC("fsiz"), kGlobal, kSizes[random() % 3]),
                     {0, kCorvailHardwareBadObjectError});
    }
  });
  Every(300, [&](std::mt19937&) {
    std::lock_guard<std::mutex> lock(codecMutex);
    const CorvailObjectID codec = Codec();
    codecChanges.fetch_add(1);
    if (codec != 0) {
      if (!host_->RemoveDevice(codec)) answers_.Fail("the codec's removal failed");
      removals.fetch_add(1);
    } else {
      std::string error;
      if (host_->AddDevice(codecJson_, &error) == 0) answers_.Fail("the codec's return failed: " + error);
    }
    host_->WaitForIdle();
    codecChangesHeard.fetch_add(1);
  });

  // Clients of the default device: volume, decibels, mute; buffer size; data sources; readers.
  Every(3, [&](std::mt19937& random) {
    switch (random() % 3) {
      case 0:
        answers_.Check("'volm' write", Write(device, FourCC("volm"), kOutput, static_cast<float>(random() % 101) / 100.0f), {0});
        break;
      case 1:
        answers_.Check("'vold' write", Write(device, FourCC("vold"), kOutput, -static_cast<float>(random() % 40)), {0});
        break;
      default: {
        // A route without an output mute (the null device's, a recording's) refuses muting alone.
        const uint32_t mute = static_cast<uint32_t>(random() % 2);
        const CorvailStatus status = Write(device, FourCC("mute"), kOutput, mute);
        if (mute != 0) {
          answers_.Check("'mute' write of 1", status, {0, kCorvailHardwareIllegalOperationError});
        } else {
          answers_.Check("'mute' write of 0", status, {0});
        }
      }
    }
  });
  Every(25, [&](std::mt19937& random) {
    static const uint32_t kSizes[] = {256, 512, 1024};
    answers_.Check("'fsiz' write", Write(device, FourCC("fsiz"), kGlobal, kSizes[random() % 3]), {0});
  });
  Every(20, [&](std::mt19937& random) {
    const CorvailObjectID codec = Codec();
    if (codec == 0) return;
    const uint32_t source = FourCC(random() % 2 == 0 ? "imic" : "emic");
    // The codec may leave between the look-up and the write.
    answers_.Check("the codec's data source write", Write(codec, FourCC("ssrc"), kInput, source), {0, kCorvailHardwareBadObjectError});
  });
  Every(2, [&](std::mt19937& random) {
    uint32_t value = 0;
    double rate = 0;
    switch (random() % 5) {
      case 0:  // a recording's route has no output latency
        answers_.Check("'ltnc' output read", Read(device, FourCC("ltnc"), kOutput, &value), {0, kCorvailHardwareUnknownPropertyError});
        break;
      case 1:  // a route without input has no input latency
        answers_.Check("'ltnc' input read", Read(device, FourCC("ltnc"), kInput, &value), {0, kCorvailHardwareUnknownPropertyError});
        break;
      case 2: answers_.Check("'fsiz' read", Read(device, FourCC("fsiz"), kGlobal, &value), {0}); break;
      case 3: answers_.Check("'nsrt' read", Read(device, FourCC("nsrt"), kGlobal, &rate), {0}); break;
      default: pluginroute::ActivePortTypes(device, random() % 2 == 0 ? kOutput : kInput);
    }
  });
  Every(5, [&](std::mt19937& random) {
    static const uint32_t kSelectors[] = {FourCC("dacp"), FourCC("nsrt"), FourCC("fsiz"), FourCC("strm")};
    const CorvailPropertyAddress a{kSelectors[random() % 4], random() % 2 == 0 ? kGlobal : kOutput, 0};
    answers_.Check("a listener's addition", CorvailObjectAddPropertyListener(device, &a, CountChanges, &notified), {0});
    answers_.Check("a listener's removal", CorvailObjectRemovePropertyListener(device, &a, CountChanges, &notified), {0});
  });

  // Route configurations, and the client's IO stopped and started over (its procedure now and
  // then destroyed and made again).
  Every(15, [&](std::mt19937& random) {
    static const char* const kCategories[] = {"csav", "cpar", "crec"};
    // A route change whose hardware leaves (or comes) while it is built may fail; no other.
    const uint64_t heard = codecChangesHeard.load();
    const CorvailStatus status = routerequest::RequestRoute(plugIn, kCategories[random() % 3], "imdf");
    if (codecChanges.load() == heard) answers_.Check("'rtcf' write", status, {0});
  });
  Every(8, [&](std::mt19937& random) {
    answers_.Check("the client's stop", CorvailDeviceStop(device, proc), {0});
    if (random() % 4 == 0) {
      answers_.Check("the client's procedure's destruction", CorvailDeviceDestroyIOProcID(device, proc), {0});
      proc = nullptr;
      answers_.Check("the client's procedure's creation", CorvailDeviceCreateIOProcID(device, PlayAndRecord, &client, &proc),
                     {0});
    }
    if (proc == nullptr) return;
    answers_.Check("the client's start", CorvailDeviceStart(device, proc), {0});
    starts.fetch_add(1);
  });

  JoinAll();
  EXPECT_GT(starts.load(), 0u);
  EXPECT_GT(removals.load(), 0u);
  EXPECT_EQ(answers_.Report(), "") << "answers no client should have had";

  // After the storm: the codec back, the jack out, media playback asked for; the speaker plays
  // the client's square wave and the only aggregate left is the route's.
  if (Codec() == 0) {
    std::string error;
    ASSERT_NE(host_->AddDevice(codecJson_, &error), 0u) << error;
  }
  const CorvailObjectID codec = Codec();
  // The capture is handed to the codec's IO at its next start: the client starts once it is made.
  const std::shared_ptr<corvail::OutputCapture> speaker = host_->GetCapture(codec, 0);
  ASSERT_EQ(CorvailDeviceStop(device, proc), 0);
  ASSERT_TRUE(pluginroute::SetJack(*host_, codec, false));
  ASSERT_EQ(host_->ChangeObjectProperty(codec, {FourCC("nsrt"), kGlobal, 0}, corvail::PropertyValue::Of(48000.0)), 0);
  ASSERT_EQ(Write(device, FourCC("mute"), kOutput, uint32_t{0}), 0);
  ASSERT_EQ(Write(device, FourCC("volm"), kOutput, 1.0f), 0);
  ASSERT_EQ(routerequest::RequestRoute(plugIn, "csav", "imdf"), 0);
  EXPECT_TRUE(WaitFor([&] { return pluginroute::ActivePortTypes(device, kOutput) == std::vector<uint32_t>{FourCC("pspk")}; }))
      << "the output ports are " << PortTypesText(pluginroute::ActivePortTypes(device, kOutput));
  if (proc == nullptr) {
    ASSERT_EQ(CorvailDeviceCreateIOProcID(device, PlayAndRecord, &client, &proc), 0);
  }
  speaker->Reset(2, 48000, 48000);
  ASSERT_EQ(CorvailDeviceStart(device, proc), 0);
  EXPECT_TRUE(WaitFor([&] { return speaker->FramesKept() >= 4096; })) << "the speaker hears the client";
  const corvail::AudioData data = speaker->Snapshot();
  ASSERT_GE(data.Frames(), 512u);
  float peak = 0;
  for (size_t i = data.samples.size() - 512 * data.channels; i < data.samples.size(); ++i) {
    peak = std::max(peak, std::fabs(data.samples[i]));
  }
  EXPECT_NEAR(peak, 0.25f, 1e-4f) << "the client's square wave at unit gain";
  EXPECT_GT(client.cycles.load(), 0u);

  size_t aggregates = 0;
  for (const corvail::ObjectInfo& o : host_->ListObjects()) aggregates += o.classID == kCorvailAggregateDeviceClassID;
  EXPECT_EQ(aggregates, 1u) << "every replaced route's aggregate went";

  EXPECT_EQ(CorvailDeviceStop(device, proc), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device, proc), 0);
}

// The call's client: plays a square wave and counts its cycles.
CorvailStatus PlayCounted(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                          CorvailBufferList* outOutputs, const CorvailTimeStamp*, void* inData) {
  loadedplugin::PlaySquare(outOutputs);
  static_cast<std::atomic<uint64_t>*>(inData)->fetch_add(1, std::memory_order_relaxed);
  return 0;
}

class CallStress : public Storm {
 protected:
  void LoadPhone() {
    ASSERT_NO_FATAL_FAILURE(Load(ORVEX_E2E_PHONE));
    std::string error;
    ASSERT_TRUE(services::LoadBluetoothAccessories(ORVEX_E2E_PHONE, &error)) << error;
  }
};

// A call ('cvcl') on the phone with one client playing, while the headset jack is plugged and
// unplugged every 20 to 200 ms and the Bluetooth hands-free headset connects and leaves every 0.2
// to 1.2 s: every answer is sound, the call's uplink (the baseband's output) drops no cycle, and
// once it is over the call runs on the receiver with the client on the uplink. (A switch to a
// headset that leaves meanwhile waits for its confirmation in vain, seconds with the IO stopped.)
TEST_F(CallStress, HeadsetsComingAndGoingDuringACallKeepTheClientOnTheUplink) {
  // The phone's routing database: a process where no other product was loaded.
  const auto check = [&] {
    ASSERT_NO_FATAL_FAILURE(LoadPhone());
    const CorvailObjectID plugIn = loaded_.plugIn;
    const CorvailObjectID codec = host_->FindDeviceByUID("Codec");
    const CorvailObjectID baseband = host_->FindDeviceByUID("Baseband Voice");
    ASSERT_NE(codec, 0u);
    ASSERT_NE(baseband, 0u);
    ASSERT_EQ(routerequest::RequestRoute(plugIn, "cvcl", "imdf"), 0);
    pluginroute::Settle(*host_, plugIn);
    const std::shared_ptr<corvail::OutputCapture> uplink = host_->GetCapture(baseband, 0);

    std::atomic<uint64_t> cycles{0};
    CorvailDeviceIOProcID proc = nullptr;
    ASSERT_EQ(CorvailDeviceCreateIOProcID(device_, PlayCounted, &cycles, &proc), 0);
    ASSERT_EQ(CorvailDeviceStart(device_, proc), 0);
    std::atomic<uint64_t> connections{0};
    StartClock();
    Every(200, [&](std::mt19937& random) {
      if (!pluginroute::SetJack(*host_, codec, random() % 2 == 0)) answers_.Fail("the jack did not change");
    }, 20);
    Every(1200, [&](std::mt19937&) {
      std::string error;
      if (services::RunningBluetoothProfile("Headset-btaudio") != 0) {
        if (!services::DisconnectBluetoothAccessory(*host_, "Headset-btaudio")) answers_.Fail("the headset did not leave");
      } else if (services::ConnectBluetoothAccessory(*host_, "Headset-btaudio", &error) == 0) {
        answers_.Fail("the headset did not connect: " + error);
      } else {
        connections.fetch_add(1);
      }
    }, 200);
    JoinAll();
    EXPECT_GT(connections.load(), 0u);
    EXPECT_GT(cycles.load(), 0u);
    EXPECT_EQ(answers_.Report(), "") << "answers no client should have had";
    EXPECT_EQ(uplink->CyclesDropped(), 0u);

    if (services::RunningBluetoothProfile("Headset-btaudio") != 0) {
      EXPECT_TRUE(services::DisconnectBluetoothAccessory(*host_, "Headset-btaudio"));
    }
    ASSERT_TRUE(pluginroute::SetJack(*host_, codec, false));
    EXPECT_TRUE(WaitFor([&] { return pluginroute::ActivePortTypes(device_, kOutput) == std::vector<uint32_t>{FourCC("prec")}; }))
        << "the output ports are " << PortTypesText(pluginroute::ActivePortTypes(device_, kOutput));
    // The capture is handed to the uplink's IO at its next start.
    ASSERT_EQ(CorvailDeviceStop(device_, proc), 0);
    pluginroute::Settle(*host_, plugIn);
    uplink->Reset(1, 8000, 48000);
    ASSERT_EQ(CorvailDeviceStart(device_, proc), 0);
    EXPECT_TRUE(WaitFor([&] { return uplink->FramesKept() >= 2048; })) << "the uplink hears the call";
    const corvail::AudioData data = uplink->Snapshot();
    float peak = 0;
    for (size_t i = data.samples.size() >= 512 ? data.samples.size() - 512 : 0; i < data.samples.size(); ++i) {
      peak = std::max(peak, std::fabs(data.samples[i]));
    }
    EXPECT_GT(peak, 0.0f) << "the client on the uplink";
    EXPECT_EQ(CorvailDeviceStop(device_, proc), 0);
    EXPECT_EQ(CorvailDeviceDestroyIOProcID(device_, proc), 0);
  };
  oxtest::ExpectInAFreshProcess(check, [this] { TearDown(); });
}

}  // namespace
