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
#include "../debug/JaskerStandIn.h"
#include "CountingHeap.h"
#include "TestPorts.h"
#include "aggregate/StreamCacheItem.h"
#include "log/Trace.h"
#include "utilities/PropertyDataUtilities.h"

namespace oxtest {
namespace {

using ox::kDisabledStreamIndex;
using ox::kHiddenStreamIndex;

// A client writing a constant into every output buffer, or leaving them empty.
struct ConstantClient {
  // Finds its settings through the client data, so a test that runs cycles must pass the address
  // of a ConstantClient. The count goes up on each call, even one without output buffers.
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList* outData, const CorvailTimeStamp*, void* inClientData) {
    auto* self = static_cast<ConstantClient*>(inClientData);
    ++self->mCycles;
    for (uint32_t b = 0; outData != nullptr && b < outData->mNumberBuffers; ++b) {
      CorvailBuffer& buffer = outData->mBuffers[b];
      if (self->mSilent) {
        // A size of zero is how this client says it delivered nothing; the samples themselves are
        // left untouched.
        buffer.mDataByteSize = 0;
        continue;
      }
      auto* samples = static_cast<float*>(buffer.mData);
      // The count comes from the bytes: 512 stereo float frames are 4096 bytes, hence 1024
      // samples.
      for (size_t i = 0; i < buffer.mDataByteSize / sizeof(float); ++i) samples[i] = self->mValue;
    }
    return 0;
  }
  float mValue = 1.0f;
  bool mSilent = false;
  int mCycles = 0;
};

// Turns a throw into its text so that tables can hold the expected outcome. An empty string means
// the call returned normally; exceptions not derived from std::exception pass through.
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
    // The running count keeps the names distinct even when a test clears the device list between
    // builds, which would bring the size back to 0 each time.
    const auto device = AddCacheDevice("Codec" + std::to_string(mDevices.size() + mBuilt++), {}, std::vector<CorvailStreamRangedDescription>(inPhysical, FloatStereo(true)));
    auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 0, inPhysical);
    ox::StreamCreationRecord record;
    // The remainder keeps the physical index in range when there are more clients than streams:
    // three clients over two streams take 0, 1 and 0.
    for (uint32_t c = 0; c < inClients; ++c) record.mOutputStreams.push_back(ClientStream(*kind, *device, true, c % inPhysical));
    // The position of an entry stands for the physical stream and its value for the client stream
    // that it feeds.
    for (const uint32_t index : inIndexes) record.mOutputInfos.emplace_back(device.get(), index);
    const std::string thrown = ThrownText([&] { kind->InitializeClientStreams(record); });
    // The fixture keeps the kind even after a refused initialization, until the test clears the
    // list or ends.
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
  // In order: client 0 is never named, client 1 has only a hidden entry beside it, a spare
  // physical stream is properly disabled, three clients face two entries, and index 5 goes past a
  // cache of 2. The thrown text keeps its placeholders; the filled-in numbers appear only in the
  // log.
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
    // Kinds are dropped before the devices they were built on, and the sink is emptied so that
    // each case leaves only its own lines.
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
  // Gives the first line containing the text, or the end of the list. The iterators point into the
  // local copy, so later logging cannot disturb them.
  const auto at = [&lines](const std::string& inText) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& inLine) { return inLine.find(inText) != std::string::npos; });
  };
  const auto assertion = at("Allowed a negative value into usedOutputClientStreamIndexes.");
  const auto missing = at("There is no indexed client stream 0 in the output");
  ASSERT_NE(missing, lines.end());
  // Also fails if the assertion was never logged: its iterator would then be the end, which is not
  // before the other.
  EXPECT_LT(assertion, missing);
}

