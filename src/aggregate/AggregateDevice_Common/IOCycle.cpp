// What the single-IOProc aggregates share of their IO cycle: the trampoline with its IO-thread
// marks, the monitor swap and the policy-mute ramp. Everything here runs on the host IO thread: no
// lock, no allocation, no wait; lines go through the asynchronous executor.
#include <utility>

#include "aggregate/AggregateDevice_Common.h"
#include "aggregate/AggregateIOSupport.h"
#include "routing/model/PolicyMute.h"
#include "utilities/IOCycleMark.h"

namespace ox {

OX_IO_CYCLE_CODE CorvailStatus AggregateDevice_Common::HALIOProc(
    CorvailObjectID inDevice, const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
    const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
    void* inClientData) {
  auto* aggregate = static_cast<AggregateDevice_Common*>(inClientData);
  if (aggregate == nullptr) {
    LogCycleLine(kLogLevel_Error, "%s", "ASSERTION FAILURE: Invalid aggregate device");
    return 0;
  }
  const IOProcThreadScope scope(aggregate->mIsInIOProc, aggregate->mIOThread);
  if (aggregate->mClientIOProc.Load().mProc == nullptr) return 0;
  return RunCycleWork([&] {
    return aggregate->HandleHALIOProc(inDevice, inNow, inInputData, inInputTime, outOutputData, inOutputTime,
                                      inClientData);
  });
}

OX_IO_CYCLE_CODE void AggregateDevice_Common::SwapIOMonitorsIfPending() noexcept {
  if (!mSwapIOMonitors.load(std::memory_order_acquire)) return;
  // A writer replacing the pending monitor right now: swap at a later cycle.
  if (!mMonitorMutex.try_lock()) return;
  if (mSwapIOMonitors.exchange(false, std::memory_order_acq_rel)) std::swap(mActiveIOMonitor, mPendingIOMonitor);
  mMonitorMutex.unlock();
}

OX_IO_CYCLE_CODE PolicyMuteAction AggregateDevice_Common::ComputePolicyMuteAction() const noexcept {
  if (!IsNonNullIOProcRunning()) return PolicyMuteAction::None;
  return PolicyMute::ComputeAction(mPolicyMute);
}

OX_IO_CYCLE_CODE void AggregateDevice_Common::ApplyPolicyMute(PolicyMuteAction inAction, CorvailBufferList& ioList,
                                                              const CorvailStreamBasicDescription& inFormat,
                                                              uint32_t inFrames) noexcept {
  if (inAction == PolicyMuteAction::None) return;
  PolicyMute::Apply(mPolicyMute, ioList, inFrames, inFormat, inAction);
}

}  // namespace ox
