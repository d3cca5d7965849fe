// The processor layer's IO-thread work per 512-frame cycle: the reformatter's conversions
// (16-bit interleaved stereo to float deinterleaved, mono to stereo, 44100 to 48000 Hz) and one
// gain processor's Process.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/DSPProcessorManager.h"
#include "dsp/DSPReformatter.h"
#include "mirelon/Unit.h"

namespace {

constexpr uint32_t kFrames = 512;

struct List {
  List(uint32_t buffers, uint32_t channels, uint32_t bytes)
      : storage(CorvailBufferListSize(buffers)), data(buffers, std::vector<uint8_t>(bytes)) {
    get()->mNumberBuffers = buffers;
    for (uint32_t b = 0; b < buffers; ++b) get()->mBuffers[b] = {channels, bytes, data[b].data()};
  }
  CorvailBufferList* get() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  void SetBytes(uint32_t bytes) {
    for (uint32_t b = 0; b < get()->mNumberBuffers; ++b) get()->mBuffers[b].mDataByteSize = bytes;
  }
  std::vector<uint8_t> storage;
  std::vector<std::vector<uint8_t>> data;
};

CorvailStreamBasicDescription Int16Stereo() {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = 48000;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsSignedInteger | kCorvailFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 4;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = 2;
  f.mBitsPerChannel = 16;
  return f;
}

void Convert(benchmark::State& state, const ox::VLStreamBasicDescription& in, const ox::VLStreamBasicDescription& out,
             List& input, List& output, uint32_t outputBytes) {
  ox::DSPReformatter reformatter(in, in);
  if (reformatter.Configure(in, out) != 0 || reformatter.GetConverter() == nullptr) {
    state.SkipWithError("no converter");
    return;
  }
  for (auto _ : state) {
    output.SetBytes(outputBytes);
    ox::DSPReformatter::ConvertBuffers(reformatter.GetConverter(), kFrames, input.get(), output.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Int16InterleavedToFloatDeinterleaved(benchmark::State& state) {
  List in(1, 2, kFrames * 4), out(2, 1, kFrames * 4);
  Convert(state, Int16Stereo(), mirelon::FloatFormat(48000, 2), in, out, kFrames * 4);
}
BENCHMARK(BM_Int16InterleavedToFloatDeinterleaved);

void BM_MonoToStereo(benchmark::State& state) {
  List in(1, 1, kFrames * 4), out(2, 1, kFrames * 4);
  Convert(state, mirelon::FloatFormat(48000, 1), mirelon::FloatFormat(48000, 2), in, out, kFrames * 4);
}
BENCHMARK(BM_MonoToStereo);

void BM_Rate44100To48000Stereo(benchmark::State& state) {
  List in(2, 1, kFrames * 4), out(2, 1, 2 * kFrames * 4);
  Convert(state, mirelon::FloatFormat(44100, 2), mirelon::FloatFormat(48000, 2), in, out, 2 * kFrames * 4);
}
BENCHMARK(BM_Rate44100To48000Stereo);

void BM_VolumeProcess(benchmark::State& state) {
  auto voli = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  voli->Initialize();
  voli->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, 0.5f);
  List io(2, 1, kFrames * 4);
  const CorvailTimeStamp t{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(voli->Process(t, kFrames, *io.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(voli->GetInstanceID());
}
BENCHMARK(BM_VolumeProcess);

}  // namespace

BENCHMARK_MAIN();
