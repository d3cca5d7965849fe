// What a route's aggregate device is built from for one physical device: the device, the ports
// each of its streams serves per direction, and the sub-ports the route change asked for per port.
// Built and read on the aggregate's builder thread under the Global Routing Mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ports/Port.h"

namespace ox {

class PhysicalDevice;
class PhysicalDevicePortAssociation;

struct PhysicalDeviceDescription {
  std::shared_ptr<PhysicalDevice> mPhysicalDevice;
  std::vector<PortList> mInputStreamPorts;   // one entry per input stream index
  std::vector<PortList> mOutputStreamPorts;  // one entry per output stream index
  std::map<std::shared_ptr<Port>, std::vector<uint32_t>> mRequestedSubPortIDs;
};

// The association's device, its ports per stream and their sub-ports, held shared.
PhysicalDeviceDescription DescribePhysicalDevice(const PhysicalDevicePortAssociation& inAssociation);

}  // namespace ox
