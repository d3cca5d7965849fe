// The built-in speaker's calls that routing uses: whether a device is the speaker, whether it has
// the speaker-channels property, its channel configurations and the announcement of a new one.
// Routing thread under the Global Routing Mutex; the property answer is kept once asked.
#pragma once

#include <cstdint>

#include "device/DeviceIdentity.h"
#include "routing/settings/SpeakerPolicyDatabase.h"

namespace ox {

class PhysicalDevice;

class Device_Speaker_Kelvane {
 public:
  // The UID is "Speaker".
  static bool IsSpeakerDevice(const PhysicalDevice& inDevice);
  // The product's configurations, from the speaker policy database.
  static const SpeakerChannelConfigurationMap& GetChannelConfigurations();
  // Tells the device-information listeners of the identity that the speaker's channel
  // configuration changed; the listeners apply its data sources. "Precondition failure." for a
  // device without the speaker-channels property.
  static void UpdateChannelConfiguration(PhysicalDevice& inDevice, int32_t inConfiguration,
                                         const DeviceIdentity& inIdentity);
};

// Whether the speaker has {'SChs', 'outp', 0}; the speaker's first answer is kept for the process.
bool DeviceHasSpeakerChannelsProperty(const PhysicalDevice& inDevice);

}  // namespace ox