TEST_F(Common2Cache, StreamUsageFollowsTheEntriesAndUnusedPhysicalStreamsStayOff) {
  const auto device = AddCacheDevice("Codec", {FloatStereo(true), FloatStereo(true), FloatStereo(true)},
                                     {FloatStereo(true), FloatStereo(true), FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 3, 3);
  ox::StreamCreationRecord record;
  // The client streams are made from physical inputs 0 and 2, matching the entries below, where
  // the middle one is disabled.
  record.mInputStreams = {ClientStream(*kind, *device, false, 0), ClientStream(*kind, *device, false, 2)};
  record.mOutputStreams = {ClientStream(*kind, *device, true, 0), ClientStream(*kind, *device, true, 1)};
  record.mInputInfos = {{device.get(), 0}, ox::UnderlyingStreamInfo(device.get()), {device.get(), 1}};
  record.mOutputInfos = {{device.get(), 0}, {device.get(), 1}, ox::UnderlyingStreamInfo(device.get())};
  kind->InitializeClientStreams(record);
  // One flag per physical stream: the disabled middle input is 0 and its neighbours are 1.
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(HostUsage(*kind, true), (std::vector<uint32_t>{1, 1, 0}));
  EXPECT_TRUE(mSink.FindContaining("OX stream usage for [ Device Type: 'vdef'; Context ID: '0' ]. Input: ").has_value());
  EXPECT_EQ(kind->GetNumberStreams(false), 2u);
  // A disabled entry keeps its place in the cache as a null item, so positions still match the
  // physical streams.
  EXPECT_EQ(kind->GetUnderlyingStreamCache(true)[2], nullptr);
  // The second output stream of the device begins after the first one's two channels.
  EXPECT_EQ(kind->GetUnderlyingStreamCache(true)[1]->GetChannelIndex(), 2u);
  EXPECT_EQ(record.mInputStreams[0], nullptr);  // taken out of the record
  // There are two output client streams, so index 2 is the first one out of range.
  EXPECT_THROW(kind->GetStreamAtIndex(true, 2), std::logic_error);

  // A usage list of another length changes nothing.
  kind->SetClientIOProc(&ConstantClient::Proc, this);
  EXPECT_THROW(kind->SetHALIOProcStreamUsage(false, {0}), std::logic_error);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  // This list has one flag per client stream, not per physical one. Client 0 sits on physical
  // input 0 and client 1 on input 2, so {0, 1} becomes {0, 0, 1} in the host.
  kind->SetHALIOProcStreamUsage(false, {0, 1});
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{0, 0, 1}));
  kind->SetClientIOProc(nullptr, nullptr);
  mCommon2Kinds.push_back(std::move(kind));
}

TEST_F(Common2Cache, AHiddenEntryIsOnButSaysNotAndTheSpeakerTelemetryFormatIsASecondBus) {
  CorvailStreamRangedDescription telemetry = FloatStereo(true);
  // The telemetry input gets a rate of its own, so the check below can tell whether the bus takes
  // the stream's rate or the kind's.
  telemetry.mFormat.mSampleRate = 8000.0;
  const auto speaker = AddCacheDevice("Speaker", {telemetry}, {FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{speaker}, 1, 1, true);
  ox::StreamCreationRecord record;
  record.mOutputStreams = {ClientStream(*kind, *speaker, true, 0)};
  // The hidden entry has no client input stream behind it; the record's input stream list stays
  // empty.
  record.mInputInfos = {{speaker.get(), kHiddenStreamIndex}};
  record.mOutputInfos = {{speaker.get(), 0}};
  kind->InitializeClientStreams(record);
  // Unlike a disabled entry, a hidden one has a cache item, so it can be dereferenced.
  const ox::UnderlyingStreamCacheItem& hidden = *kind->GetUnderlyingStreamCache(false)[0];
  EXPECT_TRUE(hidden.IsHidden());
  EXPECT_TRUE(hidden.IsOn());
  EXPECT_NE(hidden.Describe().find("type: Hidden; on: no; client idx: -2; "), std::string::npos);
  // The host is asked to run the hidden stream although no client sees it.
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1}));
  const auto& bus = kind->GetClientStreamCache(true)[0]->GetTelemetryBusFormat();
  ASSERT_TRUE(bus.HasValue());
  EXPECT_EQ(bus.Value().mChannelsPerFrame, 2u);
  // The channel count matches the telemetry stream's two, while the rate is the kind's nominal
  // one.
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
    // Inputs are visited before outputs, which fixes the order of the pairs expected below.
    for (const auto& item : kind->GetClientStreamCache(isOutput)) nodes.emplace_back(item->mPreDSPNodeID, item->mPostDSPNodeID);
  }
  // Numbering starts at 1 and gives each client stream two consecutive nodes, before and after its
  // processing, running on from the inputs into the output.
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
    // One 4-byte float per frame; the sizes have to follow the channel count set just above.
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
    // Taken before the pointer is moved into the list; the move changes the owner, not the address
    // of the kind.
    TestCommon2& result = *kind;
    mCommon2Kinds.push_back(std::move(kind));
    return result;
  }
};

