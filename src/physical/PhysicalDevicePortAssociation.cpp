/*
 * Records which ports sit on which stream of one physical device, and which sub-ports were chosen
 * for a port. The static For... functions are the ways to build such a record: they check
 * direction and stream counts, construct an association with empty lists, then fill it through
 * AddPortToStream or AddPortWithSubPortsToStream. Both of these go through SideFor, which picks
 * the input or output lists from the port's own flag, so callers pass only a stream index.
 * Sub-ports are kept per port, not per stream, so a port has one set however many streams it is
 * on.
 */
#include "physical/PhysicalDevicePortAssociation.h"

#include <stdexcept>

#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool IsInput(const Port* inPort) { return inPort != nullptr && (inPort->GetFlags() & kPortFlag_Input) != 0; }
// Output means a port without the input flag. Null is neither input nor output, so requiring
// either direction also rejects a missing port.
bool IsOutput(const Port* inPort) { return inPort != nullptr && !IsInput(inPort); }

void Require(bool inCondition) { OX_PRECONDITION(kLogArea_Utilities, inCondition); }

// Keeps a place for each stream, even an empty one, so position gives the stream index. Port A on
// stream 0 and nothing on stream 1 reads "{ { A }, {  } }".
std::string ListsText(const std::vector<PhysicalDevicePortAssociation::PortsOfStream>& inLists) {
  std::string text = "{ ";
  for (size_t i = 0; i < inLists.size(); ++i) {
    if (i != 0) text += ", ";
    text += "{ ";
    bool first = true;
    for (const Port* port : inLists[i]) {
      if (!first) text += ", ";
      first = false;
      text += port->GetDescription();
    }
    text += " }";
  }
  return text + " }";
}

}  // namespace

// Creates one empty list per stream, using the counts at this moment. The device is dereferenced
// here, so it must not be null.
PhysicalDevicePortAssociation::PhysicalDevicePortAssociation(PhysicalDevice* inDevice)
    : mPhysicalDevice(inDevice),
      mInputPortsByStream(inDevice->GetNumberStreams(false)),
      mOutputPortsByStream(inDevice->GetNumberStreams(true)) {}

std::vector<PhysicalDevicePortAssociation::PortsOfStream>& PhysicalDevicePortAssociation::SideFor(
    const Port& inPort, uint32_t inStreamIndex) {
  // The lists were sized at construction. If the device's stream count has changed since, an index
  // no longer reliably names the same stream, so this is checked on every access.
  OX_INVARIANT(kLogArea_Utilities, mInputPortsByStream.size() == mPhysicalDevice->GetNumberStreams(false) &&
                                       mOutputPortsByStream.size() == mPhysicalDevice->GetNumberStreams(true));
  std::vector<PortsOfStream>& side = IsInput(&inPort) ? mInputPortsByStream : mOutputPortsByStream;
  // Callers index the returned side without a check of their own, so the bound is enforced here
  // against the side the port belongs to.
  Require(inStreamIndex < side.size());
  return side;
}

PhysicalDevicePortAssociation::PortsOfStream::iterator PhysicalDevicePortAssociation::AddPortToStream(
    Port* inPort, uint32_t inStreamIndex) {
  Require(inPort != nullptr);
  PortsOfStream& list = SideFor(*inPort, inStreamIndex)[inStreamIndex];
  // The iterator to the new entry is what lets AddPortWithSubPortsToStream take the port out again
  // if its second step fails.
  return list.insert(list.end(), inPort);
}

