// The IO engine on its own: a device layout handed in through hooks, a stepped clock by default.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "CountingHeap.h"
#include "corvail/IOEngine.h"

namespace corvail {
namespace {

// A cycle of 512 frames at 48000 Hz lasts about 10.67 ms, and cycle k of a run begins at sample
// 512 * k. The literal sample times further down (1024, 1536, 2048, 2560) are multiples of this,
// so changing either constant means working them out again.
constexpr uint32_t kFrames = 512;
constexpr double kRate = 48000.0;

// Packed interleaved float: a frame holds one 4-byte sample per channel and a packet is one frame,
// so stereo gives 8 bytes per frame and a cycle of kFrames fills 4096 bytes.
CorvailStreamBasicDescription FloatFormat(uint32_t channels) {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = kRate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 4 * channels;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = 32;
  return f;
}

// Only output streams get a capture. An input stream's source stays unset, and a test that wants
// to hear something assigns one before the start. The endpoint is held by shared pointer, so a
// test can make two streams share one by assigning it across.
IOStreamConfig Stream(bool isInput, uint32_t channels) {
  IOStreamConfig s;
  s.isInput = isInput;
  s.virtualFormat = s.physicalFormat = FloatFormat(channels);
  s.endpoint = std::make_shared<StreamEndpoint>();
  if (!isInput) {
    s.endpoint->capture = std::make_shared<OutputCapture>();
    s.endpoint->capture->Reset(channels, kRate, 64 * kFrames);
  }
  return s;
}

// A device of float streams (channels per stream given) with its engine.
struct Rig {
  // Both hooks capture this, so the rig must stay where it was built; its atomic and unique_ptr
  // members already rule out copying and moving. The config hook returns a copy of the rig's
  // config as it is at the time of the call, which is why tests can edit rig.config after
  // construction, as long as they do it before Start.
  explicit Rig(std::vector<uint32_t> inputs = {2}, std::vector<uint32_t> outputs = {2},
               ClockMode mode = ClockMode::kStepped) {
    config.deviceID = 77;
    config.nominalSampleRate = kRate;
    config.bufferFrameSize = kFrames;
    for (uint32_t c : inputs) config.inputStreams.push_back(Stream(true, c));
    for (uint32_t c : outputs) config.outputStreams.push_back(Stream(false, c));
    IODeviceHooks hooks;
    hooks.config = [this] { return config; };
    hooks.runningChanged = [this] { announcements.fetch_add(1); };
    engine = std::make_unique<IOEngine>(std::move(hooks));
    engine->SetClockMode(mode);
  }
  // Needs an output index, as input endpoints have no capture. When two output streams share an
  // endpoint, both indices give the same capture.
  OutputCapture& Capture(size_t i) { return *config.outputStreams[i].endpoint->capture; }

