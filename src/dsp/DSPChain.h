// The per-route DSP chain: an ordered list of managed processors between two reformatters, its
// bus formats and buffers, parameter and property look-ups by processor type, and its
// publication on the parameter bridge.
// Control threads change and configure the chain under the "DSP chain mutex" (re-entrant for
// its holder). The host IO thread calls only ProcessDSPChain (and ProcessDosimetrySPL): it never
// takes that mutex, allocates, waits or logs; it takes up the published processor list through a
// lock-free two-bank hand-over and uses only the buffers the last format setting laid out.
// A relayout raises an atomic flag and waits for a cycle in flight to leave before it touches
// processors or buffers; a cycle that finds the flag set outputs silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/CorvailTypes.h"
#include "hal/OXAudioBufferList.h"
#include "dsp/DSPReformatter.h"
#include "dsp/IDSPProcessorManagedInstance.h"
#include "dsp/MRParameterBridgePublisher.h"
#include "dsp/SampleRateInterestHandler.h"
#include "utilities/AtomicUtils.h"
#include "utilities/VLMutex.h"
#include "utilities/VLQBWrappers.h"
#include "utilities/VLStreamBasicDescription.h"
#include "volume/VolumeGainSink.h"

namespace ox {

class AggregateDevice_IODelegate;
class AggregateVolumeCommand;
class DSPChainConfig;
class Port;
class RuskelManager;
class VolumeCommand;

struct DSPProcessorEntry {
  uint32_t mInstanceID = 0;
  std::shared_ptr<IDSPProcessorManagedInstance> mProcessor;
};

// The format of a chain without processors: 44100 Hz mono float, non-interleaved.
const VLStreamBasicDescription& DefaultDSPChainFormat();

class DSPChain : public VolumeGainSink {
 public:
  class ParameterBridgePublisher;

  // The factory by chain type: 'dflt' and unknown codes make a default chain.
  static std::shared_ptr<DSPChain> CreateDSPChain(const std::string& name, uint32_t chainType,
                                                  const std::vector<const DSPChainConfig*>& arguments);

  // Chains are always owned through shared references; see CreateDSPChain.
  explicit DSPChain(const std::string& name);
  // The graph form: no parameter bridge publisher.
  DSPChain(const std::string& name, bool processingBlock);
  virtual ~DSPChain();
  DSPChain(const DSPChain&) = delete;
  DSPChain& operator=(const DSPChain&) = delete;

  // --- the chain interface ---------------------------------------------------------------------
  virtual bool InitializeDSPChain(const DSPChainConfig* configuration);
  virtual int32_t AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& processor);
  // An index past the count throws std::out_of_range "Bad index into DSP chain.".
  virtual int32_t AddDSPProcessorAtChainIndex(const std::shared_ptr<IDSPProcessorManagedInstance>& processor,
                                              uint64_t chainIndex);
  // 'drnf' when no processor has the ID.
  virtual int32_t DestroyDSPProcessorInstance(uint32_t instanceID);
  virtual int32_t GetDSPProcessorInstanceIDAtChainIndex(uint32_t chainIndex, uint32_t& outInstanceID);
  virtual bool HasDSPParameter(DSPProcessorType type, uint32_t parameterID, uint32_t scope);
  virtual int32_t GetDSPParameter(DSPProcessorType type, uint32_t parameterID, float& outValue, uint32_t scope);
  virtual int32_t SetDSPParameter(DSPProcessorType type, uint32_t parameterID, uint32_t scope, float value);
  virtual bool SupportsStaticChannelCounts();
  bool HasDSPProperty(DSPProcessorType type, uint32_t propertyID, uint32_t scope) override;
  virtual bool GetDSPPropertyInfo(DSPProcessorType type, uint32_t propertyID, uint32_t& outSize, bool& outWritable,
                                  uint32_t scope);
  virtual int32_t GetDSPProperty(DSPProcessorType type, uint32_t propertyID, void* data, uint32_t& ioSize,
                                 uint32_t scope, uint32_t element);
  int32_t SetDSPProperty(DSPProcessorType type, uint32_t propertyID, const void* data, uint32_t size,
                         uint32_t scope) override;
  virtual bool ContainsDSPProcessorType(DSPProcessorType type);
  virtual void InstallSampleRateInterestHandler(IDSPProcessorManagedInstance* processor,
                                                const SampleRateInterestHandlerConfig& configuration);
  virtual uint32_t GetLatencyFrames();
  virtual int32_t SetChainFormat(const VLStreamBasicDescription& inputFormat,
                                 const std::vector<VLStreamBasicDescription>& busFormats,
                                 const VLStreamBasicDescription& outputFormat, double latencySeconds);
  // Realtime.
  virtual int32_t ProcessDSPChain(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                                  const CorvailBufferList** inputs, uint32_t outputCount,
                                  CorvailBufferList** outputs) noexcept;
  // Realtime: hands the level meter's readings to the dosimetry session. Reads the meter of the
  // processor list the IO thread takes up, never through the chain mutex.
  virtual void ProcessDosimetrySPL(const CorvailTimeStamp& timeStamp) noexcept;
  virtual void HandleStreamUsageCleared() {}
  virtual std::vector<std::shared_ptr<AggregateDevice_IODelegate>> GetIODelegates() { return mIODelegates; }
  virtual std::deque<VLStreamBasicDescription> GetInputBusFormats();
  virtual void SetUpSpeakerPowerTracking();