void PhysicalDevicePortAssociation::AddPortWithSubPortsToStream(Port* inPort, const SubPortIDs& inSubPorts,
                                                                uint32_t inStreamIndex) {
  Require(inPort != nullptr);
  // A port may receive its sub-ports once, whichever side it is on. To put it on a further stream,
  // use AddPortToStream, as ForPortsByStream does.
  Require(mAssociatedInputSubPorts.count(inPort) == 0 && mAssociatedOutputSubPorts.count(inPort) == 0);
  const bool input = IsInput(inPort);
  // The stream list comes first, so a bad index is met before the sub-port map is touched.
  const PortsOfStream::iterator added = AddPortToStream(inPort, inStreamIndex);
  std::map<Port*, SubPortIDs>& subPorts = input ? mAssociatedInputSubPorts : mAssociatedOutputSubPorts;
  if (!subPorts.emplace(inPort, inSubPorts).second) {
    // Undoes the stream entry before throwing, so that the lists never name a port whose sub-ports
    // could not be recorded.
    SideFor(*inPort, inStreamIndex)[inStreamIndex].erase(added);
    const std::string type = FourCCToString(inPort->GetPortType());
    if (input) {
      OX_THROW(kLogArea_Utilities, std::runtime_error,
               "Unable to insert an entry for Port %p (%s) into mAssociatedInputSubPorts.",
               static_cast<const void*>(inPort), type.c_str());
    }
    OX_THROW(kLogArea_Utilities, std::runtime_error,
             "Unable to insert an entry for Port %p (%s) into mAssociatedOutputSubPorts.",
             static_cast<const void*>(inPort), type.c_str());
  }
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForOutputPort(PhysicalDevice* inDevice, Port* inPort) {
  Require(IsOutput(inPort));
  // Exactly one output stream is required, which makes index 0 below the only possible choice.
  // Devices with more need ForOutputPortOnAllStreams or an explicit index.
  Require(inDevice->GetNumberStreams(true) == 1);
  PhysicalDevicePortAssociation association(inDevice);
  association.AddPortToStream(inPort, 0);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(PhysicalDevice* inDevice,
                                                                                       Port* inPort) {
  Require(IsOutput(inPort));
  Require(inDevice->GetNumberStreams(true) >= 1);
  PhysicalDevicePortAssociation association(inDevice);
  // Puts the same port in the list of each output stream: with three streams it appears at 0, 1
  // and 2. No sub-ports are recorded.
  for (uint32_t i = 0; i < association.mOutputPortsByStream.size(); ++i) association.AddPortToStream(inPort, i);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputPortOnAllStreams(PhysicalDevice* inDevice,
                                                                                      Port* inPort) {
  Require(IsInput(inPort));
  Require(inDevice->GetNumberStreams(false) >= 1);
  PhysicalDevicePortAssociation association(inDevice);
  for (uint32_t i = 0; i < association.mInputPortsByStream.size(); ++i) association.AddPortToStream(inPort, i);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputSubPort(PhysicalDevice* inDevice, Port* inPort,
                                                                             const SubPortIDs& inSubPorts) {
  Require(IsInput(inPort));
  Require(inDevice->GetNumberStreams(false) == 1);
  PhysicalDevicePortAssociation association(inDevice);
  // Records the sub-port set as given, even when it is empty. ForPortsByStream differs: there an
  // empty set leaves no entry in the map.
  association.AddPortWithSubPortsToStream(inPort, inSubPorts, 0);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputSubPortOnStream(PhysicalDevice* inDevice,
                                                                                     Port* inPort,
                                                                                     uint32_t inStreamIndex,
                                                                                     const SubPortIDs& inSubPorts) {
  Require(IsInput(inPort));
  Require(inStreamIndex < inDevice->GetNumberStreams(false));
  PhysicalDevicePortAssociation association(inDevice);
  association.AddPortWithSubPortsToStream(inPort, inSubPorts, inStreamIndex);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputSubPortOnAllNonTapStreams(
    PhysicalDevice* inDevice, Port* inPort, const SubPortIDs& inSubPorts) {
  const Option<uint32_t> tap = inDevice->GetTapStreamIndex();
  PortsByStream inputs;
  inputs.max_load_factor(1.0f);
  for (uint32_t i = 0; i < inDevice->GetNumberStreams(false); ++i) {
    // Leaves out the stream that GetTapStreamIndex names. With three input streams and a tap at 2,
    // the port goes on 0 and 1; without a tap it goes on all three.
    if (tap.HasValue() && tap.Value() == i) continue;
    inputs.emplace(i, PortEntry{inPort, inSubPorts});
  }
  // If the tap is the only input stream, the map is empty and the resulting association holds no
  // ports.
  return ForPortsByStream(inDevice, inputs, {});
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForPortsByStream(PhysicalDevice* inDevice,
                                                                              const PortsByStream& inInputs,
                                                                              const PortsByStream& inOutputs) {
  // The direction of each port is checked before anything is built, because SideFor would
  // otherwise quietly file a port under the side its flag names.
  for (const auto& entry : inInputs) Require(IsInput(entry.second.mPort));
  for (const auto& entry : inOutputs) Require(IsOutput(entry.second.mPort));
  PhysicalDevicePortAssociation association(inDevice);
  for (const auto& [index, entry] : inInputs) {
    // One port on several streams names its sub-ports once.
    const auto known = association.mAssociatedInputSubPorts.find(entry.mPort);
    // Take a port on streams 0 and 1 with the same sub-ports: the first entry visited records
    // them, the second only adds the port to its stream. A different non-empty set for a known
    // port goes to AddPortWithSubPortsToStream, where it fails the precondition.
    if (entry.mSubPorts.empty() || (known != association.mAssociatedInputSubPorts.end() &&
                                    known->second == entry.mSubPorts)) {
      association.AddPortToStream(entry.mPort, index);
    } else {
      association.AddPortWithSubPortsToStream(entry.mPort, entry.mSubPorts, index);
    }
  }
  // An output entry contributes only its port; its mSubPorts are not read.
  for (const auto& [index, entry] : inOutputs) association.AddPortToStream(entry.mPort, index);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputSubPortAndOutputPort(
    PhysicalDevice* inDevice, Port* inInputPort, Port* inOutputPort, const SubPortIDs& inSubPorts) {
  Require(IsInput(inInputPort));
  Require(IsOutput(inOutputPort));
  Require(inDevice->GetNumberStreams(false) == 1);
  Require(inDevice->GetNumberStreams(true) == 1);
  PhysicalDevicePortAssociation association(inDevice);
  association.AddPortWithSubPortsToStream(inInputPort, inSubPorts, 0);
  // Both ports use index 0 without clashing, since input and output streams are numbered
  // separately and SideFor chooses the side by port.
  association.AddPortToStream(inOutputPort, 0);
  return association;
}

PhysicalDevicePortAssociation PhysicalDevicePortAssociation::ForInputSubPortAndOutputPortOnStreams(
    PhysicalDevice* inDevice, Port* inInputPort, uint32_t inInputStreamIndex, Port* inOutputPort,
    uint32_t inOutputStreamIndex, const SubPortIDs& inSubPorts) {
  Require(IsInput(inInputPort));
  Require(IsOutput(inOutputPort));
  // Each index is checked against its own side. With one input and two output streams, output
  // index 1 is valid while input index 1 is not.
  Require(inInputStreamIndex < inDevice->GetNumberStreams(false));
  Require(inOutputStreamIndex < inDevice->GetNumberStreams(true));
  PhysicalDevicePortAssociation association(inDevice);
  association.AddPortWithSubPortsToStream(inInputPort, inSubPorts, inInputStreamIndex);
  association.AddPortToStream(inOutputPort, inOutputStreamIndex);
  return association;
}

// The numbers after the port headings count streams, not ports, and those after the sub-port
// headings count ports that have a sub-port set, not the sub-ports in it. The device and the
// listed ports are dereferenced, so they must still be alive.
std::string PhysicalDevicePortAssociation::GetDescription() const {
  return "{ Physical Device: " + mPhysicalDevice->GetDescription() + ", Associated Input Ports (" +
         std::to_string(mInputPortsByStream.size()) + "): " + ListsText(mInputPortsByStream) +
         ", Associated Output Ports(" + std::to_string(mOutputPortsByStream.size()) +
         "): " + ListsText(mOutputPortsByStream) + ", Associated Input SubPorts (" +
         std::to_string(mAssociatedInputSubPorts.size()) + ")" + ", Associated Output SubPorts (" +
         std::to_string(mAssociatedOutputSubPorts.size()) + ")" + " }";
}

}  // namespace ox
