// The plug-in's whole IO path against the host driving the hardware directly, in one run: the
// generic product in the in-process host on the stepped clock, liborvex.so loaded as orvex-host
// loads it, 2 channels at 512 frames and 48 kHz on the pass-through playback route.
// BM_LoadToFirstRoute: from loading the library to the initial route being active (once per
// process: the plug-in keeps its per-process state). BM_PlugInCycleVsHost: per 64-cycle batch, the
// client's procedure on the plug-in's default device (virtual device, aggregate, processing,
// hardware) and then the same procedure on the route's hardware alone; the counters
// plugin_ns_per_cycle, host_ns_per_cycle and added_ratio ((plug-in - host) / host) are the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "LoadedPlugInHost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBatch = 64;

CorvailStatus Square(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                     CorvailBufferList* out, const CorvailTimeStamp*, void*) {
  loadedplugin::PlaySquare(out);
  return 0;
}

struct Rig {
  std::unique_ptr<corvail::Host> host;
  CorvailObjectID plugIn = 0;
  CorvailObjectID device = 0;     // the plug-in's default output device
  CorvailObjectID aggregate = 0;  // the host aggregate its route runs on
  CorvailObjectID hardware = 0;   // the simulated device the route plays to
  double loadSeconds = 0;
};

Rig& TheRig() {
  static Rig* rig = [] {
    auto* r = new Rig();
    std::string error;
    loadedplugin::LoadedPlugIn loaded = loadedplugin::Load(ORVEX_BENCH_PRODUCT, ORVEX_BENCH_PLUGIN, &error);
    if (loaded.host == nullptr) throw std::runtime_error(error);
    r->host = std::move(loaded.host);
    r->plugIn = loaded.plugIn;
    r->loadSeconds = loaded.loadSeconds;
    r->device = loadedplugin::DefaultOutputDevice();
    r->aggregate = loadedplugin::RouteAggregate(*r->host);
    for (const corvail::ObjectInfo& o : r->host->ListObjects()) {
      // Captures record from their making on: made now, they show where the route plays.
      if (!o.fromPlugIn && o.classID == kCorvailDeviceClassID) r->host->GetCapture(o.id, 0);
    }
    return r;
  }();
  return *rig;
}

// Starts the procedure on the device, steps the device that runs its IO, stops; the seconds taken.
double RunBatch(Rig& rig, CorvailObjectID device, CorvailObjectID stepped, benchmark::State& state) {
  CorvailDeviceIOProcID proc = nullptr;
  if (CorvailDeviceCreateIOProcID(device, Square, nullptr, &proc) != 0 || CorvailDeviceStart(device, proc) != 0) {
    state.SkipWithError("cannot start IO");
    return 0;
  }
  const Clock::time_point start = Clock::now();
  const bool stepped_ = rig.host->StepDevice(stepped, kBatch);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CorvailDeviceStop(device, proc);
  CorvailDeviceDestroyIOProcID(device, proc);
  if (!stepped_) state.SkipWithError("the device did not step");
  return seconds;
}

void BM_LoadToFirstRoute(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) state.SetIterationTime(rig.loadSeconds);
  state.counters["load_ms"] = rig.loadSeconds * 1e3;
}
BENCHMARK(BM_LoadToFirstRoute)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlugInCycleVsHost(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.device == 0 || rig.aggregate == 0) {
    state.SkipWithError("no plug-in device or aggregate");
    return;
  }
  double plugIn = 0;
  double direct = 0;
  for (auto _ : state) {
    const double p = RunBatch(rig, rig.device, rig.aggregate, state);
    if (rig.hardware == 0) {
      // The route's hardware: the simulated device whose output received the batch.
      for (const corvail::ObjectInfo& o : rig.host->ListObjects()) {
        const std::shared_ptr<corvail::OutputCapture> capture =
            o.fromPlugIn || o.classID != kCorvailDeviceClassID ? nullptr : rig.host->GetCapture(o.id, 0);
        if (capture != nullptr && capture->FramesReceived() > 0) rig.hardware = o.id;
      }
      if (rig.hardware == 0) {
        state.SkipWithError("no simulated output received the plug-in's IO");
        return;
      }
    }
    const double h = RunBatch(rig, rig.hardware, rig.hardware, state);
    plugIn += p;
    direct += h;
    state.SetIterationTime(p);
  }
  const double cycles = static_cast<double>(state.iterations()) * kBatch;
  state.counters["plugin_ns_per_cycle"] = plugIn / cycles * 1e9;
  state.counters["host_ns_per_cycle"] = direct / cycles * 1e9;
  state.counters["added_ratio"] = direct > 0 ? (plugIn - direct) / direct : 0.0;
}
BENCHMARK(BM_PlugInCycleVsHost)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
