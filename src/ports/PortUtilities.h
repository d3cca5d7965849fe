// One-port tests that look at the port's physical device, list filters, display texts and the
// trim gains of the factory calibration, shared by the routing code, the routing handlers, the
// device kinds and the published port objects. No state but the excluded type list and the
// calibration arrays, each made once under a once-only guard. Any non-IO thread; the PortManager
// queries take its lock, the partner copies the port's own. A null port or device is a
// precondition failure, except for GetPhysicalDeviceForPort.
#pragma once

#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "ports/Port.h"

namespace ox {

struct PortFilter;

namespace PortUtilities {

// The port is connected and its device answers ('oost', 'glob', 0) non-zero: a Quarnell accessory.
bool IsPortDeviceFlagSet(const Port* inPort);
// The port is connected and its device offers more than one Bluetooth profile.
bool PortDeviceHasMultipleProfiles(const Port* inPort);
// The device has ('swsp', 'glob', 0).
bool DeviceHasSwsp(const PhysicalDevice* inDevice);
// A connected Bluetooth hands-free port ('pmbt', 'phpb') with a partner that has device identifiers.
bool HFPPortHasQualifyingPartner(const Port* inPort);
// A connected hands-free port's place in its A2DP partner's associated ports: 1 first, 2 later,
// 0 not there (or no such partner).
uint32_t GetPositionInPartnerAssociatedPorts(const Port* inPort);
// The port's device; for the built-in microphone of a speech virtual device on a product with
// recording flexibility, the always-on processor's device instead (a precondition failure when
// it is missing). Null for a null port.
PhysicalDevice* GetPhysicalDeviceForPort(const Port* inPort, uint32_t inVirtualDeviceType);
// Some port has the vehicle hands-free type attribute 'epvh'.
bool HasPortWithTypeAttribute(const PortList& inPorts);
// The connected ports with a device that lacks ('wsgn', 'glob', 0) or answers it 0.
PortList CopyPortsWithoutDeviceWsgn(const PortList& inPorts);
// The PortManager's connected matching ports that are in the ear.
PortList CopyConnectedPortsInEar(const PortFilter& inFilter);
// A connected, routable, not built-in port of a type other than the Bluetooth LE and wired
// hands-free ones.
bool HasRoutablePortOutsideExcludedTypes();
// The factory calibration array of a built-in microphone, receiver or speaker port, retained for
// the caller; null for other types. A failing host read throws VLException with its status.
QBArrayRef CopyFactoryCalibration(const Port* inPort);
// The device's trim gains for the port, else the calibration's "trim_gain_db" values, in order.
std::vector<float> GetSortedTrimGains(const Port* inPort);

// The display name of a port type; "Unknown" for a type without one.
std::string GetPortTypeDisplayName(uint32_t inPortType);
// "OXT - " followed by the display names of the ports' types joined by ", ".
std::string DescribePortTypes(const PortList& inPorts);

}  // namespace PortUtilities
}  // namespace ox
