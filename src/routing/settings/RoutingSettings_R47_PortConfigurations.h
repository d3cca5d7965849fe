// The port configurations of the R47 and Q125 family builders: the connection-properties maps the
// route rows point at, per port, mode, effects state and port sub-type. Built once per family and
// process on the thread that builds the routing database (never an IO thread), then only read.
// The maps keep the sub-port configuration, group table and volume description pointers they are
// built from, which must live for the process.
#pragma once

#include <array>
#include <memory>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/RoutingSettings_R47.h"
#include "routing/settings/RoutingSettings_R47_SubPorts.h"

namespace ox {

// What the maps are made of; the phase fills it from the earlier phases' records, the output
// records (speaker, ringtone, external outputs and Bluetooth voice processing) as they are.
// Members marked R47 or Q125 are read only by that family; every other pointer must be set.
struct R47PortInputs : R47OutputSubPortRecords {
  bool mQ125 = false;

  // Input side: the per-mode group tables.
  const SubPortConfigurationGroupsByMode* sBuiltInMicrophoneRecordingSubPortGroups = nullptr;
  const SubPortConfigurationGroupsByMode* sBuiltInMicrophoneSubPortGroups = nullptr;
  const SubPortConfigurationGroupsByMode* sBuiltInMicrophoneAltSubPortGroups = nullptr;  // R47
  const SubPortConfigurationGroupsByMode* sWiredMicrophoneRecordingSubPortGroups = nullptr;
  const SubPortConfigurationGroupsByMode* sWiredMicrophoneSubPortGroups = nullptr;
  // R47: set only when the microphone volume override is on; then the built-in maps carry it.
  const ExtendedVolumeDescription* sBuiltInMicrophoneVolumeDescription = nullptr;

  bool mExtraSpeakerChainEntries = false;  // R47: the ringtone speakers also carry the speaker's mix

  // Headsets: every slot the maps name must be set.
  const HeadsetPortPropertiesExtended* sHeadsetConfigurationSet = nullptr;
  const HeadsetPortProperties* sHeadsetBaseConfigurationSet = nullptr;

  // Volume descriptions.
  const ExtendedVolumeDescription* sSpeakerVolumeDescription = nullptr;
  const ExtendedVolumeDescription* sSpeakerEmptyVolumeDescription = nullptr;  // the speaker's empty one
  const ExtendedVolumeDescription* sEmptyVolumeDescription = nullptr;         // Bluetooth output's empty one
  const ExtendedVolumeDescription* sHeadphonesVolumeDescription = nullptr;
  const ExtendedVolumeDescription* sHeadphonesReadOnlyModeDescription = nullptr;
  const ExtendedVolumeDescription* sReadOnlyHardwareVolumeDescription = nullptr;
  const ExtendedVolumeDescription* sReadOnlyHardwareModeDescription = nullptr;
  const ExtendedVolumeDescription* sMixedVolumeDescription = nullptr;

  // The four chains the shared maps are built from (kept alive by the caller).
  const DSPChainConfig* sExternalSpeakerLateNightGeneralChain = nullptr;
  const DSPChainConfig* sExternalSpeakerLateNightMovieChain = nullptr;
  const DSPChainConfig* sKestrinVoicemailChain = nullptr;
  const DSPChainConfig* sKestrinSpokenAudioChain = nullptr;
};

// The port configurations of one family. A map is set once, complete; a build that throws leaves
// the maps it had not finished unset, and the next build makes them again from empty maps.
// Route rows store the maps' addresses (`.get()` of the owned ones), which never change once set.
struct R47PortRecords {
  using Map = std::unique_ptr<const ConnectionPropertiesMap>;

  // Input side ('pmbi' and 'pmwi' to 'pap ').
  Map sBuiltInMicrophoneRecordingPortConfiguration;
  Map sBuiltInMicrophonePortConfiguration;
  Map sBuiltInMicrophoneAltPortConfiguration;  // R47 only
  Map sWiredMicrophoneRecordingPortConfiguration;
  Map sWiredMicrophonePortConfiguration;

  // Output side, in the order they are built.
  Map sSpeakerPortConfiguration;                          // 'pspk'
  Map sRingtoneSpeakerPortConfiguration;                  // 'pspk' of the ringtone-over-A2DP routes
  Map sAlternateRingtoneSpeakerPortConfiguration;         // R47 only: the same, variant 2
  Map sExternalOutputPortConfiguration;                   // 'plms', 'plma', 'phdm', 'puso', 'puio', 'plou'
  Map sWiredHeadphonesPortConfiguration;                  // 'phpw'
  Map sWiredHeadphonesExtendedVolumePortConfiguration;    // 'phpw', volume only
  Map sBluetoothProfilesPortConfiguration;                // ringtone-over-A2DP headsets, variants 0-2
  Map sSingleEntryPortConfiguration;                      // ringtone-over-A2DP 'phpw', variant 3
  Map sHandsFreePortConfiguration;                        // ringtone-over-A2DP 'phpb', variant 3
  Map sBluetoothOutputPortConfiguration;                  // 'pleo', 'phpB', 'phpb'
  Map sBluetoothA2DPPortConfiguration;                    // 'phpB' of the isolated A2DP route

  // The maps every family shares, in the order AddSharedDefaultPortConfigurations answers them.
  const ConnectionPropertiesMap* sSharedOutputPortConfiguration = nullptr;
  const ConnectionPropertiesMap* sSharedSystemInputPortConfiguration = nullptr;   // 'psti'
  const ConnectionPropertiesMap* sSharedSystemOutputPortConfiguration = nullptr;  // 'psto'
  const ConnectionPropertiesMap* sSharedSystemAudioPortConfiguration = nullptr;   // 'psti', 'psto'
  const ConnectionPropertiesMap* sSharedMonoInputPortConfiguration = nullptr;
  const ConnectionPropertiesMap* sSharedMonoOutputPortConfiguration = nullptr;
  const ConnectionPropertiesMap* sSharedVoiceOutputPortConfiguration = nullptr;   // 'psto' of 'cvm '
  const ConnectionPropertiesMap* sSharedAuxOutputPortConfiguration = nullptr;     // 'psao'
};

// The process's record of the family, made on first use and never freed.
R47PortRecords& GetR47PortRecords(bool inQ125);

// Builds every map of ioRecords that is not set yet, in order: input side, output side, shared.
void BuildR47PortRecords(R47PortRecords& ioRecords, const R47PortInputs& inInputs);

}  // namespace ox
