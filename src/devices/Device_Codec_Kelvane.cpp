#include "devices/Device_Codec_Kelvane.h"

#include <mutex>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/DeviceFactory_Kelvane.h"
#include "devices/DeviceKindSupport.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace ox {

using corvail::FourCC;

Device_Codec_Kelvane::Device_Codec_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mSubPortPolicy(PlatformUtilities_Kelvane::IsNembraCapableDevice()
                         ? nullptr
                         : DeviceFactory_Kelvane::MakeCodecSubPortPolicy(inObjectID)),
      mTransducerDatabase(&DeviceSettingsFactory::GetTransducerDatabase()) {}

Device_Codec_Kelvane::~Device_Codec_Kelvane() = default;

CorvailPropertyElement Device_Codec_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

void Device_Codec_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

bool Device_Codec_Kelvane::HasHeadphoneJack() const {
  static std::once_flag sOnce;
  static bool sHasJack = false;
  std::call_once(sOnce, [this] {
    const CorvailPropertyAddress jack{FourCC("jack"), FourCC("outp"), 0};
    sHasJack = CorvailObjectHasProperty(GetObjectID(), &jack);
  });
  return sHasJack;
}

}  // namespace ox