TEST_F(Common2Properties, TheStreamLayoutShowsTheClientBuffersWithoutData) {
  TestCommon2& kind = Build();
  // Four output buffers at 16 bytes each after an 8-byte head make 72. The two inputs below need 8
  // + 2 * 16 = 40.
  EXPECT_EQ(kind.GetPropertyDataSize(Out("slay"), 0, nullptr), 72u);
  // The fill is neither zero nor null, so the zero sizes and null pointers checked below must have
  // been written by the answer.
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
  // One byte less than the two input buffers need is refused rather than answered in part.
  size = 39;
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(In("slay"), 0, nullptr, size, bytes.data()); }), FourCC("!siz"));
  const float value = 0;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Out("slay"), 0, nullptr, 4, &value); }), FourCC("nope"));
  // The layout exists for the input and output scopes only; the global scope does not know it.
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Glob("slay"), 0, nullptr); }), FourCC("who?"));
}

TEST_F(Common2Properties, PhysicalStreamPropertiesAreHiddenOnEveryPath) {
  TestCommon2& kind = Build();
  // Large enough that a wrong size cannot be the reason for the refusals below.
  uint32_t data[16] = {};
  for (const CorvailPropertyAddress address : {Out("suse"), In("suse"), Glob("stm#"), Out("stm#")}) {
    SCOPED_TRACE(address.mSelector);
    EXPECT_FALSE(kind.HasProperty(address));
    // Set anew for each address, because the read takes the size by reference and can change it.
    uint32_t size = sizeof(data);
    EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(address, 0, nullptr); }), FourCC("who?"));
    EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(address, 0, nullptr, size, data); }), FourCC("who?"));
    EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(address, 0, nullptr, sizeof(data), data); }), FourCC("who?"));
  }
  // A qualifier size without qualifier data.
  uint32_t size = sizeof(data);
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyDataSize(Out("slay"), 4, nullptr); }), FourCC("!siz"));
  EXPECT_EQ(StatusOf([&] { kind.GetPropertyData(Out("slay"), 4, nullptr, size, data); }), FourCC("!siz"));
  // In the test above a write to the layout gave 'nope'. Here the bad qualifier is reported
  // instead, so it is checked first.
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
      // The size goes in as the room available and comes back as the bytes used, so it is reset
      // for each read.
      uint32_t size = 72;
      kind.GetPropertyData(Out("slay"), 0, nullptr, size, bytes.data());
      // Four buffers must be there on every read. A failed assertion here ends only the reader's
      // function; the main thread still joins it.
      ASSERT_EQ(size, 72u);
      ASSERT_EQ(reinterpret_cast<const CorvailBufferList*>(bytes.data())->mNumberBuffers, 4u);
    }
  });
  for (int i = 0; i < 20; ++i) {
    kind.StartIO(ox::NonNullIOProc);
    kind.StopIO(ox::NonNullIOProc);
  }
  // Without this the reader would never leave its loop and the join would wait forever.
  done = true;
  reader.join();
}

// A route change sets and clears the client procedure while another thread's property read
// checks the invariants: the check sees the procedure and its data both set or both unset.
TEST_F(Common2Properties, ThePropertyChecksSeeTheClientProcedureAndItsDataTogether) {
  TestCommon2& kind = Build();
  ConstantClient client;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> changes{0};
  std::thread routeChange([&] {
    while (!done.load()) {
      kind.SetClientIOProc(&ConstantClient::Proc, &client);
      // Each round ends with the procedure cleared, so once the thread is joined the kind no
      // longer points at the local client.
      kind.SetClientIOProc(nullptr, nullptr);
      changes.fetch_add(1);
    }
  });
  while (changes.load() == 0) std::this_thread::yield();
  // By now at least one change has been made, so the route thread is known to be running when the
  // reads begin.
  uint32_t failures = 0;
  for (int i = 0; i < 2000; ++i) {
    try {
      (void)kind.HasProperty(Out("slay"));
    } catch (const std::logic_error&) {
      // Counted rather than let through: an exception leaving the test here would destroy a thread
      // that has not been joined and end the process.
      ++failures;
    }
  }
  done = true;
  routeChange.join();
  EXPECT_EQ(failures, 0u) << "invariant failures";
}

}  // namespace
}  // namespace oxtest