  IOConfig config;
  std::atomic<int> announcements{0};
  // Declared last so that it is destroyed first: the hooks reach into config and announcements,
  // which must still exist while the engine shuts down.
  std::unique_ptr<IOEngine> engine;
};

// What a procedure saw, and what it does.
struct Probe {
  IOEngine* engine = nullptr;
  CorvailDeviceIOProcID id = nullptr;
  std::vector<CorvailTimeStamp> times;  // now, per call
  std::vector<bool> timesAgree;         // input and output time equal to now
  CorvailObjectID device = 0;
  // Counted from 0, so 3 means the fourth call. SIZE_MAX is never reached and stands for not at
  // all; the same goes for destroyAtCall.
  size_t stopAtCall = SIZE_MAX;         // Stop(id) from inside on this call
  size_t destroyAtCall = SIZE_MAX;
  // Starts at a value other than 0, so a test that finds 0 here also knows the call from inside
  // the procedure really took place.
  CorvailStatus insideStatus = -1;
  bool copyInput = false;
  float fill = 0.0f;                    // written to every output sample when not copying
  // Sticky: one non-zero sample in any call clears it for good.
  bool outputWasZero = true;
  // Copies of the buffer descriptors from the latest call, not of the samples. Tests look at
  // sizes, channel counts and whether mData is null, and don't read through the pointer.
  std::vector<CorvailBuffer> lastOutput;
};

CorvailStatus ProbeProc(CorvailObjectID device, const CorvailTimeStamp* now, const CorvailBufferList* in,
                        const CorvailTimeStamp* inTime, CorvailBufferList* out, const CorvailTimeStamp* outTime,
                        void* clientData) {
  auto* p = static_cast<Probe*>(clientData);
  p->device = device;
  // Recorded first, because the stop and destroy checks below take the index of the current call
  // from times.size() - 1.
  p->times.push_back(*now);
  p->timesAgree.push_back(inTime->mSampleTime == now->mSampleTime && outTime->mSampleTime == now->mSampleTime &&
                          inTime->mHostTime == now->mHostTime && outTime->mHostTime == now->mHostTime);
  p->lastOutput.assign(out->mBuffers, out->mBuffers + out->mNumberBuffers);
  for (uint32_t b = 0; b < out->mNumberBuffers; ++b) {
    auto* o = static_cast<float*>(out->mBuffers[b].mData);
    // A stream switched off through SetStreamUsage arrives with size 0 and null mData; n is then 0
    // and the pointer is not touched.
    const size_t n = out->mBuffers[b].mDataByteSize / sizeof(float);
    for (size_t i = 0; i < n; ++i) {
      // Each sample is checked before it is overwritten, so what is seen is what the engine handed
      // over and not this procedure's own output.
      if (o[i] != 0.0f) p->outputWasZero = false;
      // Copying pairs input buffer b with output buffer b, so it needs as many input buffers as
      // outputs, each at least as large. The default rig, stereo in and stereo out, meets this.
      o[i] = p->copyInput ? static_cast<const float*>(in->mBuffers[b].mData)[i] : p->fill;
    }
  }
  // Done after the output is filled, so the cycle in which the procedure stops or removes itself
  // still carries its complete samples.
  if (p->times.size() - 1 == p->stopAtCall) p->insideStatus = p->engine->Stop(p->id);
  if (p->times.size() - 1 == p->destroyAtCall) p->insideStatus = p->engine->DestroyIOProcID(p->id);
  return 0;
}

// The probe's address becomes the client data and the new ID is written into the probe, so the
// probe has to stay in place for as long as the engine may call it. Nothing runs until the test
// calls Start.
CorvailDeviceIOProcID MakeProc(Rig& rig, Probe& probe) {
  probe.engine = rig.engine.get();
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't be used in a
  // function that returns one.
  EXPECT_EQ(rig.engine->CreateIOProcID(ProbeProc, &probe, &probe.id), 0);
  return probe.id;
}

// Sample i, counted across interleaved channels, is i / 16384. Dividing by a power of two is exact
// in float for the few thousand samples used here, so tests can compare whole vectors with ==.
// Every sample differs, so a dropped, repeated or swapped cycle shows up.
AudioData Ramp(uint32_t channels, size_t frames) {
  AudioData d;
  d.channels = channels;
  d.sampleRate = kRate;
  for (size_t i = 0; i < frames * channels; ++i) d.samples.push_back(static_cast<float>(i) / 16384.0f);
  return d;
}

TEST(IOEngine, SteppedCyclesCarrySampleTimesAndInputReachesCaptureSampleExact) {
  Rig rig;
  const AudioData ramp = Ramp(2, 10 * kFrames);
  rig.config.inputStreams[0].endpoint->source = MakeAudioDataSource(ramp, false);
  Probe probe;
  probe.copyInput = true;
  MakeProc(rig, probe);

  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  EXPECT_TRUE(rig.engine->IsRunning());
  ASSERT_TRUE(rig.engine->Step(10));
  EXPECT_EQ(rig.engine->CyclesRun(), 10u);

  ASSERT_EQ(probe.times.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const CorvailTimeStamp& t = probe.times[k];
    EXPECT_EQ(t.mSampleTime, static_cast<double>(k * kFrames));
    // Comparing the masked value with the whole mask demands both the sample time bit and the host
    // time bit; a test for non-zero would pass with just one.
    EXPECT_EQ(t.mFlags & kCorvailTimeStampSampleHostTimeValid, kCorvailTimeStampSampleHostTimeValid);
    // Each host time is rounded from the origin rather than by adding a rounded period, so errors
    // don't pile up. Cycle 1 is at 10666667 ns and cycle 3 at exactly 32000000 ns, where three
    // rounded periods would give 32000001.
    EXPECT_EQ(t.mHostTime, kSimulatedHostTimeOrigin + static_cast<uint64_t>(std::llround(k * kFrames * 1e9 / kRate)));
    EXPECT_TRUE(probe.timesAgree[k]);
  }
  EXPECT_EQ(probe.device, 77u);
  const AudioData got = rig.Capture(0).Snapshot();
  ASSERT_EQ(got.Frames(), 10u * kFrames);
  // Exact equality: the samples went from source to input buffer, through the probe's copy and the
  // mix, into the capture without any change.
  EXPECT_EQ(got.samples, ramp.samples);
  EXPECT_EQ(rig.engine->Stop(probe.id), 0);
  EXPECT_FALSE(rig.engine->IsRunning());
  EXPECT_EQ(rig.announcements.load(), 2);  // start and stop
}

TEST(IOEngine, StopFromInsideTheProcedureEndsTheRunAfterThatCycle) {
  Rig rig;
  Probe probe;
  // Index 3 is the fourth call, so the cycles at samples 0, 512, 1024 and 1536 run and the rest of
  // Step(10) does not.
  probe.stopAtCall = 3;
  MakeProc(rig, probe);
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_TRUE(rig.engine->Step(10));  // returns although only 4 of the 10 cycles ran
  EXPECT_EQ(probe.insideStatus, 0);
  EXPECT_EQ(probe.times.size(), 4u);
  EXPECT_FALSE(rig.engine->IsRunning());
  EXPECT_EQ(rig.announcements.load(), 2);
  // Step answers false when no run is active at the time of the call, unlike the Step(10) above,
  // which began in a live run and was cut short by it.
  EXPECT_FALSE(rig.engine->Step(1));

  // A later start is a fresh run from sample time 0.
  probe.stopAtCall = SIZE_MAX;
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_TRUE(rig.engine->Step(2));
  // The probe keeps its history across runs: entries 0 to 3 belong to the first run, 4 and 5 to
  // the second.
  ASSERT_EQ(probe.times.size(), 6u);
  EXPECT_EQ(probe.times[4].mSampleTime, 0.0);
  EXPECT_EQ(probe.times[5].mSampleTime, 512.0);
  EXPECT_GT(probe.times[4].mHostTime, probe.times[3].mHostTime);  // the simulated clock never goes back
}

TEST(IOEngine, DestroyFromInsideTheProcedureStopsItsCalls) {
  Rig rig;
  Probe keeper, doomed;
  MakeProc(rig, keeper);
  // The doomed procedure removes itself in its second call. That call still counts, so it sees 2
  // cycles while the keeper sees all 5 and holds the device running.
  doomed.destroyAtCall = 1;
  MakeProc(rig, doomed);
  ASSERT_EQ(rig.engine->Start(keeper.id), 0);
  ASSERT_EQ(rig.engine->Start(doomed.id), 0);
  ASSERT_TRUE(rig.engine->Step(5));
  EXPECT_EQ(doomed.insideStatus, 0);
  EXPECT_EQ(doomed.times.size(), 2u);
  EXPECT_EQ(keeper.times.size(), 5u);
  EXPECT_TRUE(rig.engine->IsRunning());
  // A destroyed ID is refused afterwards, even though the run it was part of is still going on.
  EXPECT_EQ(rig.engine->Start(doomed.id), kCorvailHardwareIllegalOperationError);
}

TEST(IOEngine, EveryProcedureGetsZeroedOutputAndTheOutputsAreMixed) {
  Rig rig;
  Probe a, b;
  a.fill = 0.25f;
  b.fill = 0.5f;
  MakeProc(rig, a);
  MakeProc(rig, b);
  ASSERT_EQ(rig.engine->Start(a.id), 0);
  ASSERT_EQ(rig.engine->Start(b.id), 0);
  ASSERT_TRUE(rig.engine->Step(3));
  // Both flags matter: if the engine handed the same buffer to one procedure after the other
  // without clearing it, the later one would find the earlier one's samples.
  EXPECT_TRUE(a.outputWasZero);
  EXPECT_TRUE(b.outputWasZero);
  const AudioData got = rig.Capture(0).Snapshot();
  ASSERT_EQ(got.Frames(), 3u * kFrames);
  // 0.25 + 0.5 is exact in binary floating point, so the mix can be compared with == instead of a
  // tolerance.
  for (float v : got.samples) ASSERT_EQ(v, 0.75f);
}

// A device listed in two stacks of an aggregate: both input streams hear its one input once per
// cycle, and both output streams play into its one output.
TEST(IOEngine, StreamsOfOneDeviceStreamShareItsCycle) {
  Rig rig({1, 1}, {2, 2});
  rig.config.inputStreams[0].endpoint->source = MakeAudioDataSource(Ramp(1, 8 * kFrames), false);
  // From here both inputs read one source and both outputs write to one capture, so Capture(0) and
  // Capture(1) are the same object. Done before Start, while the engine has yet to build its run.
  rig.config.inputStreams[1].endpoint = rig.config.inputStreams[0].endpoint;
  rig.config.outputStreams[1].endpoint = rig.config.outputStreams[0].endpoint;
  std::vector<float> heard[2];
  CorvailDeviceIOProcID listener = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(
                [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in, const CorvailTimeStamp*,
                   CorvailBufferList*, const CorvailTimeStamp*, void* data) -> CorvailStatus {
                  auto* into = static_cast<std::vector<float>*>(data);
                  // The listener writes nothing to its output, so it adds only silence to the mix
                  // and the levels checked below come from the probe alone.
                  for (uint32_t b = 0; b < 2; ++b) {
                    const auto* samples = static_cast<const float*>(in->mBuffers[b].mData);
                    into[b].insert(into[b].end(), samples, samples + in->mBuffers[b].mDataByteSize / sizeof(float));
                  }
                  return 0;
                },
                heard, &listener),
            0);
  ASSERT_EQ(rig.engine->Start(listener), 0);
  // Room for 8 cycles is set aside before the first Step, so the 5 cycles heard here don't make
  // the vectors grow inside the procedure.
  for (std::vector<float>& h : heard) h.reserve(8 * kFrames);
  Probe probe;
  probe.fill = 0.25f;
  MakeProc(rig, probe);
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_TRUE(rig.engine->Step(3));
  AudioData got = rig.Capture(0).Snapshot();
  // Three cycles of frames and not six: the two streams are summed into one cycle of the shared
  // capture instead of being appended one after the other.
  ASSERT_EQ(got.Frames(), 3u * kFrames);
  // The probe writes 0.25 to each of the two streams, and both land in the same output: 0.25 +
  // 0.25 = 0.5.
  for (float v : got.samples) ASSERT_EQ(v, 0.5f);
  // With the first stream off, the cycle is the second's alone.
  ASSERT_EQ(rig.engine->SetStreamUsage(probe.id, false, {0, 1}), 0);
  // Empties the capture so the next two cycles are judged alone. The device is still running, so
  // this also shows that a usage change takes effect in the middle of a run.
  rig.Capture(0).Reset(2, kRate, 64 * kFrames);
  ASSERT_TRUE(rig.engine->Step(2));
  got = rig.Capture(0).Snapshot();
  ASSERT_EQ(got.Frames(), 2u * kFrames);
  for (float v : got.samples) ASSERT_EQ(v, 0.25f);
  ASSERT_EQ(rig.engine->Stop(listener), 0);
  // 3 + 2 cycles make 5. Had each input stream pulled from the source by itself, every stream
  // would have heard only every second cycle of the ramp.
  EXPECT_EQ(heard[0], Ramp(1, 5 * kFrames).samples);
  EXPECT_EQ(heard[1], heard[0]);
}

TEST(IOEngine, StreamUsageLeavesDisabledStreamsWithoutMemory) {
  Rig rig({}, {2, 1});
  Probe probe;
  probe.fill = 1.0f;
  MakeProc(rig, probe);
  // Flags go in stream order, and false selects the output side: the stereo stream stays on, the
  // mono one goes off.
  ASSERT_EQ(rig.engine->SetStreamUsage(probe.id, false, {1, 0}), 0);
  std::vector<uint32_t> flags(2);
  ASSERT_EQ(rig.engine->GetStreamUsage(probe.id, false, &flags), 0);
  EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0}));
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_TRUE(rig.engine->Step(1));

  ASSERT_EQ(probe.lastOutput.size(), 2u);
  EXPECT_NE(probe.lastOutput[0].mData, nullptr);
  // 512 frames of 2 float channels, 4096 bytes.
  EXPECT_EQ(probe.lastOutput[0].mDataByteSize, kFrames * 8);
  EXPECT_EQ(probe.lastOutput[1].mData, nullptr);
  EXPECT_EQ(probe.lastOutput[1].mDataByteSize, 0u);
  // A disabled stream keeps its place in the buffer list and its channel count; only the memory is
  // missing. Buffer indices therefore stay equal to stream indices.
  EXPECT_EQ(probe.lastOutput[1].mNumberChannels, 1u);
  EXPECT_EQ(rig.Capture(0).Snapshot().samples.front(), 1.0f);
  // The output of the disabled stream still receives the cycle, as silence. front() also relies on
  // this, since it needs a non-empty capture.
  EXPECT_EQ(rig.Capture(1).Snapshot().samples.front(), 0.0f);

  // No flags at all: every stream is used again.
  ASSERT_EQ(rig.engine->SetStreamUsage(probe.id, false, {}), 0);
  ASSERT_TRUE(rig.engine->Step(1));
  EXPECT_NE(probe.lastOutput[1].mData, nullptr);
}

