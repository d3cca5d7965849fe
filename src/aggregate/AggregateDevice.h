// The root of the route devices: the aggregate device a routing handler builds for one route and
// a virtual device attaches while the route is active. The kinds own the host aggregate and its
// IO; this root fixes what the virtual device asks of them and keeps the IO running-state word.
// Threads: the virtual device calls it under the Global Routing Mutex, and its start, stop and
// time operations also from host request threads; the running-state word is atomic and read on
// IO threads (IsNullIOProcRunning, IsNonNullIOProcRunning), everything else is for normal threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "aggregate/AggregateIssueDetector.h"
#include "aggregate/StreamCaptureFlags.h"
#include "corvail/CorvailTypes.h"
#include "streams/AudioIOMonitor.h"
#include "routing/base/DeviceIdentity.h"
#include "streams/VirtualStreamOwner.h"
#include "fennick/QBBase.h"
#include "hal/Object.h"
#include "ports/Port.h"
#include "utilities/Option.h"
#include "utilities/RealtimeMessenger.h"
#include "utilities/VLMutex.h"

namespace ox {

class AggregateDevice_IODelegate;
class PhysicalDevice;
class SampleRateInterestHandler;
class Stream;
class VirtualStream;
class VolumeCommand;
struct PortFilter;

// What the routing handler recorded of the route; the root reads only these fields.
struct AggregateRouteRecord {
  bool mNoGeneralMediaCapture = false;
  DeviceIdentity mDeviceIdentity{0, 0};
  uint32_t mCategory = 0;
  uint32_t mMode = 0;
  bool mMorvish = false;                // the route plays to a receiver that wants 48 kHz
  bool mUsesVocoderSampleRate = false;  // the telephony rate to follow is the vocoder rate
  bool mCreationFlag = false;
  uint64_t mReserved = 0;
};

// Telephony-like routes: never clocked by the network time clock.
bool IsCallLikeConfiguration(const AggregateRouteRecord& inRecord);

// The host IO procedure kinds whose running state a route device tracks.
enum IOProcType : uint32_t {
  NonNullIOProc = 0,  // the route device's real IO procedure
  NullIOProc = 1,     // a start without an IO procedure, keeping the device running
};

// The nominal rate of each physical device of a route device.
struct SampleRateDescription {
  std::map<std::shared_ptr<PhysicalDevice>, double> mRates;

  // The first rate given for a device stays; a different later one is logged and dropped.
  void AddRate(const std::shared_ptr<PhysicalDevice>& inDevice, double inRate);
  // True with the common rate when there are rates and all are equal; false with 0 otherwise.
  bool GetUniformRate(double& outRate) const;
  bool operator==(const SampleRateDescription& inOther) const { return mRates == inOther.mRates; }
  bool operator!=(const SampleRateDescription& inOther) const { return !(*this == inOther); }
};

class AggregateDevice : public VirtualStreamOwner {
 public:
  using PhysicalDeviceList = std::vector<std::weak_ptr<PhysicalDevice>>;
  using IODelegateList = std::vector<std::shared_ptr<AggregateDevice_IODelegate>>;
  using ClockUIDs = std::pair<Option<std::string>, Option<std::string>>;  // explicit, then network

  // The clock texts: an explicit clock UID wins over the network clock UID when both are set.
  AggregateDevice(IODelegateList inIODelegates, const AggregateRouteRecord& inRouteRecord,
                  PhysicalDeviceList inPhysicalDevices, PhysicalDevice* inExplicitMasterDevice,
                  std::set<uint32_t> inRoutePortTypes, const ClockUIDs& inClockUIDs);
  ~AggregateDevice() override;

  // The operations below keep the order every aggregate kind and its users rely on.
  // Object's property protocol and relayed listeners come first.
  // Built once, on the first request, and kept.
  std::string GetDescription() const override;

  // --- the device interface shared with the physical devices
  virtual void UnregisterAllPorts() = 0;
  virtual uint32_t GetNumberStreams(bool inIsOutput) const = 0;
  // Null for an index past the direction's streams.
  virtual VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const = 0;
  double GetNominalSampleRate() const override = 0;
  virtual CorvailStatus SetSampleRateSynchronously(double inRate) = 0;
  // The host aggregate's object ID.
  virtual CorvailObjectID GetObjectID() const = 0;
  // A retained string, or null.
  virtual QBStringRef CopyDeviceUID() const = 0;