namespace oxtest {
namespace {

// Units of this test's processor kind count their calls; the one made last is kept.
std::atomic<mirelon::Unit*> sLastCountedUnit{nullptr};
// Registered while the program's globals are set up, before the tests run. The factory is called
// for each unit made and notes its address.
const MirelonComponent kCountedComponent =
    mirelon::RegisterComponent(mirelon::EffectDescription(FourCC("tmst")), "Test: Counted Pass-Through", [] {
      auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(48000.0, 2),
                                                             mirelon::Unit::Options{});
      // Read before the move in the return statement, after which the local pointer is null.
      sLastCountedUnit = unit.get();
      return std::unique_ptr<mirelon::Unit>(std::move(unit));
    });

// The tests call cycles directly on the kind and steer the client's value and silence between
// them.
class Common2Cycle : public Common2Test {
 protected:
  // An output device with two interleaved stereo streams, each a client stream with processors
  // (and the ports, when given).
  TestCommon2& Build(bool inWithDSP = true, const ox::PortList& inPorts = {}) {
    const auto device =
        AddCacheDevice("Codec" + std::to_string(mBuilt++), {}, {FloatStereo(true), FloatStereo(true)});
    auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 0, 2);
    ox::StreamCreationRecord record;
    for (uint32_t i = 0; i < 2; ++i) {
      std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> processors;
      if (inWithDSP) {
        processors.push_back(ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(FourCC("tmst"), 0));
        // Must follow the creation at once, since only the latest unit is kept. In this way the
        // unit at an index belongs to the stream with the same index.
        mUnits.push_back(sLastCountedUnit.load());
      }
      record.mOutputStreams.push_back(ClientStream(*kind, *device, true, i, processors, inPorts));
      record.mOutputInfos.emplace_back(device.get(), i);
    }
    kind->InitializeClientStreams(record);
    kind->SetClientIOProc(&ConstantClient::Proc, &mClient);
    TestCommon2& result = *kind;
    mCommon2Kinds.push_back(std::move(kind));
    return result;
  }

  ConstantClient mClient;
  // Plain observers used for reading call counts; the units belong to their processors.
  std::vector<mirelon::Unit*> mUnits;
  int mBuilt = 0;
};

TEST_F(Common2Cycle, PolicyMuteDuringIORampsEveryStreamAlikeThenSilences) {
  TestCommon2& kind = Build();
  kind.StartIO(ox::NonNullIOProc);
  HostBuffers first({2, 2}, 512);
  ASSERT_EQ(Cycle(kind, nullptr, first.list()), 0);
  // A full-level first cycle gives the ramp a known starting point of 1.0.
  EXPECT_EQ(first.samples[1], std::vector<float>(1024, 1.0f));
  kind.SetPolicyMuted(true);
  HostBuffers ramp({2, 2}, 512);
  Cycle(kind, nullptr, ramp.list());
  // 30 ms at 48 kHz is longer than the buffer: the ramp spans all of it.
  for (uint32_t f = 0; f < 512; ++f) {
    // The first frame is already one step down, 1 - 1/512, and the last reaches 1 - 512/512 = 0,
    // so the next buffer can begin at silence without a jump.
    const float expected = 1.0f - static_cast<float>(f + 1) / 512.0f;
    ASSERT_NEAR(ramp.samples[0][2 * f], expected, 1e-4) << f;
    // Compared exactly, not within a tolerance: the streams must follow the same gain frame by
    // frame, or the muting would shift the balance between them.
    ASSERT_EQ(ramp.samples[1][2 * f], ramp.samples[0][2 * f]) << f;
  }
  // Reported as applied once the ramp's cycle is over.
  EXPECT_EQ(kind.GetAppliedPolicyMute(), FourCC("+pmt"));
  HostBuffers silent({2, 2}, 512);
  Cycle(kind, nullptr, silent.list());
  EXPECT_EQ(silent.samples[0], std::vector<float>(1024, 0.0f));
  EXPECT_EQ(silent.samples[1], std::vector<float>(1024, 0.0f));
  kind.StopIO(ox::NonNullIOProc);
}

TEST_F(Common2Cycle, MutedBeforeTheStartIsSilentFromTheFirstCycle) {
  TestCommon2& kind = Build();
  EXPECT_EQ(kind.IsPolicyMuted(), 0u);
  kind.SetPolicyMuted(true);
  kind.StartIO(ox::NonNullIOProc);
  // The buffers start at 0.5, so the zeros expected below have to be written by the cycle. There
  // is no ramp, because nothing has been played yet.
  HostBuffers buffers({2, 2}, 512, 0.5f);
  Cycle(kind, nullptr, buffers.list());
  EXPECT_EQ(buffers.samples[0], std::vector<float>(1024, 0.0f));
  EXPECT_EQ(buffers.samples[1], std::vector<float>(1024, 0.0f));
  kind.StopIO(ox::NonNullIOProc);
}

