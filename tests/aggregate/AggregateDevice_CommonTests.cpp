// Single-IOProc aggregates: stream usage masks, the IOProc cache, IO start and stop, the cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "CommonFixture.h"
#include "CountingHeap.h"
#include "TestPorts.h"
#include "../debug/JaskerStandIn.h"
#include "dispatch/Queue.h"
#include "fennick/QBDictionary.h"
#include "log/Trace.h"
#include "dsp/HollinReporting.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/IOCycleMark.h"
#include "utilities/PropertyDataUtilities.h"

namespace oxtest {
namespace {

using ox::IOProcType;

// Units of the test processor kind count their calls; the one made last is kept for the test.
std::atomic<mirelon::Unit*> sLastTestUnit{nullptr};
// Initialized before main, so the component 'tmst' is registered before a test can ask for it. The
// factory runs once for each unit created.
const MirelonComponent kTestComponent =
    mirelon::RegisterComponent(mirelon::EffectDescription(FourCC("tmst")), "Test: Counted Pass-Through", [] {
      auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(48000.0, 2),
                                                             mirelon::Unit::Options{});
      // The raw pointer is taken before ownership moves out of this function; the move does not
      // change the unit's address.
      sLastTestUnit = unit.get();
      return std::unique_ptr<mirelon::Unit>(std::move(unit));
    });

// A processor paired with the unit made for it. mUnit is a plain pointer, so keep mProcessor for
// as long as the counts are read.
struct CountedProcessor {
  std::shared_ptr<ox::IDSPProcessorManagedInstance> mProcessor;
  mirelon::Unit* mUnit = nullptr;
  // A running total. Tests take a reading first and compare differences, so resets made during
  // setup or start do not count.
  uint32_t Resets() const { return mUnit->CallCount(mirelon::Unit::Call::Reset); }
};

CountedProcessor MakeCountedProcessor() {
  CountedProcessor made;
  // The unit must be created inside this call: sLastTestUnit is read directly afterwards, and
  // another unit made in between would be paired with the wrong processor.
  made.mProcessor = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(FourCC("tmst"), 0);
  made.mUnit = sLastTestUnit.load();
  return made;
}

// An entry of a stand-in library the test process loaded through the plug-in's path map.
template <class Proc>
Proc StandInEntry(const char* inLibrary, const char* inName) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so this reaches the
  // very copy the code under test uses. Otherwise the result is null, which callers must assert
  // against.
  void* const library = dlopen(ox::MapRunTimeLibraryPath(inLibrary).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  return library != nullptr ? reinterpret_cast<Proc>(dlsym(library, inName)) : nullptr;
}

// The client: a ramp continuing over cycles, 1/32768 per sample, into every output buffer.
struct RampClient {
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList* outData, const CorvailTimeStamp*, void* inClientData) {
    auto* self = static_cast<RampClient*>(inClientData);
    // Noted ahead of the early returns, so cycles without output and silent cycles update it too.
    self->mInsideCycle = ox::IsInsideIOCycle();
    if (outData == nullptr) return 0;
    if (self->mSilent) {
      // The client signals silence by setting the first buffer's byte size to zero. It writes no
      // samples, and the ramp does not advance.
      outData->mBuffers[0].mDataByteSize = 0;
      return 0;
    }
    // The ramp runs in interleaved sample order whatever the client's buffer layout.
    uint32_t channels = 0;
    // The total channel count is the stride from one frame to the next, so it must be known before
    // the first sample is written.
    for (uint32_t b = 0; b < outData->mNumberBuffers; ++b) channels += outData->mBuffers[b].mNumberChannels;
    uint32_t frames = 0;
    // first is the number of channels in the buffers already passed. For two mono buffers, frame 3
    // of the second gives 3 * 2 + 1 + 0 = 7; in one stereo buffer the right sample of frame 3
    // gives 3 * 2 + 0 + 1 = 7 as well.
    for (uint32_t b = 0, first = 0; b < outData->mNumberBuffers; first += outData->mBuffers[b].mNumberChannels, ++b) {
      const CorvailBuffer& buffer = outData->mBuffers[b];
      auto* samples = static_cast<float*>(buffer.mData);
      const uint32_t width = buffer.mNumberChannels;
      // Bytes over the size of one frame in this buffer: 4096 bytes of stereo float are 4096 / (4
      // * 2) = 512 frames.
      frames = buffer.mDataByteSize / (sizeof(float) * width);
      for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t k = 0; k < width; ++k) {
          const uint32_t index = self->mNext + f * channels + first + k;
          samples[f * width + k] = self->mConstant ? 1.0f : static_cast<float>(index) / 32768.0f;
        }
      }
    }
    // A stereo cycle of 512 frames moves the ramp on by 1024, so the next cycle continues without
    // a step.
    self->mNext += frames * channels;
    return 0;
  }
  uint32_t mNext = 0;
  bool mInsideCycle = false;  // the IO thread's mark, as the last cycle saw it
  // Silent cycles return a zero-sized buffer and succeed.
  bool mSilent = false;
  // Writes 1.0 in place of the ramp, so the output directly shows the gain applied to it.
  bool mConstant = false;
};

// One host cycle's output buffer: interleaved stereo float, as the host aggregate hands it.
struct OutputBuffers {
  // The list has a variable length, so its room is taken as 64-bit words, which keeps it aligned;
  // the + 1 makes up for the division rounding down. inValue prefills the samples, so a test can
  // tell written silence from an untouched buffer.
  explicit OutputBuffers(uint32_t inFrames, float inValue = 0.0f)
      : storage(CorvailBufferListSize(1) / sizeof(uint64_t) + 1), samples(2 * inFrames, inValue) {
    list()->mNumberBuffers = 1;
    // The list points into this object's samples: 512 frames are 1024 floats, or 4096 bytes. A
    // copy of the object would still point at the first one's samples, so pass it by reference.
    list()->mBuffers[0] = {2, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()};
  }
  CorvailBufferList* list() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  std::vector<uint64_t> storage;
  std::vector<float> samples;
};

