// One 512-frame stereo ProcessDSPChain with 0, 1 and 4 gain processors at a gain of one half (a
// unity gain unit skips its work), each run checked to have scaled the signal, with 4 while a writer
// keeps adding and removing a processor, and with 4 and a level meter on a headset route's chain
// (handed the codec's wired headphones, as a route hands its chain its ports) whose readings go to
// the stand-in analysis library after each cycle; and the same cycle through a graph chain whose
// graph holds one 'voli' box, without and with its dosimetry readings handed on.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/DSPChain.h"
#include "dsp/DSPGraphChain.h"
#include "dsp/DSPProcessorManager.h"
#include "fennick/QBString.h"
#include "mirelon/Unit.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "TestPorts.h"

namespace {

constexpr uint32_t kFrames = 512;

// The graph unit is known before the processor manager is built.
[[maybe_unused]] const bool kGraphUnitRegistered = (mirelon::RegisterDSPGraphUnit(), true);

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

constexpr float kGain = 0.5f;

std::shared_ptr<ox::IDSPProcessorManagedInstance> MakeVolume() {
  auto processor = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  processor->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, mirelon::GainToDecibels(kGain));
  return processor;
}

// Stereo float at 44.1 kHz in and out.
void UseStereo(ox::DSPChain& chain) {
  const ox::VLStreamBasicDescription stereo = mirelon::FloatFormat(44100.0, 2);
  chain.SetChainFormat(stereo, {stereo}, stereo, 0.0);
}

// The analysis library the metering chains report to, unless the environment names one.
void UseAnalysisLibrary() {
#ifdef ORVEX_BENCH_ANALYSIS_LIBRARY
  setenv("ORVEX_LIBRARY_PATH_LIBGORVANE", ORVEX_BENCH_ANALYSIS_LIBRARY, 0);
#endif
}

std::shared_ptr<ox::DSPChain> MakeChain(int processors) {
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("bench"));
  for (int k = 0; k < processors; ++k) chain->AddDSPProcessor(MakeVolume());
  chain->InitializeDSPChain(nullptr);
  UseStereo(*chain);
  return chain;
}

// The output's first sample when the cycles ran (-1 when none did). With dosimetry, each cycle's
// sound pressure is processed after it.
float RunCycles(benchmark::State& state, ox::DSPChain& chain, bool dosimetry = false) {
  StereoList input, output;
  output.left[0] = -1.0f;
  const CorvailBufferList* inputs[] = {input.get()};
  CorvailBufferList* outputs[] = {output.get()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain.ProcessDSPChain(CorvailTimeStamp{}, kFrames, 1, inputs, 1, outputs));
    if (dosimetry) chain.ProcessDosimetrySPL(CorvailTimeStamp{});
    benchmark::ClobberMemory();
  }
  return output.left[0];
}

void BM_ProcessDSPChain(benchmark::State& state) {
  const int processors = static_cast<int>(state.range(0));
  auto chain = MakeChain(processors);
  float expected = 0.5f;
  for (int k = 0; k < processors; ++k) expected *= kGain;
  // An empty chain leaves its output to the caller: there is nothing to check.
  const float first = RunCycles(state, *chain);
  if (processors > 0 && std::fabs(first - expected) > 1e-5f) state.SkipWithError("the processors did not scale the signal");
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

// The headphones of the codec's headset jack, plugged in: the codec's wired-headphones port on a
// device with its output volume control (the phone's range). The port goes as the plug-in's ports
// go: torn down, then let go inside a managed destruction, after the chains that hold it.
struct WiredHeadphones {
  WiredHeadphones() : port(std::make_shared<ox::Port_HeadphonesWired_Kelvane>(&codec, false)) {
    ox::ObjectDestructionManager::Create();
    codec.AddOutputVolumeControl(corvail::FourCC("phpw"), -58.0, 0.0);
    port->SetJackState(1, 1, corvail::FourCC("jdhp"));
  }
  ~WiredHeadphones() {
    port->TearDown();
    ox::RunAsManagedDestruction([this] { port.reset(); });
    ox::ObjectDestructionManager::Destroy();
  }
  oxtest::TestPhysicalDevice codec{1, "Codec"};
  std::shared_ptr<ox::Port_HeadphonesWired_Kelvane> port;
};

void BM_ProcessDSPChainWithMetering(benchmark::State& state) {
  UseAnalysisLibrary();
  const WiredHeadphones headphones;
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("metered"));
  for (int k = 0; k < 4; ++k) chain->AddDSPProcessor(MakeVolume());
  chain->AddDSPProcessor(ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  chain->SetPorts({headphones.port});
  chain->InitializeDSPChain(nullptr);
  UseStereo(*chain);
  // The set-up runs the meter and reports its readings only for headphones it was handed.
  if (!chain->GetReportSPL()) state.SkipWithError("the chain's set-up did not run its level meter");
  RunCycles(state, *chain, true);
}
BENCHMARK(BM_ProcessDSPChainWithMetering);

// Arg 1: the level readings go to the analysis library after each cycle.
void BM_ProcessDSPGraphChain(benchmark::State& state) {
  UseAnalysisLibrary();
  const std::string path = "/tmp/orvex-bench-graph-" + std::to_string(::getpid()) + ".dspg";
  std::ofstream(path) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>boxes</key><array><dict><key>name</key><string>Volume</string>
<key>subType</key><string>voli</string><key>parameters</key><dict><key>vugd</key><string>_swv</string></dict></dict>
</array><key>parameters</key><dict><key>sdba</key><real>0</real><key>svol</key><real>0</real></dict></dict></plist>
)";
  std::shared_ptr<ox::DSPChain> chain = ox::CreateDSPGraphChain("graph", corvail::FourCC("dflt"), {});
  auto graph = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(corvail::FourCC("dspg"), 0);
  QBStringRef text = QBStringCreateWithCString(nullptr, path.c_str(), kQBStringEncodingUTF8);
  graph->SetProperty(corvail::FourCC("dspg"), &text, sizeof(text), 0, 0);
  QBRelease(text);
  std::remove(path.c_str());
  chain->AddDSPProcessor(graph);
  chain->InitializeDSPChain(nullptr);
  const bool dosimetry = state.range(0) != 0;
  chain->SetHasMRSPL(dosimetry);
  chain->SetReportSPL(dosimetry);
  UseStereo(*chain);
  chain->SetDSPParameter(mirelon::kVolumeSubType, mirelon::kVolumeParameter_Gain, 0, mirelon::GainToDecibels(0.5f));
  const float first = RunCycles(state, *chain, true);
  if (std::fabs(first - 0.25f) > 1e-5f) state.SkipWithError("the graph's box did not process the cycle");
}
BENCHMARK(BM_ProcessDSPGraphChain)->Arg(0)->Arg(1);

}  // namespace
