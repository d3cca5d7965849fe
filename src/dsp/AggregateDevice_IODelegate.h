// Work an aggregate device's IO path hands to a helper around each IO start and stop; the DSP
// chains carry the delegates their configuration asks for and the aggregate runs them. The base
// also runs a host aggregate of the delegate's own while any aggregate using it runs IO.
// Threads: the threads that start and stop aggregates, the IO thread among them (a stop from
// inside the cycle). The start count is atomic; host starts and stops are serialised by a
// try-lock hand-off, so no caller ever waits for another.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "corvail/CorvailTypes.h"
#include "utilities/CheckedMutex.h"

namespace ox {

class AggregateDevice_IODelegate {
 public:
  // The host aggregate a delegate runs, with the IO procedure it runs it with: made by the
  // aggregates' layer, which owns the host's devices. Destroying it destroys both. Start and stop
  // answer the host's status and may run on an IO thread.
  class HostAggregate {
   public:
    virtual ~HostAggregate() = default;
    virtual CorvailStatus Start() = 0;
    virtual CorvailStatus Stop() = 0;
  };

  explicit AggregateDevice_IODelegate(std::string inName) : mName(std::move(inName)) {}
  virtual ~AggregateDevice_IODelegate();
  AggregateDevice_IODelegate(const AggregateDevice_IODelegate&) = delete;
  AggregateDevice_IODelegate& operator=(const AggregateDevice_IODelegate&) = delete;

  const std::string& GetName() const { return mName; }

  virtual void HandleIOWillStart() {}
  // Counts one more running aggregate; the first starts the delegate's host aggregate.
  // Throws std::logic_error on that first start when the delegate has no host aggregate.
  virtual void HandleIOStart();
  virtual void HandleIOWillStop() {}
  // Counts one aggregate less; the last stops the host aggregate. Never throws.
  virtual void HandleIOStop();

  uint32_t GetStartCount() const { return mStart.load(); }

  // Runs the function with the host aggregate stopped when it runs, and starts it again; a host
  // that refuses to stop leaves the function unrun. Not on the IO thread.
  void ExecuteWithDeviceStopped(const std::function<void()>& inFunction);

 protected:
  // The host aggregate this delegate runs.
  void SetHostAggregate(std::unique_ptr<HostAggregate> inAggregate);
  // Throw std::logic_error without a host aggregate; HardStop answers whether the host stopped.
  void HardStart();
  bool HardStop();

 private:
  void CheckHostAggregate() const;
  // Brings the host aggregate's state to what the count asks; a busy caller leaves it a request.
  void Reconcile();

  std::string mName;
  std::atomic<uint32_t> mStart{0};
  std::unique_ptr<HostAggregate> mHostAggregate;
  CheckedMutex mReconcileMutex;  // only ever try-locked
  std::atomic<bool> mReconcileRequested{false};
  bool mHostRunning = false;  // mReconcileMutex
};

}  // namespace ox
