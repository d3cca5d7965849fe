#include "devices/Device_Speaker_Kelvane.h"

#include <mutex>

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
#include "physical/DeviceInfoListener.h"
#include "physical/PhysicalDevice.h"
#include "routing/settings/SpeakerPolicyDatabase.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

Device_Speaker_Kelvane::Device_Speaker_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_Common(inObjectID, inUID),
      mInputDataSourceSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("ssrc"), corvail::FourCC("inpt"), 0})),
      mChannelConfigurationSynchronizer(std::make_unique<HALPropertySynchronizer>(
          inObjectID, CorvailPropertyAddress{corvail::FourCC("SChs"), corvail::FourCC("outp"), 0})) {}

Device_Speaker_Kelvane::~Device_Speaker_Kelvane() = default;

CorvailPropertyElement Device_Speaker_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

bool Device_Speaker_Kelvane::IsSpeakerDevice(const PhysicalDevice& inDevice) {
  return detail::PortText(inDevice.CopyUID()) == "Speaker";
}

const SpeakerChannelConfigurationMap& Device_Speaker_Kelvane::GetChannelConfigurations() {
  return GetSpeakerPolicyDatabase().channelConfigurations;
}

void Device_Speaker_Kelvane::UpdateChannelConfiguration(PhysicalDevice& inDevice, int32_t,
                                                        const DeviceIdentity& inIdentity) {
  OX_PRECONDITION(kLogArea_Device, DeviceHasSpeakerChannelsProperty(inDevice));
  OX_LOG_INFO(kLogArea_Device, "Notifying listeners about speaker channel configuration change");
  DeviceInfoListener::GetInstance().NotifyListeners(inIdentity, {corvail::FourCC("pspk")},
                                                    DeviceInfoNotificationType::ChannelConfigurationChanged, 0);
}

bool DeviceHasSpeakerChannelsProperty(const PhysicalDevice& inDevice) {
  const CorvailPropertyAddress address{corvail::FourCC("SChs"), corvail::FourCC("outp"), 0};
  // Only the speaker's answer is kept: another device must not decide it for the speaker.
  if (!Device_Speaker_Kelvane::IsSpeakerDevice(inDevice)) return inDevice.HasProperty(address);
  static std::once_flag sOnce;
  static bool sHasProperty = false;
  std::call_once(sOnce, [&] { sHasProperty = inDevice.HasProperty(address); });
  return sHasProperty;
}

}  // namespace ox
