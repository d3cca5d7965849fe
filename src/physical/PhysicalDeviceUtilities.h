// Questions about the physical devices that routing handlers, aggregate devices and device kinds
// ask often. Any thread that may call the device manager; never an IO thread.
#pragma once

namespace ox {
namespace PhysicalDeviceUtilities {

// The codec's output element 1 is not muted, or a wired remote-bus device's first output stream
// reports the headphone terminal type. Never throws: a failure leaves what was found before it.
bool IsWiredHeadphonesConnected();

}  // namespace PhysicalDeviceUtilities
}  // namespace ox
