// One 512-frame stereo ProcessDSPChain with 0, 1 and 4 gain processors, with 4 while a writer
// keeps adding and removing a processor, and with 4 and a level meter whose readings go to the
// stand-in analysis library after each cycle.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "mirelon/Unit.h"

namespace {

constexpr uint32_t kFrames = 512;

struct StereoList {
  StereoList() : storage(CorvailBufferListSize(2) / sizeof(uint64_t) + 1), left(kFrames, 0.5f), right(kFrames, 0.5f) {
    get()->mNumberBuffers = 2;
    get()->mBuffers[0] = {1, kFrames * 4, left.data()};
    get()->mBuffers[1] = {1, kFrames * 4, right.data()};
  }
  CorvailBufferList* get() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  std::vector<uint64_t> storage;
  std::vector<float> left;
  std::vector<float> right;
};

std::shared_ptr<ox::IDSPProcessorManagedInstance> MakeVolume() {
  auto processor = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  processor->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, 1.0f);
  return processor;
}

std::shared_ptr<ox::DSPChain> MakeChain(int processors) {
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("bench"));
  for (int k = 0; k < processors; ++k) chain->AddDSPProcessor(MakeVolume());
  chain->InitializeDSPChain(nullptr);
  const ox::VLStreamBasicDescription stereo = mirelon::FloatFormat(44100.0, 2);
  chain->SetChainFormat(stereo, {stereo}, stereo, 0.0);
  return chain;
}

void RunCycles(benchmark::State& state, ox::DSPChain& chain) {
  StereoList input, output;
  const CorvailBufferList* inputs[] = {input.get()};
  CorvailBufferList* outputs[] = {output.get()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain.ProcessDSPChain(CorvailTimeStamp{}, kFrames, 1, inputs, 1, outputs));
    benchmark::ClobberMemory();
  }
}

void BM_ProcessDSPChain(benchmark::State& state) {
  auto chain = MakeChain(static_cast<int>(state.range(0)));
  RunCycles(state, *chain);
}
BENCHMARK(BM_ProcessDSPChain)->Arg(0)->Arg(1)->Arg(4);

void BM_ProcessDSPChainWhileEdited(benchmark::State& state) {
  auto chain = MakeChain(4);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done.load(std::memory_order_relaxed)) {
      auto extra = MakeVolume();
      chain->AddDSPProcessor(extra);
      chain->DestroyDSPProcessorInstance(extra->GetInstanceID());
    }
  });
  RunCycles(state, *chain);
  done = true;
  writer.join();
}
BENCHMARK(BM_ProcessDSPChainWhileEdited)->UseRealTime();

void BM_ProcessDSPChainWithMetering(benchmark::State& state) {
#ifdef ORVEX_BENCH_ANALYSIS_LIBRARY
  setenv("ORVEX_LIBRARY_PATH_LIBGORVANE", ORVEX_BENCH_ANALYSIS_LIBRARY, 0);
#endif
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("metered"));
  for (int k = 0; k < 4; ++k) chain->AddDSPProcessor(MakeVolume());
  chain->AddDSPProcessor(ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  chain->InitializeDSPChain(nullptr);
  chain->SetReportSPL(true);  // no port here to run the meter for
  const ox::VLStreamBasicDescription stereo = mirelon::FloatFormat(44100.0, 2);
  chain->SetChainFormat(stereo, {stereo}, stereo, 0.0);
  StereoList input, output;
  const CorvailBufferList* inputs[] = {input.get()};
  CorvailBufferList* outputs[] = {output.get()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain->ProcessDSPChain(CorvailTimeStamp{}, kFrames, 1, inputs, 1, outputs));
    chain->ProcessDosimetrySPL(CorvailTimeStamp{});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProcessDSPChainWithMetering);

}  // namespace

BENCHMARK_MAIN();
