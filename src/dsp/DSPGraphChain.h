// Chain kinds whose single processor is a DSP graph, the host-side graph of the hosted
// speaker-protection kind, and the two IO delegates a chain configuration can ask for. The
// delegates keep what they are given (their chain weakly) and their own serial queue.
// Threads as for DSPChain; the delegates are built on the aggregate's builder thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aggregate/AggregateDevice_IODelegate.h"
#include "dispatch/Queue.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPHALInterface.h"

namespace ox {

class DSPGraphChain : public DSPChain {
 public:
  explicit DSPGraphChain(const std::string& inName) : DSPChain(inName, true) {}
  bool IsGraphBased() const override { return true; }
  // std::logic_error "Only one DSPProcessorInstance allowed in graph-based chain" once the chain
  // holds two or more processors.
  int32_t AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor) override;
  // Tracks the graph's power under 'dspg' when the graph holds the protection unit.
  void SetUpSpeakerPowerTracking() override;

 private:
  uint32_t mProcessorCount = 0;
};

class DSPGraphChain_SpeakerProtection : public DSPGraphChain {
 public:
  explicit DSPGraphChain_SpeakerProtection(const std::string& inName);
};

class DSPGraphChain_HAL_SpeakerProtection : public DSPGraphChain {
 public:
  explicit DSPGraphChain_HAL_SpeakerProtection(const std::string& inName) : DSPGraphChain(inName) {}
  void SetHALInterface(std::shared_ptr<DSPHALInterface> inInterface) { mHALInterface = std::move(inInterface); }
  const std::shared_ptr<DSPHALInterface>& GetHALInterface() const { return mHALInterface; }

 private:
  std::shared_ptr<DSPHALInterface> mHALInterface;
};

// (processor type, parameter ID) pairs that follow the orientation.
using OrientationParameterList = std::vector<std::pair<uint32_t, uint32_t>>;

class OrientationIODelegate : public AggregateDevice_IODelegate {
 public:
  enum class Source { kDevice, kUserInterface };
  OrientationIODelegate(const std::string& inName, std::weak_ptr<DSPChain> inChain,
                        OrientationParameterList inParameters, Source inSource)
      : AggregateDevice_IODelegate(inName),
        mChain(std::move(inChain)),
        mParameters(std::move(inParameters)),
        mSource(inSource),
        mQueue(dispatch::queue_create(inName)) {}
  const OrientationParameterList& GetParameters() const { return mParameters; }
  Source GetSource() const { return mSource; }
  std::shared_ptr<DSPChain> GetChain() const { return mChain.lock(); }

 private:
  std::weak_ptr<DSPChain> mChain;
  OrientationParameterList mParameters;
  Source mSource;
  dispatch::QueueRef mQueue;
};

class SpeakerInterferenceMitigationIODelegate : public AggregateDevice_IODelegate {
 public:
  SpeakerInterferenceMitigationIODelegate(const std::string& inName, std::weak_ptr<DSPChain> inChain)
      : AggregateDevice_IODelegate(inName), mChain(std::move(inChain)), mQueue(dispatch::queue_create(inName)) {}
  std::shared_ptr<DSPChain> GetChain() const { return mChain.lock(); }

 private:
  std::weak_ptr<DSPChain> mChain;
  dispatch::QueueRef mQueue;
};

}  // namespace ox
