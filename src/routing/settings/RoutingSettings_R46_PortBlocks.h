// The R46 connection-properties maps whose whole content is fixed: the emergency headphone maps,
// the speaker maps and the isolated A2DP map. The connection-property stage calls each once per
// process on the builder's thread (never on an IO thread), with a freshly constructed, empty map
// that lives for the process; the maps keep the pointers they are given, which must live as long.
#pragma once

#include <cstdint>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/SpeakerPortConfigurations.h"
#include "utilities/Option.h"

namespace ox {

// The frame's volume descriptions the maps file; all must be set.
struct R46BlockVolumes {
  const ExtendedVolumeDescription* mSoftwareMixUnityRef = nullptr;   // the speaker's software mix, 0 to 0 dB
  const ExtendedVolumeDescription* mEmpty = nullptr;                 // nothing set
  const ExtendedVolumeDescription* mHardwareReadOnly = nullptr;      // read-only hardware, -96 to 0 dB
  const ExtendedVolumeDescription* mSoftwareMixUnity = nullptr;      // software mix, 0 to 0 dB
  const ExtendedVolumeDescription* mHardwareReadOnlyMode = nullptr;  // read-only hardware, no range
  bool mDuckingForSpeaker = false;  // the speaker's software mix goes under type 1, else type 0
};

// The speaker's sub-port configurations by use; all must be set.
struct R46SpeakerSubPorts : SpeakerUseRecords {
  const SubPortConfiguration* mMeasurementCopy = nullptr;  // the chat modes
  const SubPortConfiguration* mVP = nullptr;               // the voice-processing modes
};

// Wired headphones of the emergency alert: slot 38.
void MakeR46EmergencyHeadphonesProperties(ConnectionPropertiesMap& ioMap,
                                          const HeadsetPortPropertiesExtended& inHeadsetSlots);
// Hands-free headphones of the emergency alert: slot 34 for 'ahfp', slot 33 for any sub-type.
void MakeR46EmergencyBluetoothHFPProperties(ConnectionPropertiesMap& ioMap,
                                            const HeadsetPortPropertiesExtended& inHeadsetSlots);
// The speaker of an alert (the ringtone's or the alarm's record): the alert volume curve, two
// virtual channels and the speaker's software mix.
void MakeR46AlertSpeakerProperties(ConnectionPropertiesMap& ioMap, const SubPortConfiguration* inAlert,
                                   const R46BlockVolumes& inVolumes);
// The speaker while the voice assistant ducks it: two virtual channels and the software mix.
void MakeR46NembraSpeakerProperties(ConnectionPropertiesMap& ioMap, const SubPortConfiguration* inNembra,
                                    const R46BlockVolumes& inVolumes);
// The speaker per mode. Without its own voice-processing chain (inSpeakerVPAvailable false) the
// voice-processing modes force the options' channel count, which must then be present: its
// absence is a precondition failure.
void MakeR46SpeakerProperties(ConnectionPropertiesMap& ioMap, const R46SpeakerSubPorts& inSubPorts,
                              const R46BlockVolumes& inVolumes, bool inSpeakerVPAvailable,
                              const Option<uint32_t>& inVPSpeakerChannels);
// An A2DP headset played on its own.
void MakeR46BluetoothA2DPIsolatedProperties(ConnectionPropertiesMap& ioMap,
                                            const HeadsetPortPropertiesExtended& inHeadsetSlots,
                                            const HeadsetPortProperties& inVolumeLimitSlots,
                                            const R46BlockVolumes& inVolumes);

}  // namespace ox
