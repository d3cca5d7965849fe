// The IO engine of one simulated device or aggregate: IO procedure IDs, start/stop, the IO thread
// and its clock, time questions, per-procedure stream usage.
// Threads: client threads call everything; the IO thread runs the cycles and may call Start, Stop,
// DestroyIOProcID and the time calls from inside a procedure. Locks: lifeMutex_ serialises start
// and stop of the thread (never taken on the IO thread); mutex_ guards the procedure table (held
// briefly, never while calling out or waiting; on the IO thread only when a procedure calls in);
// paceMutex_ paces the thread between cycles. A cycle itself reads atomics only.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "corvail/Clock.h"
#include "corvail/CorvailTypes.h"
#include "corvail/IOSamples.h"
#include "corvail/SimDevice.h"

namespace corvail {

// What the engine needs of its device. Both are called on client threads with no engine lock
// held; runningChanged also at the end of a run on the IO thread, after its last cycle.
struct IODeviceHooks {
  std::function<IOConfig()> config;      // the layout for the next run, taken at each start
  std::function<void()> runningChanged;  // 'goin' changed: announce it
};

// How late a real-time clock's IO thread woke for its cycles' due times, in microsecond buckets
// (the last one holds every later wake-up). Written by that IO thread alone; read at any time.
class WakeLateness {
 public:
  static constexpr size_t kBuckets = 10001;
  void Record(int64_t lateNs) noexcept;
  uint64_t Count() const noexcept;
  // The microseconds within which the fraction `p` (0 to 1) of the wake-ups came; 0 when empty.
  uint32_t PercentileUs(double p) const noexcept;

 private:
  std::array<std::atomic<uint32_t>, kBuckets> buckets_{};
};

// When the host owns the engine through a shared_ptr, the IO thread holds a reference while it
// runs, so that a device dropped during a cycle (say, from inside a procedure) is destroyed only
// once that thread has left its cycle; the thread then notices it is the last owner and ends.
class IOEngine final : public DeviceIOEngine, public std::enable_shared_from_this<IOEngine> {
 public:
  // Capacity of the procedure table of one device.
  static constexpr size_t kMaxIOProcs = 64;
  // SCHED_FIFO priority of a real-time clock's IO thread: below the kernel's own real-time
  // threads (interrupt threads run at 50), as a real audio server's IO threads are.
  static constexpr int kRealtimePriority = 40;

  explicit IOEngine(IODeviceHooks hooks);
  ~IOEngine() override;

  CorvailStatus CreateIOProcID(CorvailDeviceIOProc proc, void* clientData, CorvailDeviceIOProcID* outID) override;
  CorvailStatus CreateIOProcIDWithBlock(CorvailDispatchQueue queue, CorvailDeviceIOBlock block,
                                        CorvailDeviceIOProcID* outID) override;
  CorvailStatus DestroyIOProcID(CorvailDeviceIOProcID id) override;
  CorvailStatus Start(CorvailDeviceIOProcID id) override;
  CorvailStatus StartAtTime(CorvailDeviceIOProcID id, CorvailTimeStamp* ioRequestedStartTime,
                            uint32_t flags) override;
  CorvailStatus Stop(CorvailDeviceIOProcID id) override;
  CorvailStatus GetCurrentTime(CorvailTimeStamp* outTime) override;
  CorvailStatus TranslateTime(const CorvailTimeStamp* inTime, CorvailTimeStamp* outTime) override;
  CorvailStatus GetNearestStartTime(CorvailTimeStamp* ioRequestedStartTime, uint32_t flags) override;

  bool IsRunning() const override { return running_.load(std::memory_order_acquire); }

  CorvailStatus GetStreamUsage(CorvailDeviceIOProcID id, bool isInput, std::vector<uint32_t>* outFlags) override;
  CorvailStatus SetStreamUsage(CorvailDeviceIOProcID id, bool isInput, const std::vector<uint32_t>& flags) override;

  void SetClockMode(ClockMode mode) override { mode_.store(mode, std::memory_order_release); }
  void RecordCycleTimes(std::shared_ptr<CycleTimes> record) override {
    std::atomic_store(&cycleTimesSetting_, std::move(record));
  }
  bool Step(uint32_t cycles) override;
  uint64_t CyclesRun() const override { return cyclesDone_.load(std::memory_order_acquire); }

  // True on this engine's IO thread while it runs.
  bool IsIOThread() const noexcept;

  // Real-time runs record their wake-ups into `record` (null: none) from the next cycle on.
  void RecordWakeLateness(std::shared_ptr<WakeLateness> record);

  // Test seam (null: none): runs on the calling thread right after a Stop or DestroyIOProcID has
  // marked its procedure quiet, with the procedure table locked; it may step the clock and call
  // nothing else of the engine. Lets a test run a whole cycle at that point of a stop.
  void SetQuietSeamForTesting(std::function<void()> seam);

 private:
  struct Entry;
  struct Stream {
    IOStreamConfig config;
    SampleLayout layout;
    uint32_t bytes = 0;                 // one cycle
    std::unique_ptr<double[]> buffer;   // the stream's IO buffer (double keeps 8-byte alignment)
    std::vector<float> mix;             // output: the sum of every procedure's output
    std::shared_ptr<InputSource> source;
    std::shared_ptr<OutputCapture> capture;
    std::vector<std::shared_ptr<OutputElement>> elements;
    std::vector<StreamEndpoint> mirrors;  // outputs: the other devices of a broadcast stack
    // The device's sidetone path: an output plays what the input at sidetoneInput heard (when
    // that input runs in this engine), which keeps its cycle in `heard`.
    std::shared_ptr<Sidetone> sidetone;
    size_t sidetoneInput = SIZE_MAX;
    std::vector<float> heard;
    // The first stream of the same device stream (a device listed in two stacks): an input
    // copies what that one rendered, an output sums into it, which plays the cycle once for
    // all of them; the stream's own index otherwise.
    size_t sharedOwner = 0;
  };

