// What orientation and speaker-interference delegates call when the device's state changes:
// function objects that reach back into a chain through a weak reference (a chain gone is
// skipped). Called on the delegates' serial queues, never on an IO thread; they take the chain
// mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/IDSPProcessorManagedInstance.h"

namespace ox {

class DSPChain;

struct DSPOrientationTarget {
  DSPProcessorType mProcessorType;
  uint32_t mParameterID;
};

class DSPChainOrientationUpdater {
 public:
  DSPChainOrientationUpdater(std::weak_ptr<DSPChain> chain, std::vector<DSPOrientationTarget> targets)
      : mChain(std::move(chain)), mTargets(std::move(targets)) {}
  // A target without its processor throws std::logic_error "Postcondition failure.".
  void operator()(uint32_t orientation) const;

 private:
  std::weak_ptr<DSPChain> mChain;
  std::vector<DSPOrientationTarget> mTargets;
};

class DSPChainInterferenceUpdater {
 public:
  explicit DSPChainInterferenceUpdater(std::weak_ptr<DSPChain> chain) : mChain(std::move(chain)) {}
  void operator()(bool mitigationOn) const;

 private:
  std::weak_ptr<DSPChain> mChain;
};

}  // namespace ox
