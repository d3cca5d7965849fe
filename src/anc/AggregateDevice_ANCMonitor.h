// The noise-cancellation monitor beside a route that plays through the receiver and records
// through the built-in microphone. Least form: it names its devices and ports, keeps its IO
// running state and describes itself; it has no client streams, no DSP and no host aggregate
// yet. Made and destroyed by its routing action on the routing thread; started and stopped on
// the device-information listener's queue.
#pragma once

#include <cstdint>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "routing/RouteProcessingInfo.h"

namespace ox {

class PhysicalDevicePortAssociation;

class AggregateDevice_ANCMonitor : public AggregateDevice {
 public:
  // Logs an assertion when the ports are not the built-in microphone and the receiver.
  AggregateDevice_ANCMonitor(const PhysicalDevicePortAssociation& inANCAssociation, PhysicalDevice* inOutputDevice,
                             Port* inMicrophonePort, Port* inOutputPort, uint32_t inDeviceType,
                             const DiagnosticsContext& inDiagnostics, IODelegateList inIODelegates);

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t&, void*) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t, const void*) override;

  void UnregisterAllPorts() override {}
  uint32_t GetNumberStreams(bool) const override { return 0; }
  VirtualStream* GetStreamAtIndex(bool, uint32_t) const override;
  double GetNominalSampleRate() const override { return 0.0; }
  CorvailStatus SetSampleRateSynchronously(double) override;
  CorvailObjectID GetObjectID() const override { return 0; }
  QBStringRef CopyDeviceUID() const override { return nullptr; }
  PhysicalDevice* GetMasterPhysicalDevice() const override { return mOutputDevice; }
  void ClearIOProcStreamUsage() override {}
  SampleRateDescription GetCurrentSampleRateDescription() const override { return {}; }
  SampleRateDescription MakeSampleRateDescription(double) const override { return {}; }
  CorvailStatus SetSampleRates(const SampleRateDescription&) override { return kCorvailHardwareUnsupportedOperationError; }
  void SetClientIOProc(CorvailDeviceIOProc, void*) override {}
  void SetPolicyMuted(bool) override {}
  uint32_t IsPolicyMuted() const override { return 0; }
  void PreWarmDSPChains() override {}
  void StartIO(IOProcType inType) override;
  void StartIOAtTime(const CorvailTimeStamp&, uint32_t, IOProcType inType) override { StartIO(inType); }
  void StopIO(IOProcType inType) override;
  void SetHALIOProcStreamUsage(bool, const std::vector<uint32_t>&) override {}
  void GetCurrentTime(CorvailTimeStamp& outTime) override { outTime = CorvailTimeStamp{}; }
  void TranslateTime(const CorvailTimeStamp&, CorvailTimeStamp& outTime) override { outTime = CorvailTimeStamp{}; }
  void GetNearestStartTime(CorvailTimeStamp&, uint32_t) override {}
  std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port*) const override { return {}; }
  Option<VirtualStream*> GetStreamForPort(const Port*) const override { return {}; }
  CorvailStatus SetDSPEnabled(bool, bool) override { return kCorvailHardwareUnsupportedOperationError; }
  bool IsDSPEnabled(bool) const override { return false; }
  bool HasPhysicalDeviceWithCompanionID(CorvailObjectID) const override { return false; }
  void SetStreamCaptureFlags() override {}
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override { return {}; }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }

 private:
  PhysicalDevice* mOutputDevice;
};

}  // namespace ox