// Runs one cycle on the calling thread by calling the IO procedure directly, without the host. The
// test then chooses the frame count and can inspect the buffer; there is no input list and the
// time stamps are zero.
CorvailStatus Cycle(ox::AggregateDevice_Common& inKind, OutputBuffers& ioBuffers) {
  const CorvailTimeStamp time{};
  return ox::AggregateDevice_Common::HALIOProc(inKind.GetObjectID(), &time, nullptr, &time, ioBuffers.list(), &time,
                                               &inKind);
}

TEST_F(CommonTest, AClientRampReachesTheSpeakerSampleExactAndAVolumeGainScalesIt) {
  for (const float gain : {0.0f, 0.5f}) {  // 0: pass-through, no processor
    SCOPED_TRACE(gain);
    // The kinds go before the devices they were built on. The second pass uses another device
    // name.
    mKinds.clear();
    mDevices.clear();
    const std::shared_ptr<StreamDevice> speaker = AddDevice(gain == 0.0f ? "Speaker" : "Speaker2", 0, 1);
    std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> processors;
    if (gain != 0.0f) processors.push_back(MakeVolume(gain));
    ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true), processors);
    RampClient client;
    kind.SetClientIOProc(&RampClient::Proc, &client);
    logging::TraceRecorder traces;
    // The capture is taken before the start, so the first rendered sample lands at index 0.
    const std::shared_ptr<corvail::OutputCapture> capture = mHost->GetCapture(speaker->GetObjectID(), 0);

    kind.StartIO(ox::NonNullIOProc);
    // Four cycles of 512 stereo frames make the 4096 samples checked below.
    ASSERT_TRUE(mHost->StepDevice(kind.GetObjectID(), 4));
    kind.StopIO(ox::NonNullIOProc);
    EXPECT_TRUE(client.mInsideCycle);

    const corvail::AudioData captured = capture->Snapshot();
    ASSERT_EQ(captured.samples.size(), 4u * 512 * 2);
    const float scale = gain == 0.0f ? 1.0f : gain;
    for (size_t i = 0; i < captured.samples.size(); ++i) {
      // Sample 4095 at gain 0.5 must be 0.5 * 4095 / 32768, about 0.0625. One dropped or repeated
      // frame would shift all samples after it.
      ASSERT_FLOAT_EQ(captured.samples[i], scale * static_cast<float>(i) / 32768.0f) << i;
    }
    // The preset 7 proves that the property call really wrote the 0.
    uint32_t running = 7;
    uint32_t size = sizeof(running);
    kind.GetPropertyData(Glob("goin"), 0, nullptr, size, &running);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(traces.Codes(), (std::vector<uint32_t>{0x21040815, 0x21040816, 0x2104081D, 0x2104081E}));
    // Notices are delivered on another thread, so the list is complete only after this wait.
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    EXPECT_EQ(mNotifications.mKinds, (std::vector<int>{0, 1, 2, 3}));
    // The fixture's list spans both gains and is emptied so that the second pass starts afresh.
    mNotifications.mKinds.clear();
  }
}

// Input masks over a microphone and a speaker, in host order.
TEST_F(CommonTest, InputMasksMarkTheClientStreamAndTheSpeakerInputs) {
  struct Case {
    uint32_t mUsage;
    uint32_t mMicInputs;
    uint32_t mSpeakerInputs;
    // Chooses which device is the client's input; the speaker is the output device in each case.
    bool mMicInList;
    ox::StreamUsageMask mMask;
  };
  // A mask has one entry per host input stream, the microphone's before the speaker's. The first
  // row has 2 + 2 = 4 entries with the client's stream at 0. In the second the client's device is
  // the speaker, so the 1 moves to index 2. The third has 1 + 2 = 3, with a 2 on the speaker's
  // first stream for telemetry.
  const Case cases[] = {
      {0, 2, 2, true, {1, 0, 0, 0}},
      {0, 2, 2, false, {0, 0, 1, 0}},  // only the second device is the client's
      {1, 1, 2, true, {1, 2, 0}},      // the speaker's telemetry stream
  };
  for (const Case& c : cases) {
    mKinds.clear();
    mDevices.clear();
    const auto mic = AddDevice("Mic" + std::to_string(mKinds.size()), c.mMicInputs, 0);
    const auto speaker = AddDevice("Speaker", c.mSpeakerInputs, 1);
    ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
    arguments.mTopology = {{mic}, {speaker}};
    const ox::PhysicalDevicePortAssociation micAssociation(mic.get());
    const ox::PhysicalDevicePortAssociation speakerAssociation(speaker.get());
    const ox::PhysicalDevicePortAssociation* input = c.mMicInList ? &micAssociation : &speakerAssociation;
    mKinds.push_back(std::make_unique<TestSimpleKind>(arguments, input, &speakerAssociation,
                                                      ox::SpeakerInputUsageSettings{c.mUsage, 0}));
    EXPECT_EQ(mKinds.back()->GetStreamUsageMask(false), c.mMask);
    // Both devices leave the host at the end of each case, because the next one adds devices under
    // the same names.
    mHost->RemoveDevice(mic->GetObjectID());
    mHost->RemoveDevice(speaker->GetObjectID());
  }
}

