// What the Q23 input side leaves for the later phases: the switches it asked, the built-in
// microphone's chain configurations per microphone and use, its sub-port records and the mode
// maps of its sub-port groups. One process-wide record, made once in its empty state ('dflt'
// chains, no sub-ports, empty maps) and filled by the single build on the builder's thread; the
// routes refer into it for the life of the process, so it is never freed and never moves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/model/SubPortConfiguration.h"
#include "routing/settings/ProductDSPChainConfig.h"

namespace ox {

struct Q23Build;
struct RoutingSettingsOptions;

// Asked once per build, at the start of the input side.
struct Q23InputSwitches {
  bool mStereoRecording = false;         // "DeviceSupportsStereoAudioRecording"
  bool mWebcam = false;                  // a phone-class device that can capture for a webcam
  bool mMulticamera = false;             // both multicamera option bytes set
  uint32_t mBargeInBusInputs = 0;        // the barge-in graph's buses: (inputs, outputs), (second inputs, 0)
  uint32_t mBargeInBusOutputs = 0;
  uint32_t mBargeInSecondBusInputs = 0;
  uint32_t mSpatialExtraChannels = 0;    // second-bus inputs of the spatial graph
  bool mSpatialDemo = false;             // feature flag "spatial_capture_demo": six spatial outputs
  bool mBargeIn = false;                 // "DeviceSupportsNembraBargeIn"
  bool mInputProcessingDisabled = false;
  bool mSecondBottomMicrophone = false;  // option: the 'btm2' capsule has chains of its own
  bool mBottomDefault = false;           // option: voice processing defaults to 'btm1', not 'fnt1'
};

// One chain configuration per microphone and use; each stays empty 'dflt' unless the build fills it.
struct Q23MicrophoneChains {
  DSPChainConfig mFrontGeneral;
  DSPChainConfig mBottomGeneral;
  DSPChainConfig mBottom2General;
  DSPChainConfig mBackGeneral;
  DSPChainConfig mBeamformedGeneral;
  DSPChainConfig mFrontMeasurement;
  DSPChainConfig mBottomMeasurement;
  DSPChainConfig mBottom2Measurement;
  DSPChainConfig mBackMeasurement;
  DSPChainConfig mBeamformedMeasurement;
  // Video recording runs the general chains of the single microphones: copies made when those are set.
  DSPChainConfig mFrontVideoRecording;
  DSPChainConfig mBottomVideoRecording;
  DSPChainConfig mBackVideoRecording;
  DSPChainConfig mBeamformedVideoRecording;
  DSPChainConfig mBottomVoiceMessages;
  DSPChainConfig mBottomVoiceRecognition;
  DSPChainConfig mBeamformedVoiceMessages;
  DSPChainConfig mBeamformedVoiceRecognition;
  DSPChainConfig mBottomHearingAccessibility;
  DSPChainConfig mStereoRecording;
  DSPChainConfig mBargeIn;
  DSPChainConfig mHeadsetVoiceMessages;  // the wired headset's microphone
};

using Q23SubPort = std::unique_ptr<const SubPortConfiguration>;

// The built-in microphone's sub-port records, by use. A null record does not exist on this device.
struct Q23MicrophoneSubPorts {
  struct General {  // 'imdf' and play-and-record
    Q23SubPort mBack, mBottom, mBottom2, mFront, mBeam, mBargeIn, mAll, mCombined, mOverride;
  } mGeneral;
  struct Measurement {  // 'msmt'
    Q23SubPort mBack, mBottom, mBottom2, mFront, mBeam, mAll, mOverride;
  } mMeasurement;
  struct VoiceMessages {  // 'vmsg'
    Q23SubPort mBottom, mBeam;
  } mVoiceMessages;
  struct VideoRecording {  // 'imvr', 'imlp'
    Q23SubPort mAll, mBack, mBottom, mFront, mBeam;
  } mVideoRecording;
  Q23SubPort mSpatialRecording;     // 'spre': only with stereo recording
  Q23SubPort mMulticamRecording;    // 'mcam': only with the multicamera flag
  Q23SubPort mWebcam;               // 'webc': only with the webcam capability
  Q23SubPort mStereo;               // 'ster', offered in general and video use with the stereo interface
  struct Raw {  // 'raw ': no chains
    Q23SubPort mBack, mBottom, mBottom2, mFront, mAll, mOverride;
  } mRaw;
  Q23SubPort mDefault;              // no ID, no chain: answers every request
  struct VoiceProcessing {  // 'imoc', 'imvc', 'gmct': the measurement chains
    Q23SubPort mBack, mBottom, mFront, mAll, mOverride;
    const SubPortConfiguration* mBeam = nullptr;  // the voice-recognition beam record itself
  } mVoiceProcessing;
  Q23SubPort mBottomVoiceRecognition;
  Q23SubPort mBeamVoiceRecognition;
  Q23SubPort mBargeIn;              // 'vcrg' with the barge-in chain
  Q23SubPort mHearingAccessibility;
  Q23SubPort mNoiseCancellation;    // 'aanc', nothing else
};

struct Q23MicrophoneRecords {
  Q23InputSwitches mSwitches;
  Q23MicrophoneChains mChains;

