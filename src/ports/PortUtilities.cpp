#include "ports/PortUtilities.h"

#include <algorithm>

#include "corvail/FourCC.h"
#include "fennick/QBDictionary.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/VorrelDataImpl.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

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

bool IsHandsFreePort(const Port& inPort) { return IsOneOf(inPort.GetPortType(), {FourCC("pmbt"), FourCC("phpb")}); }

const std::vector<uint32_t>& ExcludedRoutablePortTypes() {
  static const std::vector<uint32_t> sTypes{FourCC("pleo"), FourCC("plei"), FourCC("plet"), FourCC("phwt")};
  return sTypes;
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
  if (ConnectedDevice(inPort) == nullptr || !IsHandsFreePort(*inPort)) return false;
  for (const std::shared_ptr<Port>& partner : inPort->CopyPartnerPorts()) {
    if (partner != nullptr && partner->HasDeviceIdentifiers()) return true;
  }
  return false;
}

uint32_t GetPositionInPartnerAssociatedPorts(const Port* inPort) {
  if (ConnectedDevice(inPort) == nullptr || !IsHandsFreePort(*inPort)) return 0;
  const PortList partners = inPort->CopyPartnerPorts();
  if (partners.empty()) return 0;
  const std::shared_ptr<Port>& partner = partners.front();
  OX_PRECONDITION(kLogArea_Utilities, partner != nullptr);
  if (ConnectedDevice(partner.get()) == nullptr || partner->GetPortType() != FourCC("phpB")) return 0;
  const PortList associated = partner->CopyAssociatedPorts();
  const auto found = std::find_if(associated.begin(), associated.end(),
                                  [&](const std::shared_ptr<Port>& port) { return port.get() == inPort; });
  if (found == associated.end()) return 0;
  return found == associated.begin() ? 1 : 2;
}

PhysicalDevice* GetPhysicalDeviceForPort(const Port* inPort, uint32_t inVirtualDeviceType) {
  if (inPort == nullptr) return nullptr;
  if (inVirtualDeviceType == FourCC("vspd") && inPort->GetPortType() == FourCC("pmbi") &&
      PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility()) {
    const TL::QB::StringRef uid = TL::QB::MakeString("Quillon Audio-1");
    PhysicalDevice* const device = DeviceManager::GetInstance().FindDeviceByUID(static_cast<QBStringRef>(uid.get()));
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    return device;
  }
  return inPort->GetOwningDevice();
}

bool HasPortWithTypeAttribute(const PortList& inPorts) {
  for (const std::shared_ptr<Port>& port : inPorts) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    const Option<uint32_t> attribute = port->GetTypeAttribute();
    if (attribute && attribute.Value() == FourCC("epvh")) return true;
  }
  return false;
}

PortList CopyPortsWithoutDeviceWsgn(const PortList& inPorts) {
  const CorvailPropertyAddress address{FourCC("wsgn"), FourCC("glob"), 0};
  PortList kept;
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port == nullptr) continue;
    const PhysicalDevice* const device = ConnectedDevice(port.get());
    if (device == nullptr) continue;
    if (!device->HasProperty(address)) {
      kept.push_back(port);
      continue;
    }
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    device->GetPropertyData(address, 0, nullptr, size, &value);
    if (value == 0) kept.push_back(port);
  }
  return kept;
}

PortList CopyConnectedPortsInEar(const PortFilter& inFilter) {
  PortList kept;
  for (const std::shared_ptr<Port>& port : PortManager::GetInstance().CopyConnectedPortsMatching(inFilter)) {
    if (port != nullptr && port->GetInEarState(true) == 1) kept.push_back(port);
  }
  return kept;
}

bool HasRoutablePortOutsideExcludedTypes() {
  PortFilter filter;
  filter.mCriteria = 0x2AA6AA0;
  const std::vector<uint32_t>& excluded = ExcludedRoutablePortTypes();
  const PortList ports = PortManager::GetInstance().CopyConnectedPortsMatching(filter);
  return std::any_of(ports.begin(), ports.end(), [&](const std::shared_ptr<Port>& port) {
    return std::find(excluded.begin(), excluded.end(), port->GetPortType()) == excluded.end();
  });
}

