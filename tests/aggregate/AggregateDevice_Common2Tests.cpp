// Client-stream-cache aggregates: the caches and their checks, the client buffer layout, host
// properties, IO control and the cycle over a stepped host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Common2Fixture.h"
#include "CountingHeap.h"
#include "aggregate/StreamCacheItem.h"
#include "log/Trace.h"
#include "utilities/PropertyDataUtilities.h"

namespace oxtest {
namespace {

using ox::kDisabledStreamIndex;
using ox::kHiddenStreamIndex;

// A client writing a constant into every output buffer, or leaving them empty.
struct ConstantClient {
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList* outData, const CorvailTimeStamp*, void* inClientData) {
    auto* self = static_cast<ConstantClient*>(inClientData);
    ++self->mCycles;
    for (uint32_t b = 0; outData != nullptr && b < outData->mNumberBuffers; ++b) {
      CorvailBuffer& buffer = outData->mBuffers[b];
      if (self->mSilent) {
        buffer.mDataByteSize = 0;
        continue;
      }
      auto* samples = static_cast<float*>(buffer.mData);
      for (size_t i = 0; i < buffer.mDataByteSize / sizeof(float); ++i) samples[i] = self->mValue;
    }
    return 0;
  }
  float mValue = 1.0f;
  bool mSilent = false;
  int mCycles = 0;
};

std::string ThrownText(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

class Common2Cache : public Common2Test {
 protected:
  // One device of two-channel output streams; the kind's entries name the clients given.
  std::string BuildOutputs(uint32_t inPhysical, uint32_t inClients, const std::vector<uint32_t>& inIndexes) {
    const auto device = AddCacheDevice("Codec" + std::to_string(mDevices.size() + mBuilt++), {}, std::vector<CorvailStreamRangedDescription>(inPhysical, FloatStereo(true)));
    auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 0, inPhysical);
    ox::StreamCreationRecord record;
    for (uint32_t c = 0; c < inClients; ++c) record.mOutputStreams.push_back(ClientStream(*kind, *device, true, c % inPhysical));
    for (const uint32_t index : inIndexes) record.mOutputInfos.emplace_back(device.get(), index);
    const std::string thrown = ThrownText([&] { kind->InitializeClientStreams(record); });
    mCommon2Kinds.push_back(std::move(kind));
    return thrown;
  }
  size_t mBuilt = 0;
};

TEST_F(Common2Cache, OutputEntriesMustFeedEveryClientStreamOnce) {
  struct Case {
    uint32_t mPhysical;
    uint32_t mClients;
    std::vector<uint32_t> mIndexes;
    std::string mThrown;
  };
  const Case cases[] = {
      {2, 2, {1, 1}, "There is no indexed client stream %u in the output UnderlyingStreamInfo vector."},
      {2, 2, {0, kHiddenStreamIndex}, "There is no indexed client stream %u in the output UnderlyingStreamInfo vector."},
      {3, 2, {0, 1, kDisabledStreamIndex}, ""},
      {2, 3, {0, 1},
       "The number of valid output streams (indexed as not kDisabledStreamIndex) in the UnderlyingStreamInfo vector "
       "(count: %lu) does not match the size of the number in the client stream vector (%lu)."},
      {2, 2, {0, 5}, "%s cache has %lu items (requested index %u)."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n++);
    mCommon2Kinds.clear();
    mDevices.clear();
    mSink.Clear();
    EXPECT_EQ(BuildOutputs(c.mPhysical, c.mClients, c.mIndexes), c.mThrown);
  }
  // The filled-in texts of the table's last three.
  EXPECT_TRUE(mSink.FindContaining("output cache has 2 items (requested index 5).").has_value());
}

TEST_F(Common2Cache, TheMissingIndexAndTheHiddenAssertionAreLoggedInThatOrder) {
  BuildOutputs(2, 2, {0, kHiddenStreamIndex});
  const std::vector<std::string> lines = mSink.Messages();
  const auto at = [&lines](const std::string& inText) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& inLine) { return inLine.find(inText) != std::string::npos; });
  };
  const auto assertion = at("Allowed a negative value into usedOutputClientStreamIndexes.");
  const auto missing = at("There is no indexed client stream 0 in the output");
  ASSERT_NE(missing, lines.end());
  EXPECT_LT(assertion, missing);
}