TEST_F(CommonTest, StreamUseFollowsTheMaskAndOnlyStreamZeroExists) {
  const auto mic = AddDevice("Mic", 1, 0);
  const auto speaker = AddDevice("Speaker", 1, 1);
  ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
  arguments.mTopology = {{mic}, {speaker}};
  const ox::PhysicalDevicePortAssociation micAssociation(mic.get());
  const ox::PhysicalDevicePortAssociation speakerAssociation(speaker.get());
  TestSimpleKind kind(arguments, &micAssociation, &speakerAssociation, {ox::SpeakerInputUsageSettings::Telemetry, 0});
  // Entry 0 is the client's microphone stream and entry 1 the speaker's telemetry. Only the entry
  // marked 1 may follow SetStreamIsUsed; the flag of the other stays on in both passes.
  ASSERT_EQ(kind.GetStreamUsageMask(false), (ox::StreamUsageMask{1, 2}));

  for (const bool used : {false, true}) {
    mic->mCalls.clear();
    speaker->mCalls.clear();
    kind.SetStreamIsUsed(false, 0, used);
    // The flags are read back from the host for this IO procedure, not from the kind, so they show
    // what was really written.
    const ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(false, kind.GetObjectID(), kind.GetHALIOProcID());
    ASSERT_EQ(usage.mStreamUsage->mNumberStreams, 2u);
    EXPECT_EQ(usage.mStreamUsage->mStreamIsOn[0], used ? 1u : 0u);
    EXPECT_EQ(usage.mStreamUsage->mStreamIsOn[1], 1u);
    std::free(usage.mStreamUsage);
    const std::string after = used ? "did true" : "did false";
    // Every device hears a call before and one after the change. The microphone is told the new
    // value both times. The speaker, which has no client stream here, hears "will false" even when
    // the stream goes on, then the same closing call.
    EXPECT_EQ(mic->mCalls, (std::vector<std::string>{used ? "will true" : "will false", after}));
    EXPECT_EQ(speaker->mCalls, (std::vector<std::string>{"will false", after}));
  }
  try {
    kind.SetStreamIsUsed(false, 1, true);
    FAIL();
  } catch (const std::range_error& error) {
    // rfind with position 0 matches only at the start of the text, so this is a prefix check.
    EXPECT_EQ(std::string(error.what()).rfind("The default implementation of SetStreamIsUsed()", 0), 0u);
  }
}

TEST_F(CommonTest, AHostStreamCountOtherThanTheMaskIsRefusedNamingTheDirection) {
  const auto mic = AddDevice("Mic", 3, 0);
  // The mask is sized from what the device reports, 2, while the host aggregate counts 3 streams.
  // The mismatch is found when the use is changed, not at construction.
  mic->mStreams[0] = 2;  // the device reports one stream less than the host aggregate has
  ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
  arguments.mTopology = {{mic}};
  const ox::PhysicalDevicePortAssociation association(mic.get());
  TestSimpleKind kind(arguments, &association, nullptr, {});
  const ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(false, kind.GetObjectID(), kind.GetHALIOProcID());
  EXPECT_EQ(usage.mStreamUsage->mNumberStreams, 3u);
  std::free(usage.mStreamUsage);
  try {
    kind.SetStreamIsUsed(false, 0, true);
    FAIL();
  } catch (const std::runtime_error& error) {
    // The exception keeps the bare %d; the mask itself can be read only in the log line checked
    // below.
    EXPECT_NE(std::string(error.what()).find("for direction %d."), std::string::npos);
  }
  EXPECT_TRUE(mSink.FindContaining("usageMask: { 1, 0 }.").has_value());
}

TEST_F(CommonTest, ASpeakerMaskThatCannotBeFollowedIsRefusedAtConstruction) {
  const auto mic = AddDevice("Mic", 1, 0);
  const auto speaker = AddDevice("Speaker", 2, 1);  // no tap stream
  ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
  arguments.mTopology = {{mic}, {speaker}};
  const ox::PhysicalDevicePortAssociation micAssociation(mic.get());
  const ox::PhysicalDevicePortAssociation speakerAssociation(speaker.get());
  // Telemetry alone is accepted elsewhere, but both usages that include the tap need a stream this
  // speaker does not have, so the constructor must throw.
  for (const uint32_t usage : {ox::SpeakerInputUsageSettings::Tapstream,
                               ox::SpeakerInputUsageSettings::TapstreamAndTelemetry}) {
    EXPECT_THROW(TestSimpleKind(arguments, &micAssociation, &speakerAssociation, {usage, 0}), std::logic_error);
  }
}

TEST_F(CommonTest, AHostStartFailureRestoresTheWordAndTellsEveryoneIODidStop) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  RampClient client;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  // Drops the calls made while the kind was built, so the list below holds those of the start
  // alone.
  mDevices.front()->mCalls.clear();
  // The host refuses the start after the device has been told WillStartIO, so that call has to be
  // balanced with DidStopIO.
  mHost->FailCalls(corvail::FailingCall::kStart, static_cast<CorvailStatus>(FourCC("nope")));
  EXPECT_EQ(StatusOf([&] { kind.StartIO(ox::NonNullIOProc); }), static_cast<CorvailStatus>(FourCC("nope")));
  mHost->FailCalls(corvail::FailingCall::kStart, 0);
  EXPECT_FALSE(kind.IsNonNullIOProcRunning());
  EXPECT_TRUE(mSink.FindContaining("FAIL with status nope on AggregateDevice ").has_value());
  ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  // A full run delivers 0, 1, 2, 3. A start the host refuses gives only the first and the last.
  EXPECT_EQ(mNotifications.mKinds, (std::vector<int>{0, 3}));
  EXPECT_EQ(mDevices.front()->mCalls, (std::vector<std::string>{"WillStartIO", "DidStopIO"}));
}

TEST_F(CommonTest, AFailedWillStartLeavesNothingRunningAndTellsTheDevicesAlreadyTold) {
  const auto first = AddDevice("Speaker", 0, 1);
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  RampClient client;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  // The failure comes from the device's own WillStart call, a step earlier than a refusal by the
  // host.
  first->mFailWillStart = static_cast<CorvailStatus>(FourCC("what"));
  EXPECT_EQ(StatusOf([&] { kind.StartIO(ox::NonNullIOProc); }), static_cast<CorvailStatus>(FourCC("what")));
  EXPECT_FALSE(kind.IsNonNullIOProcRunning());
  first->mFailWillStart = 0;
  // This start would not run in full if the failed one had left the kind marked as running.
  kind.StartIO(ox::NonNullIOProc);  // a later start runs in full
  EXPECT_TRUE(kind.IsNonNullIOProcRunning());
  kind.StopIO(ox::NonNullIOProc);
}