  Entry* FindLocked(CorvailDeviceIOProcID id) const;
  CorvailStatus AddEntry(std::unique_ptr<Entry> entry, CorvailDeviceIOProcID* outID);
  // Shared by Start and StartAtTime: request null = start now.
  CorvailStatus StartEntry(CorvailDeviceIOProcID id, CorvailTimeStamp* request);
  bool ShouldRunLocked() const { return startedCount_ + nullStarts_ > 0; }

  // Client threads, lifeMutex_ held, mutex_ not held. False when the thread could not start.
  bool LaunchLocked();
  // Returns once the thread either ended (joined) or runs without a pending stop (a procedure
  // started something again from inside the last cycle).
  void SettleLocked();
  // Wakes the IO thread after a flag it waits on changed (no lost wake-up).
  void Wake() const;
  // Waits until the IO thread is not inside a cycle (returns at once on the IO thread).
  void WaitForCycleBoundary() const;
  void FreeRetired();

  double NearestStartSample(const CorvailTimeStamp& request) const;
  void FillTimeStamp(double sampleTime, CorvailTimeStamp* out) const;

  void ThreadMain();
  // IO thread: nobody but the IO thread itself holds the engine any more.
  bool Orphaned() const noexcept { return keep_ && keep_.use_count() == 1; }
  bool WaitForCycle(uint64_t cycle);
  // IO thread, `pace` held on entry and on return (released while asleep): sleeps until `due` or
  // until stopping() holds after a Wake; returns the time it woke.
  template <class Stopping>
  std::chrono::steady_clock::time_point SleepUntil(std::chrono::steady_clock::time_point due,
                                                   std::unique_lock<std::mutex>& pace, Stopping&& stopping);
  // False when the run was stopped before the cycle called anything: then it did not happen.
  bool RunCycle(uint64_t cycle);
  // IO thread: one cycle's mix into a capture and the elements that hear it.
  void Play(const std::vector<float>& mix, const std::shared_ptr<OutputCapture>& capture,
            const std::vector<std::shared_ptr<OutputElement>>& elements) noexcept;
  void CallEntry(Entry& entry, const CorvailTimeStamp& time);
  // Sets each stream's sharedOwner: the first stream of the same source, or of the same capture
  // and elements.
  static void FindSharedOwners(std::vector<Stream>& ioStreams, bool inIsInput);
  // Links each output with a sidetone path to the input that feeds it, after FindSharedOwners.
  void LinkSidetones();
  // IO thread: the sidetone into an output's mix while its path is on.
  void MixSidetone(Stream& ioOutput) noexcept;
  void BuildList(CorvailBufferList* list, std::vector<Stream>& streams, uint64_t offMask, bool zero) noexcept;

  void AnnounceRunning();

  IODeviceHooks hooks_;
  std::atomic<ClockMode> mode_{ClockMode::kAsFastAsPossible};
  std::shared_ptr<CycleTimes> cycleTimesSetting_;  // atomic_load / atomic_store
  IOClock clock_{ClockMode::kAsFastAsPossible};

  mutable std::mutex lifeMutex_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;                 // mutex_
  std::vector<std::pair<std::unique_ptr<Entry>, uint64_t>> retired_;  // mutex_; freed off the IO thread
  std::array<std::atomic<Entry*>, kMaxIOProcs> slots_{};        // read by the IO thread
  uint32_t startedCount_ = 0;                                   // mutex_
  std::function<void()> quietSeam_;                             // mutex_
  uint32_t nullStarts_ = 0;                                     // mutex_

  // The run: set up before the thread starts, read by the IO thread, torn down after it joined.
  std::thread thread_;
  std::shared_ptr<IOEngine> keep_;  // IO thread only
  std::atomic<std::thread::id> ioThread_{};
  CorvailObjectID deviceID_ = 0;
  uint32_t frames_ = 512;
  std::vector<Stream> inputs_;
  std::vector<Stream> outputs_;
  std::vector<float> scratch_;
  std::unique_ptr<double[]> inputListMemory_;
  std::unique_ptr<double[]> outputListMemory_;
  CorvailBufferList* inputList_ = nullptr;
  CorvailBufferList* outputList_ = nullptr;
  std::shared_ptr<CycleTimes> cycleTimes_;  // the setting at the start, or null

  std::atomic<bool> running_{false};      // 'goin'
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> announce_{true};
  std::atomic<bool> closing_{false};
  std::atomic<uint64_t> cycleSeq_{0};     // odd while a cycle runs
  std::atomic<uint64_t> cyclesBegun_{0};
  std::atomic<uint64_t> cyclesDone_{0};

  // Pacing of the IO thread (never held by anyone while calling out).
  mutable std::mutex paceMutex_;
  mutable std::condition_variable paceCv_;
  // The real-time clock's pacing: an absolute-deadline timer and the stop's wake-up (-1: refused,
  // then the condition variable's timed wait paces).
  int deadlineFd_ = -1;
  int wakeFd_ = -1;
  std::shared_ptr<WakeLateness> wakeRecord_;  // paceMutex_
  uint64_t stepsGranted_ = 0;  // paceMutex_
  bool startGate_ = false;     // paceMutex_: the start that launched the thread is complete
  bool threadDone_ = true;     // paceMutex_: no thread, or it has left its loop
};

}  // namespace corvail