  // --- list, look-ups and switches ---------------------------------------------------------------
  // The processor of the type whose count in chain order (from 0) is `occurrence`, or null.
  IDSPProcessorManagedInstance* FindProcessorInstanceOfType(DSPProcessorType type, uint32_t occurrence);
  // The chain as log text: name, reformatting, processors and volume commands.
  std::string GetDescription();
  IDSPProcessorManagedInstance* GetProcessorInstanceAtChainIndex(uint32_t chainIndex);
  IDSPProcessorManagedInstance* FindDSPProcessorForParameter(DSPProcessorType type, uint32_t parameterID,
                                                             uint32_t scope);
  IDSPProcessorManagedInstance* FindDSPProcessorForProperty(DSPProcessorType type, uint32_t propertyID,
                                                            uint32_t scope);
  int32_t SetProcessingEnabled(bool enabled);
  bool IsProcessingEnabled() const { return mProcessingEnabled.load(std::memory_order_acquire); }

  // --- formats -----------------------------------------------------------------------------------
  void PreWarmProcessDSPChain();
  int32_t ResetProcessors();
  // Realtime: hands ResetProcessors to the realtime messenger's queue (one request at a time;
  // none without a messenger or for a chain not made by MakeSharedDSPChain).
  void RequestResetProcessors() noexcept;
  VLStreamBasicDescription GetInputFormat(uint32_t bus);
  VLStreamBasicDescription GetOutputFormat(uint32_t bus);
  int32_t SetMaximumFramesPerSlice(uint32_t frames);
  uint32_t GetMaximumBufferCount();
  void SetProcessorLatencyOffsets(double seconds);
  bool HasStaticInputChannelCount();
  bool HasStaticOutputChannelCount();
  uint32_t GetStaticOutputChannelCount();
  // The input channel count of the first processor with a static one on input bus 0.
  uint32_t GetStaticInputChannelCount();
  // Whether the chain's single processor is a DSP graph.
  virtual bool IsGraphBased() const { return false; }
  // Whether the chain converts anything before or after its processors.
  bool ReformatsAroundProcessing() const {
    return mInputReformatter.GetConverter() != nullptr || mOutputReformatter.GetConverter() != nullptr;
  }
  boost::optional<uint32_t> GetFixedMaximumFramesPerSlice();
  // Descriptor copies of the buffers at the first and at the last processing stage, as laid out
  // by the last format setting, each with the buffers of the chain's format at that end (the
  // stage lists hold as many as the widest stage needs); empty when there are none. Their data
  // lives as long as that layout.
  OXAudioBufferList CopyInputEndBufferList();
  OXAudioBufferList CopyOutputEndBufferList();
  // The most frames one cycle may hand the chain's stage buffers.
  static constexpr uint32_t kMaximumSliceFrames = 4096;
  const DSPReformatter& GetInputReformatter() const { return mInputReformatter; }
  const DSPReformatter& GetOutputReformatter() const { return mOutputReformatter; }