// A silent client: the chains run on zeroed input until 24000 frames, then each chain but the
// one that keeps its state is reset once, off the IO thread, and all are bypassed.
TEST_F(Common2Cycle, ASilentRunResetsEachChainOnceThenBypasses) {
  TestCommon2& kind = Build();
  mChains[1]->SetKeepsProcessorState(true);
  kind.StartIO(ox::NonNullIOProc);
  // Starting may itself reset the units, so only resets beyond this baseline count.
  const uint32_t resetsAtStart[2] = {mUnits[0]->CallCount(mirelon::Unit::Call::Reset),
                                     mUnits[1]->CallCount(mirelon::Unit::Call::Reset)};
  mClient.mSilent = true;
  // Sixty cycles of 512 frames are 30720, well past the 24000-frame limit.
  for (int cycle = 1; cycle <= 60; ++cycle) {
    HostBuffers buffers({2, 2}, 512, 0.25f);
    Cycle(kind, nullptr, buffers.list());
    // Runs the work the cycle has handed off, so a requested reset is done before the next cycle
    // begins.
    kind.GetRealtimeMessenger().Drain();
    // 46 cycles give 23552 frames, still below the limit; the 47th brings 24064 and is the first
    // beyond it.
    if (cycle == 47) {
      EXPECT_EQ(kind.GetMutedFrameCount(), 24064u);
    }
    if (cycle == 48) {
      // The count goes up by 1024 in this cycle, twice the buffer length, so it is 24064 + 1024
      // and not 48 * 512 = 24576.
      EXPECT_EQ(kind.GetMutedFrameCount(), 25088u);
    }
    if (cycle >= 48) {
      ASSERT_EQ(buffers.samples[0], std::vector<float>(1024, 0.0f)) << cycle;
    }
  }
  // Exactly one more reset, although a dozen further silent cycles follow the change to bypass.
  EXPECT_EQ(mUnits[0]->CallCount(mirelon::Unit::Call::Reset), resetsAtStart[0] + 1);
  EXPECT_EQ(mUnits[1]->CallCount(mirelon::Unit::Call::Reset), resetsAtStart[1]);
  mClient.mSilent = false;
  HostBuffers loud({2, 2}, 512);
  Cycle(kind, nullptr, loud.list());
  // A single cycle with data ends the silent run: the count returns to 0 and the buffer comes out
  // at full level, with no fade.
  EXPECT_EQ(kind.GetMutedFrameCount(), 0u);
  EXPECT_EQ(loud.samples[0], std::vector<float>(1024, 1.0f));
  kind.StopIO(ox::NonNullIOProc);
}

TEST_F(Common2Cycle, CyclesAllocateNothingAndTakeNoChainMutex) {
  TestCommon2& kind = Build();
  kind.StartIO(ox::NonNullIOProc);
  HostBuffers buffers({2, 2}, 512);
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  // The layout lock too, as a 'slay' answer holds it.
  std::thread holder([&] {
    // Another thread holds every chain's mutex and the layout lock throughout the cycles. A cycle
    // that waited for one of them would hang the test.
    for (const auto& chain : mChains) chain->GetChainMutex().Lock();
    const std::lock_guard<std::mutex> layout(kind.GetClientLayoutMutex());
    held = true;
    while (!release.load()) std::this_thread::yield();
    for (const auto& chain : mChains) chain->GetChainMutex().Unlock();
  });
  while (!held.load()) std::this_thread::yield();
  // Counting starts only once the other thread holds its locks, so its creation and setup are not
  // included.
  countingheap::Begin();
  for (int cycle = 0; cycle < 10; ++cycle) Cycle(kind, nullptr, buffers.list());
  // The runs cover steady playing, the mute ramp with the silence after it, and unmuting.
  kind.SetPolicyMuted(true);
  for (int cycle = 0; cycle < 10; ++cycle) Cycle(kind, nullptr, buffers.list());
  kind.SetPolicyMuted(false);
  mClient.mSilent = true;
  // Sixty silent cycles also pass the 24000-frame limit, so the request for resets and the bypass
  // are within the counted stretch.
  for (int cycle = 0; cycle < 60; ++cycle) Cycle(kind, nullptr, buffers.list());
  EXPECT_EQ(countingheap::End(), 0u);
  // The locks are released and the thread joined before the stop, which is not part of the claim
  // about cycles.
  release = true;
  holder.join();
  kind.StopIO(ox::NonNullIOProc);
}

