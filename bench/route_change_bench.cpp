// A route change as a listener hears it: the product the program is built for (the generic one,
// the phone, a tablet) in the in-process host on the as-fast-as-possible clock, liborvex.so loaded
// as orvex-host loads it, a client playing on the plug-in's default device while the codec's
// headset jack is plugged and unplugged 200 times.
// Each change is timed from the jack's change to the client's first IO cycle after the plug-in
// announced the new route's ports; the counters median_ms and p99_ms are the figures, changes the
// number timed. One iteration: the changes are the samples. BM_HeadsetPlugToFirstCycle_BusyCPUs:
// the same while a thread per core spins at normal priority, which the control threads outrun only
// on a real-time policy: realtime_threads counts this process's threads on one during the run (0
// where the right to real-time scheduling is missing), and the label says which it was.
// lost_buffers: the buffers the plug-in's device reported lost while the changes ran, the cycles
// its IO thread found the device's IO monitor held by another thread and played silence in (read
// from the log lines it writes as each start/stop cycle ends: at the error level, which is what
// the program logs, only the cycles that lost 4 or more).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoadedPlugInHost.h"
#include "PlugInRoute.h"
#include "log/CaptureSink.h"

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

// Threads of this process on a real-time scheduling policy now.
int RealTimeThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    const int thread = std::atoi(entry->d_name);
    if (thread <= 0) continue;
    const int policy = sched_getscheduler(thread);
    if (policy == SCHED_FIFO || policy == SCHED_RR) ++count;
  }
  closedir(tasks);
  return count;
}

// The buffers the lines the sink holds report lost ("... lost 5 buffers on last start/stop cycle.").
uint64_t LostBuffers(const logging::CaptureSink& inSink) {
  static constexpr char kLost[] = " lost ";
  uint64_t lost = 0;
  for (const std::string& message : inSink.Messages()) {
    const size_t at = message.find(kLost);
    if (at == std::string::npos || message.find(" on last start/stop cycle", at) == std::string::npos) continue;
    lost += std::strtoull(message.c_str() + at + sizeof(kLost) - 1, nullptr, 10);
  }
  return lost;
}

double Percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const size_t index = std::min(samples.size() - 1, static_cast<size_t>(fraction * static_cast<double>(samples.size())));
  return samples[index];
}

// The plug-in stays loaded for both cases (it keeps per-process state): the first one to run
// loads it, and it is unloaded at exit.
struct Rig {
  loadedplugin::LoadedPlugIn loaded;
  CorvailObjectID device = 0;
  CorvailObjectID codec = 0;
  Probe probe;
  CorvailDeviceIOProcID proc = nullptr;
  bool playing = false;
  bool plugged = false;
};

Rig& TheRig() {
  static Rig* rig = [] {
    auto* r = new Rig();
    std::string error;
    // The product's tuning files, as orvex-host finds them; a root already set wins.
    setenv("ORVEX_TUNING_ROOT", ORVEX_BENCH_TUNINGS, 0);
    r->loaded = loadedplugin::Load(ORVEX_BENCH_PRODUCT, ORVEX_BENCH_PLUGIN, &error);
    if (r->loaded.host == nullptr) throw std::runtime_error(error);
    corvail::Host& host = *r->loaded.host;
    // Every aggregate the route starts from now on runs free.
    host.SetClockMode(corvail::ClockMode::kAsFastAsPossible);
    r->device = loadedplugin::DefaultOutputDevice();
    r->codec = host.FindDeviceByUID("Codec");
    const CorvailPropertyAddress ports{corvail::FourCC("dacp"), kCorvailObjectPropertyScopeOutput, 0};
    r->playing = r->device != 0 && r->codec != 0 &&
                 CorvailObjectAddPropertyListener(r->device, &ports, PortsChanged, &r->probe) == 0 &&
                 CorvailDeviceCreateIOProcID(r->device, Play, &r->probe, &r->proc) == 0 &&
                 CorvailDeviceStart(r->device, r->proc) == 0;
    pluginroute::Settle(host, r->loaded.plugIn);
    return r;
  }();
  return *rig;
}

// A thread per core spinning at normal priority while it lives: every CPU is busy.
class BusyCPUs {
 public:
  BusyCPUs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      mThreads.emplace_back([this] {
        volatile uint64_t spin = 0;
        while (!mStop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~BusyCPUs() {
    mStop.store(true);
    for (std::thread& thread : mThreads) thread.join();
  }

 private:
  std::atomic<bool> mStop{false};
  std::vector<std::thread> mThreads;
};

void RunChanges(benchmark::State& state, bool inBusy) {
  Rig& rig = TheRig();
  if (!rig.playing) {
    state.SkipWithError("cannot play on the plug-in's default device");
    return;
  }
  corvail::Host& host = *rig.loaded.host;
  const logging::CaptureSink lines;
  std::vector<double> milliseconds;
  int missed = 0;
  int realTime = 0;
  for (auto _ : state) {
    std::unique_ptr<BusyCPUs> busy(inBusy ? new BusyCPUs() : nullptr);
    realTime = std::max(realTime, RealTimeThreads());
    for (int change = 0; change < kChanges; ++change) {
      rig.probe.routeAnnounced.store(false, std::memory_order_release);
      rig.probe.firstCycleNs.store(0, std::memory_order_release);
      rig.plugged = !rig.plugged;
      const int64_t start = NowNs();
      if (!pluginroute::SetJack(host, rig.codec, rig.plugged)) {
        state.SkipWithError("the codec has no jack");
        break;
      }
      if (WaitForFirstCycle(rig.probe)) {
        milliseconds.push_back(static_cast<double>(rig.probe.firstCycleNs.load() - start) / 1e6);
      } else {
        ++missed;
      }
      // The next event only once this one is handled through.
      pluginroute::Settle(host, rig.loaded.plugIn);
    }
    if (!milliseconds.empty()) state.SetIterationTime(Percentile(milliseconds, 0.5) / 1e3);
  }
  if (milliseconds.empty()) {
    state.SkipWithError("no route change reached the client's IO");
    return;
  }
  state.counters["median_ms"] = Percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = Percentile(milliseconds, 0.99);
  state.counters["changes"] = static_cast<double>(milliseconds.size());
  state.counters["missed"] = missed;
  state.counters["lost_buffers"] = static_cast<double>(LostBuffers(lines));
  state.counters["realtime_threads"] = realTime;
  state.SetLabel(realTime > 0 ? "control threads at real-time priority"
                              : "normal priority only: no right to real-time scheduling");
}

void BM_HeadsetPlugToFirstCycle(benchmark::State& state) { RunChanges(state, false); }
BENCHMARK(BM_HeadsetPlugToFirstCycle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with a spinning thread per core at normal priority.
void BM_HeadsetPlugToFirstCycle_BusyCPUs(benchmark::State& state) { RunChanges(state, true); }
BENCHMARK(BM_HeadsetPlugToFirstCycle_BusyCPUs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
