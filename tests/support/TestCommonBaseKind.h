// An aggregate kind over the common base with nothing behind the kinds' own operations: its
// properties are a small table (the host aggregate's 'nsrt' read through), no DSP, no IO work.
// Tests fill the base's stream and device vectors through the accessors. Test threads only.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "corvail/CorvailHardware.h"
#include "device/VirtualStream.h"
#include "utilities/StandardUtilities.h"

namespace oxtest {

class TestCommonBaseKind : public ox::AggregateDevice_CommonBase {
 public:
  explicit TestCommonBaseKind(ox::AggregateDeviceCreationRecord inRecord)
      : ox::AggregateDevice_CommonBase(std::move(inRecord)) {}

  // The property protocol reads the host aggregate; writes are refused.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return CorvailObjectHasProperty(mDeviceID, &inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    uint32_t size = 0;
    CorvailObjectGetPropertyDataSize(mDeviceID, &inAddress, 0, nullptr, &size);
    return size;
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    const CorvailStatus status = CorvailObjectGetPropertyData(mDeviceID, &inAddress, 0, nullptr, &ioDataSize, outData);
    if (status != 0) throw ox::VLException(status);
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {
    throw ox::VLException(kCorvailHardwareIllegalOperationError);
  }

  uint32_t GetNumberStreams(bool inIsOutput) const override {
    return static_cast<uint32_t>(Streams(inIsOutput).size());
  }
  ox::VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = Streams(inIsOutput);
    return inIndex < streams.size() ? streams[inIndex].get() : nullptr;
  }
  CorvailStatus SetSampleRateSynchronously(double) override { return 0; }
  ox::SampleRateDescription GetCurrentSampleRateDescription() const override { return {}; }
  ox::SampleRateDescription MakeSampleRateDescription(double) const override { return {}; }
  CorvailStatus SetSampleRates(const ox::SampleRateDescription&) override { return 0; }
  void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) override {
    mClientIOProc = inProc;
    mClientData = inClientData;
  }
  void SetPolicyMuted(bool) override {}
  uint32_t IsPolicyMuted() const override { return 0; }
  void PreWarmDSPChains() override {}
  void StartIO(ox::IOProcType) override {}
  void StartIOAtTime(const CorvailTimeStamp&, uint32_t, ox::IOProcType) override {}
  void StopIO(ox::IOProcType) override {}
  void SetHALIOProcStreamUsage(bool, const std::vector<uint32_t>&) override {}
  void GetCurrentTime(CorvailTimeStamp& outTime) override { outTime = {}; }
  void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) override { outTime = inTime; }
  void GetNearestStartTime(CorvailTimeStamp&, uint32_t) override {}
  std::weak_ptr<ox::VolumeCommand> GetSoftwareVolumeCommand(const ox::Port*) const override { return {}; }
  ox::Option<ox::VirtualStream*> GetStreamForPort(const ox::Port*) const override { return {}; }
  CorvailStatus SetDSPEnabled(bool, bool) override { return 0; }
  bool IsDSPEnabled(bool) const override { return false; }
  void SetStreamCaptureFlags() override {}
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override {
    return {};
  }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }
  uint32_t GetDSPLatencyFrames(bool) const override { return 0; }

  std::vector<std::shared_ptr<ox::VirtualStream>>& Streams(bool inIsOutput) {
    return inIsOutput ? mOutputStreams : mInputStreams;
  }
  const std::vector<std::shared_ptr<ox::VirtualStream>>& Streams(bool inIsOutput) const {
    return inIsOutput ? mOutputStreams : mInputStreams;
  }
};

}  // namespace oxtest