// On internal builds the start hands the IO thread a monitor and a change of capture flags a
// second one; the cycles swap them in without allocating.
TEST_F(Common2Cycle, MonitorSwapsAllocateNothing) {
  TestCommon2& kind = Build(true, {std::make_shared<TestPort>(FourCC("pspk"), 0, nullptr, FourCC("pcwi"), "speaker",
                                                              ox::kPortFlag_Visible)});
  kind.StartIO(ox::NonNullIOProc);
  HostBuffers buffers({2, 2}, 512);
  // Builds without monitors run the same test and must then show null at both checks.
  const bool exist = MonitorsExist();
  countingheap::Begin();
  for (int cycle = 0; cycle < 3; ++cycle) Cycle(kind, nullptr, buffers.list());
  EXPECT_EQ(countingheap::End(), 0u);
  // Read after the cycles, since it is a cycle that swaps in the monitor handed over at the start.
  const ox::AudioIOMonitor* const first = kind.GetActiveIOMonitor();
  ASSERT_EQ(first != nullptr, exist);
  kind.SetCaptureFlags(0);
  kind.SetStreamCaptureFlags();
  // The change of flags is left outside the count, as only the swap within the cycles has to be
  // free of allocation.
  countingheap::Begin();
  for (int cycle = 0; cycle < 3; ++cycle) Cycle(kind, nullptr, buffers.list());
  EXPECT_EQ(countingheap::End(), 0u);
  const ox::AudioIOMonitor* const second = kind.GetActiveIOMonitor();
  ASSERT_EQ(second != nullptr, exist);
  if (exist) {
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->GetCaptures().empty());
    for (const auto& [identity, capture] : second->GetCaptures()) {
      JaskerStandInCapture record{};
      ASSERT_TRUE(oxtest::DescribeStandInCapture(capture.get(), record)) << ox::StreamIdentityToString(identity);
      // Three writes for three cycles: the second monitor was in place from the first cycle after
      // the change and missed none.
      EXPECT_EQ(record.mWrites + record.mTimedWrites, 3u) << ox::StreamIdentityToString(identity);
    }
  }
  kind.StopIO(ox::NonNullIOProc);
}

TEST_F(Common2Cycle, OnlyTheNullProcedureZeroesTheOutputsAfterTheClient) {
  TestCommon2& kind = Build(false);
  kind.StartIO(ox::NullIOProc);
  HostBuffers buffers({2, 2}, 512, 0.5f);
  Cycle(kind, nullptr, buffers.list());
  // The client still runs and writes its 1.0; the zeros below show that its output is discarded
  // afterwards.
  EXPECT_EQ(mClient.mCycles, 1);
  EXPECT_EQ(buffers.samples[0], std::vector<float>(1024, 0.0f));
  // Zeroing for this procedure is not counted as client silence, so it does not lead towards the
  // bypass.
  EXPECT_EQ(kind.GetMutedFrameCount(), 0u);
  kind.StopIO(ox::NullIOProc);
}

TEST_F(Common2Cycle, ACycleWithoutFramesZeroesTheOutputsAndReports) {
  TestCommon2& kind = Build(false);
  kind.StartIO(ox::NonNullIOProc);
  HostBuffers buffers({2, 2}, 512, 0.5f);
  // A first buffer of no frames while the second carries data the client filled.
  buffers.list()->mBuffers[0].mDataByteSize = 0;
  // The cycle still answers 0 to the host; the trouble shows only in the log.
  EXPECT_EQ(Cycle(kind, nullptr, buffers.list()), 0);
  EXPECT_EQ(buffers.samples[1], std::vector<float>(1024, 0.0f));
  EXPECT_TRUE(WaitForMessage(mSink, "Precondition failure."));
  kind.StopIO(ox::NonNullIOProc);
}

// The host gives a stream that is off in the usage no data: the cycle's frames are the first
// used stream's own.
TEST_F(Common2Cycle, AnUnusedFirstOutputStreamLeavesTheNextOnePlaying) {
  const auto device = AddCacheDevice("Codec", {}, {FloatStereo(true), FloatStereo(true)});
  auto owned = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 0, 2);
  TestCommon2& kind = *owned;
  mCommon2Kinds.push_back(std::move(owned));
  ox::StreamCreationRecord record;
  // The client stream is made from the device's second output, which the second entry below names
  // as client stream 0.
  record.mOutputStreams.push_back(ClientStream(kind, *device, true, 1));
  record.mOutputInfos.emplace_back(device.get(), kDisabledStreamIndex);
  record.mOutputInfos.emplace_back(device.get(), 0);
  kind.InitializeClientStreams(record);
  kind.SetClientIOProc(&ConstantClient::Proc, &mClient);
  kind.StartIO(ox::NonNullIOProc);
  HostBuffers buffers({2, 2}, 512, 0.5f);
  // Two channels, no bytes and no data, as the host leaves a stream that is off.
  buffers.list()->mBuffers[0] = {2, 0, nullptr};
  ASSERT_EQ(Cycle(kind, nullptr, buffers.list()), 0);
  // Brings out messages the cycle may have queued; otherwise the check that none was logged could
  // pass too early.
  kind.GetRealtimeMessenger().Drain();
  EXPECT_EQ(buffers.samples[1], std::vector<float>(1024, 1.0f));
  EXPECT_FALSE(mSink.FindContaining("Precondition failure.").has_value());
  kind.StopIO(ox::NonNullIOProc);
}

