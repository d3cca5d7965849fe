// The aggregate kinds whose client streams are decoupled from the host aggregate's physical
// streams through per-direction caches: a client item per client stream, an entry per physical
// stream naming the client it feeds (or none, or the hidden speaker telemetry input).
// Threads: built, started, stopped and switched on routing and host request threads (no lock of
// its own beyond mClientLayoutMutex, which the 'slay' answer and the cache refresh take); the
// cycle runs on the host aggregate's IO thread and reads the caches, the client lists, the
// policy-mute state and the monitor hand-over without locks. StopIO may run inside a cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "aggregate/StreamCacheItem.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/PolicyMute.h"
#include "routing/model/RouteProcessingInfo.h"

namespace ox {

// What a kind hands to the constructor, in this order.
struct Common2CreationRecord {
  DiagnosticsContext mDiagnosticsContext;
  uint32_t mMode = 0;
  CorvailObjectID mHALAggregateDeviceID = kCorvailObjectUnknown;
  CorvailDeviceIOProcID mHALIOProcID = nullptr;
  AggregateTopology mTopology;
  bool mUseSpeakerTelemetryFormat = false;
  bool mMatchDevicesToRequestedRate = false;
  PhysicalDevice* mMasterDevice = nullptr;  // not owned
  std::set<uint32_t> mPortTypes;
  Option<std::string> mClockDeviceUID;
  Option<std::string> mPirvaneClockUID;
  // Destroys the host aggregate and IO procedure above when the construction fails before the
  // aggregate owns them.
  HALAggregateClaim mHostClaim;
};

// The client streams and the physical stream layout of both directions.
struct StreamCreationRecord {
  std::vector<std::shared_ptr<VirtualStream>> mInputStreams;
  std::vector<std::shared_ptr<VirtualStream>> mOutputStreams;
  std::vector<UnderlyingStreamInfo> mInputInfos;
  std::vector<UnderlyingStreamInfo> mOutputInfos;
  std::vector<uint32_t> mCustomPreferredStereoOutputChannels;  // empty or two
};

// The route record the root keeps, from the route's diagnostics context.
AggregateRouteRecord MakeRouteRecord(const DiagnosticsContext& inContext);

// The host aggregate of a kind over the record's topology, and its IO procedure with the kind as
// client data; the record's claim holds both until the aggregate owns them.
void CreateHostAggregate(Common2CreationRecord& ioRecord, uint32_t inDeviceType, AggregateStreamCounts inCounts,
                         const AggregateDescriptionOptions& inOptions, void* inClientData);
// The drift values of the route's per-mode settings (none: algorithm 0, quality 64) for the mode.
AggregateDescriptionOptions MakeDriftOptions(const DeviceModeSettingsMap* inSettings, uint32_t inMode);

// Whether the route's per-mode settings (none: false) ask for the devices' own voice processing
// check in the mode, or else in the default mode.
bool IsDeviceFlagSetForMode(const DeviceModeSettingsMap* inSettings, uint32_t inMode);

class AggregateDevice_Common2 : public AggregateDevice_CommonBase {
 public:
  ~AggregateDevice_Common2() override;

  // Once per aggregate, right after construction: takes the streams out of the record, builds the
  // caches, sets the host IO procedure's stream usage and checks both sides agree.
  void InitializeClientStreams(StreamCreationRecord& ioRecord);

