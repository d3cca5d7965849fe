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

#include "corvail/CorvailTypes.h"
#include "device/DeviceIdentity.h"
#include "fennick/QBBase.h"
#include "hal/Object.h"
#include "utilities/Option.h"

namespace ox {

class PhysicalDevice;
class Port;
class Stream;
class VirtualStream;
struct PortFilter;

// What the routing handler recorded of the route; the root reads only these fields.
struct AggregateRouteRecord {
  bool mNoGeneralMediaCapture = false;
  DeviceIdentity mDeviceIdentity{0, 0};
  uint32_t mCategory = 0;
  uint32_t mMode = 0;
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

  // True with the common rate when there are rates and all are equal; false with 0 otherwise.
  bool GetUniformRate(double& outRate) const;
  bool operator==(const SampleRateDescription& inOther) const { return mRates == inOther.mRates; }
  bool operator!=(const SampleRateDescription& inOther) const { return !(*this == inOther); }
};

class AggregateDevice : public Object {
 public:
  AggregateDevice() = default;
  // The clock texts: an explicit clock UID wins over the network clock UID when both are set.
  AggregateDevice(const AggregateRouteRecord& inRouteRecord, PhysicalDevice* inExplicitMasterDevice,
                  const Option<std::string>& inExplicitClockUID, const Option<std::string>& inPirvaneClockUID);
  ~AggregateDevice() override;

  const AggregateRouteRecord& GetRouteRecord() const { return mRouteRecord; }
  // The route record's second flag.
  virtual bool GetCreationFlag() const { return mRouteRecord.mCreationFlag; }

  // --- time-sync clock (normal threads only: they take the clock text mutex and may block on the host)
  // With an output stream, applies the clock with its format; anything else does nothing.
  virtual void SetPirvaneClock(const CorvailStreamBasicDescription& inFormat, const Stream* inStream);
  // Chooses the clock device of the host aggregate and sets it ('apcd'); an empty UID takes it away.
  // Throws std::logic_error when the host aggregate's clock device is not settable.
  void ApplyPirvaneClock(const Option<CorvailStreamBasicDescription>& inFormat);
  // A new network clock: applied now, or at the next IO start while the IO procedure runs.
  void SetPirvaneClockUID(const Option<std::string>& inUID);
  std::string GetPirvaneClockUID() const;
  // The first step of every IO start: a clock update deferred while IO ran is applied once.
  void NotifyIOWillStart();

  // --- streams (direction: output true, input false)
  virtual uint32_t GetNumberStreams(bool inIsOutput) const = 0;
  // Null for an index past the direction's streams.
  virtual VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const = 0;

  // Marks a stream of the direction trusted or not; an index without a stream changes nothing.
  void SetStreamTrustworthy(bool inIsOutput, uint32_t inIndex, bool inTrustworthy) const;
  // Logs every stream, inputs then outputs, whose trust differs from the expected one.
  void CheckStreamTrustworthiness(bool inExpected) const;
  // The first stream of the direction that needs a fixed block size decides.
  Option<uint32_t> GetFixedBlockSize(bool inIsOutput) const;

  // --- identity
  // The host aggregate's object ID; 0 without one.
  virtual CorvailObjectID GetObjectID() const = 0;
  // A retained string, or null.
  virtual QBStringRef CopyDeviceUID() const = 0;

  // --- rates
  virtual double GetNominalSampleRate() const = 0;
  virtual SampleRateDescription GetCurrentSampleRateDescription() const = 0;
  // The rates the physical devices would take for a requested rate.
  virtual SampleRateDescription MakeSampleRateDescription(double inRate) const = 0;
  // Applies the rates and waits for each device to report them; 0 or the failing status.
  virtual CorvailStatus SetSampleRates(const SampleRateDescription& inRates) = 0;
  // Whether virtual streams report their physical rates unchanged; no kind does.
  virtual bool StreamsRunAtPhysicalRate() const { return false; }
  // Whether the route plays to a wireless streaming receiver that wants 48 kHz.
  virtual bool IsMorvish() const { return false; }
  // Whether the telephony rate to follow is the vocoder rate.
  virtual bool UsesVocoderSampleRate() const { return false; }

