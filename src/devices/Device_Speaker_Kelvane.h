// The built-in speaker (UID "Speaker"), and the calls that routing uses: whether a device is the
// speaker, whether it has the speaker-channels property, its channel configurations and the
// announcement of a new one. The kind publishes its streams only until its own initialisation
// exists. Threads: as every physical device; the static calls on the routing thread under the
// Global Routing Mutex; the property answer is kept once asked.
#pragma once

#include <cstdint>
#include <memory>

#include "device/DeviceIdentity.h"
#include "physical/Device_HAL_Common.h"
#include "routing/settings/SpeakerPolicyDatabase.h"

namespace ox {

class Device_Speaker_Kelvane : public Device_HAL_Common {
 public:
  Device_Speaker_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Speaker_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

  // The UID is "Speaker".
  static bool IsSpeakerDevice(const PhysicalDevice& inDevice);
  // The product's configurations, from the speaker policy database.
  static const SpeakerChannelConfigurationMap& GetChannelConfigurations();
  // Tells the device-information listeners of the identity that the speaker's channel
  // configuration changed; the listeners apply its data sources. "Precondition failure." for a
  // device without the speaker-channels property.
  static void UpdateChannelConfiguration(PhysicalDevice& inDevice, int32_t inConfiguration,
                                         const DeviceIdentity& inIdentity);

 private:
  std::unique_ptr<HALPropertySynchronizer> mInputDataSourceSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mChannelConfigurationSynchronizer;
};

// Whether the speaker has {'SChs', 'outp', 0}; the speaker's first answer is kept for the process.
bool DeviceHasSpeakerChannelsProperty(const PhysicalDevice& inDevice);

}  // namespace ox
