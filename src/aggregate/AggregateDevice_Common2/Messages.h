// The messages through which the client-stream-cache aggregate's IO thread has work done off
// that thread. Request and the close message's hand-over run on any thread, the IO thread
// included (no lock, no allocation); Perform runs on the aggregate's realtime messenger.
#pragma once

#include <atomic>
#include <memory>

#include "aggregate/AggregateDevice_Common2.h"
#include "dispatch/Queue.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// Resets the output chains of a silent run off the IO thread, which may not take their mutexes.
// Made with the aggregate.
class AggregateDevice_Common2::ChainResetMessage final : public PostedWork {
 public:
  explicit ChainResetMessage(AggregateDevice_Common2& inOwner) : PostedWork(inOwner), mOwner(inOwner) {}

 private:
  void Run() override { mOwner.ResetSilentOutputChains(); }

  AggregateDevice_Common2& mOwner;
};

// Takes a retired IO monitor off the IO thread, then frees itself on a normal queue.
class AggregateDevice_Common2::IOMonitorCloseMessage final : public RealtimeMessenger::Message {
 public:
  std::unique_ptr<AudioIOMonitor> mMonitor;

  void Perform() override {
    mMonitor.reset();
    dispatch::async(dispatch::get_global_queue(), [this] { delete this; });
  }
};

}  // namespace ox
