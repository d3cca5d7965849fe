// The host clock and the timeline of one running device.
// Threads: Start() runs under the owning IO engine's control mutex while the IO thread is not
// running; every other call is lock-free and safe on any thread, the IO thread included.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace corvail {

// How an IO thread is paced. Real time sleeps until each cycle's deadline; as fast as possible
// runs cycles back to back; stepped runs a cycle only when a test asks for one.
enum class ClockMode : uint8_t { kRealTime, kAsFastAsPossible, kStepped };

const char* ClockModeName(ClockMode mode) noexcept;
// Accepts "realtime", "fast", "stepped"; false for anything else.
bool ParseClockMode(const std::string& text, ClockMode* mode) noexcept;

// Host time: dispatch::HostTimeNanoseconds(), nanoseconds of the monotonic clock (time base 1/1).
// The IO thread's real-time waits use std::chrono::steady_clock, the same clock on Linux.
uint64_t HostTimeNow() noexcept;

// Host time where the simulated timeline of a stepped clock begins.
constexpr uint64_t kSimulatedHostTimeOrigin = 1000000000ULL;

// Maps sample time <-> host time for one run of a device: sample 0 is at the anchor host time.
// In real time the anchor is the real host time at start and cycle n is due at the host time
// of its first sample. As fast as possible anchors on the real host time too, but the timeline
// then advances by one period per cycle, ahead of the wall clock. Stepped keeps a simulated host
// time that starts at kSimulatedHostTimeOrigin and only advances as cycles run, across starts.
class IOClock {
 public:
  explicit IOClock(ClockMode mode) noexcept;

  ClockMode Mode() const noexcept { return mode_.load(std::memory_order_acquire); }
  void SetMode(ClockMode mode) noexcept { mode_.store(mode, std::memory_order_release); }

  // Begins a run: sample time 0 is now (real or simulated).
  void Start(double sampleRate) noexcept;
  bool IsStarted() const noexcept { return started_.load(std::memory_order_acquire); }
  void Stop() noexcept { started_.store(false, std::memory_order_release); }

  double SampleRate() const noexcept { return rate_.load(std::memory_order_acquire); }
  uint64_t AnchorHostTime() const noexcept { return anchor_.load(std::memory_order_acquire); }

  uint64_t HostTimeOfSample(double sampleTime) const noexcept;
  double SampleTimeOfHost(uint64_t hostTime) const noexcept;

  // Host time now: the real monotonic clock in real time, else the simulated timeline.
  uint64_t Now() const noexcept;
  // The sample time now: exact on a simulated timeline (the end of the last cycle).
  double NowSampleTime() const noexcept;
  // The IO thread reports that the cycle ending at this sample time is done.
  void AdvanceTo(double endSampleTime) noexcept;

 private:
  // Atomic so that time questions racing a restart read whole values.
  std::atomic<ClockMode> mode_;
  std::atomic<bool> started_{false};
  std::atomic<double> rate_{48000.0};
  std::atomic<uint64_t> anchor_{0};
  std::atomic<uint64_t> simulatedNow_{kSimulatedHostTimeOrigin};
  std::atomic<double> simulatedSample_{0.0};
};

}  // namespace corvail