  // The graph configurations that no static record holds; the sub-port record that runs one owns it.
  std::unique_ptr<DSPChainConfig> mSpatialRecordingChain;
  std::unique_ptr<DSPChainConfig> mMulticamRecordingChain;
  std::unique_ptr<DSPChainConfig> mWebcamChain;

  Q23MicrophoneSubPorts mSubPorts;
  bool mSubPortsMade = false;  // sub-ports and groups are made once per process

  // The built-in microphone's sub-port groups per mode, one map per kind of route.
  SubPortConfigurationGroupsByMode mSpeakerGroups;            // with the speaker
  SubPortConfigurationGroupsByMode mReceiverGroups;           // with the receiver
  SubPortConfigurationGroupsByMode mAccessoryGroups;          // with headsets and wireless outputs
  SubPortConfigurationGroupsByMode mMultiOutputGroups;        // multi-route and other outputs
  SubPortConfigurationGroupsByMode mRecordingGroups;          // recording only
  SubPortConfigurationGroupsByMode mReceiverUplinkGroups;     // 'imdf' only: calls on the receiver
  SubPortConfigurationGroupsByMode mSpeakerUplinkGroups;      // 'imdf' only: calls on the speaker
  SubPortConfigurationGroupsByMode mWiredHeadsetUplinkGroups; // 'imdf' only: calls on wired headphones
  SubPortConfigurationGroupsByMode mAccessoryUplinkGroups;    // 'imdf' only: calls on wireless outputs
  SubPortConfigurationGroupsByMode mNoiseCancellationGroups;  // 'aanc' in 'imdf'
  SubPortConfigurationGroupsByMode mNoiseCancellationChatGroups;  // 'aanc' in the chat modes
};

// The process's record, made empty on first use.
Q23MicrophoneRecords& GetQ23MicrophoneRecords();

// The input side over a given record; BuildQ23InputSide runs it over the process's record.
void BuildQ23InputSide(Q23Build& ioBuild, Q23MicrophoneRecords& ioRecords);

// Its steps, in the order it runs them.
Q23InputSwitches AskQ23InputSwitches(const RoutingSettingsOptions& inOptions);
void FillQ23MicrophoneChainsFromGraphTable(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords);
void FillQ23MicrophoneChainsFromTuningFiles(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords);
// The webcam's graph, on the tuning-file path only; "Could not construct" without a tuning directory.
void MakeQ23WebcamChain(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords);
// A build's graph for one of the record's owned slots. The sub-ports, made once per record, point
// at the object an earlier build left there (a build after one that threw), so it takes the new
// graph in place.
void StoreQ23OwnedChain(std::unique_ptr<DSPChainConfig>& ioSlot, std::unique_ptr<DSPChainConfig> inChain);
// Once per record; a sub-port whose switch holds and whose chain is missing fails the precondition.
void MakeQ23MicrophoneSubPorts(const RoutingSettingsOptions& inOptions, Q23MicrophoneRecords& ioRecords);
void FileQ23MicrophoneGroups(Q23MicrophoneRecords& ioRecords);

}  // namespace ox
