#include "aggregate/PhysicalDeviceDescription.h"

#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"

namespace ox {

namespace {

std::vector<PortList> SharedPorts(const std::vector<PhysicalDevicePortAssociation::PortsOfStream>& inStreams) {
  std::vector<PortList> lists;
  lists.reserve(inStreams.size());
  for (const auto& ports : inStreams) {
    PortList list;
    for (Port* port : ports) {
      if (port != nullptr) list.push_back(port->shared_from_this());
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

}  // namespace

PhysicalDeviceDescription DescribePhysicalDevice(const PhysicalDevicePortAssociation& inAssociation) {
  PhysicalDeviceDescription description;
  if (PhysicalDevice* device = inAssociation.GetPhysicalDevice()) description.mPhysicalDevice = device->weak_from_this().lock();
  description.mInputStreamPorts = SharedPorts(inAssociation.GetInputPortsByStream());
  description.mOutputStreamPorts = SharedPorts(inAssociation.GetOutputPortsByStream());
  for (const auto& [port, subPorts] : inAssociation.GetAssociatedInputSubPorts()) {
    if (port != nullptr) description.mRequestedSubPortIDs[port->shared_from_this()] = subPorts;
  }
  return description;
}

}  // namespace ox
