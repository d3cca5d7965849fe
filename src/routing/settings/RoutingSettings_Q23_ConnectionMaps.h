// The Q23 port records and the connection-properties maps the route rows point at, built from
// explicit inputs so that each choice (spatial capture demo, stereo recording, speaker policy) is
// one argument. Called once per process by the port-property phase, on the builder's thread
// (never on an IO thread); the records and maps are never freed.
#pragma once

#include <cstdint>

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "routing/settings/RoutingSettings_Q23_PortProperties.h"
#include "utilities/Option.h"

namespace ox {

// What the records are made of; the chains, sets and lists must outlive the process's routes.
struct Q23PortInputs {
  // Volumes in dB: minima as the options carry them, maxima as the output side settled them.
  Option<float> mSpeakerMinimum[3];
  float mSpeakerMaximum[3] = {0.0f, 0.0f, 0.0f};
  Option<float> mSpeakerAlertMinimum, mSpeakerAlertMaximum;
  Option<float> mReceiverMinimum[2];
  float mReceiverMaximum[3] = {0.0f, 0.0f, 0.0f};
  Option<float> mHACMinimum[2];
  float mHACMaximum[3] = {0.0f, 0.0f, 0.0f};
  Option<float> mReceiverDownlinkMinimum, mHACDownlinkMinimum;
  float mVoiceChatMinimum = -58.0f;
  float mVoiceChatMaximum = -2.0f;
  Option<float> mHeadphoneLimit;
  Option<float> mExternalMicDefaultVolume;

  bool mReceiverRunsVolumeOnlyChain = false;
  bool mRawDisablesSpeakerProcessing = false;

  // Sidetone presets, sample rate -> preset.
  VolumeControlSettings mReceiverSidetones, mHeadsetSidetones, mZm01Sidetones, mZm06Sidetones, mZm05Sidetones;

  // Speaker chain lists by use.
  const Q23SpeakerChainPair* mSpeakerGeneral = nullptr;
  const Q23SpeakerChainPair* mSpeakerLateNightGeneral = nullptr;
  const Q23SpeakerChainPair* mSpeakerMovie = nullptr;
  const Q23SpeakerChainPair* mSpeakerLateNightMovie = nullptr;
  const Q23SpeakerChainPair* mSpeakerMeasurement = nullptr;
  const Q23SpeakerChainPair* mSpeakerRaw = nullptr;
  const Q23SpeakerChainPair* mSpeakerMeasurementCopy = nullptr;
  const Q23SpeakerChainPair* mSpeakerRingtone = nullptr;
  const Q23SpeakerChainPair* mSpeakerAlarm = nullptr;
  const Q23SpeakerChainPair* mSpeakerVoiceAssistant = nullptr;

  const DSPChainConfig* mExternalSpeakerGeneral = nullptr;
  const DSPChainConfig* mExternalSpeakerMovie = nullptr;
  const DSPChainConfig* mActuator = nullptr;
  const DSPChainConfig* mVolumeOnly = nullptr;
  const DSPChainConfig* mHeadsetMicVoiceMessages = nullptr;

  // Headset playback chains (28 per-mode entries and the three extras) and volume-limit chains.
  const DSPChainConfigSet* mHeadsetPlayback = nullptr;
  const DSPChainConfig* mHeadsetVolumeOnly = nullptr;
  const DSPChainConfig* mHeadsetVoiceAssistantOutput = nullptr;
  const DSPChainConfig* mHeadsetFixedGain = nullptr;
  const DSPChainConfigSet* mHeadsetVolumeLimit = nullptr;
};

// Fills every record of ioRecords from the inputs; a range the inputs break throws.
void MakeQ23PortRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs);

// The extended volume descriptions the maps file; all must be set except the receiver's, which
// is null on a device without stereo recording.
struct Q23VolumeDescriptions {
  const ExtendedVolumeDescription* mNone = nullptr;
  const ExtendedVolumeDescription* mSoftwareMixUnity = nullptr;
  const ExtendedVolumeDescription* mHardwareReadOnlyMode = nullptr;
  const ExtendedVolumeDescription* mHardwareReadOnly = nullptr;
  const ExtendedVolumeDescription* mSpeakerSoftwareMixUnity = nullptr;
  const ExtendedVolumeDescription* mMixed = nullptr;
  const ExtendedVolumeDescription* mHeadsetHardwareReadOnly = nullptr;
  const ExtendedVolumeDescription* mReceiverSoftwareMixUnity = nullptr;
};

// The built-in microphone's sub-port groups per mode, by kind of route.
struct Q23MicrophoneGroups {
  const SubPortConfigurationGroupsByMode* mRecording = nullptr;
  const SubPortConfigurationGroupsByMode* mMultiOutput = nullptr;
  const SubPortConfigurationGroupsByMode* mAccessory = nullptr;
  const SubPortConfigurationGroupsByMode* mSpeaker = nullptr;
  const SubPortConfigurationGroupsByMode* mReceiver = nullptr;
  const SubPortConfigurationGroupsByMode* mNoiseCancellation = nullptr;
  const SubPortConfigurationGroupsByMode* mNoiseCancellationChat = nullptr;
  const SubPortConfigurationGroupsByMode* mReceiverUplink = nullptr;
  const SubPortConfigurationGroupsByMode* mAccessoryUplink = nullptr;
  const SubPortConfigurationGroupsByMode* mSpeakerUplink = nullptr;
};

struct Q23MapInputs {
  const Q23PortRecords* mRecords = nullptr;
  Q23VolumeDescriptions mVolumes;
  Q23MicrophoneGroups mGroups;
  bool mSpatialCaptureDemo = false;  // forces the six-channel spatial layout on the built-in mic maps
  bool mStereoRecording = false;     // the receiver maps carry the receiver's software-mix volume
  bool mDuckingForSpeaker = false;   // the speaker's software-mix volume goes under type 1, else 0
  bool mMultiSpeakerOutput = false;  // without it the speaker maps force one virtual channel
  uint32_t mSpeakerPolicyMode = 0;   // 1 or 2: the alert speaker maps carry the software-mix volume
};

// Fills the maps 1 to 32, each freshly constructed and empty, in their order.
void FillQ23ConnectionMaps(Q23ConnectionMaps& ioMaps, const Q23MapInputs& inInputs);

}  // namespace ox
