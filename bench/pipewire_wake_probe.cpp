// The host's IO thread against a PipeWire daemon's graph in one run: how late each wakes for its
// cycles' due times. Ours: a real-time IOEngine (the one orvex-host runs per device) at 48 kHz
// with a copying procedure. PipeWire's: a filter that is always processed, on the graph of a
// running daemon's timer driver; each cycle reads the monotonic clock against the cycle's
// deadline (the driver's clock time), so it holds the daemon's wake-up and the hop to the client.
// Both run at the same priority: PipeWire's data thread is raised on its first cycle to the IO
// engine's SCHED_FIFO priority (a client's configuration may load no real-time module), and the
// summary says which policy each side ran at.
// Not a CI benchmark: built only with -DORVEX_PIPEWIRE_PROBE=ON where libpipewire is found, run by
// hand against a daemon started beside it.
// Usage: pipewire_wake_probe [frames (512)] [seconds (20)]
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "CopyingDevice.h"
#include "corvail/IOEngine.h"

namespace {

using namespace corvail;

using benchio::CopyInputToOutput;
using benchio::FloatStereo;
using benchio::kRate;

std::shared_ptr<IOEngine> StartEngine(uint32_t frames, CorvailDeviceIOProcID& id) {
  const IOConfig config = benchio::CopyingDeviceConfig(frames);
  IODeviceHooks hooks;
  hooks.config = [config] { return config; };
  auto engine = std::make_shared<IOEngine>(std::move(hooks));
  engine->SetClockMode(ClockMode::kRealTime);
  if (engine->CreateIOProcID(CopyInputToOutput, nullptr, &id) != 0 || engine->Start(id) != 0) return nullptr;
  return engine;
}

struct PipeWireSide {
  pw_thread_loop* loop = nullptr;
  pw_filter* filter = nullptr;
  WakeLateness record;
  std::atomic<bool> counting{false};
  uint32_t quantum = 0;
  std::atomic<int> policy{-1};  // the data thread's, once raised (or refused)
};

// The calling thread's scheduling policy after asking for the IO engine's real-time priority.
int RaiseToEnginePriority() {
  sched_param param{};
  param.sched_priority = IOEngine::kRealtimePriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  int policy = SCHED_OTHER;
  pthread_getschedparam(pthread_self(), &policy, &param);
  return policy;
}

const char* PolicyName(int policy) {
  return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_RR ? "SCHED_RR" : "normal priority";
}

void OnProcess(void* data, spa_io_position* position) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  auto* side = static_cast<PipeWireSide*>(data);
  // Raised once, long before counting starts: the syscall is not in a counted wake-up.
  if (side->policy.load(std::memory_order_relaxed) < 0) side->policy.store(RaiseToEnginePriority(), std::memory_order_relaxed);
  if (position == nullptr) return;
  const int64_t nowNs = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  if (!side->counting.load(std::memory_order_acquire)) return;
  side->record.Record(nowNs - static_cast<int64_t>(position->clock.nsec));
  side->quantum = static_cast<uint32_t>(position->clock.duration);
}

const pw_filter_events kFilterEvents = [] {
  pw_filter_events events{};
  events.version = PW_VERSION_FILTER_EVENTS;
  events.process = OnProcess;
  return events;
}();

void Print(const char* who, const WakeLateness& record) {
  std::printf("%-10s wakes %7llu  median %4u us  p99 %4u us  p99.9 %4u us  max %5u us\n", who,
              static_cast<unsigned long long>(record.Count()), record.PercentileUs(0.5), record.PercentileUs(0.99),
              record.PercentileUs(0.999), record.PercentileUs(1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t frames = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 512;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  pw_init(&argc, &argv);

  PipeWireSide side;
  side.loop = pw_thread_loop_new("wake-probe", nullptr);
  const std::string latency = std::to_string(frames) + "/48000";
  pw_thread_loop_lock(side.loop);
  side.filter = pw_filter_new_simple(pw_thread_loop_get_loop(side.loop), "wake-probe",
                                     pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Filter",
                                                       PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_LATENCY, latency.c_str(),
                                                       PW_KEY_NODE_ALWAYS_PROCESS, "true", PW_KEY_NODE_WANT_DRIVER, "true",
                                                       PW_KEY_NODE_FORCE_QUANTUM, std::to_string(frames).c_str(), nullptr),
                                     &kFilterEvents, &side);
  if (side.filter == nullptr || pw_filter_connect(side.filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
    std::fprintf(stderr, "no PipeWire filter: is a daemon running?\n");
    return 1;
  }
  pw_thread_loop_unlock(side.loop);
  if (pw_thread_loop_start(side.loop) < 0) return 1;

  auto ours = std::make_shared<WakeLateness>();
  CorvailDeviceIOProcID id = nullptr;
  std::shared_ptr<IOEngine> engine = StartEngine(frames, id);
  if (!engine) {
    std::fprintf(stderr, "the IO engine did not start\n");
    return 1;
  }
  // Both count from here: the start of either side is not a wake-up of the steady state.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  engine->RecordWakeLateness(ours);
  side.counting.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  engine->Stop(id);
  engine.reset();

  pw_thread_loop_lock(side.loop);
  pw_filter_destroy(side.filter);
  pw_thread_loop_unlock(side.loop);
  pw_thread_loop_stop(side.loop);
  pw_thread_loop_destroy(side.loop);
  pw_deinit();

  // Ours asks the same from the thread that launches the IO thread; a thread of this process shows
  // whether that right is there.
  int ourPolicy = SCHED_OTHER;
  std::thread([&ourPolicy] { ourPolicy = RaiseToEnginePriority(); }).join();
  std::printf("%u frames at 48 kHz (PipeWire's quantum %u), %d s\n", frames, side.quantum, seconds);
  std::printf("priority: orvex %s, pipewire %s (%d asked of both)\n", PolicyName(ourPolicy),
              PolicyName(side.policy.load()), IOEngine::kRealtimePriority);
  Print("orvex", *ours);
  Print("pipewire", side.record);
  return side.record.Count() > 0 && ours->Count() > 0 ? 0 : 1;
}
