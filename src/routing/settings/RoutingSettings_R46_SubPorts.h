// What the R46 sub-port stage leaves for the connection-property maps and the port blocks: the
// sub-port records of the wired and built-in microphones, their groups filed per mode into one
// map per kind of microphone connection, and the records of the speaker, the external speaker and
// the headsets. One process-wide record, made empty on first use and filled by the single build on
// the builder's thread (never an IO thread, no locks); the maps and routes point into it for the
// life of the process, so it never moves and none of its records is ever freed.
#pragma once

#include <cstdint>
#include <memory>

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "utilities/Option.h"

namespace ox {

struct R46Build;

struct R46SubPortRecords {
  // The microphones' software volume; null unless the options ask for it.
  const ExtendedVolumeDescription* mMicSoftwareVolumeSettingsRef = nullptr;

  // Wired microphone, by use: no sub-port ID, no range.
  const SubPortConfiguration* mWiredMicUnityGainSubPortConfig = nullptr;  // the USB and jack sub-types
  const SubPortConfiguration* mWiredMicGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mWiredMicChatSubPortConfig = nullptr;
  const SubPortConfiguration* mWiredMicVoiceRecognitionSubPortConfig = nullptr;
  const SubPortConfiguration* mWiredMicVoiceMessagesSubPortConfig = nullptr;

  // Built-in microphone, by pickup (omnidirectional, 'beam', 'all ') and use.
  const SubPortConfiguration* mOmniMicGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mBeamformedMicGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicMeasurementSubPortConfig = nullptr;
  const SubPortConfiguration* mBeamformedMicMeasurementSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsMeasurementSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicVideoRecordingSubPortConfig = nullptr;
  const SubPortConfiguration* mBeamformedMicVideoRecordingSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsVideoRecordingSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicRawSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsRawSubPortConfig = nullptr;
  const SubPortConfiguration* mMicVoiceRecognitionSubPortConfig = nullptr;
  const SubPortConfiguration* mBeamformedMicVoiceMessagesSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsVoiceProcessingSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicVoiceProcessingSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicChatSubPortConfig = nullptr;
  // With barge-in this is the voice-messages record itself; else the beamformed voice-recognition one.
  const SubPortConfiguration* mBeamformedMicChatSubPortConfig = nullptr;
  const SubPortConfiguration* mAllMicsChatSubPortConfig = nullptr;
  const SubPortConfiguration* mOmniMicHearingAccessibilitySubPortConfig = nullptr;
  const SubPortConfiguration* mSpatialRecordingSubPortConfig = nullptr;   // null without stereo recording
  const SubPortConfiguration* mMulticamRecordingSubPortConfig = nullptr;  // null without multicam
  const SubPortConfiguration* mStereoRecordingSubPortConfig = nullptr;    // 'ster': null without the interface
  // The spatial and multicam graphs, owned by the records that run them.
  std::unique_ptr<DSPChainConfig> mSpatialRecordingChainConfig;
  std::unique_ptr<DSPChainConfig> mMulticamRecordingChainConfig;

  // The microphones' groups per mode, one map per kind of microphone connection.
  SubPortConfigurationGroupsByMode mWiredMicRecordSubPortGroups;             // wired, recording
  SubPortConfigurationGroupsByMode mWiredMicSubPortGroups;                   // wired, the rest
  SubPortConfigurationGroupsByMode mBuiltInMicRecordSubPortGroups;           // built-in, recording
  SubPortConfigurationGroupsByMode mBuiltInMicExternalOutputSubPortGroups;   // with external outputs
  SubPortConfigurationGroupsByMode mBuiltInMicSubPortGroups;                 // with speaker, headsets, Bluetooth

  // Outputs: no sub-port ID, no default volume.
  const SubPortConfiguration* mVariableEQSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerLateNightGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerMovieSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerLateNightMovieSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerMeasurementSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerRawSubPortConfig = nullptr;  // no chain list when raw mode disables processing
  const SubPortConfiguration* mSpeakerMeasurementCopySubPortConfig = nullptr;  // second speaker range
  const SubPortConfiguration* mSpeakerVPSubPortConfig = nullptr;   // no chain list without the VP strip
  const SubPortConfiguration* mSpeakerRingtoneSubPortConfig = nullptr;
  const SubPortConfiguration* mSpeakerAlertGeneralSubPortConfig = nullptr;  // alert range, general chains
  Option<SubPortConfiguration> mNembraSpeakerSubPortConfig;  // held in place
  const SubPortConfiguration* mExternalSpeakerLateNightGeneralSubPortConfig = nullptr;
  const SubPortConfiguration* mExternalSpeakerLateNightMovieSubPortConfig = nullptr;
  const SubPortConfiguration* mEmptySubPortConfigA = nullptr;  // every part absent
  const SubPortConfiguration* mEmptySubPortConfigB = nullptr;  // every part absent

  // The headset slots over the volume-limit chains (30) and the playback chains (40).
  HeadsetPortProperties mHeadsetVolumeLimitSubPortConfigs{};
  HeadsetPortPropertiesExtended mHeadsetSubPortConfigs{};

