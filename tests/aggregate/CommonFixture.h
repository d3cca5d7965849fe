// What the single-IOProc aggregate tests stand on: host devices with the streams a test names,
// table devices beside them that record their IO and stream-usage calls, client streams over
// chains, and single-device kinds over a stepped host aggregate. Test threads only; cycles are
// either stepped by the host or called on the test thread while the host aggregate runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonBaseFixture.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "dsp/DSPProcessorManager.h"
#include "mirelon/Unit.h"
#include "physical/DeviceInfoListener.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace oxtest {

// A table device with stream counts, a tap index and a record of its IO calls.
class StreamDevice : public TableDevice {
 public:
  StreamDevice(CorvailObjectID inID, std::string inUID, uint32_t inInputs, uint32_t inOutputs)
      : TableDevice(inID, std::move(inUID)), mStreams{inInputs, inOutputs} {}

  uint32_t GetNumberStreams(bool inIsOutput) const override { return mStreams[inIsOutput ? 1 : 0]; }
  // Client streams made from the device read these; without them the device has no stream objects.
  void AddStreamObjects(const CorvailStreamRangedDescription& inFormat) {
    for (const bool isOutput : {false, true}) {
      for (uint32_t i = 0; i < mStreams[isOutput ? 1 : 0]; ++i) {
        auto stream = std::make_shared<UnderlyingStream>();
        stream->mIsOutput = isOutput;
        stream->mFormats = {inFormat};
        stream->mPhysical = inFormat.mFormat;
        mStreamObjects[isOutput ? 1 : 0].push_back(stream);
      }
    }
  }
  ox::Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return CopyStreamByIndex(inIsOutput, inIndex).get();
  }
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = mStreamObjects[inIsOutput ? 1 : 0];
    if (inIndex >= streams.size()) throw std::out_of_range("no such stream");
    return streams[inIndex];
  }
  ox::Option<uint32_t> GetTapStreamIndex() const override { return mTap; }
  void WillStartIO() override { Note("WillStartIO", mFailWillStart); }
  void DidStartIO() override { Note("DidStartIO", 0); }
  void WillStopIO() override { Note("WillStopIO", 0); }
  void DidStopIO() override { Note("DidStopIO", 0); }
  void WillSetStreamIsUsed(bool, bool inUsed) override { mCalls.push_back(inUsed ? "will true" : "will false"); }
  void DidSetStreamIsUsed(bool, bool inUsed) override { mCalls.push_back(inUsed ? "did true" : "did false"); }

  uint32_t mStreams[2];
  std::vector<std::shared_ptr<UnderlyingStream>> mStreamObjects[2];
  ox::Option<uint32_t> mTap;
  CorvailStatus mFailWillStart = 0;
  std::vector<std::string> mCalls;

 private:
  void Note(const char* inCall, CorvailStatus inFailure) {
    mCalls.push_back(inCall);
    if (inFailure != 0) throw ox::VLException(inFailure);
  }
};

// The simple kind with its constructor open to the tests.
class TestSimpleKind : public ox::AggregateDevice_Simple {
 public:
  TestSimpleKind(CreationArguments inArguments, const ox::PhysicalDevicePortAssociation* inInput,
                 const ox::PhysicalDevicePortAssociation* inOutput, const ox::SpeakerInputUsageSettings& inSettings)
      : ox::AggregateDevice_Simple(std::move(inArguments), inInput, inOutput, inSettings) {}
  using ox::AggregateDevice_Common::SetVirtualStreams;
  void SetCaptureFlags(ox::StreamCaptureFlags inFlags) { mCaptureFlags = inFlags; }
  // Test thread, between cycles.
  const ox::AudioIOMonitor* GetActiveIOMonitor() const { return mActiveIOMonitor.get(); }
};

// Whether this process makes IO monitors (an internal build); the internal runs say they are one.
inline bool MonitorsExist() {
  const bool internal = ox::PlatformUtilities_Kelvane::IsInternalBuild();
  EXPECT_EQ(internal, std::getenv("ORVEX_EXPECT_INTERNAL_BUILD") != nullptr);
  return internal;
}

// The stream identities a monitor has entries for, in the table's order.
inline std::vector<std::vector<uint32_t>> TapKeys(const ox::AudioIOMonitor& inMonitor) {
  std::vector<std::vector<uint32_t>> keys;
  for (const auto& [identity, capture] : inMonitor.GetCaptures()) {
    keys.push_back({static_cast<uint32_t>(identity.direction), static_cast<uint32_t>(identity.isUnderlying),
                    static_cast<uint32_t>(identity.dspStage), static_cast<uint32_t>(identity.index)});
  }
  return keys;
}

// Every IO notification the aggregates post, as (kind, value).
struct NotificationRecorder {
  static void Record(const ox::DeviceIdentity&, const std::set<uint32_t>&, ox::DeviceInfoNotificationType inType,
                     void* inClientData) {
    static_cast<NotificationRecorder*>(inClientData)->mKinds.push_back(static_cast<int>(inType));
  }
  std::vector<int> mKinds;
};

inline bool WaitForMessage(const logging::CaptureSink& inSink, const std::string& inText) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!inSink.FindContaining(inText).has_value()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

