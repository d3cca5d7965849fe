// The noise-cancellation monitor beside a route that plays through the receiver and records
// through the built-in microphone: a host aggregate over the ANC device with an IO procedure of
// its own, the ANC interface (and so the chip generation's manager) over the codec's register
// window, and, where capture is allowed, an IO monitor of the six ANC channels and the ANC data
// log. It serves no client: no streams, no properties, no DSP, no rate changes.
// Threads: made and destroyed by its routing action (routing thread); StartIO and StopIO come
// from the device-information listener's queue and UpdateANCEnable also from the settings
// manager's notification thread. Those control calls take the monitor's control mutex (never
// on an IO thread). HALIOProc and HandleHALIOProc run on the host IO thread of its aggregate and
// lock, allocate and log nothing themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "anc/ANCControlInterface.h"
#include "routing/model/RouteProcessingInfo.h"
#include "utilities/CheckedMutex.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

class ANCInterface;
class AudioEANCMonitor;
class HALPropertySynchronizer;
class PhysicalDevicePortAssociation;

class AggregateDevice_ANCMonitor : public AggregateDevice {
 public:
  // inANCAssociation: the device carrying the ANC signals and its ports; inControlDevice: the
  // codec, whose register window the chip sits behind; the ports of the route; the virtual
  // device's type; the route's category and mode; the IO delegates. A missing ANC device is a
  // std::logic_error; host and chip failures leave the constructor as thrown.
  AggregateDevice_ANCMonitor(const PhysicalDevicePortAssociation& inANCAssociation, PhysicalDevice* inControlDevice,
                             Port* inMicrophonePort, Port* inOutputPort, uint32_t inDeviceType,
                             const DiagnosticsContext& inDiagnostics, IODelegateList inIODelegates);
  ~AggregateDevice_ANCMonitor() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t&, void*) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t, const void*) override;

  void UnregisterAllPorts() override {}
  uint32_t GetNumberStreams(bool) const override { return 0; }
  VirtualStream* GetStreamAtIndex(bool, uint32_t) const override;
  // Asks its own properties, which it has none of: 'who?'.
  double GetNominalSampleRate() const override;
  CorvailStatus SetSampleRateSynchronously(double) override;
  CorvailObjectID GetObjectID() const override { return mHALAggregateDeviceID; }
  QBStringRef CopyDeviceUID() const override;
  PhysicalDevice* GetMasterPhysicalDevice() const override;
  void ClearIOProcStreamUsage() override;
  void SetStreamTrustworthy(bool) const override {}
  void CheckStreamTrustworthiness(bool) const override {}
  SampleRateDescription GetCurrentSampleRateDescription() const override;
  SampleRateDescription MakeSampleRateDescription(double) const override { return GetCurrentSampleRateDescription(); }
  CorvailStatus SetSampleRates(const SampleRateDescription& inRates) override;
  void SetClientIOProc(CorvailDeviceIOProc, void*) override {}
  void SetPolicyMuted(bool) override {}
  uint32_t IsPolicyMuted() const override { return 0; }
  void PreWarmDSPChains() override {}
  void StartIO(IOProcType inType) override;
  void StartIOAtTime(const CorvailTimeStamp&, uint32_t, IOProcType) override {}
  void StopIO(IOProcType inType) override;
  void SetHALIOProcStreamUsage(bool, const std::vector<uint32_t>&) override {}
  void GetCurrentTime(CorvailTimeStamp&) override {}
  void TranslateTime(const CorvailTimeStamp&, CorvailTimeStamp&) override {}
  void GetNearestStartTime(CorvailTimeStamp&, uint32_t) override {}
  std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port*) const override { return {}; }
  Option<VirtualStream*> GetStreamForPort(const Port*) const override { return {}; }
  CorvailStatus SetDSPEnabled(bool, bool) override;
  bool IsDSPEnabled(bool) const override { return false; }
  // Every DSP operation is a std::logic_error "calling this function is illegal.".
  bool HasDSPParameter(uint32_t, uint32_t, uint32_t) const override;
  float GetDSPParameter(uint32_t, uint32_t, uint32_t) const override;
  void SetDSPParameter(uint32_t, uint32_t, uint32_t, float) override;
  bool HasDSPProperty(uint32_t, uint32_t, uint32_t, bool) const override;
  bool IsDSPPropertySettable(uint32_t, uint32_t, uint32_t) const override;
  CorvailStatus GetDSPPropertyDataSize(uint32_t, uint32_t, uint32_t&, bool&, uint32_t, bool) const override;
  void SetDSPProperty(uint32_t, uint32_t, const void*, uint32_t, bool, uint32_t) override;
  void GetDSPProperty(uint32_t, uint32_t, void*, uint32_t&, bool, uint32_t) const override;
  bool HasPhysicalDeviceWithCompanionID(CorvailObjectID) const override { return false; }
  void SetStreamCaptureFlags() override {}
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override { return {}; }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }

  // Realtime: one cycle's ANC work; 0, or '!str' before the first full start.
  virtual CorvailStatus HandleHALIOProc(const CorvailTimeStamp* inNow, const CorvailBufferList* inInputData,
                                        const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData,
                                        const CorvailTimeStamp* inOutputTime, void* inClientData);

  // Switches ANC by the hearing-aid-compatibility and earpiece ANC preferences and the HID key.
  void UpdateANCEnable();
  static void PreferenceUpdateListener(void* inClientData);
  static CorvailStatus HALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                 const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                 CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                 void* inClientData);

  // For tests and the owner.
  ANCInterface* GetANCInterface() const { return mANCInterface.get(); }
  bool IsIOThread() const;
  bool HasIOMonitor() const { return mIOMonitor != nullptr; }
  bool HasDataLog() const { return mDataLog != nullptr; }

 private:
  bool IsMonitorMode() const;
  void UpdateANCEnableLocked();
  void FullStart(IOProcType inType);
  // The host start or stop of a type with its line, and its failure line; a failed start clears
  // the type's running bit.
  CorvailStatus StartHostDevice(IOProcType inType, CorvailDeviceIOProcID inProc);
  CorvailStatus StopHostDevice(IOProcType inType);
  // The host IO still running at destruction stopped, the host's stop waited for.
  void StopHostIOBeforeDestruction();

  CorvailObjectID mHALAggregateDeviceID = 0;
  CorvailDeviceIOProcID mHALIOProcID = nullptr;
  AggregateTopology mTopology;
  PhysicalDevice* mANCDevice;
  Port* mANCPort = nullptr;
  std::unique_ptr<HALPropertySynchronizer> mRunningStateWaiter;
  CorvailStreamBasicDescription mInputStreamFormat{};
  ControlDeviceCallbackInterface mControlDeviceCallbackInterface{};
  std::unique_ptr<ANCInterface> mANCInterface;
  std::string mDescription;
  std::vector<char> mInfoText;
  uint32_t mPendingInfoLength = 0;  // the IO thread's after construction
  std::unique_ptr<AudioIOMonitor> mIOMonitor;
  std::unique_ptr<AudioEANCMonitor> mDataLog;
  CheckedRecursiveMutex mControlMutex;  // StartIO, StopIO, UpdateANCEnable, destruction
  std::atomic<bool> mMissingManagerReported{false};
};

}  // namespace ox
