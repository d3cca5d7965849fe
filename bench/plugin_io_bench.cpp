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
// host_ns_per_cycle, added_ns_per_cycle (the median of each iteration's plug-in less host) and
// added_ratio (that over the host's), beside noise_ns_per_cycle, the half-width of the median's
// 95 % interval: added_is_noise is 1 when that interval holds zero. Each batch is timed on the IO
// thread, from the client's call in its first cycle to its call in the cycle after its last, after
// a warm-up of the whole benchmark.
// A route with a tuning strip (ORVEX_BENCH_STAGES) also gets its floor: the strip's set stages
// and the route's volume written plainly in the client's procedure on the hardware alone, run
// between the host's batches (floor_added_ns_per_cycle; on the real-time clock
// floor_added_median_cpu_ns, and added_over_floor, the route's added median cycle over it). The
// floor's output must match the route's (route_peak, floor_peak) or the benchmark fails.
// BM_PlugInCycleVsHost_RealTime: the same on the real-time clock, in CPU time of the IO thread per
// cycle (its data cold after every sleep, as on a device), three rounds of plug-in, host, host,
// plug-in runs an iteration: the same counters, and ratio (plug-in / host); the median cycle of
// each side too (plugin_median_cpu_ns, host_median_cpu_ns, median_ratio), which the sleeps that
// something else lengthened sway less; added_median_cpu_ns, the median of each plug-in run's
// median cycle less its neighbouring host run's, beside noise_median_cpu_ns, the half-width of its
// 95 % interval, and added_is_noise. The same from the host's IO engine, each cycle timed from the
// IO thread's wake-up to the cycle's end (plugin_median_cycle_ns, host_median_cycle_ns,
// added_median_cycle_ns, noise_median_cycle_ns; floor_added_median_cycle_ns and
// cycle_added_over_floor): the sleep and the wake-up, alike on both sides and the larger part of
// the CPU figure's spread, are not in it.
// BM_PlugInCycleVsHost_RealTimeAwake: the same with the runs held to one CPU and a thread spinning
// there at the idle policy, which runs only when nothing else would: the CPU never halts between
// cycles, so what a halted CPU loses (here, a virtual machine's: its caches, to other guests) is
// not in it.
// BM_PlugInCycleVsHost_Cold: one stepped cycle at a time after a buffer larger than the last-level
// cache was written, so that every cycle starts cold; the time of the step alone. The same
// counters as BM_PlugInCycleVsHost, the pairs being single steps: each plug-in step less the step
// at the same place of its neighbouring host batch.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoadedPlugInHost.h"
#include "PairedFigure.h"
#include "PlugInRoute.h"
#include "QuietLog.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using benchstats::Median;
using benchstats::PairedFigure;
using benchstats::PairedMedian;
constexpr uint32_t kBatch = 64;
constexpr char kLoadChild[] = "--orvex-load-child";

CorvailStatus Square(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                     CorvailBufferList* out, const CorvailTimeStamp*, void*) {
  loadedplugin::PlaySquare(out);
  return 0;
}

// The stages of the route's tuning strip that change the sound: the gain of every effect that is not
// bypassed and whose preset sets one (the others are flat), in chain order. Empty for a product
// whose route has no strip.
std::vector<float> SetStageGains() {
  std::vector<float> gains;
  const std::string strip = ORVEX_BENCH_STAGES;
  if (strip.empty()) return gains;
  const std::string path = std::string(ORVEX_BENCH_TUNINGS) + "/" + strip;
  QBPropertyListRef list = QBPropertyListCreateWithContentsOfFile(nullptr, path.c_str(), 0, nullptr, nullptr);
  if (list == nullptr) throw std::runtime_error("cannot read " + path);
  const auto value = [](QBTypeRef in, const char* key) -> QBTypeRef {
    if (in == nullptr || QBGetTypeID(in) != QBDictionaryGetTypeID()) return nullptr;
    QBStringRef name = QBStringCreateWithCString(nullptr, key, kQBStringEncodingUTF8);
    QBTypeRef found = QBDictionaryGetValue(static_cast<QBDictionaryRef>(in), name);
    QBRelease(name);
    return found;
  };
  const auto number = [](QBTypeRef in) {
    double n = 0;
    if (in != nullptr && QBGetTypeID(in) == QBNumberGetTypeID()) QBNumberGetValue(static_cast<QBNumberRef>(in), kQBNumberFloat64Type, &n);
    return n;
  };
  const auto strips = static_cast<QBArrayRef>(value(list, "strips"));
  for (QBIndex s = 0; s < QBArrayGetCount(strips); ++s) {
    const auto effects = static_cast<QBArrayRef>(value(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(strips, s)), "effects"));
    for (QBIndex e = 0; e < QBArrayGetCount(effects); ++e) {
      const auto effect = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(effects, e));
      const double decibels = number(value(value(effect, "mrpreset"), "gain"));
      if (number(value(effect, "bypass")) == 0 && decibels != 0) gains.push_back(static_cast<float>(std::pow(10.0, decibels / 20.0)));
    }
  }
  QBRelease(list);
  return gains;
}

