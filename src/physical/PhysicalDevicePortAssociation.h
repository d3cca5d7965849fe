// Which port each stream of one physical device carries, and which sub-ports of a port are
// meant: what routing hands to an aggregate device. A plain value that neither owns nor locks
// the device or the ports; the builders check the route's assumptions about the device first.
// Any non-IO thread; one thread at a time per record.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ox {

class PhysicalDevice;
class Port;

class PhysicalDevicePortAssociation {
 public:
  using SubPortIDs = std::vector<uint32_t>;
  struct PortEntry {
    Port* mPort = nullptr;
    SubPortIDs mSubPorts;
  };
  using PortsByStream = std::unordered_map<uint32_t, PortEntry>;
  using PortsOfStream = std::list<Port*>;

  // One empty list per stream of each direction the device has now.
  explicit PhysicalDevicePortAssociation(PhysicalDevice* inDevice);

  // The position of the new element; the side is the port's direction.
  PortsOfStream::iterator AddPortToStream(Port* inPort, uint32_t inStreamIndex);
  // A port gets sub-ports once.
  void AddPortWithSubPortsToStream(Port* inPort, const SubPortIDs& inSubPorts, uint32_t inStreamIndex);

  // Every requirement fails with "Precondition failure." before anything is built.
  static PhysicalDevicePortAssociation ForOutputPort(PhysicalDevice* inDevice, Port* inPort);
  static PhysicalDevicePortAssociation ForOutputPortOnAllStreams(PhysicalDevice* inDevice, Port* inPort);
  static PhysicalDevicePortAssociation ForInputPortOnAllStreams(PhysicalDevice* inDevice, Port* inPort);
  static PhysicalDevicePortAssociation ForInputSubPort(PhysicalDevice* inDevice, Port* inPort,
                                                       const SubPortIDs& inSubPorts);
  static PhysicalDevicePortAssociation ForInputSubPortOnStream(PhysicalDevice* inDevice, Port* inPort,
                                                               uint32_t inStreamIndex, const SubPortIDs& inSubPorts);
  // Every input stream but the device's tap stream.
  static PhysicalDevicePortAssociation ForInputSubPortOnAllNonTapStreams(PhysicalDevice* inDevice, Port* inPort,
                                                                         const SubPortIDs& inSubPorts);
  // Output entries' sub-ports are not taken.
  static PhysicalDevicePortAssociation ForPortsByStream(PhysicalDevice* inDevice, const PortsByStream& inInputs,
                                                        const PortsByStream& inOutputs);
  static PhysicalDevicePortAssociation ForInputSubPortAndOutputPort(PhysicalDevice* inDevice, Port* inInputPort,
                                                                    Port* inOutputPort, const SubPortIDs& inSubPorts);
  static PhysicalDevicePortAssociation ForInputSubPortAndOutputPortOnStreams(PhysicalDevice* inDevice,
                                                                             Port* inInputPort,
                                                                             uint32_t inInputStreamIndex,
                                                                             Port* inOutputPort,
                                                                             uint32_t inOutputStreamIndex,
                                                                             const SubPortIDs& inSubPorts);

  std::string GetDescription() const;

  PhysicalDevice* GetPhysicalDevice() const { return mPhysicalDevice; }
  const std::vector<PortsOfStream>& GetInputPortsByStream() const { return mInputPortsByStream; }
  const std::vector<PortsOfStream>& GetOutputPortsByStream() const { return mOutputPortsByStream; }
  const std::map<Port*, SubPortIDs>& GetAssociatedInputSubPorts() const { return mAssociatedInputSubPorts; }
  const std::map<Port*, SubPortIDs>& GetAssociatedOutputSubPorts() const { return mAssociatedOutputSubPorts; }

 private:
  std::vector<PortsOfStream>& SideFor(const Port& inPort, uint32_t inStreamIndex);

  PhysicalDevice* mPhysicalDevice;  // not owned
  std::vector<PortsOfStream> mInputPortsByStream;
  std::vector<PortsOfStream> mOutputPortsByStream;
  std::map<Port*, SubPortIDs> mAssociatedInputSubPorts;
  std::map<Port*, SubPortIDs> mAssociatedOutputSubPorts;
};

}  // namespace ox