  // --- IO
  // The procedure the route device calls in each IO cycle (a virtual device's trampoline).
  virtual void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) = 0;
  virtual void ClearIOProcStreamUsage() = 0;
  // One flag per stream of the direction.
  virtual void SetHALIOProcStreamUsage(bool inIsOutput, const std::vector<uint32_t>& inStreamIsOn) = 0;
  virtual void StartIO(IOProcType inType) = 0;
  virtual void StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, IOProcType inType) = 0;
  virtual void StopIO(IOProcType inType) = 0;
  // Whether the host aggregate runs ('goin'): false without one or when the read fails; a
  // value other than 0 or 1, or one of another size, throws std::runtime_error.
  virtual bool IsRunning() const;
  virtual void GetCurrentTime(CorvailTimeStamp& outTime) = 0;
  virtual void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) = 0;
  virtual void GetNearestStartTime(CorvailTimeStamp& ioTime, uint32_t inFlags) = 0;
  // Re-evaluates the stream capture permissions.
  virtual void SetStreamCaptureFlags() = 0;
  // Called by the virtual device just before it destroys its route device.
  virtual void WillBeReleased() {}

  // --- what the virtual device asks of the route (the root: no DSP chain, no ports, no policy)
  // The DSP chains of either direction, by processor type, parameter or property and element.
  virtual bool HasDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement) const;
  // 'who?' where the chain lacks the parameter.
  virtual float GetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement) const;
  virtual void SetDSPParameter(uint32_t inProcessor, uint32_t inParameter, uint32_t inElement, float inValue);
  virtual bool HasDSPProperty(uint32_t inProcessor, uint32_t inProperty) const;
  virtual bool IsDSPPropertySettable(uint32_t inProcessor, uint32_t inProperty) const;
  // The chain of the stream at the index in the direction; 'who?' where it lacks the property.
  // ioDataSize: the room in outData, then the size written.
  virtual void GetDSPProperty(uint32_t inProcessor, uint32_t inProperty, void* outData, uint32_t& ioDataSize,
                              bool inIsOutput, uint32_t inStreamIndex) const;
  virtual void SetDSPProperty(uint32_t inProcessor, uint32_t inProperty, const void* inData, uint32_t inDataSize,
                              bool inIsOutput, uint32_t inStreamIndex);
  // Switches the DSP of every stream of a direction; 0, or 'what' with the switched ones restored.
  virtual CorvailStatus SetDSPEnabled(bool inIsOutput, bool inEnabled);
  virtual uint32_t IsPolicyMuted() const { return 0; }
  virtual bool DefinesCustomPreferredOutputChannelsForStereo() const { return false; }
  // std::logic_error unless DefinesCustomPreferredOutputChannelsForStereo.
  std::pair<uint32_t, uint32_t> GetCustomPreferredOutputChannelsForStereo() const;
  // The codes the route device was built with ('pcop': the crossfade parameter is published).
  virtual std::set<uint32_t> GetConfigurationCodes() const { return {}; }
  // Connected ports of the route device's physical devices that match, in the port manager's order.
  virtual std::vector<std::shared_ptr<Port>> CopyConnectedPorts(const PortFilter& inFilter) const;
  virtual uint32_t GetRoutingCategory() const { return 0; }
  virtual uint32_t GetRoutingMode() const { return 0; }
  // Whether one of its physical devices is the host device.
  virtual bool HasPhysicalDevice(CorvailObjectID inHostDevice) const;
  // Every client stream of both directions trusted or not.
  void SetStreamTrustworthy(bool inTrustworthy) const;
  std::vector<uint64_t> CopyReporterIDs() const;
  void SetReporterIDs(std::vector<uint64_t> inIDs);

  // The running-state word: bit 0 the null kind, bit 1 the non-null kind. Realtime-safe reads.
  bool IsNullIOProcRunning() const { return (mRunningState.load(std::memory_order_acquire) & 1u) != 0; }
  bool IsNonNullIOProcRunning() const { return (mRunningState.load(std::memory_order_acquire) & 2u) != 0; }
  // Returns the word before the change; the line about it goes through the asynchronous
  // executor, so a realtime thread may call it. Another type throws std::logic_error.
  uint32_t SetIOProcRunningState(IOProcType inType, bool inRunning);

 protected:
  // The pair behind GetCustomPreferredOutputChannelsForStereo.
  virtual std::pair<uint32_t, uint32_t> CustomPreferredOutputChannelsForStereo() const { return {1, 2}; }

 private:
  std::atomic<uint32_t> mRunningState{0};
  mutable std::mutex mReporterIDsMutex;
  std::vector<uint64_t> mReporterIDs;
  AggregateRouteRecord mRouteRecord;
  PhysicalDevice* mExplicitMasterDevice = nullptr;  // not owned
  std::atomic<bool> mPirvaneUpdateDeferred{false};
  // The clock texts are written by the clock listener's thread and read at IO start.
  mutable std::mutex mClockUIDMutex;
  std::string mPirvaneClockUID;   // mClockUIDMutex
  std::string mExplicitClockUID;  // mClockUIDMutex
};

}  // namespace ox