// A layout no run can be sized for is refused with the host's status, never thrown at the caller.
TEST(IOEngine, AStartItCannotSizeIsRefused) {
  // Each case spoils one field of an otherwise valid config. The lambdas capture nothing, so they
  // convert to plain function pointers. For scale: 4e9 frames of stereo float would take 32 GB per
  // buffer, and 1e8 channels over 512 frames about 205 GB.
  const struct {
    const char* what;
    void (*spoil)(IOConfig&);
  } cases[] = {
      {"buffer of 4e9 frames", [](IOConfig& c) { c.bufferFrameSize = 4000000000u; }},
      {"no frames", [](IOConfig& c) { c.bufferFrameSize = 0; }},
      {"negative rate", [](IOConfig& c) { c.nominalSampleRate = -48000.0; }},
      {"1e8 channels", [](IOConfig& c) { c.outputStreams[0].virtualFormat.mChannelsPerFrame = 100000000; }},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.spoil(rig.config);
    Probe probe;
    // Creating the procedure succeeds even with the spoiled layout; it is Start that has to size
    // the run and so is the one to refuse.
    EXPECT_EQ(rig.engine->Start(MakeProc(rig, probe)), kCorvailHardwareUnspecifiedError) << c.what;
    EXPECT_FALSE(rig.engine->IsRunning()) << c.what;
  }
}

