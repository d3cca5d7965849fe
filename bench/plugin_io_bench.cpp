// The plug-in's whole IO path against the host driving the same hardware directly: the product
// the program is built for (the generic one, the phone, a tablet) in the in-process host,
// liborvex.so loaded as orvex-host loads it, 2 channels at 48 kHz on the product's speaker route
// (pass-through on the generic product, the family's chain on the others), at 512 and at 64
// frames (the argument).
// BM_LoadToFirstRoute: from loading the library to its initial route being active and settled,
// each iteration a load of its own in a child process (the plug-in keeps per-process state);
// load_ms is their mean.
// BM_PlugInCycleVsHost: stepped batches of 64 cycles of the client's procedure, on the plug-in's
// default device (virtual device, aggregate, processing, hardware) and on the route's hardware
// alone, in the order plug-in, host, host, plug-in (so that drift and warming favour neither),
// each batch starting on the same small, empty captures. The figures: plugin_ns_per_cycle,
// host_ns_per_cycle, added_ns_per_cycle and added_ratio ((plug-in - host) / host).
// BM_PlugInCycleVsHost_RealTime: the same on the real-time clock, in CPU time of the IO thread per
// cycle (its data cold after every sleep, as on a device): the same counters, and ratio
// (plug-in / host); the median cycle of each side too (plugin_median_cpu_ns, host_median_cpu_ns,
// added_median_cpu_ns, median_ratio), which the sleeps that something else lengthened sway less.
// BM_PlugInCycleVsHost_Cold: one stepped cycle at a time after a buffer larger than the last-level
// cache was written, so that every cycle starts cold; the time of the step alone.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoadedPlugInHost.h"
#include "PlugInRoute.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBatch = 64;
constexpr char kLoadChild[] = "--orvex-load-child";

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
  uint32_t frames = 512;
};

CorvailObjectID RouteHardware(Rig& inRig);

Rig& TheRig() {
  static Rig* rig = [] {
    auto* r = new Rig();
    std::string error;
    // The product's tuning files, as orvex-host finds them; a root already set wins.
    setenv("ORVEX_TUNING_ROOT", ORVEX_BENCH_TUNINGS, 0);
    loadedplugin::LoadedPlugIn loaded = loadedplugin::Load(ORVEX_BENCH_PRODUCT, ORVEX_BENCH_PLUGIN, &error);
    if (loaded.host == nullptr) throw std::runtime_error(error);
    r->host = std::move(loaded.host);
    r->plugIn = loaded.plugIn;
    r->device = loadedplugin::DefaultOutputDevice();
    r->aggregate = loadedplugin::RouteAggregate(*r->host);
    r->hardware = RouteHardware(*r);
    return r;
  }();
  return *rig;
}

// Both the plug-in's device and the hardware at the cycle size; false when either refuses.
bool UseFrames(Rig& rig, uint32_t inFrames) {
  if (rig.frames == inFrames) return true;
  const CorvailPropertyAddress size{kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, 0};
  for (const CorvailObjectID id : {rig.device, rig.hardware}) {
    if (CorvailObjectSetPropertyData(id, &size, 0, nullptr, sizeof(inFrames), &inFrames) != 0) return false;
  }
  pluginroute::Settle(*rig.host, rig.plugIn);
  rig.aggregate = loadedplugin::RouteAggregate(*rig.host);
  rig.frames = inFrames;
  return true;
}

// Every capture of the hardware's output, emptied, with room for exactly the frames to come: each
// path does the same capture work.
void FreshCaptures(Rig& rig, uint32_t inCycles) {
  const std::shared_ptr<corvail::StreamEndpoint> endpoint = rig.host->GetStreamEndpoint(rig.hardware, false, 0);
  if (endpoint == nullptr) return;
  const size_t frames = static_cast<size_t>(inCycles) * rig.frames;
  if (endpoint->capture != nullptr) endpoint->capture->Reset(2, 48000.0, frames);
  for (const auto& element : endpoint->elements) element->capture->Reset(2, 48000.0, frames);
}