  // Marks an IO thread's use of the chain's reformatters and buffers (ProcessDSPChain makes one
  // itself): Usable() is false while a relayout is under way, and the relayout waits for the
  // scope to end. Realtime.
  class CycleInFlight {
   public:
    explicit CycleInFlight(DSPChain& chain) noexcept;
    ~CycleInFlight();
    CycleInFlight(const CycleInFlight&) = delete;
    CycleInFlight& operator=(const CycleInFlight&) = delete;
    bool Usable() const noexcept { return mUsable; }

   private:
    DSPChain& mChain;
    bool mUsable;
  };

  // --- the process-wide scratch-buffer pool (never on an IO thread) ------------------------------
  // First fit among given-back buffers, else a new buffer; std::invalid_argument for no owner
  // or size 0.
  static void* GetSharedBuffer(const DSPChain* owner, uint32_t size);
  static void ReturnSharedBuffers(const DSPChain* owner);
  static void FreeUnownedSharedBuffers();

  const std::string& GetName() const { return mName; }
  void AddIODelegate(std::shared_ptr<AggregateDevice_IODelegate> inDelegate) {
    mIODelegates.push_back(std::move(inDelegate));
  }
  // The aggregate IO paths leave the processors of a chain that keeps their state un-reset.
  bool KeepsProcessorState() const { return mKeepsProcessorState; }
  void SetKeepsProcessorState(bool inKeep) { mKeepsProcessorState = inKeep; }
  // The ports the chain serves, first port first.
  const std::vector<std::shared_ptr<Port>>& GetPorts() const { return mPorts; }
  void SetPorts(std::vector<std::shared_ptr<Port>> inPorts) { mPorts = std::move(inPorts); }
  VLMutex& GetChainMutex() { return mChainMutex; }
  bool HasProcessors() const { return mHasProcessors.load(std::memory_order_acquire); }
  const std::shared_ptr<RuskelManager>& GetSpeakerPowerVendor() const { return mSpeakerPowerVendor; }
  ParameterBridgePublisher* GetParameterBridgePublisher() const { return mParameterBridgePublisher.get(); }
  bool IsInitialized() const { return mInitialized; }
  // Set by the chain's initialisation when it holds a level meter ('splm').
  bool HasMRSPL() const { return mHasMRSPL.load(std::memory_order_acquire); }
  void SetHasMRSPL(bool inHasMeter) { mHasMRSPL.store(inHasMeter, std::memory_order_release); }
  // Written by the dosimetry set-up; while false the chain passes no level data on.
  bool GetReportSPL() const { return mReportSPL.load(std::memory_order_acquire); }
  void SetReportSPL(bool inReport) { mReportSPL.store(inReport, std::memory_order_release); }

  // --- volume commands and playback dosimetry ------------------------------------------------------
  // Made by InitializeDSPChain; volume controls keep weak references to them.
  const std::shared_ptr<AggregateVolumeCommand>& GetSoftwareVolumeCommand() const { return mSoftwareVolumeCommand; }
  const std::shared_ptr<VolumeCommand>& GetThermalVolumeCommand() const { return mThermalVolumeCommand; }
  uint64_t GetDosimetrySessionID() const { return mDosimetrySessionID; }
  uint32_t GetDosimetryEndpointType() const { return mEndpointType; }
  const Port* GetDosimetryPort() const { return mDosimetryPort; }
  void ReconfigureDosimetryVolume() override;