TEST(IOEngine, IDsTheEngineDidNotIssueAreRefused) {
  Rig rig;
  Probe probe;
  MakeProc(rig, probe);
  // One past a real ID: not null, close to a valid value, but never handed out by this engine.
  auto forged = reinterpret_cast<CorvailDeviceIOProcID>(reinterpret_cast<uintptr_t>(probe.id) + 1);
  std::vector<uint32_t> flags;
  EXPECT_EQ(rig.engine->Start(forged), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(rig.engine->Stop(forged), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(rig.engine->DestroyIOProcID(forged), kCorvailHardwareIllegalOperationError);
  // The usage calls answer an unknown ID with the bad object status, whereas Start, Stop and
  // DestroyIOProcID answer with illegal operation. Callers see this difference, so keep the two
  // apart.
  EXPECT_EQ(rig.engine->GetStreamUsage(forged, true, &flags), kCorvailHardwareBadObjectError);
  EXPECT_EQ(rig.engine->SetStreamUsage(forged, true, {1}), kCorvailHardwareBadObjectError);
  EXPECT_EQ(rig.engine->DestroyIOProcID(probe.id), 0);
  EXPECT_EQ(rig.engine->Start(probe.id), kCorvailHardwareIllegalOperationError);  // IDs are not reused
  CorvailDeviceIOProcID none = nullptr;
  // An entry with nothing to call is refused when it is created, for plain procedures and blocks
  // alike.
  EXPECT_EQ(rig.engine->CreateIOProcID(nullptr, nullptr, &none), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(rig.engine->CreateIOProcIDWithBlock(nullptr, nullptr, &none), kCorvailHardwareIllegalOperationError);
  EXPECT_FALSE(rig.engine->IsRunning());
}

TEST(IOEngine, NullStartsAreCountedApartFromProcedures) {
  Rig rig;
  Probe probe;
  MakeProc(rig, probe);
  // Two null starts need two null stops. The procedure's own start is separate, so using up the
  // null count leaves the device running for it.
  ASSERT_EQ(rig.engine->Start(nullptr), 0);
  ASSERT_EQ(rig.engine->Start(nullptr), 0);
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_EQ(rig.engine->Stop(nullptr), 0);
  ASSERT_EQ(rig.engine->Stop(nullptr), 0);
  EXPECT_TRUE(rig.engine->IsRunning());  // the procedure still runs it
  ASSERT_EQ(rig.engine->Stop(nullptr), 0);  // below zero: nothing
  ASSERT_EQ(rig.engine->Stop(probe.id), 0);
  EXPECT_FALSE(rig.engine->IsRunning());
  // Also checks that the surplus stop above left no debt: had the count gone to -1, this start
  // would only bring it back to 0 and the device would not run.
  ASSERT_EQ(rig.engine->Start(nullptr), 0);
  ASSERT_TRUE(rig.engine->Step(2));
  EXPECT_EQ(probe.times.size(), 0u);  // the device runs without calling anyone
  ASSERT_EQ(rig.engine->Stop(nullptr), 0);
  EXPECT_FALSE(rig.engine->IsRunning());
}

struct StartAtCase {
  const char* name;
  uint32_t warmUpCycles;  // cycles the device ran (null start) before the request; 0: not running
  uint32_t flags;
  // In the host time cases this is converted to the matching host time before the request is made.
  double sampleTime;      // requested, in samples of the run
  CorvailStatus status;
  // Unused when status is not 0, as the loop moves on before comparing it.
  double expected;        // the start time written back and the first call's sample time
};

TEST(IOEngine, StartAtTimeBeginsOnTheNearestCycleBoundary) {
  const uint32_t kSample = kCorvailTimeStampSampleTimeValid;
  const uint32_t kHost = kCorvailTimeStampHostTimeValid;
  // The time is moved up to the next cycle boundary, not to the closest one: 1000 lies between 512
  // and 1024 and gives 1024, and 2100 lies just after 2048 yet gives 2560. After 3 cycles the run
  // stands at 1536, so a request for 100, already past, gets 1536.
  const StartAtCase cases[] = {
      {"stopped, mid-cycle sample time", 0, kSample, 1000, 0, 1024},
      {"stopped, on a boundary", 0, kSample, 1024, 0, 1024},
      {"stopped, host time only", 0, kHost, 2048, 0, 2048},
      {"running, in the past", 3, kSample, 100, 0, 1536},
      {"running, host time ahead", 3, kHost, 2100, 0, 2560},
      {"no valid time", 0, 0, 0, kCorvailHardwareIllegalOperationError, 0},
  };
  for (const StartAtCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Probe probe;
    MakeProc(rig, probe);
    if (c.warmUpCycles > 0) {
      // A null start runs the device without calling the probe, so probe.times is still empty when
      // the timed start is made.
      ASSERT_EQ(rig.engine->Start(nullptr), 0);
      ASSERT_TRUE(rig.engine->Step(c.warmUpCycles));
    }
    CorvailTimeStamp request{};
    request.mFlags = c.flags;
    request.mSampleTime = c.sampleTime;
    // mSampleTime is filled in as well, but its flag is not set, so the engine has to go by the
    // host time.
    if (c.flags == kHost) {
      // Host time of that sample on the run's timeline (a stopped device starts at the clock's now).
      request.mHostTime = kSimulatedHostTimeOrigin + static_cast<uint64_t>(std::llround(c.sampleTime * 1e9 / kRate));
    }
    ASSERT_EQ(rig.engine->StartAtTime(probe.id, &request, 0), c.status);
    if (c.status != 0) {
      EXPECT_FALSE(rig.engine->IsRunning());
      continue;
    }
    EXPECT_EQ(request.mSampleTime, c.expected);
    EXPECT_EQ(request.mFlags & kCorvailTimeStampSampleHostTimeValid, kCorvailTimeStampSampleHostTimeValid);
    // Six cycles reach the latest start in either situation: 2048 is the fifth cycle of a fresh
    // run, and 2560 is the third cycle after a warm-up of three.
    ASSERT_TRUE(rig.engine->Step(6));
    ASSERT_FALSE(probe.times.empty());
    EXPECT_EQ(probe.times.front().mSampleTime, c.expected);
    // The time written back is a promise: the first call must carry that very host time, to the
    // nanosecond.
    EXPECT_EQ(probe.times.front().mHostTime, request.mHostTime);
  }
}

TEST(IOEngine, StartAtTimeWithoutATimeStartsAtOnce) {
  Rig rig;
  Probe probe;
  MakeProc(rig, probe);
  ASSERT_EQ(rig.engine->StartAtTime(probe.id, nullptr, 0), 0);
  ASSERT_TRUE(rig.engine->Step(1));
  ASSERT_EQ(probe.times.size(), 1u);
  EXPECT_EQ(probe.times[0].mSampleTime, 0.0);
}

TEST(IOEngine, TimeQuestionsNeedARunningDeviceAndRoundTrip) {
  Rig rig;
  CorvailTimeStamp t{};
  t.mFlags = kCorvailTimeStampSampleTimeValid;
  CorvailTimeStamp out{};
  // The time passed in is a valid one, so the refusals come from the device not running and not
  // from the argument.
  EXPECT_EQ(rig.engine->GetCurrentTime(&out), kCorvailHardwareNotRunningError);
  EXPECT_EQ(rig.engine->TranslateTime(&t, &out), kCorvailHardwareNotRunningError);
  EXPECT_EQ(rig.engine->GetNearestStartTime(&t, 0), kCorvailHardwareNotRunningError);

  ASSERT_EQ(rig.engine->Start(nullptr), 0);
  ASSERT_TRUE(rig.engine->Step(3));
  ASSERT_EQ(rig.engine->GetCurrentTime(&out), 0);
  EXPECT_EQ(out.mSampleTime, 1536.0);  // the end of the last cycle
  EXPECT_EQ(out.mFlags & kCorvailTimeStampSampleHostTimeValid, kCorvailTimeStampSampleHostTimeValid);

  // Covers the origin, a sample within a cycle, the present, and a fractional time far beyond what
  // has run; translation is not limited to cycles already played.
  for (double sample : {0.0, 1.0, 1536.0, 123456.5}) {
    t = {};
    t.mFlags = kCorvailTimeStampSampleTimeValid;
    t.mSampleTime = sample;
    CorvailTimeStamp host{}, back{};
    ASSERT_EQ(rig.engine->TranslateTime(&t, &host), 0);
    EXPECT_EQ(host.mFlags & kCorvailTimeStampSampleHostTimeValid, kCorvailTimeStampSampleHostTimeValid);
    // Leaves only the host time valid, so the way back has to be calculated from it and can't
    // simply hand over the sample time.
    host.mFlags = kCorvailTimeStampHostTimeValid;
    ASSERT_EQ(rig.engine->TranslateTime(&host, &back), 0);
    // Host times are whole nanoseconds. Rounding by half a nanosecond shifts the sample time by
    // about 0.000024 samples, well within the tolerance.
    EXPECT_NEAR(back.mSampleTime, sample, 1e-3);
    EXPECT_EQ(back.mHostTime, host.mHostTime);
  }
  t = {};  // neither representation valid
  EXPECT_EQ(rig.engine->TranslateTime(&t, &out), kCorvailHardwareIllegalOperationError);

  t.mFlags = kCorvailTimeStampSampleTimeValid;
  t.mSampleTime = 1600;
  ASSERT_EQ(rig.engine->GetNearestStartTime(&t, 0), 0);
  // 1600 is closer to 1536, but the answer is the boundary after it: a start may be later than
  // asked, not earlier.
  EXPECT_EQ(t.mSampleTime, 2048.0);
  ASSERT_EQ(rig.engine->Stop(nullptr), 0);
}

// Runs the work on the calling thread and returns once it is done, which is what a synchronous
// queue owes its caller. The counter shows how often the engine went through the queue.
class InlineQueue final : public IOBlockQueue {
 public:
  void RunSync(const std::function<void()>& work) override {
    ++runs;
    work();
  }
  int runs = 0;
};

TEST(IOEngine, BlocksRunOnTheirQueueOrDirectly) {
  Rig rig;
  auto queue = std::make_shared<InlineQueue>();
  std::vector<double> queued, direct;
  // Builds a new block for each call. The block holds only a pointer to the vector, so the vectors
  // have to outlive the engine's last call to it.
  auto block = [](std::vector<double>* seen) {
    return std::make_shared<const CorvailDeviceIOBlockFunction>(
        [seen](const CorvailTimeStamp* now, const CorvailBufferList*, const CorvailTimeStamp*, CorvailBufferList* out,
               const CorvailTimeStamp*) {
          seen->push_back(now->mSampleTime);
          EXPECT_EQ(out->mNumberBuffers, 1u);
        });
  };
  CorvailDeviceIOProcID q = nullptr, d = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcIDWithBlock(queue, block(&queued), &q), 0);
  ASSERT_EQ(rig.engine->CreateIOProcIDWithBlock(nullptr, block(&direct), &d), 0);
  ASSERT_EQ(rig.engine->Start(q), 0);
  ASSERT_EQ(rig.engine->Start(d), 0);
  ASSERT_TRUE(rig.engine->Step(2));
  EXPECT_EQ(queued, (std::vector<double>{0, 512}));
  EXPECT_EQ(direct, (std::vector<double>{0, 512}));
  // One pass through the queue per cycle. The block created without a queue adds nothing here, so
  // it was called directly.
  EXPECT_EQ(queue->runs, 2);
}

TEST(IOEngine, StopFromAClientThreadEndsCallsBeforeItReturns) {
  Rig rig({2}, {2}, ClockMode::kAsFastAsPossible);
  Probe probe;
  MakeProc(rig, probe);
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  while (rig.engine->CyclesRun() < 5) std::this_thread::yield();
  ASSERT_EQ(rig.engine->Stop(probe.id), 0);
  EXPECT_FALSE(rig.engine->IsRunning());
  // The probe has no lock. Reading it here is only correct because Stop does not return to a
  // client thread while a call is still under way or yet to come.
  const size_t calls = probe.times.size();  // the IO thread has ended: no race on the probe
  EXPECT_GE(calls, 5u);
  for (size_t k = 0; k < calls; ++k) ASSERT_EQ(probe.times[k].mSampleTime, static_cast<double>(k * kFrames));
  // Every cycle counted has reached the output in full, and none reached it uncounted, even though
  // the stop could land anywhere.
  EXPECT_EQ(rig.Capture(0).FramesReceived(), rig.engine->CyclesRun() * kFrames);
}

// Stops a procedure at the start of a given cycle, before the engine calls anything: the moment
// a client thread's stop may land on.
class StoppingSource final : public InputSource {
 public:
  // Keeps a reference to the probe and reads its engine and ID only in Render, so the probe must
  // outlive the source and must have been through MakeProc before the first cycle.
  StoppingSource(Probe& probe, size_t atCycle) : probe_(probe), atCycle_(atCycle) {}
  void Prepare(uint32_t, double) override {}
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    std::fill(out, out + size_t{frames} * channels, 0.0f);
    // The counter is compared before it goes up, so atCycle 4 stops in the fifth render, after
    // four complete cycles.
    if (rendered_++ == atCycle_) probe_.engine->Stop(probe_.id);
  }
  std::string Describe() const override { return "stopping"; }

 private:
  Probe& probe_;
  const size_t atCycle_;
  size_t rendered_ = 0;
};

TEST(IOEngine, ACycleThatBeginsAsTheLastProcedureStopsNeverReachesTheOutputs) {
  Rig rig;
  Probe probe;
  probe.fill = 0.5f;
  MakeProc(rig, probe);
  rig.config.inputStreams[0].endpoint->source = std::make_shared<StoppingSource>(probe, 4);
  ASSERT_EQ(rig.engine->Start(probe.id), 0);
  ASSERT_TRUE(rig.engine->Step(10));
  EXPECT_FALSE(rig.engine->IsRunning());
  EXPECT_EQ(probe.times.size(), 4u);
  // The fifth cycle had already fetched its input when the stop came, yet it is neither counted
  // nor played, and the probe is not called for it.
  EXPECT_EQ(rig.engine->CyclesRun(), 4u);
  const AudioData got = rig.Capture(0).Snapshot();
  EXPECT_EQ(got.samples, std::vector<float>(4 * kFrames * 2, 0.5f));  // no silent cycle at the end
}

// A client thread's stop lands anywhere in a cycle: the outputs hear the procedure's cycles and
// no cycle of silence after them.
TEST(IOEngine, StopsFromAnotherThreadLeaveNoSilentCycleBehind) {
  Rig rig({}, {2}, ClockMode::kAsFastAsPossible);
  std::atomic<uint64_t> calls{0};
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList* out, const CorvailTimeStamp*, void* data) -> CorvailStatus {
    auto* o = static_cast<float*>(out->mBuffers[0].mData);
    std::fill(o, o + out->mBuffers[0].mDataByteSize / sizeof(float), 0.5f);
    // Counted after the buffer is filled, and once per call, so calls times kFrames is the number
    // of frames the output should have received.
    static_cast<std::atomic<uint64_t>*>(data)->fetch_add(1);
    return 0;
  };
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(proc, &calls, &id), 0);
  // Many short runs, so that the stops fall at many different points of a cycle.
  for (int run = 0; run < 500; ++run) {
    // Clears the frame count before each start, so FramesReceived covers this run alone. One
    // silent cycle too many would show as 512 extra frames.
    rig.Capture(0).Reset(2, kRate, 64 * kFrames);
    calls.store(0);
    ASSERT_EQ(rig.engine->Start(id), 0);
    while (calls.load() < 2) std::this_thread::yield();
    ASSERT_EQ(rig.engine->Stop(id), 0);
    ASSERT_EQ(rig.Capture(0).FramesReceived(), calls.load() * kFrames) << "run " << run;
  }
}