TEST_F(CommonTest, AStopOfAStoppedAggregateOnlyLogs) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  RampClient client;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  logging::TraceRecorder traces;
  kind.StopIO(ox::NullIOProc);
  // The message is waited for rather than read at once. No trace codes may be recorded, since no
  // IO was stopped.
  EXPECT_TRUE(WaitForMessage(mSink, "Stop is called on an already stopped device"));
  EXPECT_TRUE(traces.Codes().empty());
}

// A client that stops the aggregate from inside its third cycle.
struct StoppingClient {
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList*, const CorvailTimeStamp*, void* inClientData) {
    auto* self = static_cast<StoppingClient*>(inClientData);
    // The count is raised first, so the stop comes within the third call and is not repeated by a
    // later one.
    if (++self->mCycles == 3) self->mKind->StopIO(ox::NonNullIOProc);
    return 0;
  }
  // Must be set before the start, as Proc uses it without a check.
  ox::AggregateDevice_Common* mKind = nullptr;
  int mCycles = 0;
};

TEST_F(CommonTest, AStopFromInsideTheCyclePostsTheAggregateAndDoesNotWait) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  StoppingClient client;
  client.mKind = &kind;
  kind.SetClientIOProc(&StoppingClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  // Five cycles are asked for, but the client sees three: the stop made in the third takes effect
  // before a fourth.
  mHost->StepDevice(kind.GetObjectID(), 5);
  EXPECT_EQ(client.mCycles, 3);
  EXPECT_FALSE(kind.IsNonNullIOProcRunning());
  // The stop returned inside the cycle without waiting, yet listeners still get the same four
  // notices as after an ordinary stop.
  ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  EXPECT_EQ(mNotifications.mKinds, (std::vector<int>{0, 1, 2, 3}));
}

// A sample-rate handler (a call's sidetone manager) that notes where it hears of a stop.
class StopRecordingHandler final : public ox::SampleRateInterestHandler {
 public:
  StopRecordingHandler() : SampleRateInterestHandler({}, nullptr) {}
  void HandleSampleRateChange(double) override {}
  void IOStopped() override {
    // The thread's mark is stored before the count is raised, so a test that sees the count at 1
    // also sees the mark belonging to it.
    mInsideCycle.store(ox::IsInsideIOCycle());
    mStops.fetch_add(1);
  }
  std::atomic<bool> mInsideCycle{false};
  std::atomic<uint32_t> mStops{0};
};

// Its stop locks and writes a device: a stop from inside the cycle tells it from another thread.
TEST_F(CommonTest, AStopFromInsideTheCycleTellsTheSampleRateHandlerOffTheIOThread) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  auto handler = std::make_unique<StopRecordingHandler>();
  // Taken before ownership moves to the kind; it is valid only while the kind keeps the handler.
  StopRecordingHandler& recorder = *handler;
  kind.SetSampleRateInterestHandler(std::move(handler));
  StoppingClient client;
  client.mKind = &kind;
  kind.SetClientIOProc(&StoppingClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  mHost->StepDevice(kind.GetObjectID(), 5);
  ASSERT_FALSE(kind.IsNonNullIOProcRunning());
  // The handler is told on another thread, at a moment the test cannot know. The deadline turns a
  // notice that never comes into a failed check instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recorder.mStops.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(recorder.mStops.load(), 1u);
  EXPECT_FALSE(recorder.mInsideCycle.load());
}

// Policy mute at 48 kHz: the first muted cycle ramps over 30 ms at most, the rest is silence.
TEST_F(CommonTest, PolicyMuteRampsOnceThenHoldsSilence) {
  struct Case {
    uint32_t mFrames;
    uint32_t mRampFrames;
  };
  // At 48 kHz, 30 ms are 1440 frames. A cycle of 512 ramps over all of its 512 frames, while one
  // of 2048 ramps over 1440 and holds zero for the other 608.
  for (const Case c : {Case{512, 512}, Case{2048, 1440}}) {
    SCOPED_TRACE(c.mFrames);
    mKinds.clear();
    mDevices.clear();
    AddDevice(c.mFrames == 512 ? "Speaker" : "Speaker2", 0, 1);
    // The chain's processor works on separate channels: the ramp runs on its output.
    ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true), {MakeVolume(1.0f)});
    RampClient client;
    // With the client and the volume both at 1.0, each output sample equals the ramp's gain.
    client.mConstant = true;
    kind.SetClientIOProc(&RampClient::Proc, &client);
    kind.StartIO(ox::NonNullIOProc);
    // Set after the start and before the first cycle, so that cycle is the one that ramps.
    kind.SetPolicyMuted(true);
    OutputBuffers first(c.mFrames);
    ASSERT_EQ(Cycle(kind, first), 0);
    for (uint32_t f = 0; f < c.mFrames; ++f) {
      // The ramp already falls on its first frame and reaches zero on its last. For 512 frames,
      // frame 0 is 1 - 1/512, about 0.998, and frame 511 is 0.
      const float expected = f < c.mRampFrames ? 1.0f - static_cast<float>(f + 1) / c.mRampFrames : 0.0f;
      ASSERT_NEAR(first.samples[2 * f], expected, 1e-4) << f;
      ASSERT_NEAR(first.samples[2 * f + 1], expected, 1e-4) << f;
    }
    EXPECT_TRUE(kind.IsPolicyMuteEngaged());
    OutputBuffers second(c.mFrames);
    Cycle(kind, second);
    // The client still delivers 1.0, so zeros here mean that the mute holds and the ramp does not
    // start again.
    EXPECT_EQ(second.samples, std::vector<float>(2 * c.mFrames, 0.0f));
    kind.StopIO(ox::NonNullIOProc);
  }
}

