#include "devices/Device_Sidetone_Kelvane.h"

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"

namespace ox {

using corvail::FourCC;

Device_Sidetone_Kelvane::~Device_Sidetone_Kelvane() = default;

bool Device_Sidetone_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const CorvailPropertyAddress sidetoneEnabled{FourCC("STen"), FourCC("ptru"), 0};
  const uint32_t off = 0;
  SetPropertyData(sidetoneEnabled, 0, nullptr, sizeof(off), &off);
  return true;
}

CorvailPropertyElement Device_Sidetone_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