// The same at the one moment it can go wrong, every time: a whole stepped cycle runs inside the
// last procedure's stop (or removal), right after the procedure went quiet. That cycle must find
// the stop too and not happen, rather than play a cycle of silence.
TEST(IOEngine, ACycleRightAfterTheLastProcedureWentQuietFindsTheStop) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    Rig rig({}, {2});
    Probe probe;
    probe.fill = 0.5f;
    MakeProc(rig, probe);
    ASSERT_EQ(rig.engine->Start(probe.id), 0);
    ASSERT_TRUE(rig.engine->Step(3));
    bool stepped = false;
    // The hook runs inside Stop or DestroyIOProcID, on the same thread, so the extra cycle falls
    // at exactly that point on every pass.
    rig.engine->SetQuietSeamForTesting([&] { stepped = rig.engine->Step(1); });
    ASSERT_EQ(destroy ? rig.engine->DestroyIOProcID(probe.id) : rig.engine->Stop(probe.id), 0);
    // True shows two things: the hook was called, and the run had not yet ended at that moment,
    // since Step answers false on a stopped engine. The counts below show that the cycle itself
    // did not happen.
    EXPECT_TRUE(stepped);
    EXPECT_FALSE(rig.engine->IsRunning());
    EXPECT_EQ(probe.times.size(), 3u);
    EXPECT_EQ(rig.engine->CyclesRun(), 3u);
    EXPECT_EQ(rig.Capture(0).Snapshot().samples, std::vector<float>(3 * kFrames * 2, 0.5f));
  }
}

