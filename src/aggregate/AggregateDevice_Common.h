// The aggregate kinds whose one host IO procedure serves one client IO procedure: stream usage
// masks over the host aggregate's streams, the IOProc cache the cycle reads, IO start and stop
// and the cycle's trampoline.
// Threads: built, configured, started and stopped on routing and host request threads (no lock
// of its own); the cycle runs on the host aggregate's IO thread and reads the cache, the masks
// and the policy-mute byte without locks. StopIO may also run on the IO thread, inside a cycle.
// The IO thread never takes a chain's mutex: chain resets it asks for go to the aggregate's
// realtime messenger as one preallocated message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "aggregate/IOProcCache.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/PolicyMute.h"
#include "utilities/CheckedMutex.h"

namespace ox {

class ChainResetMessage;
class PhysicalDevicePortAssociation;

// One byte per host stream of a direction: 0 off, 1 follows the client, 2 always on.
using StreamUsageMask = std::vector<uint8_t>;
std::string StreamUsageMaskToString(const StreamUsageMask& inMask);

class AggregateDevice_Common : public AggregateDevice_CommonBase {
 public:
  using AssociationList = std::vector<PhysicalDevicePortAssociation>;

  ~AggregateDevice_Common() override;

  // --- the aggregate interface
  uint32_t GetNumberStreams(bool inIsOutput) const override;
  VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const override;
  // Refused while the host aggregate runs, and when a set procedure would be replaced.
  void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) override;
  void SetPolicyMuted(bool inMuted) override {
    mPolicyMute.mRequested.store(inMuted ? kPolicyMuteOn : kPolicyMuteOff, std::memory_order_release);
  }
  uint32_t IsPolicyMuted() const override {
    return mPolicyMute.mRequested.load(std::memory_order_acquire) == kPolicyMuteOn ? 1 : 0;
  }
  // Stream 0 of each direction, where its chain has processors and its format is linear PCM.
  void PreWarmDSPChains() override;
  void StartIO(IOProcType inType) override;
  void StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, IOProcType inType) override;
  // Also on the IO thread: then nothing waits, and the chains are reset off that thread.
  void StopIO(IOProcType inType) override;
  void SetHALIOProcStreamUsage(bool, const std::vector<uint32_t>&) override {}
  std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port* inPort) const override;
  Option<VirtualStream*> GetStreamForPort(const Port* inPort) const override;
  CorvailStatus SetDSPEnabled(bool inIsOutput, bool inEnabled) override;
  bool IsDSPEnabled(bool inIsOutput) const override;
  void SetStreamCaptureFlags() override;
  // Also the playback dosimetry session of the first output chain.
  void SetReporterIDs(std::vector<uint64_t> inIDs) override;
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override;
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override;
  void BeginPowerTracking() override { BeginOutputPowerTracking(); }
  void EndPowerTracking() override { EndOutputPowerTracking(); }
  uint32_t GetDSPLatencyFrames(bool inIsOutput) const override;

  // --- the family's own operations
  // The cycle; realtime.
  virtual CorvailStatus HandleHALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                        const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                        CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                        void* inClientData) = 0;
  // A single-stream aggregate: only stream 0 exists.
  virtual void SetStreamIsUsed(bool inIsOutput, uint32_t inStreamIndex, bool inUsed);
  virtual CorvailStatus ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                                  const CorvailStreamBasicDescription& inDeviceFormat,
                                                  const CorvailStreamBasicDescription& inClientFormat);
  virtual void InitializeStreamUsage();
  virtual std::unique_ptr<AudioIOMonitor> ConfigureIOMonitors(StreamCaptureFlags inFlags);
  // Throws on a bad stream format; an unchanged result keeps the old cache and its lists.
  virtual void UpdateIOProcCache();

  void CheckInvariant() const;
  const IOProcCache::StreamData& GetStream(bool inIsOutput, uint32_t inIndex) const;
  const StreamUsageMask& GetStreamUsageMask(bool inIsOutput) const {
    return inIsOutput ? OutputStreamUsage : InputStreamUsage;
  }
  const IOProcCache& GetIOProcCache() const { return mIOProcCache; }
  bool IsPolicyMuteEngaged() const { return mPolicyMute.IsEngaged(); }
  uint32_t GetSilentOutputFrameCount() const { return mSilentOutputFrameCount; }

  // The host IO procedure; the client data is the aggregate.
  static CorvailStatus HALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                 const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                 CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                 void* inClientData);

  // What the family hands to the host aggregate's creation besides the topology.
  struct CreationArguments {
    AggregateTopology mTopology;
    AssociationList mInputDevices;
    AssociationList mOutputDevices;
    StreamUsageMask mInputStreamUsage;  // empty: built from the input devices
    uint32_t mDeviceType = 0;
    const DeviceModeSettingsMap* mModeSettings = nullptr;  // may be null
    AggregateRouteRecord mRouteRecord;
    uint32_t mDontPad = 0;
    IODelegateList mIODelegates;
    PhysicalDevice* mMasterDevice = nullptr;  // not owned
    std::set<uint32_t> mRoutePortTypes;
    ClockUIDs mClockUIDs;
  };

 protected:
  explicit AggregateDevice_Common(CreationArguments inArguments);

  // Stores the client streams, takes their chains' IO delegates and builds the cache.
  void SetVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                         std::vector<std::shared_ptr<VirtualStream>> inOutputs);
  // Writes both masks unchanged to the host IO procedure's stream usage; write errors are ignored.
  void ApplyStreamUsageMasks();
  StreamUsageMask BuildStreamUsageMask(bool inIsOutput, const AssociationList& inDevices) const;
  double GetHALLatencySeconds(bool inIsOutput) const;
  // A stream's record: its formats and chain, and with DSP the chain's first and last stage lists
  // (a chain without them is std::runtime_error).
  static void FillStreamRecord(IOProcCache::StreamData& ioRecord, DSPChain& inChain, bool inWithDSP,
                               const CorvailStreamBasicDescription& inClient,
                               const CorvailStreamBasicDescription& inDevice);
  // Tell each device of the mask's streams before and after a stream usage write.
  void NotifyWillSetStreamIsUsed(bool inIsOutput, bool inUsed, const StreamUsageMask& inMask) const;
  void NotifyDidSetStreamIsUsed(bool inIsOutput, bool inUsed, const StreamUsageMask& inMask) const;

  // --- used by the cycle (realtime)
  PolicyMuteAction ComputePolicyMuteAction() const noexcept;
  // Ramps or silences the cycle's one output stream for the action.
  void ApplyPolicyMute(PolicyMuteAction inAction, CorvailBufferList& ioList,
                       const CorvailStreamBasicDescription& inFormat, uint32_t inFrames) noexcept;
  // Asks the messenger to reset the output chains of a silent stretch (once per request).
  void RequestOutputChainReset() noexcept;
  // The messenger's thread: the first output stream's chain; kinds with more output chains add theirs.
  virtual void ResetSilentOutputChains();
  void SwapIOMonitorsIfPending() noexcept;

  // The IO cycle's fields, together on their own cache lines: what other threads write often
  // (the cache mutex below) starts a line of its own.
  alignas(64) std::atomic<uint32_t> mSilentOutputFrameCount{0};  // written by the cycle only
  PolicyMuteState mPolicyMute;  // current: the cycle's, and a full start's before the host starts
  const StreamUsageMask InputStreamUsage;
  const StreamUsageMask OutputStreamUsage;
  std::atomic<bool> mSecondaryCapture{false};  // the 'sec' capture flag, for the cycle
  // Replaced by a start (on a host request thread, without the routing mutex) and read by the
  // cycle; property reads on other threads take mIOProcCacheMutex, as its replacement does. The
  // IO thread never takes it: a running cycle's cache is replaced only by an equal one, which
  // keeps the old.
  IOProcCache mIOProcCache;
  // End of the IO cycle's fields.
  alignas(64) mutable std::mutex mIOProcCacheMutex;

 private:
  friend class ChainResetMessage;
  class IOMonitorCloseMessage;

  void CheckIOProcs() const;
  void Start(IOProcType inType, const std::function<CorvailStatus()>& inHostStart, bool inDevicesBeforeDelegates);
  // The steps of a full start before the host starts; a failure undoes them and passes on.
  void PrepareFullStart(IOProcType inType);
  void LogStreamCaptureFlags();
  // On the messenger's thread or any normal thread.
  void ResetChains(uint32_t inRequests);
  void ResetChainsAfterStop() noexcept;
  CorvailStatus HostStart(IOProcType inType) const;
  CorvailStatus HostStop(IOProcType inType) const;
  std::unique_ptr<ChainResetMessage> MakeChainResetMessage();
  // Normal threads: returns once a reset the IO thread asked for has run.
  void WaitForChainReset() noexcept;
  void RetireChainResetMessage() noexcept;

  std::unique_ptr<ChainResetMessage> mChainResetMessage;
  // Guards the pending monitor against the cycle's swap; the IO thread only try-locks it.
  CheckedMutex mMonitorMutex;
};

}  // namespace ox