  virtual PhysicalDevice* GetMasterPhysicalDevice() const = 0;
  // While false, virtual streams scale their latencies by the aggregate-to-physical rate ratio.
  bool HasRateIndependentLatency() const override { return false; }
  // The route record's second flag.
  virtual bool GetCreationFlag() const { return mRouteRecord.mCreationFlag; }
  virtual void ClearIOProcStreamUsage() = 0;
  // Every client stream of both directions trusted or not.
  virtual void SetStreamTrustworthy(bool inTrustworthy) const;
  // Logs every stream, inputs then outputs, whose trust differs from the expected one.
  virtual void CheckStreamTrustworthiness(bool inExpected) const;

  // --- rates
  virtual SampleRateDescription GetCurrentSampleRateDescription() const = 0;
  // The rates the physical devices would take for a requested rate.
  virtual SampleRateDescription MakeSampleRateDescription(double inRate) const = 0;
  // Applies the rates and waits for each device to report them; 0 or the failing status.
  virtual CorvailStatus SetSampleRates(const SampleRateDescription& inRates) = 0;

  // --- IO
  // The procedure the aggregate calls in each IO cycle (a virtual device's trampoline).
  virtual void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) = 0;
  virtual void SetPolicyMuted(bool inMuted) = 0;
  virtual uint32_t IsPolicyMuted() const = 0;
  virtual void PreWarmDSPChains() = 0;
  virtual void StartIO(IOProcType inType) = 0;
  virtual void StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, IOProcType inType) = 0;
  virtual void StopIO(IOProcType inType) = 0;
  // One flag per stream of the direction.
  virtual void SetHALIOProcStreamUsage(bool inIsOutput, const std::vector<uint32_t>& inStreamIsOn) = 0;
  // Whether the host aggregate runs ('goin'): false without one or when the read fails; a
  // value other than 0 or 1, or one of another size, throws std::runtime_error.
  virtual bool IsRunningSomewhere() const;
  virtual void GetCurrentTime(CorvailTimeStamp& outTime) = 0;
  virtual void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) = 0;
  virtual void GetNearestStartTime(CorvailTimeStamp& ioTime, uint32_t inFlags) = 0;

  // --- ports, streams and DSP
  virtual std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port* inPort) const = 0;
  virtual Option<VirtualStream*> GetStreamForPort(const Port* inPort) const = 0;
  // Switches the DSP of every stream of a direction; 0, or 'what' with the switched ones restored.
  virtual CorvailStatus SetDSPEnabled(bool inIsOutput, bool inEnabled) = 0;
  virtual bool IsDSPEnabled(bool inIsOutput) const = 0;
  virtual bool DefinesCustomPreferredOutputChannelsForStereo() const { return false; }
  // std::logic_error unless DefinesCustomPreferredOutputChannelsForStereo.
  virtual std::pair<uint32_t, uint32_t> GetCustomPreferredOutputChannelsForStereo() const;
  // The DSP chains of either direction, by processor type, parameter or property and element.
  virtual bool HasDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement) const;
  // 'who?' where the chain lacks the parameter.
  virtual float GetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement) const;
  virtual void SetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement, float inValue);
  // The chains of one direction.
  virtual bool HasDSPProperty(uint32_t inProcessor, uint32_t inProperty, uint32_t inScope, bool inIsOutput) const;
  // The chains of either direction.
  virtual bool IsDSPPropertySettable(uint32_t inProcessor, uint32_t inProperty, uint32_t inScope) const;
  // The first chain of the direction having the property answers; 0 and nothing set when none has it.
  virtual CorvailStatus GetDSPPropertyDataSize(uint32_t inProcessor, uint32_t inProperty, uint32_t& outDataSize,
                                               bool& outWritable, uint32_t inScope, bool inIsOutput) const;
  virtual void SetDSPProperty(uint32_t inProcessor, uint32_t inProperty, const void* inData, uint32_t inDataSize,
                              bool inIsOutput, uint32_t inStreamIndex);
  // Whether the chain of any stream, inputs first, has the property.
  virtual bool HasDSPPropertyInAnyStream(uint32_t inProperty, uint32_t inQualifier, uint32_t inElement) const;
  // The chain of the stream at the index in the direction; 'who?' where it lacks the property.
  // ioDataSize: the room in outData, then the size written.
  virtual void GetDSPProperty(uint32_t inProcessor, uint32_t inProperty, void* outData, uint32_t& ioDataSize,
                              bool inIsOutput, uint32_t inStreamIndex) const;

  // The running-state word: bit 0 the null kind, bit 1 the non-null kind. Realtime-safe reads.
  virtual bool IsNullIOProcRunning() const { return (mRunningState.load(std::memory_order_acquire) & 1u) != 0; }
  virtual bool IsNonNullIOProcRunning() const {
    return (mRunningState.load(std::memory_order_acquire) & 2u) != 0;
  }
  // Whether a physical device's companion device has the host object ID.
  virtual bool HasPhysicalDeviceWithCompanionID(CorvailObjectID inID) const = 0;
  virtual bool SetsEveryDeviceToRequestedRate() const { return false; }
  virtual std::set<uint32_t> CopyRoutePortTypes() const { return mRoutePortTypes; }
  // Connected ports of the aggregate's physical devices that match, in the port manager's order.
  // A physical device that has gone throws std::runtime_error.
  virtual PortList CopyConnectedPortsOnDevices(const PortFilter& inFilter) const;
  // Re-evaluates the stream capture permissions.
  virtual void SetStreamCaptureFlags() = 0;
  // The detector's sessions and the host aggregate's 'airs'; a refused update keeps the old list.
  virtual void SetReporterIDs(std::vector<uint64_t> inIDs);
  // Per output stream, the formats it can take.
  virtual std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const = 0;
  virtual std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const = 0;

  // --- time-sync clock (normal threads only: they take the clock text mutex and may block on the host)
  // With an output stream, applies the clock with its format; anything else does nothing.
  virtual void SetPirvaneClock(const CorvailStreamBasicDescription& inFormat, const Stream* inStream);
  // The configured fixed buffer size of this OXT for a scope, else the streams' fixed block size.
  virtual Option<uint32_t> FixedBufferFrameSizeForOXT(uint32_t inScope) const;
  virtual void BeginPowerTracking() {}
  virtual void EndPowerTracking() {}
  // The aggregate kinds with streams answer it; the root has none.
  virtual Option<uint32_t> GetFixedBlockSize(bool inIsOutput) const;

  // --- not in the table
  const AggregateRouteRecord& GetRouteRecord() const { return mRouteRecord; }
  const IODelegateList& GetIODelegates() const { return mIODelegates; }
  StreamCaptureFlags GetCaptureFlags() const { return mCaptureFlags; }
  // Whether the Morvish flag of the route record is set.
  bool IsMorvish() const override { return mRouteRecord.mMorvish; }
  // Whether the telephony rate to follow is the vocoder rate.
  bool UsesVocoderSampleRate() const { return mRouteRecord.mUsesVocoderSampleRate; }
  // Whether one of its physical devices is the host device; a device that has gone is skipped.
  bool HasPhysicalDevice(CorvailObjectID inHostDevice) const;
  // Marks a stream of the direction trusted or not; an index without a stream changes nothing.
  void SetStreamTrustworthy(bool inIsOutput, uint32_t inIndex, bool inTrustworthy) const;
  AggregateIssueDetector& GetIssueDetector() const { return mIssueDetector; }
  // The sample-rate hook (a call's sidetone manager): set by the routing handler before IO runs;
  // the one it replaces is destroyed.
  void SetSampleRateInterestHandler(std::unique_ptr<SampleRateInterestHandler> inHandler);
  SampleRateInterestHandler* GetSampleRateInterestHandler() const { return mSampleRateInterestHandler.get(); }
  // The handler hears that IO stopped: at once, or, from the IO thread, on this aggregate's
  // messenger (the sidetone's stop locks and writes its device). The next full start drains the
  // messenger first, so a stop told later never follows that start's restore.
  void TellSampleRateInterestHandlerIOStopped(bool inOnIOThread);
  RealtimeMessenger& GetRealtimeMessenger() const { return *mRealtimeMessenger; }

  // Chooses the clock device of the host aggregate and sets it ('apcd'); an empty UID takes it away.
  // Throws std::logic_error when the host aggregate's clock device is not settable.
  void ApplyPirvaneClock(const Option<CorvailStreamBasicDescription>& inFormat);
  // A new network clock: applied now, or at the next IO start while the IO procedure runs.
  void SetPirvaneClockUID(const Option<std::string>& inUID);
  std::string GetPirvaneClockUID() const;
  // The media clock a client chose; it wins over the network clock from now on.
  void SetExplicitClockUID(const std::string& inUID);
  // The first step of every IO start: the delegates and device-info listeners hear of it, the
  // fixed buffer size is applied, and a clock update deferred while IO ran is applied once.
  void NotifyIOWillStart();
  // The other IO notifications: power tracking, the delegates in list order, then the
  // device-info listeners. Did-stop runs on the IO thread too (then the notice carries the host
  // aggregate's ID); it allocates nothing of its own there.
  void NotifyIODidStart();
  void NotifyIOWillStop();
  void NotifyIODidStop(bool inOnIOThread);
  // 0 or a failing device's status (a VLException its status, anything else 'what'). The start
  // walks stop at the first failure; the stop walks tell every device and give the last one.
  CorvailStatus WillStartIOOnPhysicalDevices() const;
  CorvailStatus DidStartIOOnPhysicalDevices() const;
  CorvailStatus WillStopIOOnPhysicalDevices() const;
  CorvailStatus DidStopIOOnPhysicalDevices() const;

  // On internal and carrier builds with primary capture allowed, a monitor named after the OXT.
  std::unique_ptr<AudioIOMonitor> CreateIOMonitor(StreamCaptureFlags inFlags) const;
  // Internal and carrier builds only.
  static bool IsIOMonitoringEnabled();

  // Returns the word before the change; the line about it goes through the asynchronous
  // executor, so a realtime thread may call it. Another type throws std::logic_error.
  uint32_t SetIOProcRunningState(IOProcType inType, bool inRunning);

  // Whether the device's UID is "Actuator".
  static bool IsActuatorDevice(const PhysicalDevice& inDevice);
  // Whether the device has the thermal and then the peak power budget properties.
  static bool HasPowerBudgetProperties(const PhysicalDevice& inDevice);

 protected:
  // The pair behind GetCustomPreferredOutputChannelsForStereo.
  virtual std::pair<uint32_t, uint32_t> CustomPreferredOutputChannelsForStereo() const { return {1, 2}; }
  // The physical devices locked into strong references; throws std::runtime_error when one has gone.
  std::vector<std::shared_ptr<PhysicalDevice>> LockPhysicalDevices() const;
  PhysicalDevice* GetExplicitMasterDevice() const { return mExplicitMasterDevice; }
  void ReleaseIODelegates() { mIODelegates.clear(); }
  // For the kinds that learn their devices only from their streams' layout.
  void ReplacePhysicalDevices(PhysicalDeviceList inDevices) { mPhysicalDevices = std::move(inDevices); }
  void AddIODelegate(std::shared_ptr<AggregateDevice_IODelegate> inDelegate) {
    mIODelegates.push_back(std::move(inDelegate));
  }

  // Work an IO thread has done off that thread: made up front, posted on this aggregate's
  // messenger by Request (realtime-safe; a request while it waits joins it); Run goes behind an
  // exception barrier on the messenger's queue.
  class PostedWork : public RealtimeMessenger::Message {
   public:
    explicit PostedWork(AggregateDevice& inOwner) : mOwner(inOwner) {}
    void Request() noexcept {
      if (mPosted.exchange(true, std::memory_order_acq_rel)) return;
      mOwner.GetRealtimeMessenger().Post(this);
    }
    bool IsPosted() const noexcept { return mPosted.load(std::memory_order_acquire); }
    // Returns once no request waits; before the work's owner or what it uses goes.
    void WaitUntilDone() noexcept {
      while (IsPosted()) mOwner.GetRealtimeMessenger().Drain();
    }
    void Perform() final;

   protected:
    virtual void Run() = 0;

   private:
    AggregateDevice& mOwner;
    std::atomic<bool> mPosted{false};
  };

  StreamCaptureFlags mCaptureFlags;
  // The IO monitors: the active one belongs to the IO cycle, the pending one waits for the swap.
  std::unique_ptr<AudioIOMonitor> mActiveIOMonitor;
  std::unique_ptr<AudioIOMonitor> mPendingIOMonitor;
  std::atomic<bool> mSwapIOMonitors{false};
  std::unique_ptr<RealtimeMessenger::Message> mIOMonitorCloseMsg;

 private:
  std::unique_ptr<RealtimeMessenger> mRealtimeMessenger;
  mutable AggregateIssueDetector mIssueDetector;
  PhysicalDeviceList mPhysicalDevices;
  PhysicalDevice* mExplicitMasterDevice = nullptr;  // not owned
  std::set<uint32_t> mRoutePortTypes;
  IODelegateList mIODelegates;
  AggregateRouteRecord mRouteRecord;

 protected:
  std::atomic<bool> mIsInIOProc{false};
  std::atomic<VLThreadID> mIOThread{kVLNoThread};
  std::unique_ptr<SampleRateInterestHandler> mSampleRateInterestHandler;

 private:
  class InterestStopMessage;
  // Waits out a stop still queued for the handler, which must not outlive it.
  void RetireInterestStopMessage() noexcept;
  std::unique_ptr<InterestStopMessage> mInterestStopMessage;  // made with the handler
  mutable std::mutex mDescriptionMutex;
  mutable std::string mDescription;  // mDescriptionMutex
  std::atomic<uint32_t> mRunningState{0};

 protected:
  const bool mAudioDisabled;

 private:
  std::atomic<bool> mPirvaneUpdateDeferred{false};
  // The clock texts are written by the clock listener's thread and read at IO start.
  mutable std::mutex mClockUIDMutex;
  std::string mPirvaneClockUID;   // mClockUIDMutex
  std::string mExplicitClockUID;  // mClockUIDMutex
};

}  // namespace ox
