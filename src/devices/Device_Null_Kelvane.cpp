#include "devices/Device_Null_Kelvane.h"

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "ports/Port_Null_Kelvane.h"

namespace ox {

using corvail::FourCC;

Device_Null_Kelvane::~Device_Null_Kelvane() = default;

bool Device_Null_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  DeviceKindSupport::AddNullControlPair(*this, true, FourCC("pnul"));
  AddPort(std::make_unique<Port_Null_Kelvane>(this, FourCC("pnul"), CopyUID()));
  if (GetNumberStreams(false) == 0) return true;
  DeviceKindSupport::AddNullControlPair(*this, false, FourCC("pnli"));
  AddPort(std::make_unique<Port_Null_Kelvane>(this, FourCC("pnli"), CopyUID()));
  return true;
}

CorvailPropertyElement Device_Null_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType != FourCC("pnul")) DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
  return 0;
}

}  // namespace ox