TEST(IOEngine, AnEngineDroppedFromInsideItsOwnCycleEndsAndFreesItselfAfterTheCycle) {
  // Shared ownership as the host has it; the procedure holds the last outside reference (as a
  // host call in flight does) and drops it mid-cycle.
  Rig rig({2}, {2}, ClockMode::kAsFastAsPossible);
  // The rig's own engine sits in a unique_ptr and is never started here; the rig only lends its
  // config to a second engine under shared ownership.
  IODeviceHooks hooks;
  hooks.config = [&rig] { return rig.config; };
  auto engine = std::make_shared<IOEngine>(std::move(hooks));
  engine->SetClockMode(ClockMode::kAsFastAsPossible);
  struct Holder {
    std::shared_ptr<IOEngine> engine;
    std::atomic<bool> outsideDropped{false};  // the test has let go of its own reference
    std::atomic<int> calls{0};
    std::atomic<int> callsAtDrop{0};
    std::atomic<bool> dropped{false};
  } holder;
  holder.engine = engine;
  // The procedure drops the last outside reference only once the test has dropped its own, however
  // late the test thread gets there.
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void* data) -> CorvailStatus {
    auto* h = static_cast<Holder*>(data);
    const int call = h->calls.fetch_add(1) + 1;
    // Waits for the third call so that the engine is well into its run. The dropped check keeps
    // the block from running twice if further calls came.
    if (call >= 3 && h->outsideDropped.load() && !h->dropped.load()) {
      // Stored before dropped is set, so once the test thread sees dropped it also sees the right
      // number.
      h->callsAtDrop.store(call);
      h->engine.reset();
      h->dropped.store(true);
    }
    return 0;
  };
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(engine->CreateIOProcID(proc, &holder, &id), 0);
  ASSERT_EQ(engine->Start(id), 0);
  // Taken while the test still holds its reference. It doesn't keep the engine alive and tells
  // when the engine is really gone.
  std::weak_ptr<IOEngine> watch = engine;
  // The order matters: the test lets go first and raises the flag afterwards, so the reset in the
  // procedure is sure to drop the last outside reference.
  engine.reset();
  holder.outsideDropped.store(true);
  while (!holder.dropped.load()) std::this_thread::yield();
  while (!watch.expired()) std::this_thread::yield();
  EXPECT_EQ(holder.calls.load(), holder.callsAtDrop.load());  // no call after the cycle that dropped it
}

