// The headset port records made over the headset chain sets, and the wired-headphones connection
// properties filed from them. Called on the thread that builds the routing database, inside its
// one-time build (never on an IO thread); the records are made once per process, never freed, and
// point into the chain sets, which therefore must not move.
#pragma once

#include <array>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "utilities/Option.h"

namespace ox {

// Slot layout (builders use slots by index): 0 'wdef' general; 1-4 no sub-type, the four modes
// (general, late night, movie, late-night movie); 5 no sub-type general again; 6-8 'aa2d' general,
// late night, late-night movie; 9 no sub-type general with the voice-chat range; 10-13 'Hkw1';
// 14-17 'Hkw2'; 18-21 'zm07'; 22-25 'zm08'; 26-29 'ht47'.
using HeadsetPortProperties = std::array<const SubPortConfiguration*, 30>;
// The 30 slots above, then 30 voice-assistant output; 31 volume only, max -12; 32 volume only, max
// -30; 33 max -12; 34 fixed gain, max -30; 35 max 0; 36 the voice-chat range and the caller's
// volume-control settings; 37 volume only; 38 max -40; 39 the caller's second maximum.
using HeadsetPortPropertiesExtended = std::array<const SubPortConfiguration*, 40>;

// The three chains a headset playback set carries after its 28 per-mode entries.
struct HeadsetExtraChains {
  const DSPChainConfig& mVolumeOnly;
  const DSPChainConfig& mVoiceAssistantOutput;
  const DSPChainConfig& mFixedGain;
};

void MakeHeadsetPortProperties(HeadsetPortProperties& outRecords, const DSPChainConfigSet& inChains,
                               const Option<float>& inMaximum, const Option<float>& inMinimum);
// Clears the slots first.
void MakeHeadsetPortPropertiesExtended(HeadsetPortPropertiesExtended& outRecords, const DSPChainConfigSet& inChains,
                                       const HeadsetExtraChains& inExtras, const Option<float>& inMaximum,
                                       const Option<float>& inMinimum, const Option<float>& inSecondMaximum,
                                       const VolumeControlSettings& inVoiceChatSettings);

// Files the wired-headphone entries of both slot sets into an empty output map, per mode, effects
// and headphone sub-type; inModelSetting goes with the 'ht47' default entry and inDefaultSetting
// with the sub-type-less default entry, both as extended volume descriptions of type 0.
void AddHeadsetPortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                  const HeadsetPortProperties& inVolumeLimit,
                                  const ExtendedVolumeDescription& inModelSetting,
                                  const ExtendedVolumeDescription& inDefaultSetting);

// The two headset maps the families' alert and isolation rows share, filed into an empty map.
// Hands-free headphones of an emergency alert: slot 34 for the 'ahfp' sub-type, slot 33 for any.
void AddEmergencyBluetoothHFPPortConfigurations(ConnectionPropertiesMap& ioMap,
                                                const HeadsetPortPropertiesExtended& inMain);
// An A2DP headset played on its own: slot 30 with the read-only hardware volume (type 0); for the
// 'aa2d' sub-type slot 30 and, under the volume limit, limit slot 6, each with the read-only mode
// (type 0) and the software mix (type 1).
void AddIsolatedBluetoothA2DPPortConfigurations(ConnectionPropertiesMap& ioMap,
                                                const HeadsetPortPropertiesExtended& inMain,
                                                const HeadsetPortProperties& inVolumeLimit,
                                                const ExtendedVolumeDescription& inHardwareReadOnly,
                                                const ExtendedVolumeDescription& inHardwareReadOnlyMode,
                                                const ExtendedVolumeDescription& inSoftwareMix);

// The volume descriptions the Bluetooth output maps file; each may be null.
struct BluetoothOutputVolumes {
  const ExtendedVolumeDescription* mHardwareReadOnly = nullptr;      // type 0 of the default key
  const ExtendedVolumeDescription* mHardwareReadOnlyMode = nullptr;  // type 0 of the 'aa2d' and 'ahfp' keys
  const ExtendedVolumeDescription* mSoftwareMix = nullptr;           // type 1 of the 'aa2d' keys
  const ExtendedVolumeDescription* mEmpty = nullptr;                 // type 0 of the voice-processing modes
};

// Bluetooth outputs, into an empty map: slots 0, 2 and 4 with their volume-limit slots (the movie
// mode's late-night volume-limit key only with inMovieVolumeLimit), the 'aa2d' slots 6 to 8 and the
// hearing-aid 'ahfp' slot 6 with theirs, and inVoiceProcessing for the voice-processing modes.
void AddBluetoothOutputPortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                          const HeadsetPortProperties& inVolumeLimit,
                                          const SubPortConfiguration* inVoiceProcessing,
                                          const BluetoothOutputVolumes& inVolumes, bool inMovieVolumeLimit);
// Bluetooth headsets of the alert broadcasts, into an empty map: slot 39 with the alert volume
// curve; the 'aa2d' slots 31 (default mode) and 32 ('sosn') with the read-only mode (type 0) and
// the software mix (type 1); 'ahfp' slot 33 and 'ckfp' slot 35.
void AddBluetoothProfilePortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                           const BluetoothOutputVolumes& inVolumes);

}  // namespace ox