// The client's procedure started on the device and stopped again when it goes.
class Client {
 public:
  Client(CorvailObjectID inDevice, CorvailDeviceIOProc inProc, void* inData) : mDevice(inDevice) {
    mStarted = CorvailDeviceCreateIOProcID(inDevice, inProc, inData, &mProc) == 0 && CorvailDeviceStart(inDevice, mProc) == 0;
  }
  ~Client() {
    if (mProc == nullptr) return;
    CorvailDeviceStop(mDevice, mProc);
    CorvailDeviceDestroyIOProcID(mDevice, mProc);
  }
  bool Started() const { return mStarted; }

 private:
  CorvailObjectID mDevice;
  CorvailDeviceIOProcID mProc = nullptr;
  bool mStarted = false;
};

// The simulated device the route plays to: the one whose output hears a few cycles of the client.
CorvailObjectID RouteHardware(Rig& inRig) {
  std::vector<std::pair<CorvailObjectID, std::shared_ptr<corvail::OutputCapture>>> captures;
  for (const corvail::ObjectInfo& o : inRig.host->ListObjects()) {
    // Captures record from their making on: made now, they show where the route plays.
    if (!o.fromPlugIn && o.classID == kCorvailDeviceClassID) captures.emplace_back(o.id, inRig.host->GetCapture(o.id, 0));
  }
  {
    const Client client(inRig.device, Square, nullptr);
    if (!client.Started()) return 0;
    pluginroute::Settle(*inRig.host, inRig.plugIn);
    inRig.host->StepDevice(loadedplugin::RouteAggregate(*inRig.host), 4);
  }
  for (const auto& [id, capture] : captures) {
    if (capture != nullptr && capture->FramesReceived() > 0) return id;
  }
  return 0;
}

// Seconds a stepped batch took on the device whose IO the stepped device runs; negative on failure.
// What the start set going in the plug-in and the host is done before the batch: it would run
// beside the batch on other threads.
double StepBatch(Rig& rig, CorvailObjectID inDevice, CorvailObjectID inStepped) {
  const Client client(inDevice, Square, nullptr);
  if (!client.Started()) return -1;
  pluginroute::Settle(*rig.host, rig.plugIn);
  if (!rig.host->StepDevice(inStepped, 2)) return -1;
  FreshCaptures(rig, kBatch);
  const Clock::time_point start = Clock::now();
  const bool stepped = rig.host->StepDevice(inStepped, kBatch);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return stepped ? seconds : -1;
}

// The route aggregate the plug-in's device runs on now (a start may bring a new one).
CorvailObjectID PlugInStepped(Rig& rig) {
  rig.aggregate = loadedplugin::RouteAggregate(*rig.host);
  return rig.aggregate;
}

void Report(benchmark::State& state, double inPlugIn, double inHost, double inCycles, const char* inUnit) {
  const double plugIn = inPlugIn / inCycles * 1e9;
  const double host = inHost / inCycles * 1e9;
  state.counters[std::string("plugin_") + inUnit + "_per_cycle"] = plugIn;
  state.counters[std::string("host_") + inUnit + "_per_cycle"] = host;
  state.counters[std::string("added_") + inUnit + "_per_cycle"] = plugIn - host;
  state.counters["added_ratio"] = host > 0 ? (plugIn - host) / host : 0.0;
}

void BM_PlugInCycleVsHost(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.device == 0 || rig.hardware == 0 || !UseFrames(rig, static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("no plug-in device, no hardware, or a refused cycle size");
    return;
  }
  double plugIn = 0;
  double host = 0;
  for (auto _ : state) {
    const double took[4] = {StepBatch(rig, rig.device, PlugInStepped(rig)), StepBatch(rig, rig.hardware, rig.hardware),
                            StepBatch(rig, rig.hardware, rig.hardware), StepBatch(rig, rig.device, PlugInStepped(rig))};
    if (*std::min_element(took, took + 4) < 0) {
      state.SkipWithError("a batch did not run");
      return;
    }
    plugIn += took[0] + took[3];
    host += took[1] + took[2];
    state.SetIterationTime((took[0] + took[3]) / 2);
  }
  Report(state, plugIn, host, static_cast<double>(state.iterations()) * 2 * kBatch, "ns");
}
BENCHMARK(BM_PlugInCycleVsHost)->Arg(512)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The IO thread's CPU time at the same place of every cycle, from its warm-up cycles to the end of
// the counted ones.
struct CpuProbe {
  explicit CpuProbe(uint32_t inCounted) : counted(inCounted), stamps(inCounted + 1, 0) {}
  const uint32_t warm = 8;
  const uint32_t counted;
  std::vector<int64_t> stamps;  // sized before the start: the IO thread only writes into it
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> done{false};
};

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

