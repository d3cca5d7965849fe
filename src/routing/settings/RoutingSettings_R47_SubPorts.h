// The sub-port records of the R47 and Q125 family builders: the built-in and wired microphones'
// per pickup and use, filed per mode into the group maps of the microphone ports, and the
// speaker, ringtone, external-output and Bluetooth voice-processing records and the two headset
// slot sets. Made on the thread that builds the routing database (never an IO thread, no locks);
// maps and port configurations hold plain pointers to them, so no record is ever freed and the
// record never moves. A pointer the family does not make stays null.
#pragma once

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

// The output records: no sub-port, no default volume. The port configurations take them as they are.
struct R47OutputSubPortRecords {
  const SubPortConfiguration* sSpeakerGeneralSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerLateNightSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerMovieSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerLateNightMovieSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerMeasurementSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerRawSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerChatSubPortConfiguration = nullptr;
  const SubPortConfiguration* sSpeakerVoiceProcessingSubPortConfiguration = nullptr;
  const SubPortConfiguration* sRingtoneSpeakerSubPortConfiguration = nullptr;
  const SubPortConfiguration* sAlternateRingtoneSpeakerSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sExternalOutputLateNightSubPortConfiguration = nullptr;
  const SubPortConfiguration* sExternalOutputLateNightMovieSubPortConfiguration = nullptr;
  const SubPortConfiguration* sBluetoothVoiceProcessingSubPortConfiguration = nullptr;
};

struct R47SubPortRecords : R47OutputSubPortRecords {
  // What a phase filled on an earlier run, made again on this one; the records it held are never
  // freed either, so they stay reachable for the process.
  void KeepEarlierRun(bool& ioPhaseRan);

  // R47: the built-in microphones' volume override; null unless the options switch it on.
  const ExtendedVolumeDescription* sBuiltInMicrophoneVolumeDescription = nullptr;

  // --- Built-in microphone. R47: sub-port the internal microphone ID, 'beam' or 'all '; Q125: none. ---
  const SubPortConfiguration* sMicGeneralSubPortConfiguration = nullptr;
  const SubPortConfiguration* sBeamMicGeneralSubPortConfiguration = nullptr;         // R47
  const SubPortConfiguration* sAllMicsGeneralSubPortConfiguration = nullptr;         // R47
  const SubPortConfiguration* sMicMeasurementSubPortConfiguration = nullptr;
  const SubPortConfiguration* sBeamMicMeasurementSubPortConfiguration = nullptr;     // R47
  const SubPortConfiguration* sAllMicsMeasurementSubPortConfiguration = nullptr;     // R47
  const SubPortConfiguration* sMicVideoRecordingSubPortConfiguration = nullptr;
  const SubPortConfiguration* sBeamMicVideoRecordingSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sAllMicsVideoRecordingSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sMicRawSubPortConfiguration = nullptr;
  const SubPortConfiguration* sAllMicsRawSubPortConfiguration = nullptr;             // R47
  const SubPortConfiguration* sBeamMicVoiceRecognitionSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sMicVoiceRecognitionSubPortConfiguration = nullptr;    // Q125
  const SubPortConfiguration* sAllMicsVoiceProcessingSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sMicVoiceProcessingSubPortConfiguration = nullptr;
  const SubPortConfiguration* sMicChatSubPortConfiguration = nullptr;
  // R47: the voice-recognition beam record itself, not one of its own.
  const SubPortConfiguration* sBeamMicChatSubPortConfiguration = nullptr;
  const SubPortConfiguration* sAllMicsChatSubPortConfiguration = nullptr;            // R47
  const SubPortConfiguration* sMicHearingAccessibilitySubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sBeamMicVoiceMessagesSubPortConfiguration = nullptr;   // R47
  const SubPortConfiguration* sMicVoiceMessagesSubPortConfiguration = nullptr;       // Q125

  // --- Wired microphone: no sub-port, no range. ---
  const SubPortConfiguration* sWiredMicGeneralSubPortConfiguration = nullptr;  // R47
  const SubPortConfiguration* sWiredMicChatSubPortConfiguration = nullptr;
  const SubPortConfiguration* sWiredMicVoiceProcessingSubPortConfiguration = nullptr;
  const SubPortConfiguration* sWiredMicVoiceRecognitionSubPortConfiguration = nullptr;
  const SubPortConfiguration* sWiredMicVoiceMessagesSubPortConfiguration = nullptr;

  // --- The microphones' groups per mode, one map per port and use. ---
  SubPortConfigurationGroupsByMode sBuiltInMicrophoneSubPortGroups;
  SubPortConfigurationGroupsByMode sBuiltInMicrophoneAltSubPortGroups;  // R47
  SubPortConfigurationGroupsByMode sBuiltInMicrophoneRecordingSubPortGroups;
  SubPortConfigurationGroupsByMode sWiredMicrophoneSubPortGroups;
  SubPortConfigurationGroupsByMode sWiredMicrophoneRecordingSubPortGroups;

  // The headset slots: over the volume-limit chains (30), over the wireless playback chains (40).
  HeadsetPortProperties sHeadsetBaseConfigurationSet{};
  HeadsetPortPropertiesExtended sHeadsetConfigurationSet{};

  bool mGroupsRan = false;          // the sub-port group phase filled the microphone side
  bool mConfigurationsRan = false;  // the sub-port configuration phase filled the output side
};

// The process's record of the family, made on first use.
R47SubPortRecords& GetR47SubPortRecords(bool inQ125);

// One record, made once and never freed; a null chain gives a record without chains. Bounds that
// break the record's invariant throw, and nothing is kept.
const SubPortConfiguration* NewR47SubPortConfiguration(const Option<uint32_t>& inSubPort, const Option<float>& inMinimum,
                                                       const Option<float>& inMaximum, const Option<float>& inDefault,
                                                       const DSPChainConfig* inChain);

}  // namespace ox
