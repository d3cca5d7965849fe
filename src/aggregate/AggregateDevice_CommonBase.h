// The layer of every aggregate kind that owns one host aggregate and the host IO procedure on it:
// the topology, the devices and client streams per direction, the client IO procedure and the
// two set-and-wait objects bound to the host aggregate.
// Threads: built by a routing handler's thread, destroyed where the last owner lets go; the host
// listener threads reach the synchronizers. Nothing here runs on an IO thread except the reads of
// the client IO procedure by the kinds' IO cycles. mReporterIDMutex serialises reporter-ID writes.
// The client IO procedure and its data are published as one record: a route change sets them
// while the invariant checks of other threads' property reads read them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "fennick/QBBase.h"
#include "physical/HALPropertySynchronizer.h"
#include "utilities/Option.h"
#include "utilities/PublishedValue.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class DSPChain;
class PhysicalDevice;
class VirtualStream;

// The procedure the route device calls in each IO cycle, with the data it is handed.
struct ClientIOProcedure {
  CorvailDeviceIOProc mProc = nullptr;
  void* mData = nullptr;
  // Both set or both unset.
  bool IsWhole() const { return (mProc == nullptr) == (mData == nullptr); }
};

// What a concrete kind hands to the common base, in this order.
struct AggregateDeviceCreationRecord {
  CorvailObjectID mDeviceID = kCorvailObjectUnknown;
  CorvailDeviceIOProcID mHALIOProcID = nullptr;
  AggregateTopology mTopology;
  AggregateDevice::IODelegateList mIODelegates;
  AggregateRouteRecord mRouteRecord;
  AggregateDevice::PhysicalDeviceList mPhysicalDevices;  // the topology's stacks in order
  PhysicalDevice* mExplicitMasterDevice = nullptr;       // not owned
  std::set<uint32_t> mRoutePortTypes;
  AggregateDevice::ClockUIDs mClockUIDs;
  // The host objects above until the common base has been built around them.
  HALAggregateClaim mHostClaim;
};

// {"peak power budget range": [first, second]}, the caller's.
TL::QB::DictionaryRef MakePeakPowerBudgetRangeDictionary(uint32_t inFirst, uint32_t inSecond);

class AggregateDevice_CommonBase : public AggregateDevice {
 public:
  // Destroys the host IO procedure ID, then the host aggregate; a failure of either is logged.
  ~AggregateDevice_CommonBase() override;

  // Throws std::logic_error "Invariant failure." on a broken rule.
  void CheckInvariant() const;

  void UnregisterAllPorts() override {}
  // The host aggregate's 'nsrt', 0.0 when it cannot be read.
  double GetNominalSampleRate() const override;
  CorvailObjectID GetObjectID() const override;
  // The host aggregate's UID; null after a host error.
  QBStringRef CopyDeviceUID() const override;
  // The explicit master, else the first device of the first stack (null when it has gone).
  PhysicalDevice* GetMasterPhysicalDevice() const override;
  // Turns every stream of the host IO procedure off, then tells the streams' DSP chains.
  void ClearIOProcStreamUsage() override;
  bool HasPhysicalDeviceWithCompanionID(CorvailObjectID inID) const override;
  // The DSP latency of a direction in frames.
  virtual uint32_t GetDSPLatencyFrames(bool inIsOutput) const = 0;

  const AggregateTopology& GetTopology() const { return mTopology; }

  // Throws std::runtime_error when the speaker's telemetry stream, which the route needs, is
  // off in the host IO procedure's input usage (one flag per host input stream).
  void FindSpeakerTelemetryStream(const AggregateTopology& inTopology, const std::vector<uint32_t>& inInputUsage,
                                  const std::set<uint32_t>& inPortTypes) const;
  // The first stack whose first device reports dropped input frames ('pDrp') has its count sent
  // to the reporters off this thread. Realtime: its one allocation is from the realtime pool.
  void ReportInputDroppedFrames() const;
  CorvailDeviceIOProcID GetHALIOProcID() const { return mHALIOProcID; }
  // Whether the caller is this aggregate's IO thread inside a cycle.
  bool IsIOThread() const;

  // --- property protocol: host request threads, no lock of the aggregate. Each checks the invariant.
  // An unlisted selector does not exist; only its settability is asked of the host.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;
  // False without a host IO procedure.
  bool IsRunningSomewhere() const override;

