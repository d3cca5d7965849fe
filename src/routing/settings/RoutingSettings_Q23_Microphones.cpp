// The Q23 input side: the capture switches, then the built-in microphone's chains, from the
// product's graph configuration table when it has one, else from the tuning files, then its
// sub-ports and their groups per mode.
#include "routing/settings/RoutingSettings_Q23_Microphones.h"

#include <string>
#include <utility>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"

namespace ox {

namespace {

using corvail::FourCC;

// The capability service's answer whether the device can capture audio for a webcam.
constexpr const char* kWebcamCaptureQuestionHash = "#8a308ae41589ce8a";

uint32_t ValueOrZero(const Option<uint32_t>& inValue) { return inValue ? inValue.Value() : 0; }

// A flag the product's options must carry. Products whose options the factory does not fill
// yet lack it: they build without the feature rather than not at all.
bool RequiredFlag(const Option<bool>& inFlag, const char* inName) {
  if (!inFlag) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "The options carry no %s flag; taking it as false", inName);
    return false;
  }
  return inFlag.Value();
}

// The table's configuration of that name, or an empty 'dflt' one when it has none.
DSPChainConfig GetGraphTableChainConfig(const Q23Build& inBuild, const char* inName) {
  return DSPGraphConfigData::GetDSPChainConfig(inBuild.mGraphConfigurationTable, inName, inBuild.mGraphConfiguration);
}

using NamedChain = std::pair<const char*, DSPChainConfig Q23MicrophoneChains::*>;

std::unique_ptr<DSPChainConfig> GetOwnedGraphTableChainConfig(const Q23Build& inBuild, const char* inName) {
  return std::make_unique<DSPChainConfig>(GetGraphTableChainConfig(inBuild, inName));
}

}  // namespace

Q23MicrophoneRecords& GetQ23MicrophoneRecords() {
  static Q23MicrophoneRecords* records = new Q23MicrophoneRecords();  // never freed: routes point into it
  return *records;
}

void StoreQ23OwnedChain(std::unique_ptr<DSPChainConfig>& ioSlot, std::unique_ptr<DSPChainConfig> inChain) {
  if (ioSlot != nullptr && inChain != nullptr) {
    *ioSlot = std::move(*inChain);
  } else if (ioSlot == nullptr) {
    ioSlot = std::move(inChain);
  }
}

Q23InputSwitches AskQ23InputSwitches(const RoutingSettingsOptions& inOptions) {
  Q23InputSwitches switches;
  switches.mStereoRecording = TXGetBoolAnswer("DeviceSupportsStereoAudioRecording");
  switches.mWebcam =
      TXGetSInt64Answer("DeviceClassNumber", 0) == 1 && tellix::GetBoolAnswerByHash(kWebcamCaptureQuestionHash);
  switches.mMulticamera = inOptions.mSupportsMulticamRecording && inOptions.mSupportsMulticamRecording.Value();
  switches.mBargeInBusInputs = ValueOrZero(inOptions.mVoiceRecognitionMicChannels);
  switches.mBargeInBusOutputs = ValueOrZero(inOptions.mVoiceRecognitionChannels);
  switches.mBargeInSecondBusInputs = ValueOrZero(inOptions.mVoiceRecognitionReferenceChannels);
  switches.mSpatialExtraChannels = ValueOrZero(inOptions.mSpareOption4);
  switches.mSpatialDemo = tellix::IsFeatureEnabled("Orvex", "spatial_capture_demo");
  switches.mBargeIn = TXGetBoolAnswer("DeviceSupportsNembraBargeIn");
  switches.mInputProcessingDisabled = IsMicrophoneInputProcessingDisabled();
  switches.mSecondBottomMicrophone = RequiredFlag(inOptions.mInputSwitchA, "second bottom microphone");
  switches.mBottomDefault = RequiredFlag(inOptions.mInputSwitchB, "bottom microphone default");
  return switches;
}

