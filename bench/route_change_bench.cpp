// A route change as a listener hears it: the generic product in the in-process host on the
// as-fast-as-possible clock, liborvex.so loaded as orvex-host loads it, a client playing on the
// plug-in's default device while the codec's headset jack is plugged and unplugged 200 times.
// Each change is timed from the jack's change to the client's first IO cycle after the plug-in
// announced the new route's ports; the counters median_ms and p99_ms are the figures, changes the
// number timed. One iteration: the changes are the samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoadedPlugInHost.h"
#include "PlugInRoute.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChanges = 200;
constexpr auto kChangeTimeout = std::chrono::seconds(2);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Shared by the IO thread, the listener thread and the benchmark's: atomics only.
struct Probe {
  std::atomic<bool> routeAnnounced{false};
  std::atomic<int64_t> firstCycleNs{0};
};

CorvailStatus Play(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                   CorvailBufferList* out, const CorvailTimeStamp*, void* data) {
  auto* probe = static_cast<Probe*>(data);
  if (probe->routeAnnounced.load(std::memory_order_acquire)) {
    int64_t none = 0;
    probe->firstCycleNs.compare_exchange_strong(none, NowNs(), std::memory_order_acq_rel);
  }
  loadedplugin::PlaySquare(out);
  return 0;
}

CorvailStatus PortsChanged(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* data) {
  static_cast<Probe*>(data)->routeAnnounced.store(true, std::memory_order_release);
  return 0;
}

// Waits (without sleeping: the change is what is timed) for the first cycle on the new route.
bool WaitForFirstCycle(const Probe& probe) {
  const Clock::time_point deadline = Clock::now() + kChangeTimeout;
  while (probe.firstCycleNs.load(std::memory_order_acquire) == 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(fraction * static_cast<double>(samples.size())));
  return samples[index];
}

void BM_HeadsetPlugToFirstCycle(benchmark::State& state) {
  std::string error;
  loadedplugin::LoadedPlugIn loaded = loadedplugin::Load(ORVEX_BENCH_PRODUCT, ORVEX_BENCH_PLUGIN, &error);
  if (loaded.host == nullptr) throw std::runtime_error(error);
  corvail::Host& host = *loaded.host;
  // Every aggregate the route starts from now on runs free.
  host.SetClockMode(corvail::ClockMode::kAsFastAsPossible);
  const CorvailObjectID device = loadedplugin::DefaultOutputDevice();
  const CorvailObjectID codec = host.FindDeviceByUID("Codec");
  Probe probe;
  const CorvailPropertyAddress ports{corvail::FourCC("dacp"), kCorvailObjectPropertyScopeOutput, 0};
  CorvailDeviceIOProcID proc = nullptr;
  if (device == 0 || codec == 0 || CorvailObjectAddPropertyListener(device, &ports, PortsChanged, &probe) != 0 ||
      CorvailDeviceCreateIOProcID(device, Play, &probe, &proc) != 0 || CorvailDeviceStart(device, proc) != 0) {
    state.SkipWithError("cannot play on the plug-in's default device");
    return;
  }
  pluginroute::Settle(host, loaded.plugIn);

  std::vector<double> milliseconds;
  int missed = 0;
  for (auto _ : state) {
    bool plugged = false;
    for (int change = 0; change < kChanges; ++change) {
      probe.routeAnnounced.store(false, std::memory_order_release);
      probe.firstCycleNs.store(0, std::memory_order_release);
      plugged = !plugged;
      const int64_t start = NowNs();
      if (!pluginroute::SetJack(host, codec, plugged)) {
        state.SkipWithError("the codec has no jack");
        break;
      }
      if (WaitForFirstCycle(probe)) {
        milliseconds.push_back(static_cast<double>(probe.firstCycleNs.load() - start) / 1e6);
      } else {
        ++missed;
      }
      // The next event only once this one is handled through.
      pluginroute::Settle(host, loaded.plugIn);
    }
    if (!milliseconds.empty()) state.SetIterationTime(Percentile(milliseconds, 0.5) / 1e3);
  }
  CorvailDeviceStop(device, proc);
  CorvailDeviceDestroyIOProcID(device, proc);
  CorvailObjectRemovePropertyListener(device, &ports, PortsChanged, &probe);
  host.UnloadPlugIns();
  if (milliseconds.empty()) {
    state.SkipWithError("no route change reached the client's IO");
    return;
  }
  state.counters["median_ms"] = Percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = Percentile(milliseconds, 0.99);
  state.counters["changes"] = static_cast<double>(milliseconds.size());
  state.counters["missed"] = missed;
}
BENCHMARK(BM_HeadsetPlugToFirstCycle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