// The floor: the set stages written plainly in the client's own procedure on the hardware alone,
// each channel taken out of the device's interleaved buffer into a run of its own (the chain's
// layout), every stage's gain applied in turn, then the volume the route plays at, and the result
// put back.
struct Floor {
  static constexpr uint32_t kChannels = 8;
  static constexpr uint32_t kFrames = 4096;
  std::vector<float> gains = SetStageGains();
  float volume = 1.0f;
  float runs[kChannels][kFrames] = {};

  // The volume that brings the stages to the loudest sample the route played of the square.
  void MatchRoute(float inRoutePeak) {
    float stages = 0.25f;
    for (const float gain : gains) stages *= gain;
    volume = inRoutePeak / stages;
    if (std::fabs(volume - 1.0f) < 1e-4f) volume = 1.0f;  // the route plays at full volume
  }
};

void RunStages(Floor& floor, CorvailBufferList* out) {
  for (uint32_t b = 0; out != nullptr && b < out->mNumberBuffers; ++b) {
    CorvailBuffer& buffer = out->mBuffers[b];
    const uint32_t channels = std::min(buffer.mNumberChannels, Floor::kChannels);
    if (channels == 0 || buffer.mData == nullptr) continue;
    const uint32_t frames = std::min<uint32_t>(buffer.mDataByteSize / sizeof(float) / buffer.mNumberChannels, Floor::kFrames);
    auto* samples = static_cast<float*>(buffer.mData);
    for (uint32_t c = 0; c < channels; ++c) {
      float* run = floor.runs[c];
      for (uint32_t f = 0; f < frames; ++f) run[f] = samples[f * buffer.mNumberChannels + c];
      for (const float gain : floor.gains) {
        for (uint32_t f = 0; f < frames; ++f) run[f] *= gain;
      }
      if (floor.volume != 1.0f) {
        for (uint32_t f = 0; f < frames; ++f) run[f] *= floor.volume;
      }
      for (uint32_t f = 0; f < frames; ++f) samples[f * buffer.mNumberChannels + c] = run[f];
    }
  }
}

Floor& TheFloor() {
  static Floor* floor = new Floor();
  return *floor;
}

// The client's calls in a stepped batch: when the first and the last counted one began. The
// batch is timed between them, on the IO thread, so that the wake-ups that start and end a step
// (tens of microseconds on a virtual machine, and different for each new IO thread) are in no
// side's cycles. With a floor, the client's procedure runs its stages too.
struct BatchProbe {
  explicit BatchProbe(Floor* inFloor) : floor(inFloor) {}
  Floor* floor;
  std::atomic<bool> counting{false};
  uint32_t calls = 0;
  Clock::time_point first;
  Clock::time_point last;
  double firstSample = 0;  // the cycles' output sample times: a cycle that missed the call still counts
  double lastSample = 0;
};

