// The host's own cost per IO cycle: a stepped device of one 2-channel input and one 2-channel
// output stream at 512 frames, a sine on the input, a capture on the output, and one IO procedure
// that copies input to output. What remains is the engine: pacing hand-off, input rendering,
// buffer preparation, the call, mixing and capture.
// BM_WakeLateness_*: how late a thread at the IO threads' fixed priority wakes for a deadline
// every 512 frames at 48 kHz, paced by a condition variable's timed wait and by an
// absolute-deadline sleep (as the engine paces its real-time clock, there on a timerfd);
// median_us and p99_us of 200 wakes.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CopyingDevice.h"
#include "corvail/IOEngine.h"

namespace {

using namespace corvail;

constexpr uint32_t kFrames = 512;

using benchio::CopyInputToOutput;
using benchio::FloatStereo;
using benchio::kChannels;
using benchio::kRate;

struct Device {
  Device() {
    config = benchio::CopyingDeviceConfig(kFrames);
    config.outputStreams[0].endpoint->capture = capture = std::make_shared<OutputCapture>();
    capture->Reset(kChannels, kRate, 4096 * kFrames);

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

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Microseconds late of each wake for deadlines a cycle apart, on a thread at the IO priority.
template <class Sleep>
std::vector<double> WakeLateness(Sleep inSleepUntil) {
  constexpr int kWakes = 200;
  const int64_t period = static_cast<int64_t>(kFrames / kRate * 1e9);
  std::vector<double> late;
  late.reserve(kWakes);
  std::thread thread([&] {
    sched_param param{};
    param.sched_priority = IOEngine::kRealtimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    int64_t due = MonotonicNs() + period;
    for (int i = 0; i < kWakes; ++i, due += period) {
      inSleepUntil(due);
      late.push_back(static_cast<double>(MonotonicNs() - due) / 1e3);
    }
  });
  thread.join();
  return late;
}

void ReportLateness(benchmark::State& state, std::vector<double> inLate) {
  std::sort(inLate.begin(), inLate.end());
  state.counters["median_us"] = inLate[inLate.size() / 2];
  state.counters["p99_us"] = inLate[inLate.size() * 99 / 100];
  state.SetIterationTime(inLate[inLate.size() / 2] / 1e6);
}

void BM_WakeLateness_ConditionVariable(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<double> late;
  for (auto _ : state) {
    late = WakeLateness([&](int64_t inDue) {
      const auto due = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(inDue));
      std::unique_lock<std::mutex> lock(mutex);
      while (std::chrono::steady_clock::now() < due) wake.wait_until(lock, due);
    });
  }
  ReportLateness(state, late);
}
BENCHMARK(BM_WakeLateness_ConditionVariable)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WakeLateness_AbsoluteSleep(benchmark::State& state) {
  std::vector<double> late;
  for (auto _ : state) {
    late = WakeLateness([](int64_t inDue) {
      const timespec due{static_cast<time_t>(inDue / 1000000000), static_cast<long>(inDue % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
      }
    });
  }
  ReportLateness(state, late);
}
BENCHMARK(BM_WakeLateness_AbsoluteSleep)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