QBArrayRef CopyFactoryCalibration(const Port* inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  const uint32_t type = inPort->GetPortType();
  const bool microphone = type == FourCC("pmbi");
  if (!microphone && type != FourCC("prec") && type != FourCC("pspk")) return nullptr;

  const uint32_t scope = microphone ? FourCC("inpt") : FourCC("outp");
  std::vector<uint32_t> dataSources;
  const PhysicalDevice* const device = inPort->GetOwningDevice();
  const CorvailPropertyAddress address{FourCC("ssrc"), scope, 0};
  if (device != nullptr && device->HasProperty(address)) {
    const HALPropertyResult<std::vector<uint32_t>> read = HALGetPropertyArray(device->GetObjectID(), address);
    OX_THROW_IF_ERROR(kLogArea_Utilities, read.status, "reading the data sources of the calibrated port");
    if (!read.value) throw VLException(0);
    dataSources = read.value.Value();
  }

  if (microphone) return VorrelDataImpl::CopyMicTrimGains(dataSources).release();
  if (type == FourCC("prec")) return VorrelDataImpl::CopyReceiverTrimGains().release();
  return VorrelDataImpl::CopySpeakerTrimGains(dataSources).release();
}

std::vector<float> GetSortedTrimGains(const Port* inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  if (const PhysicalDevice* device = inPort->GetOwningDevice()) {
    std::vector<float> own = device->GetTrimGains(*inPort);
    if (!own.empty()) return own;
  }
  const TL::QB::ArrayRef calibration(CopyFactoryCalibration(inPort));
  std::vector<float> gains;
  if (!calibration) return gains;
  for (QBIndex i = 0; i < calibration.size(); ++i) {
    const TL::QB::DictionaryRef entry = calibration.at<TL::QB::DictionaryRef>(i);
    gains.push_back(TL::QB::NumberToOptionalFloat32(TL::QB::FindValue(entry.get(), "trim_gain_db")).value());
  }
  std::string text;
  for (size_t i = 0; i < gains.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(gains[i]);
  OX_LOG(kLogLevel_Details, kLogArea_Utilities, "Vorrel Sorted TrimGains Vector: %s", text.c_str());
  return gains;
}

std::string GetPortTypeDisplayName(uint32_t inPortType) {
  struct Name {
    uint32_t type;
    const char* text;
  };
  static const Name sNames[] = {
      {FourCC("phpb"), "Bluetooth HFP Output"}, {FourCC("phpw"), "Wired Headphones"},
      {FourCC("plei"), "Bluetooth LE Input"},   {FourCC("pmbi"), "Built-in Microphone"},
      {FourCC("pmbt"), "Bluetooth HFP Input"},  {FourCC("pleo"), "Bluetooth LE Output"},
      {FourCC("plou"), "Line Out"},             {FourCC("plma"), "LorimaxAudio"},
      {FourCC("plms"), "LorimaxScreen"},        {FourCC("pdln"), "Downlink"},
      {FourCC("phdm"), "HDMI"},                 {FourCC("phpB"), "Bluetooth A2DP"},
      {FourCC("pdsp"), "Display Port"},         {FourCC("phac"), "HAC Output"},
      {FourCC("pmwi"), "Wired Microphone"},     {FourCC("pnli"), "NULL Input"},
      {FourCC("pnul"), "NULL Output"},          {FourCC("pspk"), "Speaker"},
      {FourCC("ptbi"), "Thunderbolt Input"},    {FourCC("prec"), "Receiver"},
      {FourCC("pspf"), "S/PDIF"},               {FourCC("pusi"), "USB Audio Input"},
      {FourCC("puso"), "USB Audio Output"},     {FourCC("puio"), "USB Vemla Output"},
      {FourCC("puln"), "Uplink"},               {FourCC("ptto"), "TTY Output"},
      {FourCC("puii"), "USB Vemla Input"},      {FourCC("ptbo"), "Thunderbolt Output"},
      {FourCC("ptti"), "TTY Input"},
  };
  for (const Name& name : sNames) {
    if (name.type == inPortType) return name.text;
  }
  return "Unknown";
}

std::string DescribePortTypes(const PortList& inPorts) {
  std::string text = "OXT - ";
  for (size_t i = 0; i < inPorts.size(); ++i) {
    if (i != 0) text += ", ";
    text += inPorts[i] != nullptr ? GetPortTypeDisplayName(inPorts[i]->GetPortType()) : "Unknown";
  }
  return text;
}

}  // namespace PortUtilities
}  // namespace ox