CorvailStatus SquareInBatch(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList* out, const CorvailTimeStamp* outTime, void* data) {
  auto* probe = static_cast<BatchProbe*>(data);
  if (probe->counting.load(std::memory_order_acquire) && outTime != nullptr) {
    const Clock::time_point now = Clock::now();
    if (probe->calls++ == 0) {
      probe->first = now;
      probe->firstSample = outTime->mSampleTime;
    }
    probe->last = now;
    probe->lastSample = outTime->mSampleTime;
  }
  loadedplugin::PlaySquare(out);
  if (probe->floor != nullptr) RunStages(*probe->floor, out);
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

// The rig at the benchmark's cycle size (its argument); null, the run skipped, when there is no
// plug-in device or hardware or the size is refused.
Rig* ReadyRig(benchmark::State& state) {
  Rig& rig = TheRig();
  if (rig.device == 0 || rig.hardware == 0 || !UseFrames(rig, static_cast<uint32_t>(state.range(0)))) {
    state.SkipWithError("no plug-in device, no hardware, or a refused cycle size");
    return nullptr;
  }
  return &rig;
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

// The loudest sample the hardware received since the captures were made fresh.
float HardwarePeak(Rig& rig) {
  const std::shared_ptr<corvail::OutputCapture> capture = rig.host->GetCapture(rig.hardware, 0);
  std::vector<float> peak;
  std::vector<float> rms;
  if (capture != nullptr) capture->Levels(&peak, &rms);
  return peak.empty() ? 0.0f : *std::max_element(peak.begin(), peak.end());
}

// Seconds kBatch stepped cycles took on the device whose IO the stepped device runs, from the
// client's call in the first to its call in the cycle after the last; negative on failure. What
// the start set going in the plug-in and the host is done before the batch: it would run beside
// the batch on other threads.
double StepBatch(Rig& rig, CorvailObjectID inDevice, CorvailObjectID inStepped, Floor* inFloor = nullptr) {
  BatchProbe probe(inFloor);
  const Client client(inDevice, SquareInBatch, &probe);
  if (!client.Started()) return -1;
  pluginroute::Settle(*rig.host, rig.plugIn);
  if (!rig.host->StepDevice(inStepped, 2)) return -1;
  FreshCaptures(rig, kBatch + 1);
  probe.counting.store(true, std::memory_order_release);
  // The step returns once the IO thread has run the cycles: their stamps are written by then.
  if (!rig.host->StepDevice(inStepped, kBatch + 1) || probe.calls < 2) return -1;
  const double cycles = (probe.lastSample - probe.firstSample) / rig.frames;
  if (cycles < 1) return -1;
  return std::chrono::duration<double>(probe.last - probe.first).count() * kBatch / cycles;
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

// The added cost as the median of each iteration's paired difference, and added_is_noise.
void ReportPaired(benchmark::State& state, std::vector<double> inAdded, double inHostNs) {
  if (inAdded.empty()) return;
  const PairedFigure added = PairedMedian(std::move(inAdded));
  state.counters["added_ns_per_cycle"] = added.median;
  state.counters["added_ratio"] = inHostNs > 0 ? added.median / inHostNs : 0.0;
  state.counters["noise_ns_per_cycle"] = added.noise;
  state.counters["added_is_noise"] = added.IsNoise() ? 1 : 0;
}

void BM_PlugInCycleVsHost(benchmark::State& state) {
  Rig* const ready = ReadyRig(state);
  if (ready == nullptr) return;
  Rig& rig = *ready;
  Floor& floor = TheFloor();
  const bool withFloor = !floor.gains.empty();
  double plugIn = 0;
  double host = 0;
  double floorSeconds = 0;
  std::vector<double> added;  // each iteration's plug-in less host, ns per cycle
  for (auto _ : state) {
    double took[6] = {StepBatch(rig, rig.device, PlugInStepped(rig)), StepBatch(rig, rig.hardware, rig.hardware), 0, 0, 0, 0};
    if (withFloor) {
      floor.MatchRoute(HardwarePeak(rig));
      took[2] = StepBatch(rig, rig.hardware, rig.hardware, &floor);
      took[3] = StepBatch(rig, rig.hardware, rig.hardware, &floor);
    }
    took[4] = StepBatch(rig, rig.hardware, rig.hardware);
    took[5] = StepBatch(rig, rig.device, PlugInStepped(rig));
    if (*std::min_element(took, took + 6) < 0) {
      state.SkipWithError("a batch did not run");
      return;
    }
    plugIn += took[0] + took[5];
    host += took[1] + took[4];
    floorSeconds += took[2] + took[3];
    added.push_back((took[0] + took[5] - took[1] - took[4]) / (2 * kBatch) * 1e9);
    state.SetIterationTime((took[0] + took[5]) / 2);
  }
  const double cycles = static_cast<double>(state.iterations()) * 2 * kBatch;
  Report(state, plugIn, host, cycles, "ns");
  ReportPaired(state, std::move(added), host / cycles * 1e9);
  if (withFloor) state.counters["floor_added_ns_per_cycle"] = (floorSeconds - host) / cycles * 1e9;
}
BENCHMARK(BM_PlugInCycleVsHost)->Arg(512)->Arg(64)->MinWarmUpTime(0.2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The IO thread's CPU time at the same place of every cycle, from its warm-up cycles to the end of
// the counted ones.
struct CpuProbe {
  CpuProbe(uint32_t inCounted, Floor* inFloor) : counted(inCounted), floor(inFloor), stamps(inCounted + 1, 0) {}
  const uint32_t warm = 8;
  const uint32_t counted;
  Floor* const floor;  // the set stages run in the procedure, or none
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
  if (probe->floor != nullptr) RunStages(*probe->floor, out);
  return 0;
}

// CPU nanoseconds of the counted cycles on the real-time clock, each cycle's appended to ioCycles;
// negative on failure. outCycleMedian: the median of the run's cycles after the warm-up, as its IO
// engine timed them. With a floor, the client's procedure runs its stages too.
double RealTimeRun(Rig& rig, CorvailObjectID inDevice, uint32_t inCycles, std::vector<double>* ioCycles,
                   double* outCycleMedian, Floor* inFloor = nullptr, float* outPeak = nullptr) {
  CpuProbe probe(inCycles, inFloor);
  FreshCaptures(rig, probe.warm + inCycles + 16);
  const auto times = std::make_shared<corvail::CycleTimes>(probe.warm + inCycles + 64);
  rig.host->SetClockMode(corvail::ClockMode::kRealTime);
  rig.host->RecordCycleTimes(times);
  {
    const Client client(inDevice, SquareOnTheClock, &probe);
    rig.host->SetClockMode(corvail::ClockMode::kStepped);  // for the next start; this one runs on
    rig.host->RecordCycleTimes(nullptr);
    if (!client.Started()) return -1;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(100 + (probe.warm + inCycles) * rig.frames * 1000 / 48000 * 2);
    while (!probe.done.load(std::memory_order_acquire)) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  for (uint32_t i = 1; i <= inCycles; ++i) ioCycles->push_back(static_cast<double>(probe.stamps[i] - probe.stamps[i - 1]));
  const std::vector<int64_t> timed = times->Recorded();
  if (timed.size() <= probe.warm) return -1;
  *outCycleMedian = Median(std::vector<double>(timed.begin() + probe.warm, timed.end()));
  if (outPeak != nullptr) *outPeak = HardwarePeak(rig);
  return static_cast<double>(probe.stamps[inCycles] - probe.stamps[0]);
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

// The median of the cycles a run appended to ioCycles from inFrom on.
double RunMedian(const std::vector<double>& inCycles, size_t inFrom) {
  return Median(std::vector<double>(inCycles.begin() + static_cast<std::ptrdiff_t>(inFrom), inCycles.end()));
}

void RealTimeCycles(benchmark::State& state) {
  Rig* const ready = ReadyRig(state);
  if (ready == nullptr) return;
  Rig& rig = *ready;
  Floor& floor = TheFloor();
  const bool withFloor = !floor.gains.empty();
  // About half a second of cycles per run; three rounds of plug-in, host, host, plug-in per
  // iteration, so that a run's own noise (where its thread lands, what else woke) is measured.
  const uint32_t cycles = std::max<uint32_t>(48, 24000 / rig.frames);
  constexpr int kRounds = 3;
  double plugIn = 0;
  double host = 0;
  double floorCpu = 0;
  std::vector<double> plugInCycles;
  std::vector<double> hostCycles;
  std::vector<double> floorCycles;
  std::vector<double> pairedAdded;  // each plug-in run's median cycle less its neighbouring host run's
  // The same of the cycles as the IO engine timed them: each run's median.
  std::vector<double> plugInTimed;
  std::vector<double> hostTimed;
  std::vector<double> floorTimed;
  std::vector<double> pairedTimed;
  float routePeak = 0;
  float floorPeak = 0;
  for (auto _ : state) {
    double iterationPlugIn = 0;
    for (int round = 0; round < kRounds; ++round) {
      const bool floorRound = withFloor && round == 0;
      // Plug-in, host, (floor, floor,) host, plug-in: drift and warming favour no side.
      // A run of the plug-in or the host alone, and its median cycle.
      const auto run = [&](CorvailObjectID inDevice, std::vector<double>& ioCycles, double& outMedian, double& outTimed,
                           float* outPeak = nullptr) {
        const size_t from = ioCycles.size();
        const double took = RealTimeRun(rig, inDevice, cycles, &ioCycles, &outTimed, nullptr, outPeak);
        outMedian = RunMedian(ioCycles, from);
        return took;
      };
      double took[6] = {0, 0, 0, 0, 0, 0};
      double medians[4] = {0, 0, 0, 0};
      double timed[6] = {0, 0, 0, 0, 0, 0};
      took[0] = run(rig.device, plugInCycles, medians[0], timed[0], floorRound ? &routePeak : nullptr);
      took[1] = run(rig.hardware, hostCycles, medians[1], timed[1]);
      if (floorRound) {
        floor.MatchRoute(routePeak);
        took[2] = RealTimeRun(rig, rig.hardware, cycles, &floorCycles, &timed[2], &floor, &floorPeak);
        took[3] = RealTimeRun(rig, rig.hardware, cycles, &floorCycles, &timed[3], &floor);
        floorTimed.insert(floorTimed.end(), {timed[2], timed[3]});
      }
      took[4] = run(rig.hardware, hostCycles, medians[2], timed[4]);
      took[5] = run(rig.device, plugInCycles, medians[3], timed[5]);
      if (*std::min_element(took, took + 6) < 0) {
        state.SkipWithError("a run on the real-time clock did not finish");
        return;
      }
      plugIn += took[0] + took[5];
      host += took[1] + took[4];
      floorCpu += took[2] + took[3];
      iterationPlugIn += took[0] + took[5];
      pairedAdded.push_back(medians[0] - medians[1]);
      pairedAdded.push_back(medians[3] - medians[2]);
      plugInTimed.insert(plugInTimed.end(), {timed[0], timed[5]});
      hostTimed.insert(hostTimed.end(), {timed[1], timed[4]});
      pairedTimed.insert(pairedTimed.end(), {timed[0] - timed[1], timed[5] - timed[4]});
    }
    state.SetIterationTime(iterationPlugIn / (2 * kRounds) / 1e9);
  }
  const double counted = static_cast<double>(state.iterations()) * 2 * kRounds * cycles;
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
  state.counters["median_ratio"] = hostMedian > 0 ? plugInMedian / hostMedian : 0.0;
  // The added median cycle from the paired runs, beside its interval: on a machine whose runs
  // differ by more than the goal, a figure inside it says nothing.
  const PairedFigure added = PairedMedian(std::move(pairedAdded));
  state.counters["added_median_cpu_ns"] = added.median;
  state.counters["noise_median_cpu_ns"] = added.noise;
  state.counters["added_is_noise"] = added.IsNoise() ? 1 : 0;
  const double hostTimedMedian = Median(hostTimed);
  const double plugInTimedMedian = Median(plugInTimed);
  const PairedFigure addedTimed = PairedMedian(std::move(pairedTimed));
  state.counters["plugin_median_cycle_ns"] = plugInTimedMedian;
  state.counters["host_median_cycle_ns"] = hostTimedMedian;
  state.counters["added_median_cycle_ns"] = addedTimed.median;
  state.counters["noise_median_cycle_ns"] = addedTimed.noise;
  if (!withFloor) return;
  // The floor beside the route: what its set stages add when written plainly, on the same clock.
  state.counters["route_peak"] = routePeak;
  state.counters["floor_peak"] = floorPeak;
  if (std::fabs(routePeak - floorPeak) > 1e-4f * std::max(routePeak, floorPeak)) {
    state.SkipWithError("the route does not sound as its set stages written plainly do");
    return;
  }
  const double floorMedian = Median(std::move(floorCycles)) - read;
  const double floorAdded = floorMedian - hostMedian;
  state.counters["floor_stages"] = static_cast<double>(floor.gains.size() + (floor.volume != 1.0f ? 1 : 0));
  state.counters["floor_added_cpu_ns_per_cycle"] = (floorCpu * kRounds - host) / counted;
  state.counters["floor_added_median_cpu_ns"] = floorAdded;
  state.counters["added_over_floor"] = floorAdded > 0 ? (plugInMedian - hostMedian) / floorAdded : 0.0;
  const double floorTimedAdded = Median(std::move(floorTimed)) - hostTimedMedian;
  state.counters["floor_added_median_cycle_ns"] = floorTimedAdded;
  state.counters["cycle_added_over_floor"] =
      floorTimedAdded > 0 ? (plugInTimedMedian - hostTimedMedian) / floorTimedAdded : 0.0;
}

void BM_PlugInCycleVsHost_RealTime(benchmark::State& state) { RealTimeCycles(state); }
BENCHMARK(BM_PlugInCycleVsHost_RealTime)->Arg(512)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// For its lifetime, the calling thread (and the IO threads it starts) held to the CPU it runs on,
// and a thread spinning there at the idle policy, which runs only when nothing else would.
class AwakeCpu {
 public:
  AwakeCpu() {
    if (sched_getaffinity(0, sizeof mAllowed, &mAllowed) != 0) return;
    mCpu = sched_getcpu();
    if (mCpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(mCpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    mHeld = true;
    mSpinner = std::thread([this] {
      const sched_param idle{};
      mIdlePolicy.store(pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle) == 0);
      mReady.store(true);
      while (!mStop.load(std::memory_order_relaxed)) {
      }
    });
    while (!mReady.load()) std::this_thread::yield();
  }
  ~AwakeCpu() {
    mStop.store(true);
    if (mSpinner.joinable()) mSpinner.join();
    if (mHeld) sched_setaffinity(0, sizeof mAllowed, &mAllowed);
  }
  AwakeCpu(const AwakeCpu&) = delete;
  AwakeCpu& operator=(const AwakeCpu&) = delete;
  // False unless the spinner runs at the idle policy on the held CPU.
  bool Awake() const { return mHeld && mIdlePolicy.load(); }
  int Cpu() const { return mCpu; }

 private:
  cpu_set_t mAllowed{};
  int mCpu = -1;
  bool mHeld = false;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mReady{false};
  std::atomic<bool> mIdlePolicy{false};
  std::thread mSpinner;
};

void BM_PlugInCycleVsHost_RealTimeAwake(benchmark::State& state) {
  const AwakeCpu awake;
  // A spinner at the normal policy would take the runs' time: none is better than that.
  if (!awake.Awake()) {
    state.SkipWithError("no CPU could be held awake at the idle policy");
    return;
  }
  state.counters["cpu"] = awake.Cpu();
  RealTimeCycles(state);
}
BENCHMARK(BM_PlugInCycleVsHost_RealTimeAwake)->Arg(512)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Seconds of the single steps of a batch, each after the caches were evicted, into outSteps;
// false on failure.
bool ColdSteps(Rig& rig, CorvailObjectID inDevice, bool inPlugIn, std::vector<double>& outSteps) {
  FreshCaptures(rig, static_cast<uint32_t>(outSteps.size()));
  const Client client(inDevice, Square, nullptr);
  if (!client.Started()) return false;
  const CorvailObjectID stepped = inPlugIn ? PlugInStepped(rig) : inDevice;
  for (double& seconds : outSteps) {
    Evict();
    const Clock::time_point start = Clock::now();
    if (!rig.host->StepDevice(stepped, 1)) return false;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return true;
}

void BM_PlugInCycleVsHost_Cold(benchmark::State& state) {
  Rig* const ready = ReadyRig(state);
  if (ready == nullptr) return;
  Rig& rig = *ready;
  constexpr size_t kCycles = 32;
  double plugIn = 0;
  double host = 0;
  // Each plug-in step less the step at the same place of its neighbouring host batch, ns: the
  // eviction makes single steps vary widely, and only the pairs' interval says how widely.
  std::vector<double> added;
  std::vector<std::vector<double>> steps(4, std::vector<double>(kCycles));
  for (auto _ : state) {
    const bool ran = ColdSteps(rig, rig.device, true, steps[0]) && ColdSteps(rig, rig.hardware, false, steps[1]) &&
                     ColdSteps(rig, rig.hardware, false, steps[2]) && ColdSteps(rig, rig.device, true, steps[3]);
    if (!ran) {
      state.SkipWithError("a cold step did not run");
      return;
    }
    for (size_t i = 0; i < kCycles; ++i) {
      added.push_back((steps[0][i] - steps[1][i]) * 1e9);
      added.push_back((steps[3][i] - steps[2][i]) * 1e9);
    }
    const auto sum = [](const std::vector<double>& inSteps) {
      return std::accumulate(inSteps.begin(), inSteps.end(), 0.0);
    };
    const double plugInTook = sum(steps[0]) + sum(steps[3]);
    plugIn += plugInTook;
    host += sum(steps[1]) + sum(steps[2]);
    state.SetIterationTime(plugInTook / 2);
  }
  const double cycles = static_cast<double>(state.iterations()) * 2 * kCycles;
  Report(state, plugIn, host, cycles, "ns");
  ReportPaired(state, std::move(added), host / cycles * 1e9);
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
  benchlog::LogErrorsOnlyUnlessAsked();
  if (argc == 2 && std::strcmp(argv[1], kLoadChild) == 0) return LoadChild();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
