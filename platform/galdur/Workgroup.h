// Workgroup intervals for IO threads. Create, Retain, Release and IsIssued run on ordinary
// threads (the registry mutex guards the set of live intervals); Start, Update, Finish, Join
// and Leave are realtime-safe (atomics only) and run on IO threads. Linux has no such
// scheduler object, so an interval keeps bookkeeping only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace galdur {

// Results of the interval calls.
enum WorkgroupStatus : int {
  kWorkgroupOK = 0,
  kWorkgroupAlreadyStarted = 1,  // Start while an interval is open
  kWorkgroupNotStarted = 2,      // Update or Finish without an open interval
  kWorkgroupBadDeadline = 3,     // a deadline before the start
  kWorkgroupAlreadyJoined = 4,   // this thread joined already
  kWorkgroupNotJoined = 5,       // Leave without Join
  kWorkgroupTooManyJoins = 6,    // this thread is in too many intervals at once
};

class WorkgroupInterval {
 public:
  // Like the scheduler it stands for, the process gets a bounded number of intervals.
  static constexpr int kMaxLiveIntervals = 64;

  // Reference count 1, to be released by the creator; null while kMaxLiveIntervals created
  // intervals are alive.
  static WorkgroupInterval* Create(const char* name, const char* workloadIdentifier);
  // The interval used when no other exists; Retain and Release do nothing to it.
  static WorkgroupInterval* Default();
  // For handles that arrive as raw 8-byte values: true only for live intervals made here.
  static bool IsIssued(const void* candidate);

  void Retain();
  void Release();

  const std::string& Name() const { return mName; }
  const std::string& WorkloadIdentifier() const { return mWorkload; }
  bool IsDefault() const { return this == Default(); }

  // Times are host-clock nanoseconds.
  int Start(std::uint64_t startNs, std::uint64_t deadlineNs) noexcept;
  int Update(std::uint64_t deadlineNs) noexcept;
  int Finish() noexcept;

  // A thread joins at most once; Leave on the same thread ends it.
  int Join() noexcept;
  int Leave() noexcept;

  std::uint64_t FinishedIntervals() const noexcept { return mFinished.load(std::memory_order_relaxed); }
  std::uint64_t Deadline() const noexcept { return mDeadline.load(std::memory_order_relaxed); }
  int JoinedThreads() const noexcept { return mJoined.load(std::memory_order_relaxed); }

 private:
  WorkgroupInterval(std::string name, std::string workload, bool isDefault);
  ~WorkgroupInterval() = default;

  const std::string mName;
  const std::string mWorkload;
  const bool mIsDefault;
  std::atomic<int> mReferences{1};
  std::atomic<bool> mOpen{false};
  std::atomic<std::uint64_t> mStart{0};
  std::atomic<std::uint64_t> mDeadline{0};
  std::atomic<std::uint64_t> mFinished{0};
  std::atomic<int> mJoined{0};
};

}  // namespace galdur
