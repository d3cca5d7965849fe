/*
 * Initialize walks a two-row table, input then output, and builds one port for each row that
 * passes its checks, giving both the same excluded modes. The port type in a row ties the steps
 * together: it selects the controls, the localized name and the descriptor, and
 * GetPropertyElementForPortType later accepts just those two types.
 */
#include "devices/Device_USB_Vemla_Kelvane.h"

#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "ports/BasicPort.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// The assistant's modes never route to the accessory's Vemla ports.
const std::vector<uint32_t> kExcludedModes{FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")};

}  // namespace

Device_USB_Vemla_Kelvane::Device_USB_Vemla_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID) {}

Device_USB_Vemla_Kelvane::~Device_USB_Vemla_Kelvane() = default;

bool Device_USB_Vemla_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  struct Side {
    bool mIsOutput;
    uint32_t mPortType;
    uint16_t mFlags;
    const char* mLine;
  };
  const Side sides[] = {
      {false, FourCC("puii"), 0x617, "creating a USB Vemla input port with name \"%s\" and UID \"%s\""},
      {true, FourCC("puio"), 0x61e, "creating a USB Vemla output port with name \"%s\" and UID \"%s\""},
  };
  for (const Side& side : sides) {
    // A direction without streams gets neither controls nor a port. An input with streams is still
    // skipped unless the run-time default enables it; the output has no such switch.
    if (GetNumberStreams(side.mIsOutput) == 0) continue;
    if (!side.mIsOutput && !RunTimeDefaults::EnableVemlaInput()) continue;
    DeviceKindSupport::AddNullControlPair(*this, side.mIsOutput, side.mPortType);
    const PortLocalizedName names(side.mPortType);
    OX_LOG_DETAILS(kLogArea_Device, side.mLine, detail::PortText(names.mLocalizedName).c_str(),
                   detail::PortText(CopyUID()).c_str());
    const PortTypeDescriptor descriptor{side.mPortType, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")),
                                        {FourCC("vdwc")}, side.mFlags};
    AddPort(std::make_unique<BasicPort>(descriptor, this, kExcludedModes, names, CopyUID(), SubPortList{}, ""));
  }
  return true;
}

CorvailPropertyElement Device_USB_Vemla_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  // Both port types share element 0. For other types the function relies on the throw, since no
  // return value follows it.
  if (inPortType == FourCC("puio") || inPortType == FourCC("puii")) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
