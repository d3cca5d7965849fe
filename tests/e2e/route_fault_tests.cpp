// The plug-in loaded into the in-process host on a product (the generic one, or a model family's
// that the run names), playing on its default device while the route changes under faults: a
// change the host refuses part of, and hardware that goes away while the route plays to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoadedPlugInHost.h"
#include "LogTexts.h"
#include "PlugInRoute.h"
#include "corvail/IOCapture.h"

namespace {

using corvail::FourCC;

CorvailStatus Square(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                     CorvailBufferList* out, const CorvailTimeStamp*, void*) {
  loadedplugin::PlaySquare(out);
  return 0;
}

// The Error and Fault lines of the sink, but those containing one of the allowed texts.
std::string ErrorLines(const logging::CaptureSink& inSink, const std::vector<std::string>& inAllowed = {}) {
  std::string errors;
  for (const logging::Record& record : inSink.Records()) {
    if (record.type != logging::Type::Error && record.type != logging::Type::Fault) continue;
    bool allowed = false;
    for (const std::string& text : inAllowed) allowed = allowed || record.message.find(text) != std::string::npos;
    if (!allowed) errors += "\n  " + record.message;
  }
  return errors;
}

class RouteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    loaded_ = loadedplugin::Load(loadedplugin::ProfileOr(ORVEX_E2E_PRODUCT), ORVEX_E2E_PLUGIN, &error);
    ASSERT_NE(loaded_.host, nullptr) << error;
    host_ = loaded_.host.get();
    device_ = loadedplugin::DefaultOutputDevice();
    codec_ = host_->FindDeviceByUID("Codec");
    ASSERT_NE(codec_, 0u);
    // The families' speaker is an amplifier of its own; the generic product's is the codec's.
    speakerDevice_ = host_->FindDeviceByUID("Speaker");
    if (speakerDevice_ == 0) speakerDevice_ = codec_;
    speaker_ = host_->GetCapture(speakerDevice_, 0);
    headphones_ = host_->GetCapture(codec_, 0);
    ASSERT_EQ(CorvailDeviceCreateIOProcID(device_, Square, nullptr, &proc_), 0);
    ASSERT_EQ(CorvailDeviceStart(device_, proc_), 0);
    Settle();
  }

  void TearDown() override {
    if (proc_ != nullptr) {
      EXPECT_EQ(CorvailDeviceStop(device_, proc_), 0);
      EXPECT_EQ(CorvailDeviceDestroyIOProcID(device_, proc_), 0);
    }
    if (host_ != nullptr) host_->UnloadPlugIns();
  }

  void Settle() { pluginroute::Settle(*host_, loaded_.plugIn); }

  // The plug-in handles hardware events on its own queues: waits for what they lead to. The
  // condition is read on a settled plug-in only: a read that waits for a route change's mutex sees
  // the new ports before the change has started its IO, and a jack's later scope brings another
  // change that replaces the aggregate.
  template <typename Condition>
  bool WaitFor(const Condition& inCondition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (Settle(); !inCondition(); Settle()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<uint32_t> Outputs() const {
    return pluginroute::ActivePortTypes(device_, kCorvailObjectPropertyScopeOutput);
  }
  ::testing::AssertionResult WaitForOutputs(const std::vector<uint32_t>& inTypes) {
    if (WaitFor([&] { return Outputs() == inTypes; })) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "active output ports:";
    for (const uint32_t type : Outputs()) failure << " '" << corvail::FourCCToString(type) << "'";
    return failure;
  }

  // Whether the client's square wave reaches the capture while the route runs a few cycles, at
  // the one gain the route's chain plays it at. A new route's aggregate starts on the plug-in's
  // queues after its ports were announced.
  bool Plays(const std::shared_ptr<corvail::OutputCapture>& inCapture) {
    CorvailObjectID aggregate = 0;
    const bool runs = WaitFor([&] {
      aggregate = loadedplugin::RouteAggregate(*host_);
      return aggregate != 0 && host_->StepDevice(aggregate, 1);
    });
    const uint64_t before = inCapture->FramesReceived();
    if (!runs || !host_->StepDevice(aggregate, kCycles) || inCapture->FramesReceived() - before != kCycles * kFrames) {
      return false;
    }
    const corvail::AudioData data = inCapture->Snapshot();
    if (data.Frames() < kFrames) return false;
    const size_t first = data.samples.size() - kFrames * data.channels;
    const float level = std::fabs(data.samples[first]);
    if (level == 0.0f || level > 0.25f) return false;
    for (size_t i = first; i < data.samples.size(); ++i) {
      if (std::fabs(std::fabs(data.samples[i]) - level) > level * 1e-5f) return false;
    }
    return true;
  }

  static constexpr uint32_t kCycles = 4;
  static constexpr uint32_t kFrames = 512;
  loadedplugin::LoadedPlugIn loaded_;
  corvail::Host* host_ = nullptr;
  CorvailObjectID device_ = 0;
  CorvailObjectID codec_ = 0;
  CorvailObjectID speakerDevice_ = 0;
  std::shared_ptr<corvail::OutputCapture> speaker_;
  std::shared_ptr<corvail::OutputCapture> headphones_;
  CorvailDeviceIOProcID proc_ = nullptr;
};

// A change the host refuses a part of (the new route's aggregate) is reported, leaves the route
// that played, and the change after it plays again.
TEST_F(RouteFaults, ARefusedRouteChangeKeepsTheOldRouteAndTheNextChangePlays) {
  ASSERT_TRUE(WaitForOutputs({FourCC("pspk")}));
  ASSERT_TRUE(Plays(speaker_));

  logging::CaptureSink sink;
  host_->FailCalls(corvail::FailingCall::kCreateAggregate, FourCC("nope"));
  ASSERT_TRUE(pluginroute::SetJack(*host_, codec_, true));
  ASSERT_TRUE(WaitFor([&] {
    return sink.FindContaining("Failed to activate a route list for which all ports were connected").has_value();
  })) << "the refused change is reported";
  Settle();
  host_->FailCalls(corvail::FailingCall::kCreateAggregate, 0);
  EXPECT_TRUE(sink.FindContaining("HAL failure during attempt to create the aggregate device: nope").has_value());
  EXPECT_EQ(Outputs(), std::vector<uint32_t>{FourCC("pspk")});
  EXPECT_TRUE(Plays(speaker_)) << "the old route carries the client's audio";

  ASSERT_TRUE(pluginroute::SetJack(*host_, codec_, false));
  Settle();
  ASSERT_TRUE(pluginroute::SetJack(*host_, codec_, true));
  ASSERT_TRUE(WaitForOutputs({FourCC("phpw")}));
  EXPECT_TRUE(Plays(headphones_)) << "the headphones play on the codec's output";
}

// Route changes of a healthy product are no fault: plugging and unplugging the headset while the
// client plays logs nothing at Error level.
TEST_F(RouteFaults, RouteChangesUnderIOLogNoErrorLine) {
  ASSERT_TRUE(WaitForOutputs({FourCC("pspk")}));
  logging::CaptureSink sink;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(pluginroute::SetJack(*host_, codec_, true));
    ASSERT_TRUE(WaitForOutputs({FourCC("phpw")}));
    ASSERT_TRUE(Plays(headphones_));
    ASSERT_TRUE(pluginroute::SetJack(*host_, codec_, false));
    ASSERT_TRUE(WaitForOutputs({FourCC("pspk")}));
    ASSERT_TRUE(Plays(speaker_));
  }
  // Polling the route, the test reads port objects that can go between finding one and reading it,
  // and such a read is refused with its own line (torn down, or already gone from the host's
  // objects); no other line may come.
  EXPECT_EQ(ErrorLines(sink, {"\"Underlying Port is not valid\"", "no object with given ID after locking"}), "");
}