TEST(IOEngine, TheCycleAllocatesNothing) {
  Rig rig;
  rig.config.inputStreams[0].endpoint->source = MakeSineSource(440.0, 0.5f);
  struct Watch {
    int calls = 0;
    size_t atSecondCall = 0;
    size_t atLastCall = 0;
  } watch;
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in, const CorvailTimeStamp*,
                 CorvailBufferList* out, const CorvailTimeStamp*, void* data) -> CorvailStatus {
    // Counted on the IO thread itself, from its first call on.
    auto* w = static_cast<Watch*>(data);
    if (++w->calls == 1) countingheap::Begin();
    // The baseline is taken at the second call, so anything set up once during the first cycle is
    // left out of the comparison.
    if (w->calls == 2) w->atSecondCall = countingheap::Count();
    w->atLastCall = countingheap::Count();
    // Counting ends after the last reading is stored, so End itself can't affect it.
    if (w->calls == 20) countingheap::End();
    std::memcpy(out->mBuffers[0].mData, in->mBuffers[0].mData, out->mBuffers[0].mDataByteSize);
    return 0;
  };
  // A block on a queue runs alongside the procedure, so the path through the queue is part of the
  // cycles being measured.
  auto queue = std::make_shared<InlineQueue>();
  auto block = std::make_shared<const CorvailDeviceIOBlockFunction>(
      [](const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*, CorvailBufferList*,
         const CorvailTimeStamp*) {});
  CorvailDeviceIOProcID procID = nullptr, blockID = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(proc, &watch, &procID), 0);
  ASSERT_EQ(rig.engine->CreateIOProcIDWithBlock(queue, block, &blockID), 0);
  ASSERT_EQ(rig.engine->Start(procID), 0);
  ASSERT_EQ(rig.engine->Start(blockID), 0);
  ASSERT_TRUE(rig.engine->Step(20));
  // Fatal on purpose: with fewer calls, the comparison below would cover less than the 18 cycles
  // it claims.
  ASSERT_EQ(watch.calls, 20);
  EXPECT_EQ(watch.atLastCall, watch.atSecondCall);  // 18 whole cycles in between
  ASSERT_EQ(rig.engine->Stop(procID), 0);
  ASSERT_EQ(rig.engine->Stop(blockID), 0);
}

