/*
 * Turns pushed jack states into a connected flag, and for headphones also into a sub-type.
 * SetJackState leads to StoreConnected, which sets the atomic flag and then refreshes the
 * descriptions. The microphone and TTY ports keep the base rule that needs both jacks, while
 * headphones override it to follow the output alone. The sub-type stored there later decides
 * SupportsTamber, whereas the type attribute is asked of the analysis library on every call.
 */
#include "ports/Port_WiredBase_Kelvane.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortKindSupport.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// The two variants differ in the bit 0x200 alone: 0x416 | 0x200 is 0x616.
PortTypeDescriptor HeadphonesDescriptor(bool in24Bit) {
  return PortTypeDescriptor{FourCC("phpw"), FourCC("pcwi"), Option<uint32_t>(FourCC("ephp")), {FourCC("vdwc")},
                            static_cast<uint16_t>(in24Bit ? 0x616 : 0x416)};
}

PortTypeDescriptor TTYDescriptor(uint32_t inPortType, uint16_t inFlags) {
  return PortTypeDescriptor{inPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("eptt")), {FourCC("vdwc")}, inFlags};
}

// The analysis library's answer for the device behind the jack; it leaves the flag as it is
// when it has no opinion.
using ConnectedWiredDeviceIsHeadphoneProc = void (*)(bool* ioIsHeadphone, QBStringRef inDeviceUID);

// Called once, from the out-of-band port's constructor, so the device must be able to answer by
// then and a later change of the property is not picked up.
VLQBString ReadOOBUUID(PhysicalDevice* inDevice) {
  const CorvailPropertyAddress address{FourCC("xtuu"), FourCC("glob"), 0};
  QBStringRef uuid = nullptr;
  uint32_t size = sizeof(uuid);
  // The null test has to come first because the device is dereferenced in the same condition. A
  // failed read, a returned size other than that of one string reference, or a null reference all
  // lead to the fallback text below.
  if (inDevice != nullptr && ObjectGetPropertyData(*inDevice, address, 0, nullptr, size, &uuid) == 0 &&
      size == sizeof(uuid) && uuid != nullptr) {
    return VLQBString(uuid);
  }
  return DeviceKindSupport::MakeText("");
}

}  // namespace

// --- Port_WiredBase_Kelvane ---------------------------------------------------------------------

Port_WiredBase_Kelvane::Port_WiredBase_Kelvane(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                                               std::vector<uint32_t> inExcludedFilterValues,
                                               const PortLocalizedName& inNames, const VLQBString& inUID,
                                               SubPortList inSubPorts)
    : Port(inDescriptor, inOwningDevice, std::move(inExcludedFilterValues), inNames, inUID, std::move(inSubPorts), "") {}

bool Port_WiredBase_Kelvane::Instantiate() { return Port::Instantiate(); }

void Port_WiredBase_Kelvane::SetJackState(uint32_t inInputConnected, uint32_t inOutputConnected, uint32_t) {
  // A bitwise and, so the two values must share a set bit: 1 and 1 give 1, 1 and 0 give 0.
  StoreConnected(inInputConnected & inOutputConnected);
}

void Port_WiredBase_Kelvane::StoreConnected(uint32_t inValue) {
  // The release store pairs with the acquire load in IsConnected: a thread that reads the new flag
  // also sees what was written before it. The flag is set ahead of UpdateDescriptions so that a
  // description built from it shows the new state. Just the low byte counts, so 1 stores true and
  // 0x100 stores false.
  mIsConnected.store((inValue & 0xFF) != 0, std::memory_order_release);
  UpdateDescriptions();
}

// --- Port_HeadphonesWired_Kelvane ---------------------------------------------------------------

Port_HeadphonesWired_Kelvane::Port_HeadphonesWired_Kelvane(PhysicalDevice* inOwningDevice, bool in24BitCapable)
    : Port_WiredBase_Kelvane(HeadphonesDescriptor(in24BitCapable), inOwningDevice, {}, PortLocalizedName(FourCC("phpw")),
                             DeviceKindSupport::MakeText("Wired Headphones"), {}) {}

Port_HeadphonesWired_Kelvane::Port_HeadphonesWired_Kelvane(PhysicalDevice* inOwningDevice,
                                                           const PortLocalizedName& inNames, const VLQBString& inUID)
    : Port_WiredBase_Kelvane(HeadphonesDescriptor(true), inOwningDevice, {}, inNames, inUID, {}) {}

// Leaves outSubType unwritten when it returns false, so callers must test the result before using
// it. Most jack codes are renamed, for example 'jkw3' becomes 'zm06', while 'jkw4' and the 'zm'
// codes listed with it pass through unchanged.
bool Port_HeadphonesWired_Kelvane::SubTypeForJackDescriptor(uint32_t inJackDescriptor, uint32_t& outSubType) {
  switch (inJackDescriptor) {
    case FourCC("jdhp"): outSubType = FourCC("hdft"); return true;
    case FourCC("jdhs"): outSubType = FourCC("Hdft"); return true;
    case FourCC("jusb"): outSubType = FourCC("usbD"); return true;
    case FourCC("jkw1"): outSubType = FourCC("Hkw1"); return true;
    case FourCC("jkw2"): outSubType = FourCC("Hkw2"); return true;
    case FourCC("jkw3"): outSubType = FourCC("zm06"); return true;
    case FourCC("jkw4"):
    case FourCC("zm04"):
    case FourCC("zm05"):
    case FourCC("zm07"):
    case FourCC("zm08"): outSubType = inJackDescriptor; return true;
    default: return false;
  }
}

