// What the Q23 port-property phase leaves for the route rows: the sub-port records of the outputs,
// the wired microphone, the headsets by model and the accessories, and the two headset slot sets.
// One process-wide record, made once in its empty state (no records) and filled by the single
// build on the builder's thread; routes refer to the records for the life of the process, so none
// is ever freed and the record never moves. Nothing here runs on an IO thread.
#pragma once

#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"

namespace ox {

struct Q23PortRecords {
  // Wired (headset) microphone, by use.
  const SubPortConfiguration* mWiredMicChat = nullptr;
  const SubPortConfiguration* mWiredMicVoiceProcessing = nullptr;
  const SubPortConfiguration* mWiredMicVoiceRecognition = nullptr;
  const SubPortConfiguration* mExternalMicDefaultVolume = nullptr;  // 'emic' at the preset's default, if any
  const SubPortConfiguration* mExternalMic = nullptr;               // 'emic' at 6 dB
  const SubPortConfiguration* mWiredMicVoiceMessages = nullptr;     // 'emic' with the voice-messages chain
  const SubPortConfiguration* mWiredMicVoiceMessagesWt47 = nullptr; // 'emic' only

  // Built-in speaker, by use.
  const SubPortConfiguration* mSpeakerGeneral = nullptr;
  const SubPortConfiguration* mSpeakerLateNightGeneral = nullptr;
  const SubPortConfiguration* mSpeakerMovie = nullptr;
  const SubPortConfiguration* mSpeakerLateNightMovie = nullptr;
  const SubPortConfiguration* mSpeakerMeasurement = nullptr;
  const SubPortConfiguration* mSpeakerRaw = nullptr;  // no chains with "RawModeDisablesSpeakerProcessing"
  const SubPortConfiguration* mSpeakerMeasurementCopy = nullptr;  // chat modes
  const SubPortConfiguration* mSpeakerVoiceProcessing = nullptr;
  const SubPortConfiguration* mSpeakerRingtone = nullptr;
  const SubPortConfiguration* mSpeakerAlarm = nullptr;
  const SubPortConfiguration* mSpeakerDownlink = nullptr;
  const SubPortConfiguration* mSpeakerVoiceAssistant = nullptr;

  const SubPortConfiguration* mExternalSpeakerLateNightGeneral = nullptr;
  const SubPortConfiguration* mExternalSpeakerLateNightMovie = nullptr;
  const SubPortConfiguration* mActuator = nullptr;

  // Wired headphones by model sub-type: the voice-chat range with their own sidetone presets, or
  // for 'ht47' no volumes and the set's 'ht47' general chain.
  const SubPortConfiguration* mHeadphonesHkw2 = nullptr;
  const SubPortConfiguration* mHeadphonesHkw1 = nullptr;
  const SubPortConfiguration* mHeadphonesZm06 = nullptr;
  const SubPortConfiguration* mHeadphonesZm05 = nullptr;
  const SubPortConfiguration* mHeadphonesZm07 = nullptr;
  const SubPortConfiguration* mHeadphonesZm08 = nullptr;
  const SubPortConfiguration* mHeadphonesHt47 = nullptr;
  // The headset slot with the voice-chat range and the headset sidetone presets (mHeadsetSlots[36]);
  // the models 'hdft', 'Hdft' and 'zm04' share it.
  const SubPortConfiguration* mHeadphonesVoiceChat = nullptr;

  // Receiver and hearing-aid-compliance receiver, by use.
  bool mReceiverRunsVolumeOnlyChain = false;  // the options' receiver flag, as read
  const SubPortConfiguration* mReceiver = nullptr;
  const SubPortConfiguration* mReceiverVoice = nullptr;
  const SubPortConfiguration* mReceiverChat = nullptr;
  const SubPortConfiguration* mReceiverVoiceProcessing = nullptr;
  const SubPortConfiguration* mReceiverDownlink = nullptr;
  const SubPortConfiguration* mHACReceiverDefault = nullptr;
  const SubPortConfiguration* mHACReceiver = nullptr;
  const SubPortConfiguration* mHACReceiverChat = nullptr;
  const SubPortConfiguration* mHACReceiverVoiceProcessing = nullptr;
  const SubPortConfiguration* mHACReceiverDownlink = nullptr;

  const SubPortConfiguration* mEmpty = nullptr;  // every part absent

  // The headset slot sets over the headset playback chains and the volume-limit chains.
  HeadsetPortPropertiesExtended mHeadsetSlots{};
  HeadsetPortProperties mHeadsetVolumeLimitSlots{};
};

// The process's record, empty until the build fills it.
Q23PortRecords& GetQ23PortRecords();

}  // namespace ox
