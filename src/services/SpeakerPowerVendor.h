// Speaker power tracking of a DSP chain: the tracking object with its serial queue, and the
// manager calls that hand it the chain to read power data from and start and end tracking.
// The source and the tracking flag are read and replaced only on the vendor's queue. Never on
// an IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include "dispatch/Queue.h"

namespace ox {

class DSPChain;

class SpeakerPowerVendor {
 public:
  // Where power data comes from: the chain (which withdraws itself before it goes away) and
  // the type of its protection processor.
  struct Source {
    DSPChain* mChain;
    uint32_t mProcessorType;
  };

  static std::shared_ptr<SpeakerPowerVendor> Create();
  SpeakerPowerVendor(const SpeakerPowerVendor&) = delete;
  SpeakerPowerVendor& operator=(const SpeakerPowerVendor&) = delete;

  const dispatch::QueueRef& GetQueue() const { return mQueue; }
  // A copy of the source, read on the queue; none when the vendor has none.
  std::unique_ptr<Source> CopySource() const;
  // Whether tracking was begun and not yet flushed, read on the queue.
  bool IsTracking() const;

 private:
  friend class RuskelManager;
  SpeakerPowerVendor();

  dispatch::QueueRef mQueue;
  std::unique_ptr<Source> mSource;
  bool mTracking = false;
};

class RuskelManager {
 public:
  // Installs the source on the vendor's queue, or withdraws it with none; returns after the
  // tasks already queued there have run.
  static void SetPowerVendor(const std::shared_ptr<SpeakerPowerVendor>& vendor,
                             std::unique_ptr<SpeakerPowerVendor::Source> source);
  // Has the chain set up its power tracking, then starts tracking when it found a source.
  static void BeginPowerTracking(DSPChain& chain);
  // Nothing for none; otherwise the executor hands a flush to the vendor's queue, which ends
  // tracking and drops the source. Does not wait.
  static void EndRuskelTracking(const std::shared_ptr<SpeakerPowerVendor>& vendor);
};

}  // namespace ox
