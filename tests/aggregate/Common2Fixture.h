// What the client-stream-cache aggregate tests stand on: host devices with the streams a test
// names, table devices beside them whose streams the client streams wrap, a test kind that
// builds its host aggregate over them, and host cycles called on the test thread while the
// host aggregate runs stepped. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommonFixture.h"
#include "aggregate/AggregateDevice_Common2.h"
#include "utilities/PropertyDataUtilities.h"

namespace oxtest {

// A device whose streams are fakes the client streams can wrap, one per format.
class CacheDevice : public StreamDevice {
 public:
  CacheDevice(CorvailObjectID inID, std::string inUID, const std::vector<CorvailStreamRangedDescription>& inInputs,
              const std::vector<CorvailStreamRangedDescription>& inOutputs)
      : StreamDevice(inID, std::move(inUID), static_cast<uint32_t>(inInputs.size()),
                     static_cast<uint32_t>(inOutputs.size())) {
    for (const auto* formats : {&inInputs, &inOutputs}) {
      for (const CorvailStreamRangedDescription& format : *formats) {
        auto stream = std::make_shared<UnderlyingStream>();
        stream->mIsOutput = formats == &inOutputs;
        stream->mFormats = {format};
        stream->mPhysical = format.mFormat;
        (stream->mIsOutput ? mOutputs : mInputs).push_back(stream);
      }
    }
  }
  ox::Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = inIsOutput ? mOutputs : mInputs;
    return inIndex < streams.size() ? streams[inIndex].get() : nullptr;
  }
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = inIsOutput ? mOutputs : mInputs;
    return inIndex < streams.size() ? streams[inIndex] : nullptr;
  }

  std::vector<std::shared_ptr<UnderlyingStream>> mInputs;
  std::vector<std::shared_ptr<UnderlyingStream>> mOutputs;
};

// The common kind with its host aggregate made over the devices, one stack each.
class TestCommon2 : public ox::AggregateDevice_Common2 {
 public:
  using ox::AggregateDevice_Common2::GetClientLayoutMutex;
  void SetCaptureFlags(ox::StreamCaptureFlags inFlags) { mCaptureFlags = inFlags; }
  // Test thread, between cycles.
  const ox::AudioIOMonitor* GetActiveIOMonitor() const { return mActiveIOMonitor.get(); }
  TestCommon2(const std::vector<std::shared_ptr<CacheDevice>>& inDevices, uint32_t inInputs, uint32_t inOutputs,
              bool inTelemetry = false)
      : ox::AggregateDevice_Common2(Record(this, inDevices, inInputs, inOutputs, inTelemetry), {}) {}

  static ox::Common2CreationRecord Record(TestCommon2* inSelf, const std::vector<std::shared_ptr<CacheDevice>>& inDevices,
                                          uint32_t inInputs, uint32_t inOutputs, bool inTelemetry) {
    ox::Common2CreationRecord record;
    for (const auto& device : inDevices) record.mTopology.push_back({device});
    record.mDiagnosticsContext.mDeviceIdentity = {FourCC("vdef"), 0};
    record.mMasterDevice = inDevices.front().get();
    record.mUseSpeakerTelemetryFormat = inTelemetry;
    ox::AggregateDescriptionOptions options;
    options.mDontPad = true;
    record.mHALAggregateDeviceID = ox::AggregateDeviceUtilities::CreateHALAggregateDevice(
        record.mTopology, FourCC("vdef"), {inInputs, inOutputs}, options);
    record.mHALIOProcID =
        ox::AggregateDeviceUtilities::CreateHALIOProcID(record.mHALAggregateDeviceID, &HALIOProc, inSelf);
    return record;
  }
};

// Buffers of one host cycle: one interleaved buffer per stream, each of the frames given.
struct HostBuffers {
  HostBuffers(const std::vector<uint32_t>& inChannels, uint32_t inFrames, float inValue = 0.0f)
      : storage(CorvailBufferListSize(static_cast<uint32_t>(inChannels.size())) / sizeof(uint64_t) + 1) {
    list()->mNumberBuffers = static_cast<uint32_t>(inChannels.size());
    for (size_t b = 0; b < inChannels.size(); ++b) {
      samples.emplace_back(inChannels[b] * inFrames, inValue);
      list()->mBuffers[b] = {inChannels[b], static_cast<uint32_t>(samples.back().size() * sizeof(float)),
                             samples.back().data()};
    }
  }
  CorvailBufferList* list() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  std::vector<uint64_t> storage;
  std::vector<std::vector<float>> samples;
};

