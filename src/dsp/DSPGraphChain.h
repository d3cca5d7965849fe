// Chain kinds whose single processor is a DSP graph, and the hosted speaker-protection kind whose
// protection runs in the host's graph. Threads as for DSPChain.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/DSPChain.h"
#include "dsp/DSPHALInterface.h"
#include "dsp/HostGraphRoutedChain.h"

namespace ox {

// A chain whose one processor is a DSP graph ('dspg'): unit-addressed requests are translated to
// the graph's codes, and a unit sub-type is looked for among the graph's boxes ('gbox').
class DSPGraphChain : public DSPChain {
 public:
  explicit DSPGraphChain(const std::string& inName);
  ~DSPGraphChain() override;
  bool IsGraphBased() const override { return true; }

  // A second processor: std::logic_error "Only one DSPProcessorInstance allowed in graph-based
  // chain", under the chain lock; the chain keeps its one processor.
  int32_t AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor) override;
  int32_t AddDSPProcessorAtChainIndex(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor,
                                      uint64_t inChainIndex) override;
  // Unsupported: std::logic_error.
  int32_t DestroyDSPProcessorInstance(uint32_t inInstanceID) override;
  int32_t GetDSPProcessorInstanceIDAtChainIndex(uint32_t inChainIndex, uint32_t& outInstanceID) override;

  bool HasDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope) override;
  int32_t GetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, float& outValue, uint32_t inScope) override;
  int32_t SetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope, float inValue) override;
  bool SupportsStaticChannelCounts() override { return true; }
  bool HasDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, uint32_t inScope) override;
  bool GetDSPPropertyInfo(DSPProcessorType inType, uint32_t inPropertyID, uint32_t& outSize, bool& outWritable,
                          uint32_t inScope) override;
  int32_t GetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, void* outData, uint32_t& ioSize,
                         uint32_t inScope, uint32_t inElement) override;
  int32_t SetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, const void* inData, uint32_t inSize,
                         uint32_t inScope) override;
  // 'dspg' as any chain; another sub-type among the graph's boxes.
  bool ContainsDSPProcessorType(DSPProcessorType inType) override;
  void InstallSampleRateInterestHandler(IDSPProcessorManagedInstance* inProcessor,
                                        const SampleRateInterestHandlerConfig& inConfiguration) override;
  // Realtime: the level readings are the graph's parameters, read from the processor the cycle
  // took up.
  void ProcessDosimetrySPL(const CorvailTimeStamp& inTimeStamp) noexcept override;
  // Every input bus of every processor, in order.
  std::deque<VLStreamBasicDescription> GetInputBusFormats() override;
  // Tracks the graph's power under 'dspg' when the graph holds the protection unit.
  void SetUpSpeakerPowerTracking() override;

 protected:
  // The box search without asking the chain's own kind first.
  bool GraphHasBox(DSPProcessorType inType);
  void RefuseSecondProcessor();
};

// Protection inside the chain's own graph, fed with the speaker's telemetry as second input.
class DSPGraphChain_SpeakerProtection : public DSPGraphChain {
 public:
  explicit DSPGraphChain_SpeakerProtection(const std::string& inName);
  ~DSPGraphChain_SpeakerProtection() override;
  int32_t ProcessDSPChain(const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount,
                          const CorvailBufferList** inInputs, uint32_t inOutputCount,
                          CorvailBufferList** outOutputs) noexcept override;
};

// A local graph for the processing, and the protection in the host's graph on the speaker device:
// the protection's parameters ('mspw', 'mdpw') and properties ('spts', 'ylvk', 'spby', 'sppe') go
// to the host while the host graph switch is on. The release hook drops the host graph; from then
// on a cycle outputs silence and host-routed requests throw.
class DSPGraphChain_HAL_SpeakerProtection : public HostGraphRoutedChain<DSPGraphChain> {
 public:
  // "Precondition failure." without a second configuration holding a processor, "Postcondition
  // failure." when no host graph comes of it.
  DSPGraphChain_HAL_SpeakerProtection(const std::string& inName, const std::vector<const DSPChainConfig*>& inConfigs);
  ~DSPGraphChain_HAL_SpeakerProtection() override;

  bool InitializeDSPChain(const DSPChainConfig* inConfiguration) override;
  int32_t ProcessDSPChain(const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount,
                          const CorvailBufferList** inInputs, uint32_t inOutputCount,
                          CorvailBufferList** outOutputs) noexcept override;
  // Called once IO has stopped: drops the host graph.
  void HandleStreamUsageCleared() override;

 private:
  // A unit's request goes as its graph code (none, logged, refuses it): to the host for the
  // host's parameters while the switch is on and for the host's properties, else to the graph.
  HostGraphRoute RouteParameter(DSPProcessorType inType, uint32_t inParameterID) override;
  HostGraphRoute RouteProperty(DSPProcessorType inType, uint32_t inPropertyID) override;
  // Throws std::runtime_error once the release hook has dropped it.
  DSPHALInterface& HostInterface() override;

  // What the IO thread reads instead of the reference, which control threads own.
  std::atomic<bool> mHALAvailable{false};
  std::atomic<bool> mReleaseLogged{false};
};

// The graph chain of a chain type: 'dflt', 'sprt'/'clsp', 'clhs'; none (logged) for another type.
std::shared_ptr<DSPChain> CreateDSPGraphChain(const std::string& inName, uint32_t inChainType,
                                              const std::vector<const DSPChainConfig*>& inConfigs);

}  // namespace ox
