#include "devices/Device_Nardle_Kelvane.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "ports/BasicPort.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

struct InputPortKind {
  PortTypeDescriptor mDescriptor;
  const char* mNoInputMessage;
  const char* mWhat;  // in the creation line
  const char* mName;
};

const InputPortKind kNardle{{FourCC("pndl"), FourCC("pcwi"), {}, {FourCC("vdwc")}, 0x617},
                            "HDMI input device has no input streams.",
                            "an HDMI input",
                            "Nardle"};
const InputPortKind kVirtualEARC{{FourCC("parc"), FourCC("pcwi"), {}, {FourCC("vdwc")}, 0x617},
                                 "Virtual eARC device has no input streams.",
                                 "a Virtual eARC input",
                                 "Virtual eARC"};

void InitializeInputDevice(Device_HAL_Common& ioDevice, const InputPortKind& inKind) {
  ioDevice.Device_HAL_Common::Initialize();
  if (ioDevice.GetNumberStreams(false) == 0) {
    OX_LOG_ERROR(kLogArea_Device, "EXCEPTION (std::runtime_error): \"%s\"", inKind.mNoInputMessage);
    throw std::runtime_error(inKind.mNoInputMessage);
  }
  DeviceKindSupport::AddNullControlPair(ioDevice, false, inKind.mDescriptor.mPortType);
  const VLQBString uid = ioDevice.CopyUID();
  OX_LOG_DETAILS(kLogArea_Device, "Creating %s port with UID \"%s\"", inKind.mWhat, detail::PortText(uid).c_str());
  ioDevice.AddPort(std::make_unique<BasicPort>(inKind.mDescriptor, &ioDevice, std::vector<uint32_t>{},
                                               DeviceKindSupport::FixedName(inKind.mName), uid, SubPortList{}, ""));
}

CorvailPropertyElement ElementFor(const InputPortKind& inKind, uint32_t inPortType) {
  if (inPortType != inKind.mDescriptor.mPortType) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

}  // namespace

Device_Nardle_Kelvane::~Device_Nardle_Kelvane() = default;

bool Device_Nardle_Kelvane::Initialize() {
  InitializeInputDevice(*this, kNardle);
  return true;
}

CorvailPropertyElement Device_Nardle_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  return ElementFor(kNardle, inPortType);
}

Device_VirtualEARC_Kelvane::~Device_VirtualEARC_Kelvane() = default;

bool Device_VirtualEARC_Kelvane::Initialize() {
  InitializeInputDevice(*this, kVirtualEARC);
  return true;
}

CorvailPropertyElement Device_VirtualEARC_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  return ElementFor(kVirtualEARC, inPortType);
}

}  // namespace ox
