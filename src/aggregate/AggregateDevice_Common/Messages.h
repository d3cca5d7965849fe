// The message through which the IO thread has an aggregate's chains reset off that thread.
// Request runs on any thread, the IO thread included (no lock, no allocation); Perform runs on
// the aggregate's realtime messenger.
#pragma once

#include <atomic>
#include <cstdint>

#include "aggregate/AggregateDevice_Common.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// Resets chains on the messenger's service thread for the IO thread, which may not take their
// mutexes. One message per aggregate, made up front; requests made while it waits join it.
class ChainResetMessage final : public RealtimeMessenger::Message {
 public:
  static constexpr uint32_t kOutputChain = 1;
  static constexpr uint32_t kAllChains = 2;

  explicit ChainResetMessage(AggregateDevice_Common& inOwner) : mOwner(inOwner) {}

  void Request(uint32_t inWhat) noexcept {
    mRequests.fetch_or(inWhat, std::memory_order_acq_rel);
    if (mPosted.exchange(true, std::memory_order_acq_rel)) return;
    mOwner.GetRealtimeMessenger().Post(this);
  }
  bool IsPosted() const noexcept { return mPosted.load(std::memory_order_acquire); }

  void Perform() override {
    const uint32_t requests = mRequests.exchange(0, std::memory_order_acq_rel);
    ExceptionBarrier([&] { mOwner.ResetChains(requests); }, __FILE__, __LINE__);
    mPosted.store(false, std::memory_order_release);
  }

 private:
  AggregateDevice_Common& mOwner;
  std::atomic<uint32_t> mRequests{0};
  std::atomic<bool> mPosted{false};
};

}  // namespace ox