  bool mStarted = false;  // the stage began filling it
  bool mMade = false;     // filled once per process
};

// The process's record, empty until the build fills it.
R46SubPortRecords& GetR46SubPortRecords();

// What the records are made of. The chains must outlive the process's routes.
struct R46SubPortInputs {
  // Options, read as the stage requires them: the two Option values are read with Value().
  Option<uint32_t> mOmniMicSubPortType;
  Option<bool> mVPOutputAllMicsSubPort;
  Option<float> mMicGeneralDefaultVolumeDecibels;
  Option<float> mMicVoiceDefaultVolumeDecibels;
  Option<float> mMicVoiceRecognitionDefaultVolumeDecibels;
  Option<float> mMicVideoRecordingDefaultVolumeDecibels;
  Option<float> mMicHearingAccessibilityDefaultVolumeDecibels;
  Option<float> mMicMeasurementDefaultVolumeDecibels;
  Option<float> mMicRawDefaultVolumeDecibels;
  Option<float> mMinSpeakerVolumeDecibels, mMinSpeakerVolumeDecibels2;
  Option<float> mAlertMinSpeakerVolumeDecibels, mAlertMaxSpeakerVolumeDecibels;
  Option<float> mBroadcastHeadphonesMaxVolumeDecibels;

  // Builder values.
  Option<float> mMaxSpeakerVolumeA, mMaxSpeakerVolumeB;
  float mRelativeVolumeReferenceDecibels = 0.0f;
  bool mUseRelativeVolumeSettings = false;
  bool mNembraBargeInSupported = false;
  bool mStereoRecordingSupported = false;
  bool mMulticamEnabled = false;
  bool mSpeakerVPAvailable = false;
  float mWiredHeadphonesVoiceChatMaximum = -2.0f;
  float mWiredHeadphonesVoiceChatMinimum = -58.0f;
  bool mUseMicrophoneSoftwareVolume = false;
  double mMicrophoneSoftwareVolumeMinDecibels = 0.0;
  double mMicrophoneSoftwareVolumeMaxDecibels = 0.0;

  // Feature flags and run-time defaults, as asked.
  bool mAllMicsInPlayAndRecord = false;         // "vspd_in_play_and_record"
  bool mStereoCaptureInterface = false;         // "stereo_capture_interface"
  bool mRawModeDisablesSpeakerProcessing = false;

  // Microphone chains.
  const DSPChainConfig* mBrennockMicGeneral = nullptr;
  const DSPChainConfig* mBrennockMicVoiceMessages = nullptr;
  const DSPChainConfig* mHeadsetMicVoiceMessages = nullptr;
  const DSPChainConfig* mOmniMicGeneral = nullptr;
  const DSPChainConfig* mBeamformedMicGeneral = nullptr;
  const DSPChainConfig* mOmniMicMeasurement = nullptr;
  const DSPChainConfig* mBeamformedMicMeasurement = nullptr;
  const DSPChainConfig* mOmniMicVideoRecording = nullptr;
  const DSPChainConfig* mBeamformedMicVideoRecording = nullptr;
  const DSPChainConfig* mMicVoiceRecognition = nullptr;
  const DSPChainConfig* mBeamformedMicVoiceMessages = nullptr;
  const DSPChainConfig* mBeamformedMicVoiceRecognition = nullptr;
  const DSPChainConfig* mOmniMicHearingAccessibility = nullptr;
  const DSPChainConfig* mStereoRecording = nullptr;
  // The graphs the spatial and multicam records take over; left empty once taken.
  std::unique_ptr<DSPChainConfig>* mSpatialVideoRecording = nullptr;
  std::unique_ptr<DSPChainConfig>* mMulticamRecording = nullptr;

  // Output chains.
  const DSPChainConfig* mVariableEQVolume = nullptr;
  const R46SpeakerChainPair* mSpeakerGeneral = nullptr;
  const R46SpeakerChainPair* mSpeakerLateNightGeneral = nullptr;
  const R46SpeakerChainPair* mSpeakerMovie = nullptr;
  const R46SpeakerChainPair* mSpeakerLateNightMovie = nullptr;
  const R46SpeakerChainPair* mSpeakerMeasurement = nullptr;
  const R46SpeakerChainPair* mSpeakerRaw = nullptr;
  const R46SpeakerChainPair* mSpeakerMeasurementCopy = nullptr;
  const R46SpeakerChainPair* mSpeakerVP = nullptr;
  const R46SpeakerChainPair* mSpeakerRingtone = nullptr;
  const R46SpeakerChainPair* mSpeakerNembra = nullptr;
  const DSPChainConfig* mExternalSpeakerLateNightGeneral = nullptr;
  const DSPChainConfig* mExternalSpeakerLateNightMovie = nullptr;
  const DSPChainConfigSet* mHeadsetVolumeLimit = nullptr;
  const DSPChainConfigSet* mHeadsetPlayback = nullptr;  // and the three chains after the set:
  const DSPChainConfig* mHeadsetVolumeOnly = nullptr;
  const DSPChainConfig* mHeadsetVoiceAssistantOutput = nullptr;
  const DSPChainConfig* mHeadsetFixedGain = nullptr;
};

// Fills every record and group map of an empty record from the inputs, in the stage's order. A
// missing required option, or stereo recording (multicam) without its graph, fails the
// precondition.
void MakeR46SubPortRecords(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs);

}  // namespace ox
