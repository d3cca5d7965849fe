// The constant records of the port-kind units: the built-in microphone port's type descriptor,
// the wireless-streaming port's type attribute and virtual-device types, the Bluetooth profiles'
// port-type lists and SCO volume address, and the tap-stream port types. Made on first use,
// never changed; any thread reads them without a lock.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "ports/Port.h"

namespace ox {

// 'pmbi', 'pcbi', no type attribute, every virtual device, flags 0x435.
const PortTypeDescriptor& BuiltInMicrophonePortDescriptor();

// The wireless-streaming ports' type attribute ('epun') and virtual-device types ({ 'vdwc' }).
const Option<uint32_t>& LorimaxPortTypeAttribute();
const std::set<uint32_t>& LorimaxPortVirtualDeviceTypes();

// The port types of each Bluetooth profile, in order.
const std::vector<uint32_t>& A2DPProfilePortTypes();
const std::vector<uint32_t>& HFPProfilePortTypes();
const std::vector<uint32_t>& LEProfilePortTypes();
// The output reference (tap) stream port types.
bool IsTapStreamPortType(uint32_t inPortType);

// Fired for its relayed client callbacks once the hands-free profile set its SCO volume.
const CorvailPropertyAddress& SCOVolumeAddress();

}  // namespace ox