TEST_F(Common2Cache, StreamUsageFollowsTheEntriesAndUnusedPhysicalStreamsStayOff) {
  const auto device = AddCacheDevice("Codec", {FloatStereo(true), FloatStereo(true), FloatStereo(true)},
                                     {FloatStereo(true), FloatStereo(true), FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 3, 3);
  ox::StreamCreationRecord record;
  record.mInputStreams = {ClientStream(*kind, *device, false, 0), ClientStream(*kind, *device, false, 2)};
  record.mOutputStreams = {ClientStream(*kind, *device, true, 0), ClientStream(*kind, *device, true, 1)};
  record.mInputInfos = {{device.get(), 0}, ox::UnderlyingStreamInfo(device.get()), {device.get(), 1}};
  record.mOutputInfos = {{device.get(), 0}, {device.get(), 1}, ox::UnderlyingStreamInfo(device.get())};
  kind->InitializeClientStreams(record);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(HostUsage(*kind, true), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_TRUE(mSink.FindContaining("OX stream usage for [ Device Type: 'vdef'; Context ID: '0' ]. Input: ").has_value());
  EXPECT_EQ(kind->GetNumberStreams(false), 2u);
  EXPECT_EQ(kind->GetUnderlyingStreamCache(true)[2], nullptr);
  // The second output stream of the device begins after the first one's two channels.
  EXPECT_EQ(kind->GetUnderlyingStreamCache(true)[1]->GetChannelIndex(), 2u);
  EXPECT_EQ(record.mInputStreams[0], nullptr);  // taken out of the record
  EXPECT_THROW(kind->GetStreamAtIndex(true, 2), std::logic_error);

  // A usage list of another length changes nothing.
  kind->SetClientIOProc(&ConstantClient::Proc, this);
  EXPECT_THROW(kind->SetHALIOProcStreamUsage(false, {0}), std::logic_error);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  kind->SetHALIOProcStreamUsage(false, {0, 1});
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{0, 0, 1}));
  kind->SetClientIOProc(nullptr, nullptr);
  mCommon2Kinds.push_back(std::move(kind));
}

TEST_F(Common2Cache, AHiddenEntryIsOnButSaysNotAndTheSpeakerTelemetryFormatIsASecondBus) {
  CorvailStreamRangedDescription telemetry = FloatStereo(true);
  telemetry.mFormat.mSampleRate = 8000.0;
  const auto speaker = AddCacheDevice("Speaker", {telemetry}, {FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{speaker}, 1, 1, true);
  ox::StreamCreationRecord record;
  record.mOutputStreams = {ClientStream(*kind, *speaker, true, 0)};
  record.mInputInfos = {{speaker.get(), kHiddenStreamIndex}};
  record.mOutputInfos = {{speaker.get(), 0}};
  kind->InitializeClientStreams(record);
  const ox::UnderlyingStreamCacheItem& hidden = *kind->GetUnderlyingStreamCache(false)[0];
  EXPECT_TRUE(hidden.IsHidden());
  EXPECT_TRUE(hidden.IsOn());
  EXPECT_NE(hidden.Describe().find("type: Hidden; on: no; client idx: -2; "), std::string::npos);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1}));
  const auto& bus = kind->GetClientStreamCache(true)[0]->GetTelemetryBusFormat();
  ASSERT_TRUE(bus.HasValue());
  EXPECT_EQ(bus.Value().mChannelsPerFrame, 2u);
  EXPECT_EQ(bus.Value().mSampleRate, kind->GetNominalSampleRate());
  mCommon2Kinds.push_back(std::move(kind));
}

TEST_F(Common2Cache, ClientBuffersAndIssueNodesFollowTheClientStreams) {
  const auto device = AddCacheDevice("Codec", {FloatStereo(false), FloatStereo(true)}, {FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 2, 1);
  ox::StreamCreationRecord record;
  record.mInputStreams = {ClientStream(*kind, *device, false, 0, {MakeVolume(1.0f)}),
                          ClientStream(*kind, *device, false, 1, {MakeVolume(1.0f)})};
  record.mOutputStreams = {ClientStream(*kind, *device, true, 0, {MakeVolume(1.0f)})};
  record.mInputInfos = {{device.get(), 0}, {device.get(), 1}};
  record.mOutputInfos = {{device.get(), 0}};
  kind->InitializeClientStreams(record);
  std::vector<std::pair<uint32_t, uint32_t>> nodes;
  for (const bool isOutput : {false, true}) {
    for (const auto& item : kind->GetClientStreamCache(isOutput)) nodes.emplace_back(item->mPreDSPNodeID, item->mPostDSPNodeID);
  }
  EXPECT_EQ(nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {3, 4}, {5, 6}}));
  // The non-interleaved stereo stream takes two client buffers.
  EXPECT_EQ(kind->GetClientStreamCache(false)[1]->mFirstBufferIndex, 2u);
  mCommon2Kinds.push_back(std::move(kind));
}

