// Speaker power logging of one DSP chain: every sampling period the measured and modelled
// speaker power are read from the chain's protection processor, and each twelve readings go to
// the power log as one averaged "Speaker Amp" event; ending the tracking posts what is left and a
// closing event of zero power.
// All sampling, posting and vendor changes run on the manager's own serial queue; SetPowerVendor
// waits on it and must not be called there. Never on an IO thread, but for EndRuskelTracking.
// Kept alive by the chain and by the steps queued for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dispatch/Queue.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class DSPChain;

class RuskelManager : public std::enable_shared_from_this<RuskelManager> {
 public:
  // Where power data comes from: the chain (which withdraws itself before it goes away) and the
  // type of its protection processor ('spp3', 'spp2' or 'dspg').
  struct PowerVendor {
    DSPChain* mChain;
    uint32_t mProcessorType;
  };

  static std::shared_ptr<RuskelManager> Create(std::chrono::milliseconds inSamplingPeriod = std::chrono::seconds(5));
  RuskelManager(const RuskelManager&) = delete;
  RuskelManager& operator=(const RuskelManager&) = delete;

  // Replaces the vendor on the queue, or withdraws it with none; returns after the steps already
  // queued there have run.
  void SetPowerVendor(std::unique_ptr<PowerVendor> inVendor);
  // Has the chain set up its power logging, then starts sampling when its manager found a vendor.
  static void BeginPowerTracking(DSPChain& inChain);
  // Nothing for none; otherwise the executor hands the flush to the manager's queue. Does not wait.
  // Realtime-safe (a stop inside an IO cycle ends the tracking there): the request goes in a
  // message from the realtime pool; throws std::bad_alloc when the pool has no block and
  // std::runtime_error when the executor's queue is full.
  static void EndRuskelTracking(const std::shared_ptr<RuskelManager>& inManager);

  const dispatch::QueueRef& GetQueue() const { return mQueue; }
  // A copy of the vendor, read on the queue; none when the manager has none.
  std::unique_ptr<PowerVendor> CopyPowerVendor() const;

 private:
  using Sample = TL::QB::DictionaryRef;
  class EndTrackingMessage;

  explicit RuskelManager(std::chrono::milliseconds inSamplingPeriod);
  // Schedules one sampling step of the given tracking generation a period from now.
  void DispatchOneTime(uint64_t inGeneration);
  // Queue only: one sampling step; a step of an earlier generation ends its loop.
  void GatherPowerData(uint64_t inGeneration);
  // Queue only: posts the pending averages, then the closing event, and drops the vendor.
  void FlushRuskelEntries(uint64_t inGeneration);
  // Queue only.
  void PostAverages();
  bool ReadPower(uint32_t inParameter, const char* inFailureFormat, float& outWatts);

  dispatch::QueueRef mQueue;
  std::vector<Sample> mPendingSamples;  // queue only
  std::unique_ptr<PowerVendor> mPowerVendor;  // queue only
  const uint64_t mSamplingPeriodNs;
  // Bumped by every begin and end: a sampling loop or flush of an older one stops.
  std::atomic<uint64_t> mGeneration{0};
};

}  // namespace ox
