// One-port tests that look at the port's physical device, shared by the routing code, the
// routing handlers and the published port objects. Stateless; any non-IO thread; the partner
// copies take the port's own lock. A null port or device is a precondition failure.
#pragma once

#include <string>

#include "ports/Port.h"

namespace ox {
namespace PortUtilities {

// The port is connected and its device answers ('oost', 'glob', 0) non-zero: a Quarnell accessory.
bool IsPortDeviceFlagSet(const Port* inPort);
// The port is connected and its device offers more than one Bluetooth profile.
bool PortDeviceHasMultipleProfiles(const Port* inPort);
// The device has ('swsp', 'glob', 0).
bool DeviceHasSwsp(const PhysicalDevice* inDevice);
// A connected Bluetooth hands-free port ('pmbt', 'phpb') with a partner that has device identifiers.
bool HFPPortHasQualifyingPartner(const Port* inPort);

// The ports whose device answers ('wsgn', 'glob', 0) non-zero, in list order. A port without a
// device is a precondition failure.
PortList FilterPortsByDeviceWsgn(const PortList& inPorts);

// The display name of a port type; "Unknown" for a type without one.
std::string GetPortTypeDisplayName(uint32_t inPortType);
// "OXT - " followed by the display names of the ports' types joined by ", ".
std::string GetPortTypeDisplayName(const PortList& inPorts);

}  // namespace PortUtilities
}  // namespace ox
