// Descriptions of virtual devices for clients and their text form for the log. On the calling
// host thread under the Global Routing Mutex; the text form reads the host without other locks.
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInPublication.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

QBTypeRef Value(QBDictionaryRef inDictionary, const char* inKey) { return TL::QB::FindValue(inDictionary, inKey); }

bool NumberValue(QBDictionaryRef inDictionary, const char* inKey, uint32_t& outValue) {
  const boost::optional<uint32_t> value = TL::QB::NumberToOptionalUInt32(Value(inDictionary, inKey));
  if (!value) return false;
  outValue = *value;
  return true;
}

std::string StringValue(QBDictionaryRef inDictionary, const char* inKey) {
  const boost::optional<std::string> text = TL::QB::convert_as_string(Value(inDictionary, inKey));
  return text ? *text : std::string();
}

// "(" + ID + ":" + port type + ")" per port, ", " between them.
std::string PortEntries(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef ports = Value(inDictionary, inKey);
  std::string text;
  if (ports == nullptr || QBGetTypeID(ports) != QBArrayGetTypeID()) return text;
  const auto array = static_cast<QBArrayRef>(ports);
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    const boost::optional<uint32_t> id = TL::QB::NumberToOptionalUInt32(QBArrayGetValueAtIndex(array, i));
    if (!id) continue;
    uint32_t type = 0;
    uint32_t size = sizeof(type);
    const CorvailPropertyAddress address{FourCC("ptyp"), FourCC("glob"), 0};
    (void)CorvailObjectGetPropertyData(*id, &address, 0, nullptr, &size, &type);
    if (!text.empty()) text += ", ";
    text += "(" + std::to_string(*id) + ":" + FourCCToString(type) + ")";
  }
  return text;
}

// "  - Input Stream IDs: { ... }" or the output one; nothing for no streams or a failed read.
void AppendStreamLine(CorvailObjectID inDevice, bool inInput, std::vector<std::string>& ioLines) {
  const CorvailPropertyAddress address{FourCC("stm#"), FourCC(inInput ? "inpt" : "outp"), 0};
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(inDevice, &address, 0, nullptr, &size) != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "VudirOdadozGetPropertyData(%s) failed.",
                 PropertyAddressToString(address).c_str());
    return;
  }
  std::vector<CorvailObjectID> streams(size / sizeof(CorvailObjectID));
  uint32_t read = size;
  if (CorvailObjectGetPropertyData(inDevice, &address, 0, nullptr, &read, streams.data()) != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "VudirOdadozGetPropertyData(%s) failed.",
                 PropertyAddressToString(address).c_str());
    return;
  }
  if (read != size) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "The HAL returned a size of %u while we expected %lu", read,
                 static_cast<unsigned long>(size));
    return;
  }
  if (streams.empty()) return;
  std::string text;
  for (const CorvailObjectID stream : streams) text += (text.empty() ? "" : ", ") + std::to_string(stream);
  ioLines.push_back(std::string("  - ") + (inInput ? "Input" : "Output") + " Stream IDs: { " + text + " }");
}

}  // namespace

VLQBDictionary PlugInPublication::CopyDeviceDescription(const DeviceIdentity& inIdentity,
                                                        const PortList& inPorts) const {
  const VLQBDictionary description = VLQBDictionary::CreateMutable();
  AddRouteConfigurationNumber(description, "device type", inIdentity.mDeviceType);
  AddRouteConfigurationNumber(description, "device context id", inIdentity.mContextID);
  const Orvex_Device* device = mPlugIn.FindVirtualDevice(inIdentity);
  const TL::QB::StringRef typeUID = TL::QB::MakeString(OXTDeviceTypeToUID(inIdentity.mDeviceType));
  AddRouteConfigurationValue(description, "device UID", typeUID.get());
  if (device != nullptr && !device->IsHidden()) {
    AddRouteConfigurationNumber(description, "device ID", device->GetObjectID());
    const TL::QB::StringRef name(device->CopyDeviceUID());
    AddRouteConfigurationValue(description, "device name", name.get());
    AddRouteConfigurationValue(description, "persisted", kQBBooleanTrue);
  }
  std::vector<uint32_t> inputs;
  std::vector<uint32_t> outputs;
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port == nullptr) continue;
    const uint32_t id =
        mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->GetObjectIDForPort(port, PortFilter()) : 0;
    ((port->GetFlags() & kPortFlag_Input) != 0 ? inputs : outputs).push_back(id);
  }
  AddRouteConfigurationValue(description, "input ports", VLQBArray::FromUInt32Vector(inputs).Get());
  AddRouteConfigurationValue(description, "output ports", VLQBArray::FromUInt32Vector(outputs).Get());
  return description;
}

std::vector<std::string> DeviceDescriptionsToLines(QBArrayRef inDescriptions, const std::string& inHeader) {
  std::vector<std::string> lines;
  if (!inHeader.empty()) lines.push_back(inHeader);
  if (inDescriptions == nullptr) return lines;
  for (QBIndex i = 0; i < QBArrayGetCount(inDescriptions); ++i) {
    const auto entry = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(inDescriptions, i));
    if (entry == nullptr || QBGetTypeID(entry) != QBDictionaryGetTypeID()) continue;
    const auto description = static_cast<QBDictionaryRef>(entry);
    std::string indent;
    uint32_t deviceID = 0;
    const bool hasID = NumberValue(description, "device ID", deviceID);
    if (hasID) {
      lines.push_back("- Device ID: " + std::to_string(deviceID));
      indent = "  ";
    }
    uint32_t value = 0;
    if (NumberValue(description, "device type", value))
      lines.push_back(indent + "- Device Type: " + FourCCToString(value));
    if (Value(description, "device UID") != nullptr)
      lines.push_back("  - Device UID: " + StringValue(description, "device UID"));
    if (Value(description, "device name") != nullptr) {
      lines.push_back("  - Device Name: " + StringValue(description, "device name"));
    }
    if (NumberValue(description, "device context id", value)) {
      lines.push_back(indent + "- Context ID: " + FourCCToString(value));
    }
    if (const QBTypeRef persisted = Value(description, "persisted")) {
      lines.push_back(std::string("  - Device Persisted: ") + (persisted == kQBBooleanTrue ? "True" : "False"));
    }
    if (Value(description, "input ports") != nullptr) {
      lines.push_back("  - Input Ports: { " + PortEntries(description, "input ports") + " }");
    }
    if (Value(description, "output ports") != nullptr) {
      lines.push_back("  - Output Ports: { " + PortEntries(description, "output ports") + " }");
    }
    if (hasID && deviceID != 0) {
      AppendStreamLine(deviceID, true, lines);
      AppendStreamLine(deviceID, false, lines);
    }
  }
  return lines;
}

}  // namespace ox