  // --- sample rates (they block: each device is set and awaited, then the host aggregate) and time
  CorvailStatus SetSampleRateSynchronously(double inRate) override;
  SampleRateDescription GetCurrentSampleRateDescription() const override;
  // The master's match for the rate; the other devices' match for the master's rate (or for
  // the requested one where every device takes the requested rate).
  SampleRateDescription MakeSampleRateDescription(double inRate) const override;
  // Devices in list order, stopping at the first failure; then the host aggregate's rate is
  // awaited. The streams' physical formats are reconciled in every case.
  CorvailStatus SetSampleRates(const SampleRateDescription& inRates) override;
  // "Precondition failure." unless the host aggregate runs; a host error throws its status.
  void GetCurrentTime(CorvailTimeStamp& outTime) override;
  void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) override;
  void GetNearestStartTime(CorvailTimeStamp& ioTime, uint32_t inFlags) override;

  // --- DSP access by processor type (the chains lock themselves)
  bool HasDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope) const override;
  // The first chain, inputs first, that answers; std::runtime_error when none does.
  float GetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope) const override;
  // Set on the first chain, inputs first, having the parameter.
  void SetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inScope, float inValue) override;
  bool HasDSPProperty(uint32_t inProcessor, uint32_t inProperty, uint32_t inScope, bool inIsOutput) const override;
  bool IsDSPPropertySettable(uint32_t inProcessor, uint32_t inProperty, uint32_t inScope) const override;
  CorvailStatus GetDSPPropertyDataSize(uint32_t inProcessor, uint32_t inProperty, uint32_t& outDataSize,
                                       bool& outWritable, uint32_t inScope, bool inIsOutput) const override;
  // One stream's chain; nothing happens when it lacks the property. A missing stream is a logic error.
  void SetDSPProperty(uint32_t inProcessor, uint32_t inProperty, const void* inData, uint32_t inDataSize,
                      bool inIsOutput, uint32_t inStreamIndex) override;
  void GetDSPProperty(uint32_t inProcessor, uint32_t inProperty, void* outData, uint32_t& ioDataSize,
                      bool inIsOutput, uint32_t inStreamIndex) const override;
  // The first stream whose chain has the speaker protection property answers; 'drnf' for none.
  CorvailStatus GetSpeakerProtectionProperty(const std::vector<std::shared_ptr<VirtualStream>>& inStreams,
                                             uint32_t inProperty, void* outData, uint32_t& ioDataSize) const;

  // --- power budgets
  // The 'thbr' answer: a dictionary of budget ranges written to outData, or nothing.
  void GetThermalBudgetRange(uint32_t inSelector, uint32_t inScope, uint32_t inQualifierDataSize,
                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;

  // The name a 'dspc' qualifier carries; none without one. A qualifier that is not 8 bytes, or
  // whose bytes are no live framework string, is refused.
  static Option<std::string> DSPConfigurationName(uint32_t inQualifierDataSize, const void* inQualifierData);

 protected:
  explicit AggregateDevice_CommonBase(AggregateDeviceCreationRecord inRecord);

  const CorvailObjectID mDeviceID;
  const CorvailDeviceIOProcID mHALIOProcID;
  const AggregateTopology mTopology;
  const bool mCalcFlag;
  PublishedValue<ClientIOProcedure> mClientIOProc;
  HALPropertySynchronizer mSampleRateSynchronizer;
  HALPropertySynchronizer mIsRunningSomewhereSynchronizer;
  std::vector<std::shared_ptr<PhysicalDevice>> mInputPhysicalDevices;
  std::vector<std::shared_ptr<PhysicalDevice>> mOutputPhysicalDevices;
  std::vector<std::shared_ptr<VirtualStream>> mInputStreams;
  std::vector<std::shared_ptr<VirtualStream>> mOutputStreams;
  std::string mDescriptionForLogs;
  std::mutex mReporterIDMutex;

  // The first client stream, inputs first, whose ports hold the port; the first such stream's
  // chain with a software volume command gives it (an empty one, logged, when none has one).
  Option<VirtualStream*> FindStreamForPort(const Port& inPort) const;
  std::weak_ptr<VolumeCommand> FindSoftwareVolumeCommand(const Port& inPort) const;
  // The power tracking of the output streams' chains, for the kinds that track it around IO.
  void BeginOutputPowerTracking() const;
  void EndOutputPowerTracking() const;
  // The host IO procedure a start or stop of the type addresses: none for the null type.
  CorvailDeviceIOProcID HostIOProcID(IOProcType inType) const { return inType == NullIOProc ? nullptr : mHALIOProcID; }
  // The host step of a start at a time: the host aggregate starts the type's procedure then.
  std::function<CorvailStatus()> HostStartAtTime(IOProcType inType, const CorvailTimeStamp& inStartTime,
                                                 uint32_t inStartFlags) const;
  // The step after the host started: the devices hear of it; a failure stops IO again and throws.
  void TellDevicesIOStarted(IOProcType inType);
  // The end of a full stop. Off the IO thread, waits for the host aggregate to say it no longer
  // runs (0 on the IO thread, which cannot wait for itself).
  CorvailStatus WaitUntilHostStopped(bool inOnIOThread);
  // Throws the first failure of a full stop's steps, in the order they ran (the lines name the
  // parameters).
  static void ThrowFirstStopFailure(CorvailStatus willStop, CorvailStatus stop, CorvailStatus wait,
                                    CorvailStatus didStop);
  // Bitstream output divides the host's buffer frame sizes by 16 toward clients.
  bool HasBitstreamOutputStream() const;
  void WriteBufferFrameSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData, uint32_t inDataSize, const void* inData);
  // 'srdd' and 'srnd' go to the one device of the scope's direction.
  bool HasPropertyOnSingleDevice(const CorvailPropertyAddress& inAddress) const;
  bool IsPropertySettableOnSingleDevice(const CorvailPropertyAddress& inAddress) const;
  void SetPropertyDataOnSingleDevice(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                     const void* inQualifierData, uint32_t inDataSize, const void* inData);

 private:
  // --- helpers of the property protocol
  bool AnyPhysicalDeviceHas(const CorvailPropertyAddress& inAddress) const;
  bool AnyPhysicalDeviceCanSet(const CorvailPropertyAddress& inAddress) const;
  std::shared_ptr<PhysicalDevice> FirstPhysicalDeviceWith(const CorvailPropertyAddress& inAddress) const;
  size_t PhysicalDeviceCount() const;
  const std::vector<std::shared_ptr<PhysicalDevice>>& SingleDeviceList(uint32_t inScope) const;
  PhysicalDevice& SingleDevice(const CorvailPropertyAddress& inAddress) const;
  void GetPropertyDataOnSingleDevice(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                     const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  uint32_t OwnPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const;
  void CheckDSPGraphAddress(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData) const;
  uint32_t DSPGraphParameterSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData) const;
  uint32_t DSPGraphPropertySize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData) const;
  Option<uint32_t> StreamChannelLayoutSize(uint32_t inScope) const;
  void ReadFromHost(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                    uint32_t& ioDataSize, void* outData) const;
  void ReadFromPhysicalDevices(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void WriteToHost(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                   uint32_t inDataSize, const void* inData);
  void WriteToPhysicalDevices(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                              const void* inQualifierData, uint32_t inDataSize, const void* inData);

  // --- writes that reach the chains' processors; a data size other than the property's is '!siz'
  // before anything is touched, and a failing device setter's status is thrown
  void WriteOrientationOverride(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, void* ioData);
  void WriteUIOrientation(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, const void* inData);
  void WriteDSPConfiguration(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                             const void* inQualifierData, uint32_t inDataSize, const void* inData);
  void WritePeakPowerBudget(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, const void* inData);
  void WriteThermalBudget(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                          const void* inQualifierData, uint32_t inDataSize, const void* inData);
  void WriteActuatorBudget(PhysicalDevice& inActuator, const void* inData);
  void WriteSpeakerBudget(uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t inDataSize,
                          const void* inData);
  void WriteThermalScalarGain(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                              const void* inQualifierData, uint32_t inDataSize, const void* inData);

  // --- the aggregate's own reads
  void ReadOwnProperty(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void ReadBufferFrameSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void ReadBufferFrameSizeRange(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  bool HasBitstreamPhysicalDevice() const;
  void ReadLatency(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                   uint32_t& ioDataSize, void* outData) const;
  void ReadDSPConfiguration(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData, void* outData) const;
  void ReadLockOrientation(bool inWithEffectiveTime, uint32_t& ioDataSize, void* outData) const;
  void ReadUIOrientation(uint32_t& ioDataSize, void* outData) const;
  void ReadThermalScalarGain(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void ReadSpeakerProtectionActive(void* outData) const;
  void ReadPreferredChannelLayout(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void ReadPeakPowerBudgetRange(uint32_t inQualifierDataSize, const void* inQualifierData, void* outData) const;
  void ReadThermalBudget(uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t& ioDataSize,
                         void* outData) const;
  // An 8-byte framework reference of the kind asked for, alive here; refused otherwise.
  static QBTypeRef ReadFrameworkReference(uint32_t inDataSize, const void* inData, QBTypeID inType);

  // --- DSP chains: all streams' chains, inputs first, or one direction's
  std::vector<DSPChain*> CopyAllDSPChains() const;
  std::vector<DSPChain*> CopyDSPChains(bool inIsOutput) const;
  DSPChain& StreamDSPChain(bool inIsOutput, uint32_t inStreamIndex) const;

  // Destroys the host side; each step behind its own barrier so that one failure leaks nothing.
  void DestroyHostAggregate() noexcept;
};

}  // namespace ox