TEST_F(CommonTest, PolicyMuteOfAnInterleavedFloatStreamGoesSilentAtOnce) {
  // Without a processor the stream stays interleaved, a format the ramp does not handle. The cycle
  // is silenced from its first sample and the reason logged.
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  RampClient client;
  client.mConstant = true;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  kind.SetPolicyMuted(true);
  OutputBuffers buffers(512);
  Cycle(kind, buffers);
  EXPECT_EQ(buffers.samples, std::vector<float>(1024, 0.0f));
  EXPECT_TRUE(WaitForMessage(mSink, "Policy mute ramping unsupported for given stream format: "));
  kind.StopIO(ox::NonNullIOProc);
}

// A silent client with output processing: the chain runs for 24000 frames, then is reset once.
TEST_F(CommonTest, ASilentStretchResetsTheOutputChainOnceUnlessItKeepsProcessing) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    mKinds.clear();
    mDevices.clear();
    AddDevice(keep ? "Speaker2" : "Speaker", 0, 1);
    ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(false), {MakeVolume(1.0f)});
    // A chain that asks to keep processing must hold the silent count at 0, so it never reaches
    // the reset.
    mChains.back()->mKeepProcessingWhenMuted = keep;
    RampClient client;
    client.mSilent = true;
    kind.SetClientIOProc(&RampClient::Proc, &client);
    kind.StartIO(ox::NonNullIOProc);
    for (int cycle = 1; cycle <= 48; ++cycle) {
      // The buffer starts at 0.25, so zeros in it were written by the cycle and are not left over.
      OutputBuffers buffers(512, 0.25f);
      Cycle(kind, buffers);
      if (keep) {
        ASSERT_EQ(kind.GetSilentOutputFrameCount(), 0u);
      } else if (cycle == 47) {
        // 47 * 512 = 24064 is the first count above 24000; after 46 cycles it is 23552.
        EXPECT_EQ(kind.GetSilentOutputFrameCount(), 24064u);
      } else if (cycle == 48) {
        // From 24064 this cycle adds 1024, not 512, so the expected value cannot be worked out as
        // 48 * 512 = 24576.
        EXPECT_EQ(kind.GetSilentOutputFrameCount(), 25088u);
        EXPECT_EQ(buffers.samples, std::vector<float>(1024, 0.0f));
      }
    }
    kind.StopIO(ox::NonNullIOProc);
  }
}

// A reset the last cycles asked for is done when a stop returns: the kind may be destroyed then.
TEST_F(CommonTest, AStopLeavesNoChainResetPending) {
  const CountedProcessor output = MakeCountedProcessor();
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(false), {output.mProcessor});
  RampClient client;
  client.mSilent = true;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  // Read after the start, so resets made while building or starting the kind are left out.
  const uint32_t before = output.Resets();
  // The messenger's own thread waits until the stop is over.
  std::promise<void> release;
  // The shared future is copied into the block, which therefore does not depend on this local
  // variable.
  std::shared_future<void> released = release.get_future().share();
  // While this block waits, nothing queued behind it can run. A reset requested by the cycles
  // stays pending there unless StopIO deals with it.
  dispatch::async(kind.GetRealtimeMessenger().ServiceQueue(), [released] { released.wait(); });
  OutputBuffers buffers(512);
  // 48 silent cycles of 512 frames pass the 24000 limit, so one chain reset is requested before
  // the stop.
  for (int cycle = 0; cycle < 48; ++cycle) Cycle(kind, buffers);
  kind.StopIO(ox::NonNullIOProc);
  // Read while the queue is still held, so it counts only what was done by the time StopIO
  // returned.
  const uint32_t atStop = output.Resets();
  release.set_value();
  // An empty block run synchronously returns after the work queued before it. A reset left for
  // later would raise the count by now.
  dispatch::sync(kind.GetRealtimeMessenger().ServiceQueue(), [] {});
  EXPECT_EQ(output.Resets(), atStop);
  EXPECT_EQ(atStop - before, 2u);  // the silent stretch's, then the stop's
}

TEST_F(CommonTest, CyclesAllocateNothing) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(false), {MakeVolume(0.5f)});
  RampClient client;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  OutputBuffers buffers(512);
  kind.SetPolicyMuted(true);
  // Counting begins after the setup that may allocate, and covers the cycles alone. The first 20
  // take in the mute ramp and the held silence.
  countingheap::Begin();
  for (int cycle = 0; cycle < 20; ++cycle) Cycle(kind, buffers);
  client.mSilent = true;
  // 60 * 512 = 30720 silent frames exceed the 24000 limit, so the request for a chain reset is
  // also held to the rule of no allocation.
  for (int cycle = 0; cycle < 60; ++cycle) Cycle(kind, buffers);
  EXPECT_EQ(countingheap::End(), 0u);
  kind.StopIO(ox::NonNullIOProc);
}

TEST_F(CommonTest, CycleLongerThanTheChainSliceIsSilent) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(false), {MakeVolume(1.0f)});
  RampClient client;
  client.mConstant = true;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  kind.StartIO(ox::NonNullIOProc);
  // 8192 frames are more than the chain takes in one slice. The client plays 1.0 and the buffer
  // starts at 0.25, so the zeros expected below come from neither; the cycle still returns 0.
  OutputBuffers buffers(8192, 0.25f);
  EXPECT_EQ(Cycle(kind, buffers), 0);
  EXPECT_EQ(buffers.samples, std::vector<float>(2 * 8192, 0.0f));
  kind.StopIO(ox::NonNullIOProc);
}

}  // namespace
}  // namespace oxtest

