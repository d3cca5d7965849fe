/*
 * Turns an association's raw device and port pointers into shared ones, so that the description
 * itself keeps them alive. shared_from_this requires that a shared_ptr already owns each object.
 * Without a device the description is still filled, with a null device.
 */
#include "aggregate/PhysicalDeviceDescription.h"

#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"

namespace ox {

namespace {

std::vector<PortList> SharedPorts(const std::vector<PhysicalDevicePortAssociation::PortsOfStream>& inStreams) {
  std::vector<PortList> streams;
  streams.reserve(inStreams.size());
  for (const PhysicalDevicePortAssociation::PortsOfStream& ports : inStreams) {
    PortList shared;
    for (Port* port : ports) {
      // Null ports are dropped but their stream's entry stays, which keeps the stream indices: {A,
      // null}, {null} becomes {A}, {}.
      if (port != nullptr) shared.push_back(port->shared_from_this());
    }
    streams.push_back(std::move(shared));
  }
  return streams;
}

}  // namespace

PhysicalDeviceDescription DescribePhysicalDevice(const PhysicalDevicePortAssociation& inAssociation) {
  PhysicalDeviceDescription description;
  if (PhysicalDevice* device = inAssociation.GetPhysicalDevice()) description.mPhysicalDevice = device->shared_from_this();
  description.mInputStreamPorts = SharedPorts(inAssociation.GetInputPortsByStream());
  description.mOutputStreamPorts = SharedPorts(inAssociation.GetOutputPortsByStream());
  for (const auto* subPorts : {&inAssociation.GetAssociatedInputSubPorts(), &inAssociation.GetAssociatedOutputSubPorts()}) {
    for (const auto& entry : *subPorts) {
      // Inputs are written before outputs, so a port found in both maps keeps the output side's
      // list.
      if (entry.first != nullptr) description.mRequestedSubPortIDs[entry.first->shared_from_this()] = entry.second;
    }
  }
  return description;
}

}  // namespace ox
