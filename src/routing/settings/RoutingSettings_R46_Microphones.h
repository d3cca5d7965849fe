// What the R46 input side leaves for the sub-port and connection stages: the switches it asked
// and the input chain configurations per microphone kind and use. One process-wide record, made
// once in its empty state ('dflt' chains) and filled by the single build on the builder's thread;
// the sub-port records point into it for the life of the process, so it is never freed and never
// moves. The two capture graphs that no static holds are the build's own (R46Build).
#pragma once

#include "routing/settings/ProductDSPChainConfig.h"

namespace ox {

struct R46Build;

// Taken at the start of the input side, on every path: disabled input processing too.
struct R46InputSwitches {
  bool mMicrophoneSoftwareVolume = false;  // microphone chains get a software-volume stage
  double mMicrophoneSoftwareVolumeMinimumDB = 0.0;
  double mMicrophoneSoftwareVolumeMaximumDB = 0.0;
  bool mStereoRecording = false;  // "DeviceSupportsStereoAudioRecording"
  bool mMulticam = false;         // the product records from several cameras
  bool mInputProcessingDisabled = false;
};

struct R46InputRecords {
  R46InputSwitches mSwitches;

  // One chain configuration per microphone kind and use; each stays empty 'dflt' unless the build fills it.
  DSPChainConfig mOmniMicGeneralChainConfig;
  DSPChainConfig mBeamformedMicGeneralChainConfig;
  DSPChainConfig mOmniMicMeasurementChainConfig;
  DSPChainConfig mBeamformedMicMeasurementChainConfig;
  DSPChainConfig mOmniMicVideoRecordingChainConfig;
  DSPChainConfig mBeamformedMicVideoRecordingChainConfig;
  DSPChainConfig mBeamformedMicVoiceMessagesChainConfig;
  DSPChainConfig mOmniMicHearingAccessibilityChainConfig;
  DSPChainConfig mMicVoiceRecognitionChainConfig;  // barge-in and voice recognition
  DSPChainConfig mBeamformedMicVoiceRecognitionChainConfig;
  DSPChainConfig mStereoRecordingChainConfig;
  // The headset microphone's.
  DSPChainConfig mBrennockMicGeneralChainConfig;
  DSPChainConfig mBrennockMicVoiceMessagesChainConfig;
  DSPChainConfig mHeadsetMicVoiceMessagesChainConfig;
};

// The process's record, made empty on first use.
R46InputRecords& GetR46InputRecords();

// The input side over a given record; BuildR46InputChains(R46Build&) runs it over the process's record.
void BuildR46InputChains(R46Build& ioBuild, R46InputRecords& ioRecords);

}  // namespace ox
