// The host's own cost per IO cycle: a stepped device of one 2-channel input and one 2-channel
// output stream at 512 frames, a sine on the input, a capture on the output, and one IO procedure
// that copies input to output. What remains is the engine: pacing hand-off, input rendering,
// buffer preparation, the call, mixing and capture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "corvail/IOEngine.h"

namespace {

using namespace corvail;

constexpr uint32_t kFrames = 512;
constexpr uint32_t kChannels = 2;
constexpr double kRate = 48000.0;

CorvailStreamBasicDescription FloatStereo() {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = kRate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 4 * kChannels;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = kChannels;
  f.mBitsPerChannel = 32;
  return f;
}

CorvailStatus CopyInputToOutput(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in,
                                const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*, void*) {
  const uint32_t n = in->mNumberBuffers < out->mNumberBuffers ? in->mNumberBuffers : out->mNumberBuffers;
  for (uint32_t i = 0; i < n; ++i) {
    const CorvailBuffer& src = in->mBuffers[i];
    CorvailBuffer& dst = out->mBuffers[i];
    if (src.mData == nullptr || dst.mData == nullptr) continue;
    std::memcpy(dst.mData, src.mData, src.mDataByteSize < dst.mDataByteSize ? src.mDataByteSize : dst.mDataByteSize);
  }
  return 0;
}

struct Device {
  Device() {
    config.deviceID = 2;
    config.nominalSampleRate = kRate;
    config.bufferFrameSize = kFrames;
    IOStreamConfig input;
    input.isInput = true;
    input.virtualFormat = input.physicalFormat = FloatStereo();
    input.endpoint = std::make_shared<StreamEndpoint>();
    input.endpoint->source = MakeSineSource(440.0, 0.5f);
    IOStreamConfig output = input;
    output.isInput = false;
    output.endpoint = std::make_shared<StreamEndpoint>();
    output.endpoint->capture = capture = std::make_shared<OutputCapture>();
    capture->Reset(kChannels, kRate, 4096 * kFrames);
    config.inputStreams.push_back(input);
    config.outputStreams.push_back(output);

    IODeviceHooks hooks;
    hooks.config = [this] { return config; };
    engine = std::make_unique<IOEngine>(std::move(hooks));
    engine->SetClockMode(ClockMode::kStepped);
    engine->CreateIOProcID(CopyInputToOutput, nullptr, &id);
    engine->Start(id);
  }
  ~Device() { engine->Stop(id); }

  // A full capture stops copying; start it over outside the timed region.
  void KeepCaptureRealistic(benchmark::State& state) {
    if (capture->FramesKept() + 256 * kFrames < capture->CapFrames()) return;
    state.PauseTiming();
    capture->Reset(kChannels, kRate, capture->CapFrames());
    state.ResumeTiming();
  }

  IOConfig config;
  std::shared_ptr<OutputCapture> capture;
  std::unique_ptr<IOEngine> engine;
  CorvailDeviceIOProcID id = nullptr;
};

// One step per iteration: includes the hand-off to the IO thread and back for every cycle.
void BM_HostIOCycle_StepEach(benchmark::State& state) {
  Device device;
  for (auto _ : state) {
    device.engine->Step(1);
    device.KeepCaptureRealistic(state);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["time_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostIOCycle_StepEach)->UseRealTime();

// Many cycles per step: close to the engine's cost per cycle without the hand-off.
void BM_HostIOCycle_StepBatch(benchmark::State& state) {
  Device device;
  const auto batch = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    device.engine->Step(batch);
    device.KeepCaptureRealistic(state);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  // Seconds per cycle (printed with an SI prefix).
  state.counters["time_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostIOCycle_StepBatch)->Arg(64)->Arg(512)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