TEST(IOEngine, RealTimeCyclesNeverRunBeforeTheirHostTime) {
  Rig rig({}, {2}, ClockMode::kRealTime);
  struct Seen {
    std::vector<uint64_t> due, ran;
  } seen;
  auto proc = [](CorvailObjectID, const CorvailTimeStamp* now, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void* data) -> CorvailStatus {
    auto* s = static_cast<Seen*>(data);
    // The clock is read before anything else, so time spent growing the vectors can't hide a call
    // that came too early.
    s->ran.push_back(HostTimeNow());
    s->due.push_back(now->mHostTime);
    return 0;
  };
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(proc, &seen, &id), 0);
  ASSERT_EQ(rig.engine->Start(id), 0);
  while (rig.engine->CyclesRun() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(rig.engine->Stop(id), 0);
  ASSERT_GE(seen.due.size(), 3u);
  const uint64_t period = static_cast<uint64_t>(std::llround(kFrames * 1e9 / kRate));
  for (size_t k = 0; k < seen.due.size(); ++k) {
    // Only a lower limit: the system may wake the thread late, which is allowed, but a call ahead
    // of its host time is not.
    EXPECT_GE(seen.ran[k], seen.due[k]);
    if (k > 0) {
      // Each due time is rounded to a whole nanosecond on its own, so neighbours lie 10666666 or
      // 10666667 apart; hence the tolerance of 1.
      EXPECT_NEAR(static_cast<double>(seen.due[k] - seen.due[k - 1]), static_cast<double>(period), 1.0);
    }
  }
}

// Ten-second cycles: a stop must wake the sleeping IO thread, not wait out its deadline; and every
// real-time wake-up lands in the record.
TEST(IOEngine, RealTimeStopWakesTheSleepingThreadAndWakeUpsAreRecorded) {
  Rig rig({}, {2}, ClockMode::kRealTime);
  // 16000 frames at 1600 Hz make a 10 s cycle. The stream formats were built with kRate, so they
  // are changed to the same rate just below.
  rig.config.bufferFrameSize = 16000;
  rig.config.nominalSampleRate = 1600.0;
  for (IOStreamConfig& s : rig.config.outputStreams) s.virtualFormat.mSampleRate = s.physicalFormat.mSampleRate = 1600.0;
  auto record = std::make_shared<WakeLateness>();
  rig.engine->RecordWakeLateness(record);
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(proc, nullptr, &id), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(rig.engine->Start(id), 0);
  while (rig.engine->CyclesRun() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(rig.engine->Stop(id), 0);
  // Under 9 s can't be reached by waiting out a 10 s cycle, so the stop must have cut the sleep
  // short. The clock was started before Start, so the whole run is covered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_EQ(rig.engine->CyclesRun(), 1u);
  EXPECT_FALSE(rig.engine->IsRunning());
  // One cycle, one entry: the sleep that the stop interrupted is not recorded as a wake-up.
  EXPECT_EQ(record->Count(), 1u);
}

// Each cycle's time covers the procedure it called; the record is the one set at the start, and
// keeps no more cycles than it has room for.
TEST(IOEngine, CycleTimesAreThoseOfTheRunsStartedWithTheRecord) {
  Rig rig({}, {2});
  auto record = std::make_shared<CycleTimes>(5);
  rig.engine->RecordCycleTimes(record);
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus {
    // Busy waiting makes each call last at least 200 microseconds, which gives the recorded times
    // a firm lower limit of 200000 ns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
    return 0;
  };
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(rig.engine->CreateIOProcID(proc, nullptr, &id), 0);
  ASSERT_EQ(rig.engine->Start(id), 0);
  ASSERT_TRUE(rig.engine->Step(3));
  std::vector<int64_t> times = record->Recorded();
  ASSERT_EQ(times.size(), 3u);
  for (const int64_t ns : times) EXPECT_GE(ns, 200000);
  rig.engine->RecordCycleTimes(nullptr);  // from the next start: this run still records
  // Brings the run to 3 + 4 = 7 cycles, two more than the record has room for, so it stays at 5.
  ASSERT_TRUE(rig.engine->Step(4));
  EXPECT_EQ(record->Recorded().size(), 5u);
  ASSERT_EQ(rig.engine->Stop(id), 0);
  ASSERT_EQ(rig.engine->Start(id), 0);
  ASSERT_TRUE(rig.engine->Step(2));
  ASSERT_EQ(rig.engine->Stop(id), 0);
  times = record->Recorded();
  ASSERT_EQ(times.size(), 5u);
  for (const int64_t ns : times) EXPECT_GE(ns, 200000);
}

TEST(WakeLateness, PercentilesOfMicrosecondBuckets) {
  WakeLateness record;
  // An empty record answers 0 instead of failing.
  EXPECT_EQ(record.PercentileUs(0.99), 0u);
  // Whole microseconds are cut off, not rounded: 999 ns falls in bucket 0 and 1999 ns in bucket 1.
  // The element type is spelled out because the last value doesn't fit an int and a mixed list
  // would not deduce.
  for (int64_t ns : std::initializer_list<int64_t>{-5000, 0, 999, 1000, 1999, 250000, 3000000, 60000000000}) {
    record.Record(ns);
  }
  EXPECT_EQ(record.Count(), 8u);
  // With 8 entries, p * 8 is the rank looked up. The sorted buckets are 0, 0, 0, 1, 1, 250, 3000
  // and the last one, so 0.375 is the third entry (0), 0.5 the fourth (1) and 0.75 the sixth
  // (250). A p of 0 gives the smallest entry.
  struct Case {
    double p;
    uint32_t us;
  };
  // Early and on-time wake-ups count as 0; later than the last bucket, as the last bucket.
  for (const Case c : {Case{0.0, 0}, Case{0.375, 0}, Case{0.5, 1}, Case{0.625, 1}, Case{0.75, 250},
                       Case{0.875, 3000}, Case{1.0, static_cast<uint32_t>(WakeLateness::kBuckets - 1)}}) {
    EXPECT_EQ(record.PercentileUs(c.p), c.us) << c.p;
  }
}

}  // namespace
}  // namespace corvail
