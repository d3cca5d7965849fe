#include "ports/PortUtilities.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace PortUtilities {

namespace {

using corvail::FourCC;

// The device of a connected port, else null.
const PhysicalDevice* ConnectedDevice(const Port* port) {
  OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
  if (port->GetOwningDevice() == nullptr || !port->IsConnected()) return nullptr;
  return port->GetOwningDevice();
}

}  // namespace

bool IsPortDeviceFlagSet(const Port* inPort) {
  const PhysicalDevice* const device = ConnectedDevice(inPort);
  if (device == nullptr) return false;
  const CorvailPropertyAddress address{FourCC("oost"), FourCC("glob"), 0};
  if (!device->HasProperty(address)) return false;
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  device->GetPropertyData(address, 0, nullptr, size, &value);
  return value != 0;
}

PortList FilterPortsByDeviceWsgn(const PortList& inPorts) {
  const CorvailPropertyAddress address{FourCC("wsgn"), FourCC("glob"), 0};
  PortList kept;
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr && port->GetOwningDevice() != nullptr);
    const auto [status, value] = GetObjectPropertyUInt32(*port->GetOwningDevice(), address, 0, nullptr);
    if (status == 0 && value && value.Value() != 0) kept.push_back(port);
  }
  return kept;
}

bool PortDeviceHasMultipleProfiles(const Port* inPort) {
  const PhysicalDevice* const device = ConnectedDevice(inPort);
  if (device == nullptr || !device->CopyProfiles()) return false;
  const TL::QB::ArrayRef profiles = device->CopyProfiles();
  if (!profiles) throw TL::QB::MakeConstructError();
  return profiles.size() > 1;
}

bool DeviceHasSwsp(const PhysicalDevice* inDevice) {
  OX_PRECONDITION(kLogArea_Utilities, inDevice != nullptr);
  return inDevice->HasProperty(CorvailPropertyAddress{FourCC("swsp"), FourCC("glob"), 0});
}

bool HFPPortHasQualifyingPartner(const Port* inPort) {
  if (ConnectedDevice(inPort) == nullptr) return false;
  if (!IsOneOf(inPort->GetPortType(), {FourCC("pmbt"), FourCC("phpb")})) return false;
  for (const std::shared_ptr<Port>& partner : inPort->CopyPartnerPorts()) {
    if (partner != nullptr && partner->HasDeviceIdentifiers()) return true;
  }
  return false;
}

std::string GetPortTypeDisplayName(uint32_t inPortType) {
  struct Name {
    uint32_t type;
    const char* text;
  };
  static const Name sNames[] = {
      {FourCC("pdln"), "Downlink"},          {FourCC("puln"), "Uplink"},
      {FourCC("pleo"), "Bluetooth LE Output"}, {FourCC("plei"), "Bluetooth LE Input"},
      {FourCC("phpb"), "Bluetooth HFP Output"}, {FourCC("pmbt"), "Bluetooth HFP Input"},
      {FourCC("phpB"), "Bluetooth A2DP"},    {FourCC("ptto"), "TTY Output"},
      {FourCC("ptti"), "TTY Input"},         {FourCC("phac"), "HAC Output"},
      {FourCC("prec"), "Receiver"},          {FourCC("pspk"), "Speaker"},
      {FourCC("pnul"), "NULL Output"},       {FourCC("pnli"), "NULL Input"},
      {FourCC("phpw"), "Wired Headphones"},  {FourCC("pmwi"), "Wired Microphone"},
      {FourCC("pmbi"), "Built-in Microphone"}, {FourCC("pusi"), "USB Audio Input"},
      {FourCC("puso"), "USB Audio Output"},  {FourCC("puio"), "USB Vemla Output"},
      {FourCC("puii"), "USB Vemla Input"},   {FourCC("phdm"), "HDMI"},
      {FourCC("plou"), "Line Out"},          {FourCC("plma"), "LorimaxAudio"},
      {FourCC("plms"), "LorimaxScreen"},
  };
  for (const Name& name : sNames) {
    if (name.type == inPortType) return name.text;
  }
  return "Unknown";
}

std::string GetPortTypeDisplayName(const PortList& inPorts) {
  std::string text = "OXT - ";
  for (size_t i = 0; i < inPorts.size(); ++i) {
    if (i != 0) text += ", ";
    text += inPorts[i] != nullptr ? GetPortTypeDisplayName(inPorts[i]->GetPortType()) : "Unknown";
  }
  return text;
}

}  // namespace PortUtilities
}  // namespace ox