// Ignores the input jack, so headphones without a microphone still connect.
void Port_HeadphonesWired_Kelvane::SetJackState(uint32_t, uint32_t inOutputConnected, uint32_t inJackDescriptor) {
  StoreConnected(inOutputConnected);
  // On disconnection the sub-type keeps its last value, so SupportsTamber goes on answering for
  // the headphones that were plugged in last.
  if (inOutputConnected == 0) return;
  uint32_t subType = 0;
  // The lookup that fills subType happens inside this condition; taking the check out would also
  // lose the lookup and leave 0 as the sub-type.
  OX_THROW_IF(kLogArea_Headphones, !SubTypeForJackDescriptor(inJackDescriptor, subType), std::logic_error,
              "Unknown HALJackStateHandler::JackDescriptor.");
  SetSubType(subType);
  OX_LOG_INFO(kLogArea_Headphones, "Port sub-type has been updated to '%s'", FourCCToString(subType).c_str());
}

// Through SetJackState these two sub-types arise solely from the descriptors of the same code,
// which SubTypeForJackDescriptor passes through.
bool Port_HeadphonesWired_Kelvane::SupportsTamber() const {
  return GetSubType() == FourCC("zm07") || GetSubType() == FourCC("zm08");
}

Option<uint32_t> Port_HeadphonesWired_Kelvane::GetTypeAttribute() const {
  const VLQBString uid = GetOwningDevice() != nullptr ? GetOwningDevice()->CopyUID() : VLQBString();
  const TeskinManagerTable& table = GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  const auto isHeadphone =
      table.Get<ConnectedWiredDeviceIsHeadphoneProc>(TeskinManagerTable::kConnectedWiredDeviceIsHeadphone);
  // Without the library function the port counts as headphones, the same answer as when the
  // library has no opinion.
  if (isHeadphone == nullptr) return Option<uint32_t>(FourCC("ephp"));
  // Must start as true: the library may leave the flag alone, and that case has to end as 'ephp'.
  bool headphone = true;
  isHeadphone(&headphone, uid.Get());
  return Option<uint32_t>(FourCC(headphone ? "ephp" : "epot"));
}

// --- Port_HeadphonesWiredOOB_Kelvane ------------------------------------------------------------

Port_HeadphonesWiredOOB_Kelvane::Port_HeadphonesWiredOOB_Kelvane(PhysicalDevice* inOwningDevice,
                                                                 const PortLocalizedName& inNames,
                                                                 const VLQBString& inUID)
    : Port_HeadphonesWired_Kelvane(inOwningDevice, inNames, inUID), mOOBUUID(ReadOOBUUID(inOwningDevice)) {}

std::string Port_HeadphonesWiredOOB_Kelvane::CopyDeviceIdentifiers() const {
  // A null string is an error here, not a "no": the three queries that go through HasOOBUUID call
  // this method and so throw as well. ReadOOBUUID therefore falls back to a made text instead of a
  // default-constructed string.
  if (mOOBUUID.Get() == nullptr) throw std::runtime_error("Could not construct");
  return TL::QB::ConvertToStdString(mOOBUUID.Get());
}

// --- Port_MicrophoneWired_Kelvane ---------------------------------------------------------------

Port_MicrophoneWired_Kelvane::Port_MicrophoneWired_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts)
    : Port_MicrophoneWired_Kelvane(inOwningDevice, std::move(inSubPorts), PortLocalizedName(FourCC("pmwi")),
                                   DeviceKindSupport::MakeText("Wired Microphone")) {}

Port_MicrophoneWired_Kelvane::Port_MicrophoneWired_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts,
                                                           const PortLocalizedName& inNames, const VLQBString& inUID)
    : Port_WiredBase_Kelvane(PortKindSupport::PlainDescriptor(FourCC("pmwi"), FourCC("pcwi"), 0x417), inOwningDevice,
                             {}, inNames, inUID, std::move(inSubPorts)) {}

// --- the TTY pair ---------------------------------------------------------------------------------

Port_TTYInput_Kelvane::Port_TTYInput_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts)
    : Port_WiredBase_Kelvane(TTYDescriptor(FourCC("ptti"), 0x417), inOwningDevice, {}, PortLocalizedName(FourCC("ptti")),
                             DeviceKindSupport::MakeText("TTY Input"), std::move(inSubPorts)) {}

// The flags 0x416 differ from the input port's 0x417 in the lowest bit alone. With no SetJackState
// override, this port also needs the input jack before it connects.
Port_TTYOutput_Kelvane::Port_TTYOutput_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts)
    : Port_WiredBase_Kelvane(TTYDescriptor(FourCC("ptto"), 0x416), inOwningDevice, {}, PortLocalizedName(FourCC("ptto")),
                             DeviceKindSupport::MakeText("TTY Output"), std::move(inSubPorts)) {}

}  // namespace ox