// The host disposes of the serializer before it unloads the plug-in: the teardown destroys the
// ports and devices without handing work to it, and logs nothing at Error level.
TEST_F(RouteFaults, UnloadingAfterPlayingLogsNoErrorLine) {
  ASSERT_TRUE(WaitForOutputs({FourCC("pspk")}));
  ASSERT_TRUE(Plays(speaker_));
  ASSERT_EQ(CorvailDeviceStop(device_, proc_), 0);
  ASSERT_EQ(CorvailDeviceDestroyIOProcID(device_, proc_), 0);
  proc_ = nullptr;
  logging::CaptureSink sink;
  host_->UnloadPlugIns();
  host_ = nullptr;
  // A host listener still running may ask of an object the teardown already removed; the plug-in
  // refuses it with its own line (one run in a few hundred). No other line may come.
  EXPECT_EQ(ErrorLines(sink, {"no object with given ID after locking"}), "");
}

// The hardware the route plays to goes away while the client plays: the route moves to the next
// device in line, the client's IO goes on there and stops when asked.
TEST_F(RouteFaults, HardwareRemovedUnderIOLeavesTheNextRoutePlaying) {
  ASSERT_TRUE(WaitForOutputs({FourCC("pspk")}));
  ASSERT_TRUE(Plays(speaker_));
  const CorvailObjectID null = host_->FindDeviceByUID("Null_Device");
  ASSERT_NE(null, 0u);
  const std::shared_ptr<corvail::OutputCapture> nullOutput = host_->GetCapture(null, 0);

  ASSERT_TRUE(host_->RemoveDevice(speakerDevice_));
  ASSERT_TRUE(WaitForOutputs({})) << "the null device's route has no port";
  EXPECT_TRUE(Plays(nullOutput));
  EXPECT_EQ(CorvailDeviceStop(device_, proc_), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device_, proc_), 0);
  proc_ = nullptr;
}

}  // namespace