inline CorvailStreamRangedDescription FloatStereo(bool inInterleaved) {
  CorvailStreamRangedDescription f{};
  f.mFormat = mirelon::FloatFormat(48000.0, 2, inInterleaved);
  f.mSampleRateRange = {48000.0, 48000.0};
  return f;
}

inline std::shared_ptr<ox::IDSPProcessorManagedInstance> MakeVolume(float inGain) {
  auto processor = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  processor->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, mirelon::GainToDecibels(inGain));
  return processor;
}

class CommonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    mHost = corvail::Host::Create();
    mHost->SetClockMode(corvail::ClockMode::kStepped);
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::DeviceInfoListener::GetInstance().AddListener(
        {{}, {ox::DeviceInfoNotificationType::IOWillStart, ox::DeviceInfoNotificationType::IODidStart,
              ox::DeviceInfoNotificationType::IOWillStop, ox::DeviceInfoNotificationType::IODidStop},
         &NotificationRecorder::Record, &mNotifications});
  }
  void TearDown() override {
    mKinds.clear();
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    ox::SingletonFactory_Kelvane::DestroySingletons();
  }

  // A host device and its table device; format text as the host profile writes it.
  template <class Device = StreamDevice>
  std::shared_ptr<Device> AddDevice(const std::string& inUID, uint32_t inInputs, uint32_t inOutputs,
                                    const std::string& inFormat = "\"f32\"") {
    std::string streams;
    for (uint32_t i = 0; i < inInputs + inOutputs; ++i) {
      if (!streams.empty()) streams += ", ";
      streams += std::string(R"({"direction": ")") + (i < inInputs ? "input" : "output") +
                 R"(", "channels": 2, "format": )" + inFormat + "}";
    }
    const std::string json = R"({"uid": ")" + inUID + R"(", "bufferFrameSize": 512, "streams": [)" + streams + "]}";
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(json, &error);
    EXPECT_NE(id, 0u) << error;
    auto device = std::make_shared<Device>(id, inUID, inInputs, inOutputs);
    mDevices.push_back(device);
    return device;
  }

  ox::AggregateDevice_Common::CreationArguments Arguments() const {
    ox::AggregateDevice_Common::CreationArguments arguments;
    arguments.mDeviceType = FourCC("vdef");
    arguments.mRouteRecord.mDeviceIdentity = {FourCC("vdef"), 0};
    return arguments;
  }

  // A client stream of the direction in the format, over a chain holding the processors.
  std::shared_ptr<ox::VirtualStream> MakeStream(ox::AggregateDevice& inKind, bool inIsOutput,
                                                const CorvailStreamRangedDescription& inFormat,
                                                std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> inProcessors = {},
                                                ox::PortList inPorts = {}) {
    auto underlying = std::make_shared<UnderlyingStream>();
    underlying->mIsOutput = inIsOutput;
    underlying->mFormats = {inFormat};
    underlying->mPhysical = inFormat.mFormat;
    mUnderlying.push_back(underlying);
    std::shared_ptr<ox::DSPChain> chain = ox::MakeSharedDSPChain(new ox::DSPChain(inIsOutput ? "out" : "in"));
    for (auto& processor : inProcessors) chain->AddDSPProcessor(processor);
    chain->InitializeDSPChain(nullptr);
    mChains.push_back(chain);
    auto stream = std::make_shared<ox::VirtualStream>(underlying, inKind, nullptr, std::move(inPorts), std::shared_ptr<ox::DSPChain>(chain), nullptr,
                                                      ox::VirtualStreamFormatSettings{});
    stream->Initialize();
    return stream;
  }

  // A simple kind over the output device alone, without client streams.
  std::unique_ptr<TestSimpleKind> MakeSimpleSpeakerKind(const std::shared_ptr<StreamDevice>& inSpeaker) {
    ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
    arguments.mTopology = {{inSpeaker}};
    const ox::PhysicalDevicePortAssociation association(inSpeaker.get());
    return std::make_unique<TestSimpleKind>(arguments, nullptr, &association, ox::SpeakerInputUsageSettings{});
  }

  // A single-device kind over an output device with one client output stream.
  ox::AggregateDevice_SingleDevice& MakeSpeakerKind(const CorvailStreamRangedDescription& inFormat,
                                                    std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> inProcessors = {}) {
    const std::shared_ptr<StreamDevice> speaker = mDevices.empty() ? AddDevice("Speaker", 0, 1) : mDevices.front();
    const ox::PhysicalDevicePortAssociation association(speaker.get());
    auto kind = std::make_unique<ox::AggregateDevice_SingleDevice>(speaker, association, false, true, Arguments());
    ox::AggregateDevice_SingleDevice& result = *kind;
    mKinds.push_back(std::move(kind));
    result.CreateVirtualStreams({}, {MakeStream(result, true, inFormat, std::move(inProcessors))});
    return result;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  NotificationRecorder mNotifications;
  std::vector<std::shared_ptr<StreamDevice>> mDevices;
  std::vector<std::shared_ptr<UnderlyingStream>> mUnderlying;
  std::vector<std::shared_ptr<ox::DSPChain>> mChains;
  std::vector<std::unique_ptr<ox::AggregateDevice_Common>> mKinds;
};

}  // namespace oxtest
