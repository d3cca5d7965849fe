/*
 * Keeps a delegate's own host aggregate running while at least one aggregate that uses the
 * delegate runs IO. HandleIOStart and HandleIOStop move a count, and a change from or to zero
 * leads to Reconcile, which compares the count with the recorded host state and calls HardStart or
 * HardStop. SetHostAggregate has to come before the first counted start. ExecuteWithDeviceStopped
 * goes to the host directly and leaves count and recorded state as they are.
 */
#include "dsp/AggregateDevice_IODelegate.h"

#include <stdexcept>
#include <utility>

#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

AggregateDevice_IODelegate::~AggregateDevice_IODelegate() = default;

void AggregateDevice_IODelegate::SetHostAggregate(std::unique_ptr<HostAggregate> inAggregate) {
  mHostAggregate = std::move(inAggregate);
}

void AggregateDevice_IODelegate::CheckHostAggregate() const {
  OX_PRECONDITION(kLogArea_AggregateDevice, mHostAggregate != nullptr);
}

void AggregateDevice_IODelegate::HandleIOStart() {
  const uint32_t before = mStart.fetch_add(1);
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Informed to Handle IO Start, current start count is %u", before);
  if (before != 0) return;
  CheckHostAggregate();
  Reconcile();
}

void AggregateDevice_IODelegate::HandleIOStop() {
  ExceptionBarrier(
      [this] {
        // A plain subtraction from 0 would wrap to 4294967295. A failed exchange reloads before,
        // so the zero test is repeated for each value tried.
        uint32_t before = mStart.load();
        do {
          OX_PRECONDITION(kLogArea_AggregateDevice, before != 0);
        } while (!mStart.compare_exchange_weak(before, before - 1));
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Informed to Handle IO Stop, current start count %u", before);
        if (before == 1) Reconcile();
      },
      __FILE__, __LINE__);
}

void AggregateDevice_IODelegate::HardStart() {
  CheckHostAggregate();
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "hardstart called: mStart = %d", static_cast<int>(mStart.load()));
  const CorvailStatus status = mHostAggregate->Start();
  if (status != 0) {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "Start failed with status %s on AggregateDevice IO Delegate",
                   StatusToString(status).c_str());
  }
}

bool AggregateDevice_IODelegate::HardStop() {
  return ExceptionBarrier(
      [this] {
        CheckHostAggregate();
        OX_LOG_DETAILS(kLogArea_AggregateDevice, "hardstop called: mStart = %d", static_cast<int>(mStart.load()));
        const CorvailStatus status = mHostAggregate->Stop();
        if (status != 0) {
          OX_LOG_WARNING(kLogArea_AggregateDevice, "Stop failed with status %s on AggregateDevice IO Delegate",
                         StatusToString(status).c_str());
          return false;
        }
        return true;
      },
      __FILE__, __LINE__);
}

void AggregateDevice_IODelegate::ExecuteWithDeviceStopped(const std::function<void()>& inFunction) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "executing function with device stopped. start count is %d",
              static_cast<int>(mStart.load()));
  if (mStart.load() == 0) {
    inFunction();
    return;
  }
  if (!HardStop()) return;
  try {
    inFunction();
  } catch (...) {
    HardStart();  // the running aggregates still want it
    throw;
  }
  HardStart();
}

// Whoever holds the try-lock works off every request, its own and those left by callers that
// found it busy, so a 0 -> 1 racing a 1 -> 0 always ends with the host state the count asks for.
void AggregateDevice_IODelegate::Reconcile() {
  // Raised before the try-lock: a caller that finds the lock busy has already left its request,
  // and the holder meets it in the inner loop or in the outer test after unlocking.
  mReconcileRequested.store(true);
  while (mReconcileRequested.load()) {
    std::unique_lock<CheckedMutex> lock(mReconcileMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    while (mReconcileRequested.exchange(false)) {
      // Read after the request is cleared, so a later change to or from zero brings a new request
      // and another pass.
      const bool wanted = mStart.load() != 0;
      if (wanted && !mHostRunning) {
        // A failed start still counts as running: the next stop tries the stop.
        mHostRunning = true;
        HardStart();
      } else if (!wanted && mHostRunning) {
        if (HardStop()) {
          mHostRunning = false;
        } else {
          // Puts back the count just dropped: from 1, the next HandleIOStop goes 1 -> 0 and
          // arrives here with mHostRunning still true.
          mStart.fetch_add(1);  // the next stop tries again
        }
      }
    }
  }
}

}  // namespace ox
