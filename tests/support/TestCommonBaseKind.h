// An aggregate kind over the common base with nothing behind the kinds' own operations: the
// base's property protocol, rates and time, a DSP latency per direction, no IO work.
// Tests fill the base's stream and device vectors through the accessors. Test threads only.
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "corvail/CorvailHardware.h"
#include "streams/VirtualStream.h"
#include "utilities/StandardUtilities.h"

namespace oxtest {

// The stream and device vectors are the base's own members, not copies: what a test puts in
// through Streams or PhysicalDevices is what the base's inherited code works on. The latencies are
// the only state added here.
class TestCommonBaseKind : public ox::AggregateDevice_CommonBase {
 public:
  explicit TestCommonBaseKind(ox::AggregateDeviceCreationRecord inRecord)
      : ox::AggregateDevice_CommonBase(std::move(inRecord)) {}

  uint32_t GetNumberStreams(bool inIsOutput) const override {
    return static_cast<uint32_t>(Streams(inIsOutput).size());
  }
  // An index past the end gives null: with two streams, 0 and 1 answer and 2 does not. The pointer
  // is borrowed from the vector's shared_ptr, so it must not outlive the stream's last owner.
  ox::VirtualStream* GetStreamAtIndex(bool inIsOutput, uint32_t inIndex) const override {
    const auto& streams = Streams(inIsOutput);
    return inIndex < streams.size() ? streams[inIndex].get() : nullptr;
  }
  // Procedure and client data go in as one value. Nothing in this class calls the procedure, as
  // both start operations are empty.
  void SetClientIOProc(CorvailDeviceIOProc inProc, void* inClientData) override {
    mClientIOProc.Store({inProc, inClientData});
  }
  void SetPolicyMuted(bool) override {}
  uint32_t IsPolicyMuted() const override { return 0; }
  void PreWarmDSPChains() override {}
  void StartIO(ox::IOProcType) override {}
  void StartIOAtTime(const CorvailTimeStamp&, uint32_t, ox::IOProcType) override {}
  void StopIO(ox::IOProcType) override {}
  void SetHALIOProcStreamUsage(bool, const std::vector<uint32_t>&) override {}
  std::weak_ptr<ox::VolumeCommand> GetSoftwareVolumeCommand(const ox::Port*) const override { return {}; }
  ox::Option<ox::VirtualStream*> GetStreamForPort(const ox::Port*) const override { return {}; }
  // Reports success but records nothing, so IsDSPEnabled still answers false after an enable.
  CorvailStatus SetDSPEnabled(bool, bool) override { return 0; }
  bool IsDSPEnabled(bool) const override { return false; }
  void SetStreamCaptureFlags() override {}
  std::vector<std::vector<CorvailStreamBasicDescription>> GetAvailableOutputStreamFormats() const override {
    return {};
  }
  std::vector<CorvailStreamBasicDescription> GetCurrentOutputStreamFormats() const override { return {}; }
  // Output reads slot 1 and input slot 0: after mDSPLatency[1] = 256, asking with true gives 256
  // and with false still 0.
  uint32_t GetDSPLatencyFrames(bool inIsOutput) const override { return mDSPLatency[inIsOutput ? 1 : 0]; }

  std::vector<std::shared_ptr<ox::PhysicalDevice>>& PhysicalDevices(bool inIsOutput) {
    return inIsOutput ? mOutputPhysicalDevices : mInputPhysicalDevices;
  }
  using ox::AggregateDevice_CommonBase::BeginOutputPowerTracking;
  using ox::AggregateDevice_CommonBase::EndOutputPowerTracking;

  uint32_t mDSPLatency[2] = {0, 0};  // input, output

  std::vector<std::shared_ptr<ox::VirtualStream>>& Streams(bool inIsOutput) {
    return inIsOutput ? mOutputStreams : mInputStreams;
  }
  // The const overrides above resolve to this overload; they can read the vector but not add to it
  // or remove from it.
  const std::vector<std::shared_ptr<ox::VirtualStream>>& Streams(bool inIsOutput) const {
    return inIsOutput ? mOutputStreams : mInputStreams;
  }
};

}  // namespace oxtest