void FillQ23MicrophoneChainsFromGraphTable(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords) {
  Q23MicrophoneChains& chains = ioRecords.mChains;
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  static const NamedChain kSingleAndBeamChains[] = {
      {"front_mic_general", &Q23MicrophoneChains::mFrontGeneral},
      {"bottom_mic_general", &Q23MicrophoneChains::mBottomGeneral},
      {"bottom_mic2_general", &Q23MicrophoneChains::mBottom2General},
      {"back_mic_general", &Q23MicrophoneChains::mBackGeneral},
      {"beamformed_mic_general", &Q23MicrophoneChains::mBeamformedGeneral},
      {"front_mic_measurement", &Q23MicrophoneChains::mFrontMeasurement},
      {"bottom_mic_measurement", &Q23MicrophoneChains::mBottomMeasurement},
      {"bottom_mic2_measurement", &Q23MicrophoneChains::mBottom2Measurement},
      {"back_mic_measurement", &Q23MicrophoneChains::mBackMeasurement},
      {"beamformed_mic_measurement", &Q23MicrophoneChains::mBeamformedMeasurement},
  };
  for (const NamedChain& entry : kSingleAndBeamChains) {
    chains.*entry.second = GetGraphTableChainConfig(inBuild, entry.first);
  }

  chains.mFrontVideoRecording = chains.mFrontGeneral;
  chains.mBottomVideoRecording = chains.mBottomGeneral;
  chains.mBackVideoRecording = chains.mBackGeneral;
  static const NamedChain kUseChains[] = {
      {"beamformed_mic_video_recording", &Q23MicrophoneChains::mBeamformedVideoRecording},
      {"bottom_mic_voice_messages", &Q23MicrophoneChains::mBottomVoiceMessages},
      {"bottom_mic_voice_recognition", &Q23MicrophoneChains::mBottomVoiceRecognition},
      {"beamformed_mic_voice_messages", &Q23MicrophoneChains::mBeamformedVoiceMessages},
      {"beamformed_mic_voice_recognition", &Q23MicrophoneChains::mBeamformedVoiceRecognition},
      {"bottom_mic_hearing_accessibility", &Q23MicrophoneChains::mBottomHearingAccessibility},
  };
  for (const NamedChain& entry : kUseChains) {
    chains.*entry.second = GetGraphTableChainConfig(inBuild, entry.first);
  }

  if (switches.mStereoRecording) {
    StoreQ23OwnedChain(ioRecords.mSpatialRecordingChain,
                       GetOwnedGraphTableChainConfig(inBuild, "spatial_video_recording"));
    if (tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface")) {
      chains.mStereoRecording = GetGraphTableChainConfig(inBuild, "stereo_recording");
    }
  }
  if (switches.mMulticamera) {
    StoreQ23OwnedChain(ioRecords.mMulticamRecordingChain,
                       GetOwnedGraphTableChainConfig(inBuild, "multicam_recording"));
  }
  if (switches.mWebcam) {
    StoreQ23OwnedChain(ioRecords.mWebcamChain, GetOwnedGraphTableChainConfig(inBuild, "mic_peripheral"));
  }
  chains.mBargeIn = GetGraphTableChainConfig(inBuild, "nembra_barge_in");
  chains.mHeadsetVoiceMessages =
      GetHeadsetMicrophoneDSPGraph("headset_mic_voice_messages", inBuild.mTunings.get(), 0.0f);
}

void BuildQ23InputSide(Q23Build& ioBuild, Q23MicrophoneRecords& ioRecords) {
  ioBuild.mMicrophones = &ioRecords;
  ioRecords.mSwitches = AskQ23InputSwitches(ioBuild.mOptions);
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  if (switches.mInputProcessingDisabled) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Input processing disabled");
    // Every use keeps its sub-port, with an empty chain like the static records.
    if (switches.mStereoRecording) {
      StoreQ23OwnedChain(ioRecords.mSpatialRecordingChain, std::make_unique<DSPChainConfig>());
    }
    if (switches.mMulticamera) {
      StoreQ23OwnedChain(ioRecords.mMulticamRecordingChain, std::make_unique<DSPChainConfig>());
    }
    if (switches.mWebcam) StoreQ23OwnedChain(ioRecords.mWebcamChain, std::make_unique<DSPChainConfig>());
  } else if (!ioBuild.mGraphMode) {
    FillQ23MicrophoneChainsFromTuningFiles(ioBuild, ioRecords);
    if (switches.mWebcam) MakeQ23WebcamChain(ioBuild, ioRecords);
  } else {
    FillQ23MicrophoneChainsFromGraphTable(ioBuild, ioRecords);
  }
  MakeQ23MicrophoneSubPorts(ioBuild.mOptions, ioRecords);
  FileQ23MicrophoneGroups(ioRecords);
}

void BuildQ23InputSide(Q23Build& ioBuild) { BuildQ23InputSide(ioBuild, GetQ23MicrophoneRecords()); }

}  // namespace ox