class Common2Control : public Common2Cycle {};

// Units of this kind (a sub-type no built-in unit takes) have no bypass: switching their
// processing off is refused.
const MirelonComponent kRefusingComponent =
    mirelon::RegisterComponent(mirelon::EffectDescription(FourCC("happ")), "Test: Refusing Pass-Through", [] {
      mirelon::Unit::Options noBypass;
      // With this option off, a request to switch processing off fails, which gives the test below
      // its error.
      noBypass.hasBypass = false;
      return std::unique_ptr<mirelon::Unit>(
          std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(48000.0, 2), noBypass));
    });

TEST_F(Common2Control, SwitchingTheDSPAnswersTheFirstChainsErrorAndSwitchesTheOthers) {
  const auto device = AddCacheDevice("Codec", {}, {FloatStereo(true), FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 0, 2);
  ox::StreamCreationRecord record;
  // The order matters: the refusing type becomes chain 0, so its error comes first and the success
  // after it must not overwrite it.
  for (const uint32_t type : {FourCC("happ"), FourCC("tmst")}) {
    const uint32_t index = static_cast<uint32_t>(record.mOutputStreams.size());
    record.mOutputStreams.push_back(ClientStream(
        *kind, *device, true, index,
        {ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(type, ox::kDSPProcessorFlag_Enhancement)}));
    record.mOutputInfos.emplace_back(device.get(), index);
  }
  kind->InitializeClientStreams(record);
  // The refusing chain comes first; the willing one after it answers 0.
  EXPECT_NE(kind->SetDSPEnabled(true, false), 0);
  EXPECT_TRUE(mChains[0]->IsProcessingEnabled());
  EXPECT_FALSE(mChains[1]->IsProcessingEnabled());
  // Chain 0 is still processing, so the kind goes on answering that its DSP is enabled.
  EXPECT_TRUE(kind->IsDSPEnabled(true));
  mCommon2Kinds.push_back(std::move(kind));
}

TEST_F(Common2Control, ASecondProcedureTypeOnlyStartsAndStopsInTheHost) {
  TestCommon2& kind = Build(false);
  // Building the kind may already have called the device, so only the calls from here on are
  // compared.
  mDevices.front()->mCalls.clear();
  logging::TraceRecorder traces;
  kind.StartIO(ox::NonNullIOProc);
  kind.StartIO(ox::NullIOProc);
  kind.StopIO(ox::NullIOProc);
  kind.StopIO(ox::NonNullIOProc);
  // The devices hear only the outer pair: the first start and the last stop. The inner pair for
  // the other procedure type adds no calls.
  EXPECT_EQ(mDevices.front()->mCalls,
            (std::vector<std::string>{"WillStartIO", "DidStartIO", "WillStopIO", "DidStopIO"}));
  // The trace shows what the device calls do not: two starts and two stops, each with a begin and
  // an end code, so both types reached the host.
  EXPECT_EQ(traces.Codes(), (std::vector<uint32_t>{0x21040815, 0x21040816, 0x21040815, 0x21040816, 0x2104081D,
                                                   0x2104081E, 0x2104081D, 0x2104081E}));
  // Notifications arrive asynchronously, so the list is read only after delivery has finished.
  ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  EXPECT_EQ(mNotifications.mKinds, (std::vector<int>{0, 1, 2, 3}));
  // A value the answer would not give, so a read that wrote nothing would be noticed.
  uint32_t running = 7;
  uint32_t size = sizeof(running);
  kind.GetPropertyData(Glob("goin"), 0, nullptr, size, &running);
  EXPECT_EQ(running, 0u);
  // One stop too many is logged and does not throw.
  kind.StopIO(ox::NonNullIOProc);
  EXPECT_TRUE(WaitForMessage(mSink, "Stop is called on an already stopped device"));
}

TEST_F(Common2Control, AFailedStartLeavesNothingRunningAndTellsEveryoneItStopped) {
  struct Case {
    bool mHostFails;
    std::vector<std::string> mDeviceCalls;
    std::vector<int> mNotifications;
  };
  // Either the host refuses the start or the device refuses beforehand. In both cases the device
  // is told that IO has stopped, but listeners get a start and stop notice only when the host was
  // reached.
  for (const Case& c : {Case{true, {"WillStartIO", "DidStopIO"}, {0, 3}}, Case{false, {"WillStartIO", "DidStopIO"}, {}}}) {
    SCOPED_TRACE(c.mHostFails);
    mCommon2Kinds.clear();
    mDevices.clear();
    mNotifications.mKinds.clear();
    TestCommon2& kind = Build(false);
    StreamDevice& device = *mDevices.front();
    device.mCalls.clear();
    const auto nope = static_cast<CorvailStatus>(FourCC("nope"));
    if (c.mHostFails) {
      mHost->FailCalls(corvail::FailingCall::kStart, nope);
    } else {
      device.mFailWillStart = nope;
    }
    EXPECT_EQ(StatusOf([&] { kind.StartIO(ox::NonNullIOProc); }), nope);
    // Both forced failures are withdrawn before the checks, so the later start is not affected by
    // them.
    mHost->FailCalls(corvail::FailingCall::kStart, 0);
    device.mFailWillStart = 0;
    EXPECT_FALSE(kind.IsNonNullIOProcRunning());
    EXPECT_EQ(device.mCalls, c.mDeviceCalls);
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    // An empty list is expected when the device itself refuses.
    EXPECT_EQ(mNotifications.mKinds, c.mNotifications);
    if (c.mHostFails) {
      EXPECT_TRUE(mSink.FindContaining("FAIL with status nope on AggregateDevice ").has_value());
    }
    kind.StartIO(ox::NonNullIOProc);  // a later start runs in full
    EXPECT_TRUE(kind.IsNonNullIOProcRunning());
    kind.StopIO(ox::NonNullIOProc);
    // Waits for this case's last notifications; otherwise they could land in the list after the
    // next case has cleared it.
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  }
}

// A non-interleaved stereo microphone (client buffers 0 and 1) beside a tap stream (client
// buffer 2): a tap buffer without data empties the tap's client buffer only.
TEST_F(Common2Cycle, AnInputBufferWithoutDataEmptiesItsOwnClientBuffers) {
  const auto device = AddCacheDevice("Microphone", {FloatStereo(false), FloatStereo(true)}, {FloatStereo(true)});
  auto kind = std::make_unique<TestCommon2>(std::vector<std::shared_ptr<CacheDevice>>{device}, 2, 1);
  ox::StreamCreationRecord record;
  record.mInputStreams = {ClientStream(*kind, *device, false, 0, {MakeVolume(1.0f)}), ClientStream(*kind, *device, false, 1)};
  record.mOutputStreams = {ClientStream(*kind, *device, true, 0)};
  record.mInputInfos = {{device.get(), 0}, {device.get(), 1}};
  record.mOutputInfos = {{device.get(), 0}};
  kind->InitializeClientStreams(record);
  struct InputRecorder {
    static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inData,
                              const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*, void* inClientData) {
      auto* self = static_cast<InputRecorder*>(inClientData);
      // Emptied on each call, so the list shows the buffers of the latest cycle only.
      self->mData.clear();
      for (uint32_t b = 0; inData != nullptr && b < inData->mNumberBuffers; ++b) self->mData.push_back(inData->mBuffers[b].mData);
      return 0;
    }
    std::vector<const void*> mData;
  } recorder;
  kind->SetClientIOProc(&InputRecorder::Proc, &recorder);
  kind->StartIO(ox::NonNullIOProc);
  HostBuffers input({2, 2}, 512, 0.5f);
  HostBuffers output({2}, 512);
  Cycle(*kind, input.list(), output.list());
  ASSERT_EQ(recorder.mData.size(), 3u);
  // The tap stream has no processors, and the client is given the host's own buffer, not a copy.
  EXPECT_EQ(recorder.mData[2], input.samples[1].data());
  // Kept from the first cycle to show that the microphone's two buffers stay the same when the
  // tap's data goes missing.
  const std::vector<const void*> microphone(recorder.mData.begin(), recorder.mData.begin() + 2);
  EXPECT_NE(microphone[1], nullptr);
  // Only the data pointer is removed; the buffer keeps its place in the host's list.
  input.list()->mBuffers[1].mData = nullptr;
  Cycle(*kind, input.list(), output.list());
  EXPECT_EQ(recorder.mData, (std::vector<const void*>{microphone[0], microphone[1], nullptr}));
  kind->StopIO(ox::NonNullIOProc);
  // The recorder is a local of this test while the fixture keeps the kind, so the kind must let go
  // of it here.
  kind->SetClientIOProc(nullptr, nullptr);
  mCommon2Kinds.push_back(std::move(kind));
}

}  // namespace
}  // namespace oxtest