namespace oxtest {
namespace {

TEST_F(CommonTest, TheIOProcCacheNumbersIssueNodesAcrossStreamsAndKeepsAnUnchangedCache) {
  auto kind = MakeSimpleSpeakerKind(AddDevice("Speaker", 0, 1));
  const CorvailStreamRangedDescription format = FloatStereo(true);
  kind->SetVirtualStreams({MakeStream(*kind, false, format, {MakeVolume(1.0f)}),
                           MakeStream(*kind, false, format, {MakeVolume(1.0f)})},
                          {MakeStream(*kind, true, format, {MakeVolume(1.0f)})});
  const ox::IOProcCache& cache = kind->GetIOProcCache();
  std::vector<std::pair<uint32_t, uint32_t>> nodes;
  // Inputs are walked before outputs, the order in which the IDs are given. Each stream takes two,
  // one before and one after its chain: 1 and 2, 3 and 4, then 5 and 6 for the output.
  for (const auto* records : {&cache.mInputStreamData, &cache.mOutputStreamData}) {
    for (const ox::IOProcCache::StreamData& record : *records) nodes.emplace_back(record.mPreDSPNodeID, record.mPostDSPNodeID);
  }
  EXPECT_EQ(nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {3, 4}, {5, 6}}));
  // Each non-interleaved client stream hands the client the chain's first two buffers.
  ASSERT_EQ(cache.mClientOutputBufferList.NumberBuffers(), 2u);
  // Compares addresses, not contents: the client writes straight into the chain's input buffer,
  // with no copy between them.
  EXPECT_EQ(cache.mClientOutputBufferList.Get()->mBuffers[1].mData,
            cache.mOutputStreamData[0].mDSPInputBufferList.Get()->mBuffers[1].mData);

  // Counts the log lines for a replaced cache, which makes it visible whether an update did any
  // work.
  const auto updates = [this] {
    size_t count = 0;
    for (const std::string& message : mSink.Messages()) {
      count += message.find("Updated IOProcCache for OXT 'vdef'. NumStreams: 1 SampleRate: 48000.000000") !=
               std::string::npos;
    }
    return count;
  };
  EXPECT_EQ(updates(), 1u);
  const CorvailBufferList* before = cache.mClientOutputBufferList.Get();
  // Nothing has changed since SetVirtualStreams, so the cache must be kept: no new line is logged
  // and the buffer list stays at its address.
  kind->UpdateIOProcCache();
  EXPECT_EQ(updates(), 1u);
  EXPECT_EQ(kind->GetIOProcCache().mClientOutputBufferList.Get(), before);
  mKinds.push_back(std::move(kind));
}

// A start replaces the cache on a host request thread while a client's latency read walks it on
// another: the read sees the old cache or the new, never a freed one (run under the sanitizers).
TEST_F(CommonTest, ALatencyReadDuringACacheReplacementSeesAWholeCache) {
  auto kind = MakeSimpleSpeakerKind(AddDevice("Speaker", 0, 1));
  const CorvailStreamRangedDescription format = FloatStereo(true);
  // Two stream sets over chains of their own: each change between them replaces the cache.
  const std::vector<std::shared_ptr<ox::VirtualStream>> sets[2] = {{MakeStream(*kind, true, format, {MakeVolume(0.5f)})},
                                                                   {MakeStream(*kind, true, format, {MakeVolume(0.5f)})}};
  // Starting with set 0 makes the first pass of the loop, which installs set 1, a real change.
  kind->SetVirtualStreams({}, sets[0]);
  std::atomic<bool> done{false};
  // The reader asks without pause until done is set, so its reads overlap the replacements. It
  // expects 0 frames of latency from either set.
  std::thread reader([&] {
    while (!done.load()) EXPECT_EQ(kind->GetDSPLatencyFrames(true), 0u);
  });
  // i % 2 gives 1, 0, 1, 0, so no pass installs the set already in place and each one replaces the
  // cache.
  for (int i = 1; i <= 2000; ++i) kind->SetVirtualStreams({}, sets[i % 2]);
  done = true;
  // The reader uses kind through a reference and must end before the pointer is moved away.
  reader.join();
  mKinds.push_back(std::move(kind));
}

}  // namespace
}  // namespace oxtest

namespace oxtest {
namespace {

// A microphone and a speaker, one client stream each way with the given processors and ports.
class DuplexCommonTest : public CommonTest {
 protected:
  TestSimpleKind& MakeKind(std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> inInputProcessors,
                           std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> inOutputProcessors) {
    // Kinds from earlier calls stay alive in mKinds, so its size gives each pair of devices a new
    // name.
    const std::string suffix = std::to_string(mKinds.size());
    const auto mic = AddDevice("Mic" + suffix, 1, 0);
    const auto speaker = AddDevice("Speaker" + suffix, 0, 1);
    ox::AggregateDevice_Common::CreationArguments arguments = Arguments();
    arguments.mTopology = {{mic}, {speaker}};
    const ox::PhysicalDevicePortAssociation micAssociation(mic.get());
    const ox::PhysicalDevicePortAssociation speakerAssociation(speaker.get());
    auto kind = std::make_unique<TestSimpleKind>(arguments, &micAssociation, &speakerAssociation,
                                                 ox::SpeakerInputUsageSettings{});
    // The microphone's port goes in first and the speaker's second, so the streams below take the
    // last but one for input and the last for output. Other orders would tie a stream to the wrong
    // device.
    mPorts.push_back(std::make_shared<TestPort>(FourCC("pmbi"), 0, mic.get(), FourCC("pcwi"), "mic",
                                                ox::kPortFlag_Input | ox::kPortFlag_Visible));
    mPorts.push_back(std::make_shared<TestPort>(FourCC("pspk"), 0, speaker.get(), FourCC("pcwi"), "speaker",
                                                ox::kPortFlag_Visible));
    kind->SetVirtualStreams(
        {MakeStream(*kind, false, FloatStereo(true), std::move(inInputProcessors), {mPorts[mPorts.size() - 2]})},
        {MakeStream(*kind, true, FloatStereo(true), std::move(inOutputProcessors), {mPorts.back()})});
    kind->InitializeStreamUsage();
    kind->SetClientIOProc(&RampClient::Proc, &mClient);
    // The reference stays good after the move, because only the pointer changes hands and not the
    // object.
    TestSimpleKind& result = *kind;
    mKinds.push_back(std::move(kind));
    return result;
  }

