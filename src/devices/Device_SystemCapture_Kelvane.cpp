#include "devices/Device_SystemCapture_Kelvane.h"

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "ports/BasicPort.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {
const PortTypeDescriptor kSystemCapturePort{
    FourCC("pscp"), FourCC("pcwi"), Option<uint32_t>(FourCC("epun")), {FourCC("vdwc")}, 0x61e};
}  // namespace

Device_SystemCapture_Kelvane::~Device_SystemCapture_Kelvane() = default;

bool Device_SystemCapture_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  DeviceKindSupport::AddNullControlPair(*this, true, FourCC("pscp"));
  const PortLocalizedName names(FourCC("pscp"));
  const VLQBString& shown = names.mHardwareName.Get() != nullptr            ? names.mHardwareName
                            : names.mSpecificLocalizedName.Get() != nullptr ? names.mSpecificLocalizedName
                                                                            : names.mLocalizedName;
  const VLQBString uid = CopyUID();
  OX_LOG_DETAILS(kLogArea_Device, "creating a system capture output port with name \"%s\" and UID \"%s\"",
                 detail::PortText(shown).c_str(), detail::PortText(uid).c_str());
  AddPort(std::make_unique<BasicPort>(
      kSystemCapturePort, this, std::vector<uint32_t>{FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"), FourCC("rmvc")},
      names, uid, SubPortList{}, ""));
  return true;
}

CorvailPropertyElement Device_SystemCapture_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != FourCC("pscp")) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

}  // namespace ox
