// The input ports that carry a device's own signals rather than a microphone: the speaker's
// telemetry (voltage and current sense), the speaker's tap stream and the wired headphones'
// reference tap. Connected from Instantiate until TearDown; any non-IO thread, no own state.
#pragma once

#include "ports/BasicPort.h"

namespace ox {

// 'pspr': answers only the data-source selector 'ssrc', exactly as its speaker device does.
class Port_SpeakerTelemetry_Kelvane : public BasicPort {
 public:
  // UID and names "Speaker Telemetry".
  explicit Port_SpeakerTelemetry_Kelvane(PhysicalDevice* inOwningDevice);

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
};

// 'pstp', UID "Speaker Tap Stream Input".
class Port_SpeakerTapStream_Kelvane : public BasicPort {
 public:
  explicit Port_SpeakerTapStream_Kelvane(PhysicalDevice* inOwningDevice);
};

// 'phwt' with the device's UID for it ("Wired Headphones Reference" on the codec).
class Port_WiredTapStream_Kelvane : public BasicPort {
 public:
  Port_WiredTapStream_Kelvane(PhysicalDevice* inOwningDevice, const VLQBString& inUID);
};

}  // namespace ox