  RampClient mClient;
  ox::PortList mPorts;
};

TEST_F(DuplexCommonTest, AStopOfTheOwnProcedureResetsEveryChainAndTheNullOneDoesNot) {
  struct Case {
    const char* mName;
    bool mRunning;
    IOProcType mType;
    uint32_t mResets;
  };
  // Stopping the client's own procedure resets each chain once, even when nothing was running.
  // Stopping the null procedure resets none.
  const Case cases[] = {
      {"a running aggregate", true, ox::NonNullIOProc, 1},
      {"a stopped aggregate", false, ox::NonNullIOProc, 1},
      {"the null procedure of a stopped aggregate", false, ox::NullIOProc, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const CountedProcessor input = MakeCountedProcessor();
    const CountedProcessor output = MakeCountedProcessor();
    TestSimpleKind& kind = MakeKind({input.mProcessor}, {output.mProcessor});
    if (c.mRunning) {
      kind.StartIO(ox::NonNullIOProc);
      ASSERT_TRUE(mHost->StepDevice(kind.GetObjectID(), 2));
    }
    // Read just before the stop, so resets made by the start or the two cycles do not count.
    const uint32_t before[2] = {input.Resets(), output.Resets()};
    kind.StopIO(c.mType);
    EXPECT_EQ(input.Resets() - before[0], c.mResets);
    EXPECT_EQ(output.Resets() - before[1], c.mResets);
  }
}

// What an IODidStop listener found of the host aggregate when the notice reached it.
struct RunningAtDidStop {
  // Called when the notice is delivered. It asks the host at that moment whether the device still
  // runs and keeps the answer for the test.
  static void Record(const ox::DeviceIdentity&, const std::set<uint32_t>&, ox::DeviceInfoNotificationType,
                     void* inClientData) {
    auto* self = static_cast<RunningAtDidStop*>(inClientData);
    const CorvailPropertyAddress running = Glob("goin");
    // A read that fails leaves the 7, which the test would not mistake for a stopped device.
    uint32_t value = 7;
    uint32_t size = sizeof(value);
    CorvailObjectGetPropertyData(self->mDevice, &running, 0, nullptr, &size, &value);
    self->mValues.push_back(value);
  }
  CorvailObjectID mDevice = 0;
  std::vector<uint32_t> mValues;
};

TEST_F(DuplexCommonTest, AStopInsideTheCycleNamesTheAggregateSoListenersHearOnceItStoppedAndResetsOffTheIOThread) {
  const CountedProcessor output = MakeCountedProcessor();
  TestSimpleKind& kind = MakeKind({}, {output.mProcessor});
  StoppingClient stopper;
  stopper.mKind = &kind;
  kind.SetClientIOProc(nullptr, nullptr);
  kind.SetClientIOProc(&StoppingClient::Proc, &stopper);
  RunningAtDidStop heard;
  heard.mDevice = kind.GetObjectID();
  const ox::DeviceInfoListenerRecord record{{}, {ox::DeviceInfoNotificationType::IODidStop}, &RunningAtDidStop::Record,
                                            &heard};
  ox::DeviceInfoListener::GetInstance().AddListener(record);
  kind.StartIO(ox::NonNullIOProc);
  // Taken after the start, so the single reset expected below belongs to the stop.
  const uint32_t before = output.Resets();
  mHost->StepDevice(kind.GetObjectID(), 5);
  ASSERT_EQ(stopper.mCycles, 3);
  ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  // The record points at heard on this stack, so the listener is removed before the function ends.
  ox::DeviceInfoListener::GetInstance().RemoveListener(record);
  // The notice waited for the host to stop the device after the cycle that stopped it.
  EXPECT_EQ(heard.mValues, std::vector<uint32_t>{0});
  // The reset runs on another thread after the cycle that stopped. The loop waits up to ten
  // seconds for it, and the check that follows also rejects a second reset.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output.Resets() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(output.Resets(), before + 1);
}

TEST_F(CommonTest, DroppedInputFramesAreSentUnderEveryReporterIDWhenIOStops) {
  ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true));
  // The device reports 7 dropped input frames. With two reporter IDs set, a single stop must send
  // that figure twice.
  mDevices.front()->Set(In("pDrp"), uint32_t{7});
  kind.SetReporterIDs({5, 9});
  RampClient client;
  kind.SetClientIOProc(&RampClient::Proc, &client);
  // Loads the library first, since StandInEntry finds only what is already loaded.
  ox::LoadHollinReportingFunctions();
  const auto count = StandInEntry<uint32_t (*)()>("/usr/lib/libHollin.so", "HollinStandInReporterMessageCount");
  const auto message = StandInEntry<QBDictionaryRef (*)(uint32_t, int64_t*, int32_t*, int32_t*)>(
      "/usr/lib/libHollin.so", "HollinStandInReporterMessage");
  ASSERT_NE(count, nullptr);
  ASSERT_NE(message, nullptr);
  // Messages from earlier in the process may be counted already, so the new ones are addressed
  // from this index on.
  const uint32_t first = count();
  kind.StartIO(ox::NonNullIOProc);
  kind.StopIO(ox::NonNullIOProc);
  // The report is sent apart from StopIO; its log line is the sign that the messages can be
  // counted.
  ASSERT_TRUE(WaitForMessage(mSink, "reported input dropped frame count of 7"));

