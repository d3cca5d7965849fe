// Keeps the codec's microphones powered while an aggregate device that records from them runs:
// one power request before each IO start, its release after the stop.
// Threads: starts come from the threads that start aggregates; a stop may come from inside the
// IO cycle, so it only counts the releases and leaves the host writes to the codec's hand-off
// on the realtime messenger's queue. Nothing here locks or allocates at a stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "dsp/AggregateDevice_IODelegate.h"
#include "hal/Object.h"

namespace ox {

class Device_Codec_Kelvane;
class Port;

class CodecMicrophonePowerIODelegate : public AggregateDevice_IODelegate {
 public:
  // The codec must be held by a shared reference.
  explicit CodecMicrophonePowerIODelegate(Device_Codec_Kelvane& inCodec);

  // Requests microphone power when the codec has it; throws what the request threw.
  void HandleIOWillStart() override;
  // This delegate runs no host aggregate of its own.
  void HandleIOStart() override {}
  // Hands the releases of the requests made since the last stop to the codec.
  void HandleIOStop() override;

 private:
  std::weak_ptr<Device_Codec_Kelvane> mCodec;
  std::atomic<uint32_t> mRequests{0};
};

// Writes the 32-bit value to {'iend', scope, element} through the object's own protocol; a
// failure throws VLException with its status.
void RequestCodecMicrophonePower(Object& inObject, CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                                 uint32_t inValue);

// A route that records from a codec microphone ('pmwi', 'ptti', or 'pmbi' unless the route is a
// 'vspd' one) gets one microphone power delegate. A null port is a precondition failure.
void AddCodecMicrophonePowerIODelegate(const std::vector<std::shared_ptr<Port>>& inRoutePorts,
                                       uint32_t inVirtualDeviceType, AggregateDevice::IODelegateList& ioDelegates);
// The same for the given codec rather than the device manager's "Codec".
void AddCodecMicrophonePowerIODelegate(Device_Codec_Kelvane& inCodec,
                                       const std::vector<std::shared_ptr<Port>>& inRoutePorts,
                                       uint32_t inVirtualDeviceType, AggregateDevice::IODelegateList& ioDelegates);

}  // namespace ox
