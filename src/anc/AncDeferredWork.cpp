#include "anc/AncDeferredWork.h"

#include <utility>

#include "utilities/AsyncExecutorImpl.h"
#include "utilities/ExceptionBarrierBlock.h"

namespace ox {

AncDeferredWork::AncDeferredWork(dispatch::QueueRef inQueue, std::function<void()> inWork)
    : mQueue(std::move(inQueue)), mWork(std::move(inWork)) {}

bool AncDeferredWork::Request() noexcept {
  AsyncExecutorImpl* const executor = AsyncExecutorImpl::Shared();
  if (executor == nullptr) return false;
  int idle = kIdle;
  if (!mState.compare_exchange_strong(idle, kQueued)) return false;
  if (executor->Post(this)) return true;
  mState.store(kIdle);
  return false;
}

void AncDeferredWork::Abandon(AncDeferredWork* inWork) noexcept {
  if (inWork == nullptr) return;
  if (inWork->mState.exchange(kAbandoned) == kIdle) delete inWork;
}

void AncDeferredWork::Perform() {
  int queued = kQueued;
  if (!mState.compare_exchange_strong(queued, kRunning)) {
    delete this;  // abandoned while on its way
    return;
  }
  ExceptionBarrier([this] { dispatch::async(mQueue, ExceptionBarrierBlock(mWork)); }, "AncDeferredWork.cpp", __LINE__);
  int running = kRunning;
  if (!mState.compare_exchange_strong(running, kIdle)) delete this;
}

}  // namespace ox