class Common2Test : public CommonTest {
 protected:
  void TearDown() override {
    mCommon2Kinds.clear();
    CommonTest::TearDown();
  }

  // A host device and its table device with the streams' formats.
  std::shared_ptr<CacheDevice> AddCacheDevice(const std::string& inUID,
                                              const std::vector<CorvailStreamRangedDescription>& inInputs,
                                              const std::vector<CorvailStreamRangedDescription>& inOutputs) {
    return AddTableDevice<CacheDevice>(
        R"({"uid": ")" + inUID + R"(", "bufferFrameSize": 512, "streams": [)" + StreamsJson(inInputs, inOutputs) + "]}",
        inUID, inInputs, inOutputs);
  }

  // The host profile's streams: float ones of the formats' channel counts, the inputs first.
  static std::string StreamsJson(const std::vector<CorvailStreamRangedDescription>& inInputs,
                                 const std::vector<CorvailStreamRangedDescription>& inOutputs) {
    std::string streams;
    for (const auto* formats : {&inInputs, &inOutputs}) {
      for (const CorvailStreamRangedDescription& format : *formats) {
        if (!streams.empty()) streams += ", ";
        streams += std::string(R"({"direction": ")") + (formats == &inInputs ? "input" : "output") +
                   R"(", "channels": )" + std::to_string(format.mFormat.mChannelsPerFrame) + R"(, "format": "f32"})";
      }
    }
    return streams;
  }

  // The host device of the profile and its table device with the streams' formats.
  template <class Device>
  std::shared_ptr<Device> AddTableDevice(const std::string& inJson, const std::string& inUID,
                                         const std::vector<CorvailStreamRangedDescription>& inInputs,
                                         const std::vector<CorvailStreamRangedDescription>& inOutputs) {
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(inJson, &error);
    EXPECT_NE(id, 0u) << error;
    auto device = std::make_shared<Device>(id, inUID, inInputs, inOutputs);
    mDevices.push_back(device);
    return device;
  }

  // A client stream over the device's stream of the direction and index, with a chain of the processors.
  std::shared_ptr<ox::VirtualStream> ClientStream(
      ox::AggregateDevice& inKind, CacheDevice& inDevice, bool inIsOutput, uint32_t inIndex,
      std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> inProcessors = {}, ox::PortList inPorts = {}) {
    const auto& streams = inIsOutput ? inDevice.mOutputs : inDevice.mInputs;
    std::shared_ptr<ox::DSPChain> chain = ox::MakeSharedDSPChain(new ox::DSPChain(inIsOutput ? "out" : "in"));
    for (auto& processor : inProcessors) chain->AddDSPProcessor(processor);
    chain->InitializeDSPChain(nullptr);
    mChains.push_back(chain);
    auto stream = std::make_shared<ox::VirtualStream>(streams.at(inIndex), inKind, &inDevice, std::move(inPorts),
                                                      std::shared_ptr<ox::DSPChain>(chain), nullptr,
                                                      ox::VirtualStreamFormatSettings{});
    stream->Initialize();
    return stream;
  }

  static CorvailStatus Cycle(ox::AggregateDevice_Common2& inKind, CorvailBufferList* inInput,
                             CorvailBufferList* ioOutput) {
    const CorvailTimeStamp time{};
    return ox::AggregateDevice_Common2::HALIOProc(inKind.GetObjectID(), &time, inInput, &time, ioOutput, &time, &inKind);
  }

  std::vector<uint32_t> HostUsage(ox::AggregateDevice_Common2& inKind, bool inIsOutput) {
    const ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(inIsOutput, inKind.GetObjectID(), inKind.GetHALIOProcID());
    std::vector<uint32_t> flags(usage.mStreamUsage->mStreamIsOn,
                                usage.mStreamUsage->mStreamIsOn + usage.mStreamUsage->mNumberStreams);
    std::free(usage.mStreamUsage);
    return flags;
  }

  std::vector<std::unique_ptr<ox::AggregateDevice_Common2>> mCommon2Kinds;
};

}  // namespace oxtest