  // --- what the chain's volume commands drive (through the processor manager) -----------------
  int32_t SetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float inValue) override;
  void GetProcessorParameter(uint32_t inInstanceID, uint32_t inParameterID, float& ioValue) override;
  void SetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, const void* inData,
                            uint32_t inSize) override;
  void GetProcessorProperty(uint32_t inInstanceID, uint32_t inPropertyID, void* outData, uint32_t& ioSize) override;
  uint32_t GetProcessorType(uint32_t inInstanceID) override;
  void SetProcessorActive(uint32_t inInstanceID, bool inActive) override;

 protected:
  // Which processors of a speaker-protection kind take the caller's second input list (the
  // speaker's telemetry) as their second input. Realtime.
  using TelemetryRule = bool (*)(IDSPProcessorManagedInstance& processor) noexcept;
  // The IO cycle over the processors. Without a rule the first processor takes every input list
  // the caller gave; with one each processor takes one list, and those the rule picks the
  // telemetry as well. Realtime.
  int32_t ProcessStages(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                        const CorvailBufferList** inputs, uint32_t outputCount, CorvailBufferList** outputs,
                        TelemetryRule telemetryRule) noexcept;
  // Realtime: the first processor of the list the IO thread takes up, or null.
  IDSPProcessorManagedInstance* TakeUpFirstProcessor() noexcept {
    const std::vector<DSPProcessorEntry>& bank = TakeUpReadBank();
    return bank.empty() ? nullptr : bank.front().mProcessor.get();
  }
  // Keeps the handler for the instance; std::logic_error when it already has one.
  void AddSampleRateInterestHandler(uint32_t instanceID, std::unique_ptr<SampleRateInterestHandler> handler);
  static void ZeroOutputs(uint32_t outputCount, CorvailBufferList** outputs) noexcept;
  // Realtime: the input's bytes into the output, buffer by buffer, unless they are the same memory.
  static void CopyListInto(const CorvailBufferList& from, CorvailBufferList& to) noexcept;
  // Creates the power-tracking object on first use and hands it the chain with the protection
  // processor of the given type, or withdraws the chain with none.
  void InstallSpeakerPowerSource(boost::optional<uint32_t> processorType);
  // The processors' input bus formats in chain order, each logged: every bus of every processor,
  // or (the speaker kinds) bus i as the first processor with a bus i has it.
  std::deque<VLStreamBasicDescription> CollectInputBusFormats(bool everyProcessorsBuses);
  // The marked processors up to, not including, `end`.
  void DeleteMarkedProcessors(std::multimap<uint64_t, IDSPProcessorManagedInstance*>::iterator end);

 private:
  friend class ParameterBridgePublisher;
  friend struct PlaybackDosimetry;
  void BuildSoftwareVolumeCommands(const DSPChainConfig& configuration, const std::weak_ptr<DSPChain>& self);
  void BuildThermalVolumeCommand(const DSPChainConfig& configuration, const std::weak_ptr<DSPChain>& self);
  void SetUpPlaybackDosimetry();
  // The buffers laid out for one processor: its input is what the processor before it wrote.
  // Small, so that a cycle reads the whole chain's pairs in a few lines; the view's descriptors
  // live in mPairOutputs.
  struct BufferPair {
    uint32_t mInstanceID = 0;
    uint32_t mOutputBytesPerFrame = 0;
    CorvailBufferList* mOutput = nullptr;
  };
  class RelayoutScope;
  class ResetMessage;

  std::vector<DSPProcessorEntry>& AcquireWriteBank() noexcept;
  void PublishWriteBank();
  const std::vector<DSPProcessorEntry>& TakeUpReadBank() noexcept;
  std::vector<DSPProcessorEntry>& Bank(uint16_t number) noexcept { return number == 0 ? mBank0 : mBank1; }
  void CommitWriteBank(std::vector<DSPProcessorEntry>& bank);
  int32_t ReconfigureProcessor(IDSPProcessorManagedInstance& processor,
                               const std::vector<VLStreamBasicDescription>& busFormats);
  bool ProcessorFormatsUnchanged(IDSPProcessorManagedInstance& processor,
                                 const std::vector<VLStreamBasicDescription>& busFormats);
  int32_t LayOutBuffers(const VLStreamBasicDescription& inputFormat, const VLStreamBasicDescription& outputFormat);
  bool FastPathApplies(bool allUnchanged, const VLStreamBasicDescription& inputFormat,
                       const VLStreamBasicDescription& outputFormat);
  void MakeScratchList(OXAudioBufferList& list, uint32_t bufferCount, uint32_t bytes, uint32_t channels);
  // The pair of the bank's processor at `index`: the pair at that index unless one was added since.
  BufferPair* FindBufferPair(uint32_t instanceID, size_t index) noexcept;

  std::weak_ptr<DSPChain> mWeakThis;
  std::vector<DSPProcessorEntry> mProcessors;
  VLMutex mChainMutex{"DSP chain mutex"};
  std::map<uint32_t, std::unique_ptr<SampleRateInterestHandler>> mSampleRateInterestHandlers;

 protected:
  // The power-log manager, made by the first power-tracking set-up.
  std::shared_ptr<RuskelManager> mSpeakerPowerVendor;
  std::vector<std::shared_ptr<AggregateDevice_IODelegate>> mIODelegates;
  bool mInitialized = false;

 public:
  bool mKeepProcessingWhenMuted = false;

 private:
  std::vector<DSPProcessorEntry> mBank1;
  std::vector<DSPProcessorEntry> mBank0;
  std::atomic<bool> mHasProcessors{false};
  std::atomic<bool> mProcessingEnabled{true};
  std::atomic<bool> mHasMRSPL{false};
  std::atomic<bool> mReportSPL{false};
  VLStreamBasicDescription mChainFormat{DefaultDSPChainFormat()};
  uint32_t mMaximumFramesPerSlice = 4096;
  DSPReformatter mInputReformatter{DefaultDSPChainFormat(), DefaultDSPChainFormat()};
  DSPReformatter mOutputReformatter{DefaultDSPChainFormat(), DefaultDSPChainFormat()};
  // Writing bank 0, the IO thread reading bank 1.
  std::atomic<uint32_t> mBankState{PackBankSwitchWord(BankSwitchWord{0, 1})};
  std::multimap<uint64_t, IDSPProcessorManagedInstance*> mDeletionMarks;
  std::string mName;
  std::unique_ptr<ParameterBridgePublisher> mParameterBridgePublisher;
  OXAudioBufferList mInputScratch;
  OXAudioBufferList mOutputScratch;
  std::vector<BufferPair> mBufferPairs;
  std::vector<OXAudioBufferList> mPairOutputs;  // the pairs' views; a move keeps their address
  std::atomic<uint32_t> mRelayout{0};  // relayouts under way
  std::atomic<uint32_t> mCyclesInFlight{0};
  std::shared_ptr<ResetMessage> mResetMessage;
  bool mKeepsProcessorState = false;
  std::vector<std::shared_ptr<Port>> mPorts;
  uint64_t mDosimetrySessionID = 0;
  std::string mConfigurationName;
  uint32_t mEndpointType = corvail::FourCC("epun");
  const Port* mDosimetryPort = nullptr;  // not owned
  // The device listeners the dosimetry set-up added, removed again by the destructor.
  struct DosimetryListener {
    VLQBString mDeviceUID;
    CorvailPropertyAddress mAddress;
  };
  std::vector<DosimetryListener> mDosimetryListeners;
  // Written by the set-up before any listener exists; read by the listener thread afterwards.
  std::map<uint32_t, VLQBString> mDosimetryDeviceUIDs;
  std::shared_ptr<AggregateVolumeCommand> mSoftwareVolumeCommand;
  std::shared_ptr<VolumeCommand> mThermalVolumeCommand;

  friend std::shared_ptr<DSPChain> MakeSharedDSPChain(DSPChain* chain);
};

// Takes ownership of a new chain and lets it hand out references to itself.
std::shared_ptr<DSPChain> MakeSharedDSPChain(DSPChain* chain);

// Publishes a chain's processors; the chain owns it.
class DSPChain::ParameterBridgePublisher final : public MRParameterBridgePublisher {
 public:
  ParameterBridgePublisher(DSPChain& owner, QBStringRef name) : MRParameterBridgePublisher(name), mChain(owner) {}

  void CopyComponentDescriptions(std::vector<PublisherComponentDescription>& outDescriptions) override;
  int32_t GetPropertyInfo(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, uint32_t* outSize,
                          bool* outWritable) override;
  int32_t GetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, void* outData,
                      uint32_t* ioSize) override;
  int32_t SetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, const void* data,
                      uint32_t size) override;
  int32_t GetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                       float* outValue) override;
  int32_t SetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element, float value) override;
  int32_t InsertUnit(uint32_t index, const PublisherUnitRecord& record) override;
  int32_t RemoveUnit(uint32_t index) override;

  static uint64_t UnitOf(const IDSPProcessorManagedInstance* processor) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(processor));
  }

 private:
  DSPChain& mChain;
};

}  // namespace ox
