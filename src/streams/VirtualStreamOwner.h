// What a virtual stream asks of the aggregate device that owns it: the owner's properties (it is
// an object), its nominal rate and whether its latencies follow that rate, and the route record's
// Morvish flag. The aggregate devices implement it; the stream holds its owner by this interface.
// Threads: those of the stream's callers (host request threads and routing code, never an IO
// thread).
#pragma once

#include "hal/Object.h"

namespace ox {

class VirtualStreamOwner : public Object {
 public:
  virtual double GetNominalSampleRate() const = 0;
  // While false, virtual streams scale their latencies by the aggregate-to-physical rate ratio.
  virtual bool HasRateIndependentLatency() const = 0;
  // Whether the Morvish flag of the route record is set.
  virtual bool IsMorvish() const = 0;
};

}  // namespace ox