  // --- host properties: each checks the invariants first
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // --- the aggregate interface
  uint32_t GetNumberStreams(bool inIsOutput) const override;
  // "Precondition failure." for an index past the client streams; null for a stream that has gone.
  VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const override;
  // Refused while the host aggregate runs, and when a set procedure would be replaced.
  void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) override;
  void SetPolicyMuted(bool inMuted) override;
  uint32_t IsPolicyMuted() const override;
  void PreWarmDSPChains() override;
  void StartIO(IOProcType inType) override;
  void StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, IOProcType inType) override;
  // Also on the IO thread: then nothing waits.
  void StopIO(IOProcType inType) override;
  // One value per client stream of the direction; another length is "Precondition failure.".
  void SetHALIOProcStreamUsage(bool inIsOutput, const std::vector<uint32_t>& inUsage) override;
  std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port* inPort) const override;
  Option<VirtualStream*> GetStreamForPort(const Port* inPort) const override;
  // Every chain of the direction; the first chain error, with every chain still asked.
  CorvailStatus SetDSPEnabled(bool inIsOutput, bool inEnabled) override;
  bool IsDSPEnabled(bool inIsOutput) const override;
  bool DefinesCustomPreferredOutputChannelsForStereo() const override;
  bool SetsEveryDeviceToRequestedRate() const override { return mMatchDevicesToRequestedRate; }
  void SetStreamCaptureFlags() override;
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override {
    return {};
  }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }
  void BeginPowerTracking() override;
  void EndPowerTracking() override;
  uint32_t GetDSPLatencyFrames(bool inIsOutput) const override;

  // The cycle; realtime.
  virtual CorvailStatus HandleHALIOProc(const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
                                        const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData,
                                        const CorvailTimeStamp* inOutputTime, void* inClientData);
  // The host IO procedure; the client data is the aggregate. Always 0.
  static CorvailStatus HALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                 const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                 CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                 void* inClientData);

  // "INVARIANT FAILURE" and std::logic_error "Invariant failure." on the first broken rule.
  void CheckInvariants() const;
  // Refreshes every item's formats and chain set-up, then lays out both client lists.
  void UpdateIOProcCache();
  // Debug dumps of the caches, written at IO start.
  void LogStreamFormats() const;
  void LogDSPChainDescriptions() const;

  ClientStreamCacheItem& GetClientStreamCacheItem(bool inIsOutput, uint32_t inIndex);
  const UnderlyingStreamCache& GetUnderlyingStreamCache(bool inIsOutput) const {
    return inIsOutput ? mOutputUnderlyingCache : mInputUnderlyingCache;
  }
  const ClientStreamCache& GetClientStreamCache(bool inIsOutput) const {
    return inIsOutput ? mOutputClientCache : mInputClientCache;
  }
  const OXAudioBufferList& GetClientBufferList(bool inIsOutput) const {
    return inIsOutput ? mOutputStreamConfiguration : mInputStreamConfiguration;
  }
  bool UsesSpeakerTelemetryFormat() const { return mUseSpeakerTelemetryFormat; }
  uint32_t GetMutedFrameCount() const { return mMutedFrameCount; }
  uint32_t GetAppliedPolicyMute() const { return mPolicyMute.mCurrent; }

  // The distinct devices of the direction's entries that are not disabled (hidden ones count).
  static std::vector<std::shared_ptr<PhysicalDevice>> CollectPhysicalDevices(const StreamCreationRecord& inRecord,
                                                                             bool inIsOutput);

 protected:
  // "Precondition failure." without a host aggregate or IO procedure ID.
  AggregateDevice_Common2(Common2CreationRecord inRecord, IODelegateList inIODelegates);

  std::pair<uint32_t, uint32_t> CustomPreferredOutputChannelsForStereo() const override;
  // The lock of the client buffer layout, for kinds that read the layout off the IO thread as
  // the 'slay' answer does; never for the IO thread.
  std::mutex& GetClientLayoutMutex() const { return mClientLayoutMutex; }

 private:
  class ChainResetMessage;
  class IOMonitorCloseMessage;

  // The control side's monitor for the IO thread; an older one waiting there is freed.
  void HandOverIOMonitor(std::unique_ptr<AudioIOMonitor> inMonitor);
  void FreeRetiredIOMonitor();
  std::unique_ptr<AudioIOMonitor> ConfigureIOMonitors(StreamCaptureFlags inFlags);
  void PrepareIOMonitors();
  void Start(IOProcType inType, const std::function<CorvailStatus()>& inHostStart, bool inWithTraces);
  void PrepareFirstStart(IOProcType inType);
  CorvailStatus HostStart(IOProcType inType, const std::function<CorvailStatus()>& inHostStart,
                          bool inWithTraces) const;
  CorvailStatus HostStop(IOProcType inType) const;
  void RetireChainResetMessage() noexcept;
  void ResetSilentOutputChains();
  void WriteStreamUsage(bool inIsOutput);
  void LayOutClientBuffers(bool inIsOutput, uint32_t& ioNode);

  // --- the cycle (realtime)
  void SwapIOMonitorsIfPending() noexcept;
  // False when the cycle cannot go on; the report is sent.
  bool RunInputSide(const CorvailBufferList& inInputData, const CorvailTimeStamp& inInputTime,
                    Option<uint32_t>& outTelemetry) noexcept;
  void PrepareOutputSide(const CorvailBufferList& inOutputData) noexcept;
  bool RunOutputSide(const CorvailBufferList* inInputData, CorvailBufferList& ioOutputData,
                     const CorvailTimeStamp& inOutputTime, Option<uint32_t> inTelemetry, bool inMuted);
  void FailCycle(const char* inText, CorvailBufferList* ioOutputData) noexcept;

  const bool mUseSpeakerTelemetryFormat;
  const bool mMatchDevicesToRequestedRate;
  std::atomic<bool> mNembraDucking;  // asked at IO start: the cycle may not ask the defaults
  const DiagnosticsContext mDiagnosticsContext;
  std::vector<uint32_t> mCustomPreferredStereoOutputChannels;
  ClientStreamCache mInputClientCache;
  ClientStreamCache mOutputClientCache;
  UnderlyingStreamCache mInputUnderlyingCache;
  UnderlyingStreamCache mOutputUnderlyingCache;
  OXAudioBufferList mInputStreamConfiguration;   // mClientLayoutMutex for writers and 'slay'
  OXAudioBufferList mOutputStreamConfiguration;  // mClientLayoutMutex for writers and 'slay'
  mutable std::mutex mClientLayoutMutex;         // never taken on the IO thread
  // The cycle's scratch, sized with the layout: the copy of the output list the client gets, a
  // silence flag per output client buffer, and the client side of one non-DSP output stream.
  OXAudioBufferList mClientOutputCopy;
  std::vector<uint8_t> mSilenceFlags;
  OXAudioBufferList mStreamScratch;
  PolicyMuteState mPolicyMute;
  uint32_t mMutedFrameCount = 0;  // the cycle's
  bool mClientStreamsInitialized = false;
  std::unique_ptr<ChainResetMessage> mChainResetMessage;
  std::atomic<bool> mClientSideTaps{false};  // the capture flags' value 4, for the cycle
  std::atomic<AudioIOMonitor*> mStandbyIOMonitor{nullptr};  // control side to IO thread
  std::atomic<AudioIOMonitor*> mRetiredIOMonitor{nullptr};  // IO thread to control side
};

}  // namespace ox