CorvailStatus SquareOnTheClock(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                               CorvailBufferList* out, const CorvailTimeStamp*, void* data) {
  auto* probe = static_cast<CpuProbe*>(data);
  const uint32_t call = probe->calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (call >= probe->warm && call <= probe->warm + probe->counted) {
    probe->stamps[call - probe->warm] = ThreadCpuNs();
    if (call == probe->warm + probe->counted) probe->done.store(true, std::memory_order_release);
  }
  loadedplugin::PlaySquare(out);
  return 0;
}

// CPU nanoseconds of the counted cycles on the real-time clock, each cycle's appended to ioCycles;
// negative on failure.
double RealTimeRun(Rig& rig, CorvailObjectID inDevice, uint32_t inCycles, std::vector<double>* ioCycles) {
  CpuProbe probe(inCycles);
  FreshCaptures(rig, probe.warm + inCycles + 16);
  rig.host->SetClockMode(corvail::ClockMode::kRealTime);
  {
    const Client client(inDevice, SquareOnTheClock, &probe);
    rig.host->SetClockMode(corvail::ClockMode::kStepped);  // for the next start; this one runs on
    if (!client.Started()) return -1;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(100 + (probe.warm + inCycles) * rig.frames * 1000 / 48000 * 2);
    while (!probe.done.load(std::memory_order_acquire)) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (uint32_t i = 1; i <= inCycles; ++i) ioCycles->push_back(static_cast<double>(probe.stamps[i] - probe.stamps[i - 1]));
  return static_cast<double>(probe.stamps[inCycles] - probe.stamps[0]);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// What one read of the thread's CPU clock costs: every counted cycle holds one.
double ClockReadNs() {
  std::vector<double> reads;
  for (int i = 0; i < 1000; ++i) {
    const int64_t from = ThreadCpuNs();
    reads.push_back(static_cast<double>(ThreadCpuNs() - from));
  }
  return Median(std::move(reads));
}

void BM_PlugInCycleVsHost_RealTime(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.device == 0 || rig.hardware == 0 || !UseFrames(rig, static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("no plug-in device, no hardware, or a refused cycle size");
    return;
  }
  // About half a second of cycles per run.
  const uint32_t cycles = std::max<uint32_t>(48, 24000 / rig.frames);
  double plugIn = 0;
  double host = 0;
  std::vector<double> plugInCycles;
  std::vector<double> hostCycles;
  for (auto _ : state) {
    const double took[4] = {RealTimeRun(rig, rig.device, cycles, &plugInCycles), RealTimeRun(rig, rig.hardware, cycles, &hostCycles),
                            RealTimeRun(rig, rig.hardware, cycles, &hostCycles), RealTimeRun(rig, rig.device, cycles, &plugInCycles)};
    if (*std::min_element(took, took + 4) < 0) {
      state.SkipWithError("a run on the real-time clock did not finish");
      return;
    }
    plugIn += took[0] + took[3];
    host += took[1] + took[2];
    state.SetIterationTime((took[0] + took[3]) / 2 / 1e9);
  }
  const double counted = static_cast<double>(state.iterations()) * 2 * cycles;
  Report(state, plugIn / 1e9, host / 1e9, counted, "cpu_ns");
  state.counters["ratio"] = host > 0 ? plugIn / host : 0.0;
  // The typical cycle: a sleep that an interrupt or a preemption lengthened weighs no more than
  // any other. The clock read each counted cycle holds is taken off both sides.
  const double read = ClockReadNs();
  const double plugInMedian = Median(std::move(plugInCycles)) - read;
  const double hostMedian = Median(std::move(hostCycles)) - read;
  state.counters["clock_read_ns"] = read;
  state.counters["plugin_median_cpu_ns"] = plugInMedian;
  state.counters["host_median_cpu_ns"] = hostMedian;
  state.counters["added_median_cpu_ns"] = plugInMedian - hostMedian;
  state.counters["median_ratio"] = hostMedian > 0 ? plugInMedian / hostMedian : 0.0;
}
BENCHMARK(BM_PlugInCycleVsHost_RealTime)->Arg(512)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Written before every cycle: larger than any last-level cache of the machines this runs on.
std::vector<uint8_t>& EvictionBuffer() {
  static std::vector<uint8_t> buffer(size_t{128} << 20);
  return buffer;
}

void Evict() {
  std::vector<uint8_t>& buffer = EvictionBuffer();
  for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<uint8_t>(buffer[i] + 1);
  benchmark::ClobberMemory();
}

// Seconds of the single steps of a batch, each after the caches were evicted; negative on failure.
double ColdSteps(Rig& rig, CorvailObjectID inDevice, bool inPlugIn, uint32_t inCycles) {
  FreshCaptures(rig, inCycles);
  const Client client(inDevice, Square, nullptr);
  if (!client.Started()) return -1;
  const CorvailObjectID stepped = inPlugIn ? PlugInStepped(rig) : inDevice;
  double seconds = 0;
  for (uint32_t i = 0; i < inCycles; ++i) {
    Evict();
    const Clock::time_point start = Clock::now();
    if (!rig.host->StepDevice(stepped, 1)) return -1;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return seconds;
}

void BM_PlugInCycleVsHost_Cold(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.device == 0 || rig.hardware == 0 || !UseFrames(rig, static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("no plug-in device, no hardware, or a refused cycle size");
    return;
  }
  constexpr uint32_t kCycles = 32;
  double plugIn = 0;
  double host = 0;
  for (auto _ : state) {
    const double took[4] = {ColdSteps(rig, rig.device, true, kCycles), ColdSteps(rig, rig.hardware, false, kCycles),
                            ColdSteps(rig, rig.hardware, false, kCycles), ColdSteps(rig, rig.device, true, kCycles)};
    if (*std::min_element(took, took + 4) < 0) {
      state.SkipWithError("a cold step did not run");
      return;
    }
    plugIn += took[0] + took[3];
    host += took[1] + took[2];
    state.SetIterationTime((took[0] + took[3]) / 2);
  }
  Report(state, plugIn, host, static_cast<double>(state.iterations()) * 2 * kCycles, "ns");
}
BENCHMARK(BM_PlugInCycleVsHost_Cold)->Arg(512)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A load in a process of its own: the seconds the child reports, negative on failure.
double LoadInChild() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  char flag[sizeof kLoadChild];
  std::memcpy(flag, kLoadChild, sizeof kLoadChild);
  char* arguments[] = {self, flag, nullptr};
  pid_t child = 0;
  const bool spawned = length > 0 && posix_spawn(&child, self, &actions, nullptr, arguments, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char chunk[256];
  for (ssize_t got; spawned && (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  if (!spawned || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(text.c_str());
}

void BM_LoadToFirstRoute(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double seconds = LoadInChild();
    if (seconds <= 0) {
      state.SkipWithError("the child process did not load the plug-in");
      return;
    }
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_LoadToFirstRoute)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child's part: one load, its seconds on standard output.
int LoadChild() {
  std::string error;
  // The product's tuning files, as orvex-host finds them; a root already set wins.
  setenv("ORVEX_TUNING_ROOT", ORVEX_BENCH_TUNINGS, 0);
  loadedplugin::LoadedPlugIn loaded = loadedplugin::Load(ORVEX_BENCH_PRODUCT, ORVEX_BENCH_PLUGIN, &error);
  if (loaded.host == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%.9f\n", loaded.loadSeconds);
  std::fflush(stdout);
  loaded.host->UnloadPlugIns();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kLoadChild) == 0) return LoadChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