class Common2Properties : public Common2Test {
 protected:
  // Inputs of 2 and 1 channels, four interleaved output streams.
  TestCommon2& Build() {
    CorvailStreamRangedDescription mono = FloatStereo(true);
    mono.mFormat.mChannelsPerFrame = 1;
    mono.mFormat.mBytesPerFrame = mono.mFormat.mBytesPerPacket = 4;
    const auto device =
        AddCacheDevice("Codec", {FloatStereo(true), mono}, std::vector<CorvailStreamRangedDescription>(4, FloatStereo(true)));
    auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 2, 4);
    ox::StreamCreationRecord record;
    for (uint32_t i = 0; i < 2; ++i) {
      record.mInputStreams.push_back(ClientStream(*kind, *device, false, i));
      record.mInputInfos.emplace_back(device.get(), i);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      record.mOutputStreams.push_back(ClientStream(*kind, *device, true, i));
      record.mOutputInfos.emplace_back(device.get(), i);
    }
    kind->InitializeClientStreams(record);
    TestCommon2& result = *kind;
    mCommon2Kinds.push_back(std::move(kind));
    return result;
  }
};

TEST_F(Common2Properties, TheStreamLayoutShowsTheClientBuffersWithoutData) {
  TestCommon2& kind = Build();
  EXPECT_EQ(kind.GetPropertyDataSize(Out("slay"), 0, nullptr), 72u);
  std::vector<uint8_t> bytes(40, 0xAB);
  uint32_t size = 40;
  kind.GetPropertyData(In("slay"), 0, nullptr, size, bytes.data());
  EXPECT_EQ(size, 40u);
  const auto* list = reinterpret_cast<const CorvailBufferList*>(bytes.data());
  ASSERT_EQ(list->mNumberBuffers, 2u);
  EXPECT_EQ(list->mBuffers[0].mNumberChannels, 2u);
  EXPECT_EQ(list->mBuffers[1].mNumberChannels, 1u);
  for (uint32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(list->mBuffers[b].mDataByteSize, 0u);
    EXPECT_EQ(list->mBuffers[b].mData, nullptr);
  }
  size = 39;
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(In("slay"), 0, nullptr, size, bytes.data()); }), FourCC("!siz"));
  const float value = 0;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("slay"), 0, nullptr, 4, &value); }), FourCC("nope"));
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Glob("slay"), 0, nullptr); }), FourCC("who?"));
}

TEST_F(Common2Properties, PhysicalStreamPropertiesAreHiddenOnEveryPath) {
  TestCommon2& kind = Build();
  uint32_t data[16] = {};
  for (const CorvailPropertyAddress address : {Out("suse"), In("suse"), Glob("stm#"), Out("stm#")}) {
    SCOPED_TRACE(address.mSelector);
    EXPECT_FALSE(kind.HasProperty(address));
    uint32_t size = sizeof(data);
    EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(address, 0, nullptr); }), FourCC("who?"));
    EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(address, 0, nullptr, size, data); }), FourCC("who?"));
    EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(address, 0, nullptr, sizeof(data), data); }), FourCC("who?"));
  }
  // A qualifier size without qualifier data.
  uint32_t size = sizeof(data);
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Out("slay"), 4, nullptr); }), FourCC("!siz"));
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(Out("slay"), 4, nullptr, size, data); }), FourCC("!siz"));
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("slay"), 4, nullptr, 4, data); }), FourCC("!siz"));
}

// The layout answer and the IO start's refresh share one small lock; the cycle takes none.
TEST_F(Common2Properties, ALayoutReadRacingAnIOStartSeesAWholeLayout) {
  TestCommon2& kind = Build();
  ConstantClient client;
  kind.SetClientIOProc(&ConstantClient::Proc, &client);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    std::vector<uint8_t> bytes(72);
    while (!done.load()) {
      uint32_t size = 72;
      kind.GetPropertyData(Out("slay"), 0, nullptr, size, bytes.data());
      ASSERT_EQ(size, 72u);
      ASSERT_EQ(reinterpret_cast<const CorvailBufferList*>(bytes.data())->mNumberBuffers, 4u);
    }
  });
  for (int i = 0; i < 20; ++i) {
    kind.StartIO(ox::NonNullIOProc);
    kind.StopIO(ox::NonNullIOProc);
  }
  done = true;
  reader.join();
}

}  // namespace
}  // namespace oxtest
