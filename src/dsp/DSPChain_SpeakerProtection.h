// The chain kinds that protect the built-in speaker: open loop (the protection processor works on
// the output alone, and a chain found without one attenuates its output by 20 dB itself), closed
// loop (the protection processor also hears the speaker's telemetry, and the chain keeps it told
// of the speaker's input sources and channel configuration), and the closed-loop kind whose
// protection runs in the host's graph on the speaker device.
// Threads as for DSPChain. ProcessDSPChain runs on the IO thread and takes no lock, allocates
// nothing and writes its lines through the realtime-safe logger. The closed-loop listener runs on
// the device-information queue and takes the chain mutex for its property write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "dsp/DSPChain.h"
#include "dsp/HostGraphRoutedChain.h"
#include "physical/DeviceInfoListener.h"

namespace ox {

class DSPHALInterface;
class PhysicalDevice;

class DSPChain_SpeakerProtection : public DSPChain {
 public:
  explicit DSPChain_SpeakerProtection(const std::string& inName) : DSPChain(inName) {}
  // Attenuates the output from now on when the chain holds no 'spp2' or 'spp3'.
  bool InitializeDSPChain(const DSPChainConfig* inConfiguration) override;
  int32_t ProcessDSPChain(const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount,
                          const CorvailBufferList** inInputs, uint32_t inOutputCount,
                          CorvailBufferList** outOutputs) noexcept override;
  float GetOutputGain() const { return mOutputGain.load(std::memory_order_acquire); }

 private:
  static constexpr float kUnityGain = 1.0f;
  std::atomic<float> mOutputGain{kUnityGain};
};

class DSPChain_ClosedLoopSpeakerProtection : public DSPChain {
 public:
  // The speaker may be none; the listener record is registered by the factory.
  DSPChain_ClosedLoopSpeakerProtection(const std::string& inName, PhysicalDevice* inSpeaker);
  ~DSPChain_ClosedLoopSpeakerProtection() override;

  int32_t SetChainFormat(const VLStreamBasicDescription& inInputFormat,
                         const std::vector<VLStreamBasicDescription>& inBusFormats,
                         const VLStreamBasicDescription& inOutputFormat, double inLatencySeconds) override;
  int32_t ProcessDSPChain(const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount,
                          const CorvailBufferList** inInputs, uint32_t inOutputCount,
                          CorvailBufferList** outOutputs) noexcept override;
  // Input bus i as the first processor with an input bus i has it.
  std::deque<VLStreamBasicDescription> GetInputBusFormats() override;

  // A 'spp3' or 'dspg' processor with more than one input bus. Realtime.
  static bool HasTelemetryInputBus(IDSPProcessorManagedInstance& inProcessor) noexcept;
  static void SpeakerStateChanged(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inPortTypes,
                                  DeviceInfoNotificationType inType, void* inChain);

  const DeviceInfoListenerRecord& GetListenerRecord() const { return mListenerRecord; }
  void RegisterSpeakerListener();

 private:
  // {0, 1} for configuration 0 (the second channel's telemetry is ignored), else {0, 0}.
  struct TelemetryMask {
    uint32_t mValues[2];
  };
  TelemetryMask CurrentTelemetryMask() const;
  int32_t WriteTelemetryMask();
  // Whether the speaker plays its first channel alone, from the speaker's current configuration.
  bool DownmixesToFirstChannel() const noexcept;

  DeviceInfoListenerRecord mListenerRecord;
  PhysicalDevice* mSpeaker;  // not owned; the device manager keeps the speaker
  bool mSpeakerHasChannels = false;
  bool mListenerRegistered = false;
};

// Closed-loop protection with the protection processor in the host's graph: while the host graph
// switch is on its parameters and properties go to the graph through the interface; while off the
// chain's own processors answer and process with the telemetry as second input.
class DSPChain_HAL_ClosedLoopSpeakerProtection : public HostGraphRoutedChain<DSPChain> {
 public:
  DSPChain_HAL_ClosedLoopSpeakerProtection(const std::string& inName, std::shared_ptr<DSPHALInterface> inInterface);
  ~DSPChain_HAL_ClosedLoopSpeakerProtection() override;

  bool InitializeDSPChain(const DSPChainConfig* inConfiguration) override;
  int32_t ProcessDSPChain(const CorvailTimeStamp& inTimeStamp, uint32_t inFrames, uint32_t inInputCount,
                          const CorvailBufferList** inInputs, uint32_t inOutputCount,
                          CorvailBufferList** outOutputs) noexcept override;

  // The host graph's code for a processor's parameter or property while the switch is on;
  // "Postcondition failure." for a 'spp3' ID without one.
  static boost::optional<uint32_t> ToHALGraphParameter(DSPProcessorType inType, uint32_t inParameterID);
  static boost::optional<uint32_t> ToHALGraphProperty(DSPProcessorType inType, uint32_t inPropertyID);

 private:
  // The host graph for the codes above (with the switch's answer kept for the IO thread), the
  // chain's own processors for the rest, as asked.
  HostGraphRoute RouteParameter(DSPProcessorType inType, uint32_t inParameterID) override;
  HostGraphRoute RouteProperty(DSPProcessorType inType, uint32_t inPropertyID) override;
  DSPHALInterface& HostInterface() override { return *mHALInterface; }
  void RefreshHostGraphRouting();

  // The host graph switch as of the last control call: the IO thread does not ask the flag.
  std::atomic<bool> mHostGraphRouting{false};
};

}  // namespace ox