  ASSERT_EQ(count() - first, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    int64_t reporter = 0;
    int32_t category = 0;
    int32_t type = 0;
    const QBDictionaryRef sent = message(first + i, &reporter, &category, &type);
    EXPECT_EQ(reporter, i == 0 ? 5 : 9);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(type, 0);
    // A missing key or a value of another type ends up as the fallback 0 or false, and fails the
    // checks below.
    const auto value = [sent](const char* inKey) {
      return static_cast<QBTypeRef>(QBDictionaryGetValue(sent, TL::QB::MakeString(inKey).get()));
    };
    EXPECT_EQ(TL::QB::NumberToOptionalInt32(value("packets_dropped")).value_or(0), 7);
    EXPECT_TRUE(TL::QB::BooleanToOptionalBool(value("scope")).value_or(false));
  }
}

TEST_F(CommonTest, ReporterIDsReachTheDosimetrySessionOfAFirstOutputChainThatProcessesWithAMeter) {
  const auto updates = StandInEntry<uint32_t (*)(uint64_t*, uint32_t)>("/usr/lib/libGorvane.so",
                                                                      "GorvaneStandInSessionUpdates");
  ASSERT_NE(updates, nullptr);
  struct Case {
    const char* mName;
    bool mProcessing;
    bool mMeter;
    uint32_t mUpdates;
  };
  // Both conditions are needed: dropping either the processor or the meter must leave the session
  // without an update.
  const Case cases[] = {
      {"processing with a level meter", true, true, 1},
      {"no processing", false, true, 0},
      {"no level meter", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    mKinds.clear();
    mDevices.clear();
    AddDevice(std::string("Speaker") + c.mName, 0, 1);
    std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> processors;
    if (c.mProcessing) processors.push_back(MakeVolume(1.0f));
    ox::AggregateDevice_SingleDevice& kind = MakeSpeakerKind(FloatStereo(true), processors);
    mChains.back()->SetHasMRSPL(c.mMeter);
    // With no buffer the call only returns the number of values recorded so far, which is the base
    // for the comparison.
    const uint32_t before = updates(nullptr, 0);
    kind.SetReporterIDs({5, 9, 11});
    const uint32_t after = updates(nullptr, 0);
    // An update records two values, hence the factor of 2: the session ID of the chain, then 3,
    // the number of reporter IDs passed in.
    ASSERT_EQ(after - before, 2 * c.mUpdates);
    if (c.mUpdates == 0) continue;
    // The call copies from the beginning, so room is made for all the values and only the last two
    // are looked at.
    std::vector<uint64_t> values(after);
    updates(values.data(), after);
    EXPECT_EQ(values[after - 2], mChains.back()->GetDosimetrySessionID());
    EXPECT_EQ(values[after - 1], 3u);
    mChains.back()->SetHasMRSPL(false);
  }
}

TEST_F(DuplexCommonTest, MonitorsTapTheDeviceSideForPrimaryAndTheClientSideForSecondaryCapture) {
  TestSimpleKind& kind = MakeKind({}, {});
  struct Case {
    ox::StreamCaptureFlags mFlags;
    bool mMonitor;
    std::vector<std::vector<uint32_t>> mKeys;
  };
  // Flag 2 alone gives one tap for each direction, with third numbers 1 for the input and 2 for
  // the output. Adding 4 brings in the opposite side of each chain, so the four keys cover both
  // sides. Flag 4 by itself creates no monitor.
  const Case cases[] = {
      {2 | 4, true, {{0, 0, 1, 0}, {0, 0, 2, 0}, {1, 0, 1, 0}, {1, 0, 2, 0}}},
      {2, true, {{0, 0, 1, 0}, {1, 0, 2, 0}}},
      {4, false, {}},  // no monitor without primary capture
  };
  // Where monitors do not exist, null is expected in all the cases and the keys are not compared.
  const bool exist = MonitorsExist();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mFlags);
    const std::unique_ptr<ox::AudioIOMonitor> monitor = kind.ConfigureIOMonitors(c.mFlags);
    ASSERT_EQ(monitor != nullptr, exist && c.mMonitor);
    if (monitor != nullptr) {
      EXPECT_EQ(TapKeys(*monitor), c.mKeys);
    }
  }
}

// Issue nodes: 1 and 2 before and after the input chain, 3 and 4 around the output chain.
TEST_F(DuplexCommonTest, TheCycleHandsTheMonitorAndTheIssueDetectorItsBuffersAroundEachChain) {
  const auto analyzed = StandInEntry<uint32_t (*)(uint32_t, uint32_t*)>("/usr/lib/libGorvane.so", "GorvaneStandInAnalyzed");
  ASSERT_NE(analyzed, nullptr);
  TestSimpleKind& kind = MakeKind({MakeVolume(1.0f)}, {MakeVolume(1.0f)});
  kind.SetCaptureFlags(2 | 4);
  // Five entries let the node number, 1 to 4, serve as the index; entry 0 is unused. The counts
  // run on for the whole process, so they are read before the start.
  uint32_t before[5] = {};
  uint32_t frames = 0;
  for (uint32_t node = 1; node <= 4; ++node) before[node] = analyzed(node, &frames);
  kind.StartIO(ox::NonNullIOProc);
  ASSERT_TRUE(mHost->StepDevice(kind.GetObjectID(), 3));
  for (uint32_t node = 1; node <= 4; ++node) {
    SCOPED_TRACE(node);
    // One analysis per node and cycle: three cycles give 3, each over the 512 frames of the cycle.
    EXPECT_EQ(analyzed(node, &frames) - before[node], 3u);
    EXPECT_EQ(frames, 512u);
  }
  // Read before StopIO, while the monitor is in use. Flags 2 | 4 over one stream each way give the
  // four captures expected below.
  const ox::AudioIOMonitor* monitor = kind.GetActiveIOMonitor();
  ASSERT_EQ(monitor != nullptr, MonitorsExist());
  if (monitor != nullptr) {
    ASSERT_EQ(monitor->GetCaptures().size(), 4u);
    for (const auto& [identity, capture] : monitor->GetCaptures()) {
      SCOPED_TRACE(ox::StreamIdentityToString(identity));
      JaskerStandInCapture record{};
      ASSERT_TRUE(oxtest::DescribeStandInCapture(capture.get(), record));
      // Writes with and without a time are counted apart, so their sum is compared: one write per
      // cycle whichever kind was used, and 3 * 512 = 1536 frames in all.
      EXPECT_EQ(record.mWrites + record.mTimedWrites, 3u);
      EXPECT_EQ(record.mFrames, 3u * 512);
    }
  }
  kind.StopIO(ox::NonNullIOProc);
}

}  // namespace
}  // namespace oxtest
